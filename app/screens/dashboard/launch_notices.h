#pragma once

#include <QCoroTask>
#include <QImage>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

namespace vk {

class OverlayDialog;

// The operator's text notice: opened, not waited for.
OverlayDialog *showNoticePopup(QWidget *context, const QString &text);

// The operator's picture pop-up: opened at once (the picture arrives later, or the
// "Announcement" panel stays); a tap on it opens the click value's link when there
// is one.
OverlayDialog *showImagePopup(QWidget *context, const QString &imageAddress, const QString &clickValue,
                              const QString &actionType, std::function<QCoro::Task<bool>(QUrl)> openUrl);

// Loads a picture the server named: only over http(s), no redirects, at most
// maxBytes, and only what decodes as an image; none otherwise.
QCoro::Task<std::optional<QImage>> loadNoticePicture(QUrl url, qint64 maxBytes = 5 * 1024 * 1024);

} // namespace vk

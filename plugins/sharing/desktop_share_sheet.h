#pragma once

#include "platform/clipboard.h"
#include "platform/share_sheet.h"
#include "plugins/sharing/desktop_actions.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

class QMimeData;

namespace vk::plugins {

// Files given as bytes are written first to a private folder of the user.
struct PreparedFiles {
    QStringList paths;
    QString error; // empty when every file is in place
};
PreparedFiles prepareShareFiles(const QList<ShareFile> &files, const QString &folder);

// Sharing through our share dialog.
class DesktopShareSheet : public ShareSheet {
public:
    explicit DesktopShareSheet(QWidget *view, DesktopActions actions = DesktopActions::system());

    QCoro::Task<ShareOutcome> share(ShareRequest request) override;

private:
    QWidget *window() const { return m_view ? m_view->window() : nullptr; }

    QPointer<QWidget> m_view;
    DesktopActions m_actions;
};

// Clipboard contents that file managers paste as the files and text fields as text.
QMimeData *fileListMimeData(const QStringList &paths, const QString &text);

class QtClipboard : public Clipboard {
public:
    bool setText(const QString &text) override;
    std::optional<QString> text() const override;
    bool setFiles(const QStringList &paths, const QString &text) override;
};

} // namespace vk::plugins

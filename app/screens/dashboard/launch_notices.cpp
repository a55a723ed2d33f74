/*
 * Shows two kinds of pop-up over a given widget, a text notice and a picture, and downloads the
 * picture. showImagePopup() opens its dialog at once with a text in place of the picture;
 * fillPicture() runs beside it and swaps in the image when loadNoticePicture() returns one. A
 * failed download comes back as nullopt and leaves the text standing, so the user sees no error.
 */
#include "app/screens/dashboard/launch_notices.h"

#include "app/screens/dashboard/dashboard_figures.h"
#include "app/theme/app_fonts.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/overlay_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoroNetworkReply>

namespace vk {

namespace {

inline constexpr char16_t kMegaphone = 0xe85a;

// The picture, clickable when it leads somewhere.
class NoticePicture : public QLabel {
public:
    using QLabel::QLabel;
    // Empty for a picture without a link; both handlers then leave the event to QLabel.
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (onClick && event->button() == Qt::LeftButton)
            onClick();
        QLabel::mouseReleaseEvent(event);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // The picture is a label, not a button, so it has to react to the activating keys itself.
        if (onClick && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
            onClick();
            return;
        }
        QLabel::keyPressEvent(event);
    }
};

QCoro::Task<void> fillPicture(QPointer<QLabel> target, QUrl url)
{
    // The dialog may be closed during the download; the QPointer is then null and the image is
    // dropped.
    std::optional<QImage> image = co_await loadNoticePicture(url);
    if (!target || !image)
        co_return;
    target->setText({});
    target->setStyleSheet({});
    // Scaled to fit 360 by 480 with its proportions kept: 1200 by 800 becomes 360 by 240, and a
    // small 100 by 100 grows to 360 by 360.
    target->setPixmap(QPixmap::fromImage(image->scaled(360, 480, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

} // namespace

OverlayDialog *showNoticePopup(QWidget *context, const QString &text)
{
    auto *dialog = new OverlayDialog(context);
    dialog->setObjectName(QStringLiteral("noticeDialog"));
    dialog->setPanelMaximumWidth(400);
    auto *icon = new QLabel(QString(QChar(kMegaphone)), dialog->panel());
    icon->setFont(AppFonts::iconFont(40));
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("color:#6366F1;"));
    dialog->contentLayout()->addWidget(icon);
    dialog->addTitle(appTrStatic(context, "notice"))->setAlignment(Qt::AlignCenter);
    ElidedLabel *message = dialog->addMessage(text);
    message->setObjectName(QStringLiteral("noticeText"));
    message->setAlignment(Qt::AlignCenter);
    auto *ok = new QPushButton(appTrStatic(context, "ok"), dialog->panel());
    ok->setObjectName(QStringLiteral("noticeOk"));
    ok->setAccessibleName(ok->text());
    QObject::connect(ok, &QPushButton::clicked, dialog, [dialog] { dialog->accept(); });
    dialog->contentLayout()->addWidget(ok);
    dialog->open();
    // Focus is given after open() so that the keyboard can confirm at once.
    ok->setFocus();
    return dialog;
}

OverlayDialog *showImagePopup(QWidget *context, const QString &imageAddress, const QString &clickValue,
                              const QString &actionType, std::function<QCoro::Task<bool>(QUrl)> openUrl)
{
    auto *dialog = new OverlayDialog(context);
    dialog->setObjectName(QStringLiteral("imagePopup"));
    auto *top = new QHBoxLayout;
    top->addStretch(1);
    auto *close = new QToolButton(dialog->panel());
    close->setObjectName(QStringLiteral("imagePopupClose"));
    close->setFont(AppFonts::iconFont(20));
    close->setText(QString(QChar(0xe5cd)));
    close->setAutoRaise(true);
    close->setAccessibleName(appTrStatic(context, "close"));
    QObject::connect(close, &QToolButton::clicked, dialog, [dialog] { dialog->dismiss(); });
    top->addWidget(close);
    dialog->contentLayout()->addLayout(top);

    auto *picture = new NoticePicture(dialog->panel());
    picture->setObjectName(QStringLiteral("imagePopupPicture"));
    picture->setTextFormat(Qt::PlainText);
    picture->setText(appTrStatic(context, "announcement"));
    picture->setAccessibleName(appTrStatic(context, "announcement"));
    picture->setAlignment(Qt::AlignCenter);
    picture->setMinimumSize(240, 160);
    picture->setStyleSheet(QStringLiteral("background:white;font-size:18px;font-weight:bold;"));
    const std::optional<QUrl> link = popupActionLink(clickValue, actionType);
    // Without a link or without an opener the picture stays unclickable and out of the tab order.
    if (link && openUrl) {
        picture->setFocusPolicy(Qt::StrongFocus);
        picture->setCursor(Qt::PointingHandCursor);
        picture->onClick = [dialog, url = *link, openUrl] {
            dialog->accept();
            detach(openUrl(url), QStringLiteral("Dashboard"));
        };
    }
    dialog->contentLayout()->addWidget(picture);
    dialog->open();
    // StrictMode turns a malformed address into an invalid QUrl, which loadNoticePicture() refuses
    // without sending a request.
    const QUrl url(imageAddress, QUrl::StrictMode);
    detach(fillPicture(QPointer<QLabel>(picture), url), QStringLiteral("Dashboard"));
    return dialog;
}

QCoro::Task<std::optional<QImage>> loadNoticePicture(QUrl url, qint64 maxBytes)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        co_return std::nullopt;
    auto *manager = new QNetworkAccessManager;
    QNetworkRequest request(url);
    // Redirects are not followed: a 301 or 302 keeps its status and fails the 200 to 299 check
    // below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = manager->get(request);
    QPointer<QNetworkReply> guard(reply);
    bool tooLarge = false;
    // Stops a download as soon as the announced or the received size passes maxBytes. An unknown
    // total is reported as -1 and triggers nothing, so the received count then decides.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes, &tooLarge](qint64 received, qint64 total) {
        if (received > maxBytes || total > maxBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    // This limit comes before the 30 seconds of the wait below, so a stalled download ends with an
    // abort and an error instead of a reply still running.
    QTimer::singleShot(std::chrono::seconds(20), reply, [guard] {
        if (guard)
            guard->abort();
    });
    co_await qCoro(reply).waitForFinished(std::chrono::seconds(30));
    std::optional<QImage> out;
    // Without an HTTP response the attribute is empty and gives 0, which the range check rejects.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!tooLarge && reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
        const QByteArray bytes = reply->readAll();
        if (bytes.size() <= maxBytes) {
            QImage image = QImage::fromData(bytes);
            if (!image.isNull())
                out = std::move(image);
        }
    }
    // The manager was made without a parent for this one request, so it has to be released here
    // along with the reply.
    reply->deleteLater();
    manager->deleteLater();
    co_return out;
}

} // namespace vk

/*
 * Polls the main view on a timer and mirrors its state to a text file as key=value lines. Each
 * tick runs write(), which has describe() build the whole text afresh and touches the file only
 * when that text differs from the last one saved. describe() keeps no state of its own, so it can
 * also be called without a running probe.
 */
#include "app/main/ui_probe.h"

#include "app/main/main_view.h"
#include "app/providers/app_lang.h"
#include "app/providers/app_scope.h"
#include "app/widgets/app_title_bar.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/navigator.h"
#include "app/widgets/overlay_dialog.h"

#include <QApplication>
#include <QSaveFile>
#include <QToolButton>

namespace vk {

void UiProbe::installFromEnvironment(MainView *view)
{
    const QString path = qEnvironmentVariable("VK_UI_PROBE");
    // The probe is parented to the view in its constructor, so the view deletes it; no pointer is
    // kept here.
    if (!path.isEmpty())
        new UiProbe(view, path);
}

UiProbe::UiProbe(MainView *view, QString path)
    : QObject(view)
    , m_view(view)
    , m_path(std::move(path))
{
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &UiProbe::write);
    m_timer.start();
}

QString UiProbe::describe(const MainView &view)
{
    QStringList routes;
    QWidget *top = nullptr;
    if (Navigator *nav = view.navigator()) {
        for (QWidget *page : nav->routes())
            routes.append(page->objectName());
        top = nav->top();
    }
    QString title;
    QString backSide = QStringLiteral("none");
    // With no page on the stack, or no title bar in the top page, the title stays empty and the
    // back side stays "none".
    if (top) {
        if (auto *bar = top->findChild<AppTitleBar *>()) {
            title = bar->title();
            QToolButton *back = bar->backButton();
            if (back && back->isVisible()) {
                // The button's centre is mapped into window coordinates, so the answer follows the
                // real layout and not the language: in a window 400 wide, a centre at x = 24 is
                // "left" and one at 376 is "right".
                const int x = back->mapTo(view.window(), back->rect().center()).x();
                backSide = x < view.window()->width() / 2 ? QStringLiteral("left") : QStringLiteral("right");
            }
        }
    }
    const QWidget *focus = QApplication::focusWidget();
    QString lines;
    lines += QStringLiteral("lang=") + view.scope().lang().code() + u'\n';
    lines += QStringLiteral("direction=") + (view.layoutDirection() == Qt::RightToLeft ? u"rtl" : u"ltr") + u'\n';
    lines += QStringLiteral("routes=") + routes.join(u',') + u'\n';
    lines += QStringLiteral("focus=") + (focus ? focus->objectName() : QString()) + u'\n';
    lines += QStringLiteral("title=") + title + u'\n';
    lines += QStringLiteral("back=") + backSide + u'\n';
    const OverlayDialog *dialog = OverlayDialog::topOpenIn(view.window());
    lines += QStringLiteral("dialog=") + (dialog ? dialog->objectName() : QString()) + u'\n';
    const ToastHost *toasts = AppToast::scaffoldMessengerKey().currentHost();
    lines += QStringLiteral("toast=") + (toasts && toasts->isShowing() ? toasts->currentMessage() : QString()) + u'\n';
    return lines;
}

void UiProbe::write()
{
    if (!m_view)
        return;
    const QString now = describe(*m_view);
    // m_last starts empty while describe() always yields its keys, so the first tick writes.
    if (now == m_last)
        return;
    // QSaveFile writes to a temporary file and replaces the target on commit, so a reader doesn't
    // meet a half-written text.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(now.toUtf8());
    // Remembered only after a successful commit; a failed save is tried again at the next tick.
    if (file.commit())
        m_last = now;
}

} // namespace vk

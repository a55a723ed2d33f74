#pragma once

#include "app/theme/app_colors.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <memory>
#include <optional>

class QFrame;
class QVBoxLayout;

namespace vk {

class ElidedLabel;

// A dialog drawn inside its window: a scrim over the whole window and a white
// panel in the middle. The answer is awaited (never a nested event loop):
//   auto answer = co_await dialog->answer();   // none: closed without an answer
// A click on the scrim or Escape closes it with no answer unless its dismissal is
// none (progress overlays). Enter presses the focused button, else the confirm
// button of the dialog's action row (never in a multi-line editor). After answering it hides and deletes itself once the
// awaiting code has run on to its next wait, so that code may still read its fields.
class OverlayDialog : public QWidget {
    Q_OBJECT

public:
    enum class Dismissal { outsideClick, none };

    // context: any view of the window to cover; none means the window of the
    // application's toast host, else the active window.
    explicit OverlayDialog(QWidget *context, Dismissal dismissal = Dismissal::outsideClick);
    ~OverlayDialog() override;

    // The panel's layout; put the dialog's content here.
    QVBoxLayout *contentLayout() const { return m_contentLayout; }
    QFrame *panel() const { return m_panel; }
    void setPanelMaximumWidth(int width);
    // A bold title and a message for the panel, laid out in the interface direction;
    // the message scrolls when the panel would be taller than the window.
    ElidedLabel *addTitle(const QString &title);
    ElidedLabel *addMessage(const QString &message);

    Dismissal dismissal() const { return m_dismissal; }
    void setDismissal(Dismissal dismissal) { m_dismissal = dismissal; }

    // False when there is no window to show it in (it then answers none at once).
    bool hasHost() const { return m_host != nullptr; }
    bool isOpen() const { return m_open; }
    bool isFinished() const;

    void open();
    void accept(const QVariant &answer = true);
    // Closes without an answer (the code may do this whatever the dismissal).
    void dismiss();

    // Opens the dialog when it is not yet open and waits for its answer.
    QCoro::Task<std::optional<QVariant>> answer();

    // The topmost open overlay of a window, or none.
    static OverlayDialog *topOpenIn(const QWidget *window);

    static constexpr int kDefaultPanelWidth = 420;

Q_SIGNALS:
    void finished();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void setBehindEnabled(bool enabled);

private:
    struct AnswerState;
    void finish(std::optional<QVariant> answer);
    // Enter: the focused button, else the confirm button of the action row.
    void pressDefault();
    void placePanel();

    std::shared_ptr<AnswerState> m_state;
    QPointer<QWidget> m_host;
    QPointer<QWidget> m_previousFocus;
    // What lay behind the scrim and was turned off while the dialog is open.
    QList<QPointer<QWidget>> m_behind;
    QFrame *m_panel = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    Dismissal m_dismissal;
    int m_panelMaxWidth = kDefaultPanelWidth;
    bool m_open = false;
};

// A progress overlay: a ring and a message; the user cannot close it. The code
// that opened it closes it with dismiss().
class ProgressOverlay : public OverlayDialog {
    Q_OBJECT

public:
    explicit ProgressOverlay(QWidget *context, const QString &message = {});
    void setMessage(const QString &message);
    QString message() const;

    // Opens a progress overlay over the window of context.
    static ProgressOverlay *showOver(QWidget *context, const QString &message = {});

private:
    ElidedLabel *m_message = nullptr;
};

struct ConfirmOptions {
    QString title{};
    QString message{};
    QString confirmLabel{};
    std::optional<QString> cancelLabel{};
    QColor confirmColor = AppColors::color(AppColors::accent);
};

// A confirmation dialog with the shared button row: true only when confirmed;
// cancel and a click outside answer false.
QCoro::Task<bool> showConfirmDialog(QWidget *context, ConfirmOptions options);

} // namespace vk

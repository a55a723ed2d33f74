#include "app/widgets/overlay_dialog.h"

#include "app/widgets/app_toast.h"
#include "app/widgets/dialog_action_row.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/floating_label_field.h"
#include "app/widgets/progress_ring.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <coroutine>

namespace vk {

struct OverlayDialog::AnswerState {
    bool done = false;
    std::optional<QVariant> value;
    std::coroutine_handle<> waiter;
};

namespace {

constexpr int kWindowMargin = 24;

// Holds a plain pointer: the state is kept alive by the awaiting frame.
template <class State>
struct AnswerAwaiter {
    State *state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
    void await_resume() const noexcept {}
};

QWidget *hostWindowFor(QWidget *context)
{
    if (context)
        return context->window();
    if (ToastHost *host = AppToast::scaffoldMessengerKey().currentHost())
        if (host->window())
            return host->window();
    return QApplication::activeWindow();
}

// Scrolls its label once the panel has less room than the text needs; asks for
// the label's full height otherwise, so a short message shows without a bar.
class MessageScroll : public QScrollArea {
public:
    MessageScroll(ElidedLabel *label, QWidget *parent)
        : QScrollArea(parent)
        , m_label(label)
    {
        setObjectName(QStringLiteral("vkDialogMessageScroll"));
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(true);
        setWidget(label);
        setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        viewport()->setAutoFillBackground(false);
        label->setAutoFillBackground(false);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        return m_label->heightForWidth(std::max(1, width - verticalScrollBar()->sizeHint().width()));
    }
    QSize sizeHint() const override { return {m_label->sizeHint().width(), heightForWidth(400)}; }
    QSize minimumSizeHint() const override
    {
        return {60, std::min(heightForWidth(400), 3 * m_label->fontMetrics().height())};
    }

private:
    ElidedLabel *m_label;
};

// Takes the place of a dialog that just closed for a double-click's time: the second
// click of a double-click on its button (or its scrim) must not reach the page under it.
class ClickCatcher : public QWidget {
public:
    ClickCatcher(QWidget *host, const QRect &area)
        : QWidget(host)
    {
        setObjectName(QStringLiteral("vkOverlayClickCatcher"));
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(area);
        show();
        raise();
        QTimer::singleShot(QApplication::doubleClickInterval(), this, &QObject::deleteLater);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }
    void wheelEvent(QWheelEvent *event) override { event->accept(); }
};

// QObject::isSignalConnected is protected; a pointer to it taken through a
// subclass may be applied to any object.
struct SignalPeek : QObject {
    static bool connected(const QObject *object, const char *signature)
    {
        const int index = object->metaObject()->indexOfSignal(signature);
        if (index < 0)
            return false;
        return (object->*(&SignalPeek::isSignalConnected))(object->metaObject()->method(index));
    }
};

// A line edit whose Enter the dialog wired itself: pressing the primary action as
// well would do the work twice.
bool editorActsOnEnter(QWidget *focus)
{
    auto *edit = qobject_cast<QLineEdit *>(focus);
    if (!edit)
        return false;
    // The field's editor always feeds the field's own signal; what counts is who listens there.
    for (QWidget *w = edit->parentWidget(); w; w = w->parentWidget())
        if (auto *field = qobject_cast<FloatingLabelField *>(w); field && field->lineEdit() == edit)
            return SignalPeek::connected(field, "returnPressed()");
    return SignalPeek::connected(edit, "returnPressed()");
}

} // namespace

OverlayDialog::OverlayDialog(QWidget *context, Dismissal dismissal)
    : QWidget(hostWindowFor(context))
    , m_state(std::make_shared<AnswerState>())
    , m_host(parentWidget())
    , m_dismissal(dismissal)
{
    setObjectName(QStringLiteral("vkOverlay"));
    hide();
    setFocusPolicy(Qt::StrongFocus);
    m_panel = new QFrame(this);
    m_panel->setObjectName(QStringLiteral("vkDialogPanel"));
    m_panel->setStyleSheet(
        QStringLiteral("QFrame#vkDialogPanel { background: white; border-radius: 20px; }"));
    m_contentLayout = new QVBoxLayout(m_panel);
    m_contentLayout->setContentsMargins(24, 24, 24, 24);
    m_contentLayout->setSpacing(16);
    m_panel->installEventFilter(this);
    if (m_host)
        m_host->installEventFilter(this);
    // Taken now: a dialog that asks for its first field while it is built moves the
    // application's focus into itself before it opens.
    m_previousFocus = QApplication::focusWidget();
}

OverlayDialog::~OverlayDialog()
{
    setBehindEnabled(true);
    if (!m_state->done) {
        // Deleted with its window: the awaiting code gets no answer, and is resumed
        // from the event loop rather than from inside this destructor.
        m_state->done = true;
        m_state->value.reset();
        auto state = m_state;
        QTimer::singleShot(0, [state] {
            if (auto waiter = std::exchange(state->waiter, {}))
                waiter.resume();
        });
    }
}

bool OverlayDialog::isFinished() const
{
    return m_state->done;
}

void OverlayDialog::setPanelMaximumWidth(int width)
{
    m_panelMaxWidth = width;
    placePanel();
}

ElidedLabel *OverlayDialog::addTitle(const QString &title)
{
    auto *label = new ElidedLabel(title, m_panel);
    label->setObjectName(QStringLiteral("vkDialogTitle"));
    QFont font = label->font();
    font.setPixelSize(18);
    font.setBold(true);
    label->setFont(font);
    m_contentLayout->addWidget(label);
    return label;
}

ElidedLabel *OverlayDialog::addMessage(const QString &message)
{
    auto *label = new ElidedLabel(message);
    label->setObjectName(QStringLiteral("vkDialogMessage"));
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    m_contentLayout->addWidget(new MessageScroll(label, m_panel), 1);
    return label;
}

void OverlayDialog::open()
{
    if (!m_host || m_open || m_state->done)
        return;
    m_open = true;
    if (QWidget *focus = QApplication::focusWidget(); !focus || !isAncestorOf(focus))
        m_previousFocus = focus;
    // The control the dialog asked for while it was built (a search field) keeps it.
    QWidget *asked = focusWidget();
    setGeometry(m_host->rect());
    show();
    raise();
    ToastHost::raiseToastsOf(m_host);
    placePanel();
    setBehindEnabled(false);
    if (asked && m_panel->isAncestorOf(asked) && asked->isEnabled() && asked->isVisibleTo(m_panel)) {
        asked->setFocus(Qt::PopupFocusReason);
        return;
    }
    QWidget *first = nullptr;
    for (QWidget *w : m_panel->findChildren<QWidget *>()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(m_panel)
            && !w->focusProxy()) {
            first = w;
            break;
        }
    }
    // A dialog that opens on its button row starts on the confirm button, so the
    // first Enter does the main action rather than cancel.
    if (first && first->parentWidget())
        if (auto *row = qobject_cast<DialogActionRow *>(first->parentWidget());
            row && row->confirmButton()->isEnabled() && row->confirmButton()->isVisibleTo(m_panel))
            first = row->confirmButton();
    (first ? first : static_cast<QWidget *>(this))->setFocus(Qt::PopupFocusReason);
}

void OverlayDialog::accept(const QVariant &answer)
{
    finish(answer);
}

void OverlayDialog::dismiss()
{
    finish(std::nullopt);
}

void OverlayDialog::finish(std::optional<QVariant> answer)
{
    if (m_state->done)
        return;
    m_state->done = true;
    m_state->value = std::move(answer);
    m_open = false;
    if (isVisible() && m_host)
        new ClickCatcher(m_host, geometry());
    hide();
    setBehindEnabled(true);
    if (m_previousFocus)
        m_previousFocus->setFocus(Qt::PopupFocusReason);
    Q_EMIT finished();
    auto state = m_state;
    QPointer<OverlayDialog> self = this;
    QTimer::singleShot(0, [state, self] {
        if (auto waiter = std::exchange(state->waiter, {}))
            waiter.resume();
        if (self)
            self->deleteLater();
    });
}

QCoro::Task<std::optional<QVariant>> OverlayDialog::answer()
{
    // The frame keeps the state: the dialog itself may be gone when this resumes.
    std::shared_ptr<AnswerState> state = m_state;
    if (!m_host)
        finish(std::nullopt);
    else if (!m_open)
        open();
    if (!state->done) {
        AnswerAwaiter<AnswerState> awaiter{state.get()};
        co_await awaiter;
    }
    co_return state->value;
}

void OverlayDialog::setBehindEnabled(bool enabled)
{
    // The keyboard and the mouse cannot reach past the scrim; an assistive tool's
    // press goes straight to a control, so the controls behind are turned off.
    if (enabled) {
        for (const QPointer<QWidget> &w : std::exchange(m_behind, {}))
            if (w)
                w->setEnabled(true);
        return;
    }
    if (!m_host)
        return;
    for (QObject *child : m_host->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        // Other dialogs keep their state: one opened from a dialog leaves that one as it was.
        if (!w || w == this || w->isWindow() || !w->isEnabled() || qobject_cast<OverlayDialog *>(w)
            || w->objectName() == QLatin1String("vkToast") || w->objectName() == QLatin1String("vkOverlayClickCatcher"))
            continue;
        w->setEnabled(false);
        m_behind.append(w);
    }
}

OverlayDialog *OverlayDialog::topOpenIn(const QWidget *window)
{
    if (!window)
        return nullptr;
    OverlayDialog *top = nullptr;
    for (QObject *child : window->children()) {
        auto *dialog = qobject_cast<OverlayDialog *>(child);
        if (dialog && dialog->isOpen())
            top = dialog; // later children are stacked higher
    }
    return top;
}

void OverlayDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppColors::color(AppColors::scrim));
}

void OverlayDialog::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (m_dismissal == Dismissal::outsideClick && !m_panel->geometry().contains(event->pos()))
        dismiss();
}

void OverlayDialog::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void OverlayDialog::wheelEvent(QWheelEvent *event)
{
    event->accept();
}

void OverlayDialog::keyPressEvent(QKeyEvent *event)
{
    event->accept();
    if (event->key() == Qt::Key_Escape && m_dismissal == Dismissal::outsideClick)
        dismiss();
    else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat())
        pressDefault();
}

void OverlayDialog::pressDefault()
{
    // A progress overlay has nothing to press and must not be ended by a key.
    if (qobject_cast<ProgressOverlay *>(this) || !m_open)
        return;
    QWidget *focus = QApplication::focusWidget();
    const bool focusInside = focus && m_panel->isAncestorOf(focus);
    if (focusInside) {
        // Enter is a line break in a multi-line editor.
        if (qobject_cast<QTextEdit *>(focus) || qobject_cast<QPlainTextEdit *>(focus))
            return;
        if (auto *button = qobject_cast<QAbstractButton *>(focus)) {
            if (button->isEnabled())
                button->click();
            return;
        }
        if (editorActsOnEnter(focus))
            return;
    }
    const auto rows = m_panel->findChildren<DialogActionRow *>();
    for (DialogActionRow *row : rows) {
        AppButton *confirm = row->confirmButton();
        if (row->isVisibleTo(m_panel) && confirm->isVisibleTo(m_panel)) {
            if (confirm->isEnabled())
                confirm->click();
            return;
        }
    }
}

void OverlayDialog::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placePanel();
}

bool OverlayDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && event->type() == QEvent::Resize && m_open)
        setGeometry(m_host->rect());
    else if (watched == m_panel && event->type() == QEvent::LayoutRequest)
        placePanel();
    return QWidget::eventFilter(watched, event);
}

bool OverlayDialog::focusNextPrevChild(bool next)
{
    // Tab stays inside the panel while the dialog is open.
    // A widget that hands its focus to a proxy is not a stop of its own: the proxy
    // is in the chain, and stopping at both would turn Backtab back on itself.
    QList<QWidget *> chain;
    for (QWidget *w : m_panel->findChildren<QWidget *>())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(m_panel)
            && !w->focusProxy())
            chain.append(w);
    if (chain.isEmpty())
        return true;
    const qsizetype at = chain.indexOf(QApplication::focusWidget());
    qsizetype target = 0;
    if (at >= 0)
        target = (at + (next ? 1 : chain.size() - 1)) % chain.size();
    chain.at(target)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void OverlayDialog::placePanel()
{
    if (!m_panel)
        return;
    const int available = std::max(0, width() - 2 * kWindowMargin);
    const int w = std::min(m_panelMaxWidth, available);
    int h = m_panel->hasHeightForWidth() ? m_panel->heightForWidth(w)
                                         : m_panel->sizeHint().height();
    h = std::max(h, m_panel->minimumSizeHint().height());
    h = std::min(h, std::max(0, height() - 2 * kWindowMargin));
    m_panel->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

ProgressOverlay::ProgressOverlay(QWidget *context, const QString &message)
    : OverlayDialog(context, Dismissal::none)
{
    setObjectName(QStringLiteral("vkProgressOverlay"));
    setPanelMaximumWidth(320);
    auto *ring = new ProgressRing(AppColors::color(AppColors::accent), 36, panel());
    contentLayout()->addWidget(ring, 0, Qt::AlignHCenter);
    m_message = new ElidedLabel(message, panel());
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setMaxLines(3);
    m_message->setVisible(!message.isEmpty());
    contentLayout()->addWidget(m_message);
}

void ProgressOverlay::setMessage(const QString &message)
{
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
}

QString ProgressOverlay::message() const
{
    return m_message->text();
}

ProgressOverlay *ProgressOverlay::showOver(QWidget *context, const QString &message)
{
    auto *overlay = new ProgressOverlay(context, message);
    overlay->open();
    return overlay;
}

QCoro::Task<bool> showConfirmDialog(QWidget *context, ConfirmOptions options)
{
    auto *dialog = new OverlayDialog(context);
    QPointer<OverlayDialog> guard = dialog;
    if (!options.title.isEmpty())
        dialog->addTitle(options.title);
    if (!options.message.isEmpty())
        dialog->addMessage(options.message);
    auto *row = new DialogActionRow(
        {.cancelLabel = options.cancelLabel,
         .confirmLabel = options.confirmLabel,
         .onCancel = [guard] { if (guard) guard->accept(false); },
         .onConfirm = [guard] { if (guard) guard->accept(true); },
         .confirmColor = options.confirmColor,
         .busy = false},
        dialog->panel());
    dialog->contentLayout()->addWidget(row);
    const std::optional<QVariant> answer = co_await dialog->answer();
    co_return answer && answer->toBool();
}

} // namespace vk

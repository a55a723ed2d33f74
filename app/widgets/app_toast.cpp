/*
 * Shows short messages as a pill over a window. AppToast looks for a host near the given context,
 * or falls back to the process-wide key, and passes the message on. The host replaces its current
 * view, places the new one and starts a single-shot timer that hides it. The view is a child of
 * the top-level window and not of the host, so the host follows that window's size through an
 * event filter and holds the view by a QPointer.
 */
#include "app/widgets/app_toast.h"

#include "app/theme/app_colors.h"
#include "app/theme/app_icons.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/icon_glyph.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace vk {

namespace {

constexpr int kSideMargin = 16;
constexpr int kBottomMargin = 24;
constexpr int kMaxWidth = 560;

char16_t iconFor(ToastType type)
{
    switch (type) {
    case ToastType::warning:
        return AppIcons::warning;
    case ToastType::error:
        return AppIcons::errorOutline;
    case ToastType::success:
        return AppIcons::checkCircleOutline;
    case ToastType::info:
        break;
    }
    return AppIcons::infoOutline;
}

// The indigo pill; every kind shares it.
class ToastView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppColors::color(AppColors::accent));
        // A pill 48 high gets fully round ends with a radius of 24; one 80 high stops at 28 and
        // keeps straight sides.
        const qreal radius = std::min<qreal>(height() / 2.0, 28.0);
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
};

} // namespace

ToastHost::ToastHost(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    m_timer.setSingleShot(true);
    // A coarse timer may fire 5 % early: a toast must stay its full time.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ToastHost::hideCurrent);
    if (window)
        window->installEventFilter(this);
}

ToastHost::~ToastHost()
{
    // The view belongs to the top-level window and would stay on screen without its host. If that
    // window has already deleted it, the pointer is null.
    if (m_view)
        delete m_view.data();
}

QString ToastHost::currentMessage() const
{
    return m_label ? m_label->text() : QString();
}

void ToastHost::showToast(const QString &message, ToastType type)
{
    // An empty toast shows nothing and leaves the current one alone.
    if (!m_window || message.trimmed().isEmpty())
        return;
    // Also stops the running timer, so the old toast's remaining time cannot cut the new one
    // short.
    hideCurrent();
    m_type = type;

    // The view may have been put into its window after this host was made.
    surface()->installEventFilter(this);
    auto *view = new ToastView(surface());
    view->setObjectName(QStringLiteral("vkToast"));
    // Clicks on the pill reach what lies beneath it.
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(view);
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(10);

    auto *icon = new IconGlyph(iconFor(type), 22, Qt::white, view);
    icon->setObjectName(QStringLiteral("vkToastIcon"));
    row->addWidget(icon, 0, Qt::AlignVCenter);

    auto *label = new ElidedLabel(message, view);
    label->setObjectName(QStringLiteral("vkToastText"));
    label->setMaxLines(2);
    label->setAlignment(Qt::AlignCenter);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    row->addWidget(label, 1);

    m_view = view;
    m_label = label;
    // Needs m_view and m_label set, and comes before show() so that the pill does not appear at a
    // default position first.
    place();
    view->show();
    view->raise();
    m_timer.start(m_duration);
}

void ToastHost::raiseToastsOf(QWidget *window)
{
    if (!window)
        return;
    // Only direct children are searched, so the argument has to be the top-level window that
    // showToast() used as parent. ToastView has no Q_OBJECT, which rules out qobject_cast.
    for (QObject *child : window->children())
        if (auto *view = dynamic_cast<ToastView *>(child))
            view->raise();
}

void ToastHost::hideCurrent()
{
    m_timer.stop();
    if (m_view) {
        m_view->hide();
        // Deletion waits for the event loop, while the pointers are cleared at once: isShowing()
        // is false as soon as this returns.
        m_view->deleteLater();
    }
    m_view.clear();
    m_label.clear();
}

void ToastHost::place()
{
    QWidget *area = surface();
    if (!m_view || !area || !m_label)
        return;
    const int available = std::max(0, area->width() - 2 * kSideMargin);
    const QMargins margins = m_view->layout()->contentsMargins();
    // All the width that is not text: margins of 20 and 20, spacing of 10 and the icon's 22,
    // together 72. The 22 must match the icon size in showToast().
    const int chrome = margins.left() + margins.right() + m_view->layout()->spacing() + 22;
    const int natural = m_label->sizeHint().width() + chrome;
    // In a window 400 wide 368 is available: a text of 300 asks for 372 and gets 368, and a text
    // of 20 asks for 92 and gets 120. The available width wins even over that minimum.
    const int width = std::min({available, kMaxWidth, std::max(natural, 120)});
    // The height depends on the width left for the text, so the width has to be settled first.
    const int textHeight = m_label->heightForWidth(std::max(1, width - chrome));
    const int height = std::max(48, textHeight + margins.top() + margins.bottom());
    m_view->setGeometry((area->width() - width) / 2, area->height() - kBottomMargin - height, width, height);
}

bool ToastHost::eventFilter(QObject *watched, QEvent *event)
{
    // The two differ when the host's view is embedded in a larger window; a resize of either moves
    // the toast.
    if ((watched == m_window || watched == surface()) && event->type() == QEvent::Resize)
        place();
    return QObject::eventFilter(watched, event);
}

ToastMessengerKey &AppToast::scaffoldMessengerKey()
{
    static ToastMessengerKey key;
    return key;
}

ToastHost *AppToast::hostFor(const QObject *context)
{
    // Walks from the context up through its parents and takes the first one with a host as direct
    // child, so the nearest host wins. A null context skips the loop.
    for (const QObject *o = context; o; o = o->parent()) {
        if (auto *host = o->findChild<ToastHost *>(QString(), Qt::FindDirectChildrenOnly))
            return host;
    }
    return scaffoldMessengerKey().currentHost();
}

void AppToast::show(const QObject *context, const QString &message, ToastType type)
{
    if (ToastHost *host = hostFor(context))
        host->showToast(message, type);
}

void AppToast::error(const QString &message, const QObject *context)
{
    show(context, message, ToastType::error);
}

void AppToast::warning(const QString &message, const QObject *context)
{
    show(context, message, ToastType::warning);
}

void AppToast::info(const QString &message, const QObject *context)
{
    show(context, message, ToastType::info);
}

void AppToast::success(const QString &message, const QObject *context)
{
    show(context, message, ToastType::success);
}

} // namespace vk

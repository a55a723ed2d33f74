/*
 * Applies keyboard, wheel and focus-ring behaviour to all controls through one event filter on the
 * application object. eventFilter() sorts events by type: key presses go to pressOnReturn(), wheel
 * steps to passWheelOn(), and focus changes to follow(), which picks the control that wears the
 * ring. place() then shows, moves or hides that single ring whenever the control changes. A helper
 * that returns true ends the event there, so the control never sees it.
 */
#include "app/widgets/control_habits.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>

namespace vk {

namespace {

bool pressOnReturn(QAbstractButton *button, const QKeyEvent *key)
{
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    // Enter on the numeric keypad carries KeypadModifier, so that one is ignored, while
    // Ctrl+Return is left to others. Auto-repeat is refused so that a held key presses once.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || key->isAutoRepeat())
        return false;
    // Check boxes and radio buttons keep Qt's habit: space toggles them, Return does not.
    if (qobject_cast<QCheckBox *>(button) || qobject_cast<QRadioButton *>(button))
        return false;
    if (!button->hasFocus() || !button->isEnabled() || !button->isVisible())
        return false;
    // A button with a menu opens it instead of clicking; showMenu() returns after the menu has
    // closed.
    if (auto *tool = qobject_cast<QToolButton *>(button); tool && tool->menu()) {
        tool->showMenu();
        return true;
    }
    if (auto *push = qobject_cast<QPushButton *>(button); push && push->menu()) {
        push->showMenu();
        return true;
    }
    button->click();
    return true;
}

// The wheel over a drop-down without the focus goes to the page that scrolls around it.
bool passWheelOn(QComboBox *box, QWheelEvent *wheel)
{
    // With the focus, the box handles the wheel itself.
    if (box->hasFocus())
        return false;
    for (QWidget *w = box->parentWidget(); w; w = w->parentWidget()) {
        auto *area = qobject_cast<QAbstractScrollArea *>(w);
        // The box must lie inside the viewport; being a descendant of the area alone, for example
        // as its corner widget, does not make it scroll along.
        if (!area || !area->viewport()->isAncestorOf(box))
            continue;
        QWidget *viewport = area->viewport();
        const QPointF at = viewport->mapFromGlobal(wheel->globalPosition());
        // The position is mapped anew because the original is relative to the box. The copy passes
        // through the application filter again, but a viewport is no QComboBox, so it goes
        // straight on.
        QWheelEvent copy(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                         wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source());
        QCoreApplication::sendEvent(viewport, &copy);
        break;
    }
    // Also reached when no scroll area was found: the step is swallowed and the value stays
    // unchanged.
    return true;
}

// The ring: a see-through sibling stacked over the control, so it is no child of the
// control for assistive tools and no style sheet of the control can hide it.
class FocusRing : public QWidget {
public:
    explicit FocusRing(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("vkFocusRing"));
        // The ring covers the whole control, so clicks have to fall through it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    static constexpr int kWidth = 3;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Navy: at least 3:1 against white, the accent and the tiles' light tints.
        p.setPen(QPen(QColor(0x1E, 0x1B, 0x4B), kWidth));
        // The pen is centred on the outline, so the box is inset by half its width, 1.5, to keep
        // the stroke inside the widget. A control 20 high leaves a box 17 high, and the radius is
        // then 8.5 rather than 12.
        const QRectF box = QRectF(rect()).adjusted(kWidth / 2.0, kWidth / 2.0, -kWidth / 2.0, -kWidth / 2.0);
        const qreal radius = std::min<qreal>(12, box.height() / 2);
        p.drawRoundedRect(box, radius, radius);
    }
};

bool wearsRing(const QWidget *w)
{
    return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QComboBox *>(w);
}

} // namespace

// Makes the control the ring's wearer; null takes the ring off. The ring must share the control's
// parent, which also owns it, so if that parent is destroyed m_ring turns null and the next call
// builds a new one.
void ControlHabits::follow(QWidget *control)
{
    m_control = control;
    QWidget *parent = control ? control->parentWidget() : nullptr;
    if (!parent) {
        if (m_ring)
            m_ring->hide();
        return;
    }
    if (!m_ring)
        m_ring = new FocusRing(parent);
    else if (m_ring->parentWidget() != parent)
        m_ring->setParent(parent);
    // Needed after setParent() as well, since that hides the ring.
    place();
}

void ControlHabits::place()
{
    if (!m_ring)
        return;
    if (!m_control || !m_control->isVisible() || !m_control->hasFocus()) {
        m_ring->hide();
        return;
    }
    // Both are children of the same parent, so the geometry can be copied without mapping.
    m_ring->setGeometry(m_control->geometry());
    m_ring->show();
    m_ring->raise();
}

void ControlHabits::install(QApplication &app)
{
    if (app.findChild<ControlHabits *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    // The application owns the filter, and the search above finds it there on a second call.
    app.installEventFilter(new ControlHabits(&app));
}

bool ControlHabits::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (auto *button = qobject_cast<QAbstractButton *>(watched))
            return pressOnReturn(button, static_cast<QKeyEvent *>(event));
        break;
    case QEvent::FocusIn:
        if (auto *w = qobject_cast<QWidget *>(watched); w && w->hasFocus())
            follow(wearsRing(w) && static_cast<QFocusEvent *>(event)->reason() != Qt::MouseFocusReason ? w : nullptr);
        break;
    case QEvent::FocusOut:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
        if (watched == m_control)
            place();
        break;
    case QEvent::Polish:
        // Qt would hand a drop-down the focus on the first wheel step over it.
        if (auto *box = qobject_cast<QComboBox *>(watched); box && box->focusPolicy() == Qt::WheelFocus)
            box->setFocusPolicy(Qt::StrongFocus);
        break;
    case QEvent::Wheel:
        if (auto *box = qobject_cast<QComboBox *>(watched))
            return passWheelOn(box, static_cast<QWheelEvent *>(event));
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vk

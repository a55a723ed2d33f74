/*
 * Presents a tool button to assistive tools as a page tab. The first button built installs a
 * factory, through which Qt obtains an interface that reads name and state from the button on
 * request. Selecting a tab updates the field, the style sheet property and the accessibility event
 * together.
 */
#include "app/widgets/tab_button.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QStyle>

namespace vk {

namespace {

class TabButtonAccessible : public QAccessibleWidget {
public:
    explicit TabButtonAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::PageTab)
    {
    }
    TabButton *button() const { return static_cast<TabButton *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty())
            text = button()->text();
        return text;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = button()->isSelected();
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        // click() emits the same signal as a mouse click, so both ways of pressing run the same
        // handlers.
        if (name == pressAction() && button()->isEnabled())
            button()->click();
    }
};

QAccessibleInterface *accessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("vk::TabButton") && object && object->isWidgetType())
        return new TabButtonAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

TabButton::TabButton(QWidget *parent)
    : QToolButton(parent)
{
    // The static's initialiser runs once per process, so further buttons do not install the
    // factory again.
    static const bool registered = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(registered);
    setProperty("vkSelected", false);
}

void TabButton::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    setProperty("vkSelected", selected);
    // A property selector of the style sheet is read again only on a new polish.
    style()->unpolish(this);
    style()->polish(this);
    update();
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        // The event names which state changed, not its new value; listeners read that through
        // state(), so m_selected has to be set before this point.
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace vk

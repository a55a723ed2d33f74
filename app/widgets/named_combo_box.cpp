/*
 * Gives a drop-down its own accessible interface and cuts its texts to the room they have. The
 * first box built registers a factory with Qt, which then wraps each such box in an interface that
 * reads name, value and state from the live widget. A change of the current entry is announced
 * from the constructor's connection. showPopup() and paintEvent() do the cutting, for the open
 * list and the closed box.
 */
#include "app/widgets/named_combo_box.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>

namespace vk {

namespace {

class NamedComboBoxAccessible : public QAccessibleWidget {
public:
    explicit NamedComboBoxAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::ComboBox)
    {
    }
    // The cast holds because accessibleFactory() checks the class name before it builds this
    // interface.
    NamedComboBox *box() const { return static_cast<NamedComboBox *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return box()->spokenName();
        if (t == QAccessible::Value)
            return box()->currentText();
        if (t == QAccessible::Description)
            return box()->labelText();
        return QAccessibleWidget::text(t);
    }
    // The item list, as Qt's own drop-down offers it.
    int childCount() const override { return 1; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child->object() == box()->view() ? 0 : -1;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = box()->view()->isVisible();
        return s;
    }
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString &name) override
    {
        // An action from an assistive tool bypasses mouse and keyboard, so the enabled state is
        // checked here; OverlayDialog relies on it to block the controls behind a dialog.
        if ((name == showMenuAction() || name == pressAction()) && box()->isEnabled())
            box()->showPopup();
    }
};

// Qt tries the object's class name and then its base classes' names; null passes the request on.
// The string must match the meta-object's name, namespace included, or the box falls back to Qt's
// own interface.
QAccessibleInterface *accessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("vk::NamedComboBox") && object && object->isWidgetType())
        return new NamedComboBoxAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

NamedComboBox::NamedComboBox(QWidget *parent)
    : QComboBox(parent)
{
    static const bool registered = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(registered);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(8);
    // The entry is part of the name and is also the value, so both changes are announced.
    connect(this, &QComboBox::currentTextChanged, this, [this] {
        QAccessibleEvent named(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&named);
        QAccessibleValueChangeEvent value(this, currentText());
        QAccessible::updateAccessibility(&value);
    });
}

QString NamedComboBox::labelText() const
{
    if (!accessibleName().isEmpty())
        return accessibleName();
    // Searches everything under the parent, but not above it: a buddy label outside the parent is
    // not found.
    if (parentWidget())
        for (const QLabel *label : parentWidget()->findChildren<QLabel *>())
            if (label->buddy() == this)
                return label->text();
    return {};
}

QString NamedComboBox::spokenName() const
{
    QString label = labelText().trimmed();
    const QString current = currentText();
    if (label.isEmpty() || current.isEmpty())
        return label.isEmpty() ? current : label;
    // Adds a colon only where the label has none, plain or full-width: "Sort" and "Sort:" with the
    // entry "Name" both give "Sort: Name".
    if (!label.endsWith(u':') && !label.endsWith(u'\uFF1A'))
        label += u':';
    return label + u' ' + current;
}

void NamedComboBox::showPopup()
{
    // The list has its geometry only after this call, so the correction has to follow it.
    QComboBox::showPopup();
    // Qt widens the list to its longest entry; the entries are cut with "…" instead.
    QWidget *popup = view()->window();
    const QRect area(window()->mapToGlobal(QPoint(0, 0)), window()->size());
    QRect box = popup->geometry();
    // At least as wide as the box, at most as wide as the window: in a 400 px window with a 150 px
    // box, a 600 px list becomes 400 and a 100 px one 150. No wider than the window, it then fits
    // after the shifts below.
    box.setWidth(std::max(std::min(box.width(), area.width()), std::min(width(), area.width())));
    if (box.right() > area.right())
        box.moveRight(area.right());
    if (box.left() < area.left())
        box.moveLeft(area.left());
    popup->setGeometry(box);
    view()->setTextElideMode(Qt::ElideRight);
}

void NamedComboBox::paintEvent(QPaintEvent *)
{
    // QComboBox::paintEvent, with the shown entry cut to its field.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    const int icon = opt.currentIcon.isNull() ? 0 : opt.iconSize.width() + 4;
    // Cuts only this local copy, so currentText() and the spoken name stay whole. A 100 px field
    // with a 16 px icon leaves 100 - 20 - 2 = 78 for the text; a very narrow one stops at 0.
    opt.currentText = fontMetrics().elidedText(opt.currentText, Qt::ElideRight, std::max(0, field.width() - icon - 2));
    painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

} // namespace vk

#include "app/screens/shared/screen_kit.h"

#include "app/widgets/progress_ring.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>

namespace vk {

BusyButton::BusyButton(const QString &objectName, QWidget *parent)
    : QPushButton(parent)
{
    setObjectName(objectName);
    setMinimumHeight(44);
    m_ring = new ProgressRing(Qt::white, 20, this);
    m_ring->hide();
}

void BusyButton::setLabel(const QString &label)
{
    m_label = label;
    setAccessibleName(label);
    if (!m_busy)
        setText(label);
}

void BusyButton::setBusy(bool busy)
{
    m_busy = busy;
    setEnabled(!busy);
    setText(busy ? QString() : m_label);
    m_ring->setVisible(busy);
}

bool BusyButton::showsProgress() const
{
    return m_busy && !m_ring->isHidden();
}

void BusyButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    m_ring->move((width() - m_ring->width()) / 2, (height() - m_ring->height()) / 2);
}

QPushButton *linkButton(const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setProperty("vkRole", QStringLiteral("textButton"));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QLabel *plainLabel(const QString &objectName, QWidget *parent, int pixelSize, bool bold)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    if (pixelSize > 0 || bold) {
        QFont font = label->font();
        if (pixelSize > 0)
            font.setPixelSize(pixelSize);
        font.setBold(bold);
        label->setFont(font);
    }
    return label;
}

bool handleEnter(QWidget *screen, QKeyEvent *event, const std::function<void()> &mainAction)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    QWidget *focus = QApplication::focusWidget();
    if (auto *button = qobject_cast<QAbstractButton *>(focus); button && screen->isAncestorOf(button)) {
        if (button->isEnabled())
            button->click();
    } else if (mainAction) {
        mainAction();
    }
    event->accept();
    return true;
}

} // namespace vk

/*
 * Draws a three-quarter arc whose start angle a timer moves on, with the timer running between the
 * show and hide events so that a hidden ring asks for no repaints.
 */
#include "app/widgets/progress_ring.h"

#include <QPainter>

namespace vk {

ProgressRing::ProgressRing(QColor color, int diameter, QWidget *parent)
    : QWidget(parent)
    , m_color(std::move(color))
    , m_diameter(diameter)
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // 8 degrees a tick gives a full turn in 45 ticks, about 0.72 s at 16 ms each.
        m_angle = (m_angle + 8) % 360;
        update();
    });
}

void ProgressRing::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void ProgressRing::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = std::max(2.0, m_diameter / 9.0);
    QPen pen(m_color, stroke, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    // The pen straddles the box's edge, so the inset keeps the stroke inside the widget.
    const QRectF box = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    // Qt angles are in sixteenths of a degree, counter-clockwise.
    painter.drawArc(box, -m_angle * 16, 270 * 16);
}

void ProgressRing::showEvent(QShowEvent *event)
{
    m_timer.start();
    QWidget::showEvent(event);
}

void ProgressRing::hideEvent(QHideEvent *event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

} // namespace vk

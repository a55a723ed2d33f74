/*
 * Declares a fixed-size ring whose timer both drives the angle and tells whether the ring is
 * spinning.
 */
#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace vk {

// A small spinning ring; it animates only while shown.
class ProgressRing : public QWidget {
    Q_OBJECT

public:
    explicit ProgressRing(QColor color = Qt::white, int diameter = 20, QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    bool isSpinning() const { return m_timer.isActive(); }

    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_color;
    int m_diameter;
    // Whole degrees from 0 to 359; hiding does not reset it, so a ring shown again goes on from
    // where it stopped.
    int m_angle = 0;
    QTimer m_timer;
};

} // namespace vk

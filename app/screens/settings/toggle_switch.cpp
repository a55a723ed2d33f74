/*
 * Paints a switch by hand and answers a click with a signal, leaving its checked state to the
 * owner.
 */
#include "app/screens/settings/toggle_switch.h"

#include "app/theme/app_colors.h"

#include <QPainter>

namespace vk {

ToggleSwitch::ToggleSwitch(const QString &objectName, QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(objectName);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

// QAbstractButton calls this on a click to change the check state. Nothing is changed here, so the
// switch looks the same until its owner calls setChecked().
void ToggleSwitch::nextCheckState()
{
    Q_EMIT toggleRequested(!isChecked());
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(2, 3, -2, -3);
    QColor on = AppColors::color(AppColors::accent);
    QColor off(0xCB, 0xD5, 0xE1);
    if (!isEnabled()) {
        on.setAlphaF(0.4);
        off.setAlphaF(0.5);
    }
    p.setPen(hasFocus() ? QPen(AppColors::color(AppColors::darkSlate), 1.5) : Qt::NoPen);
    p.setBrush(isChecked() ? on : off);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // At 44 by 26 the track is 40 by 20 and the knob 16 wide, with its left edge at 4 or 24.
    const qreal d = track.height() - 4;
    // The knob sits at the end for on: the right in left-to-right, the left in Arabic.
    const bool atRight = isChecked() != (layoutDirection() == Qt::RightToLeft);
    const qreal x = atRight ? track.right() - 2 - d : track.left() + 2;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
}

} // namespace vk

#pragma once

#include <QProxyStyle>

namespace vk {

// The application's style: Fusion, except that wrapped item text (a word-wrapped
// QLabel, any multi-line text a style draws) runs in the direction of the widget it
// is drawn on, not in the direction of its first letter. Without it an Arabic
// sentence that opens with the product name or a Latin party name is laid out left
// to right. Single-line texts keep their own direction (a phone number stays whole),
// but a label's leading side is the interface's whatever its first letter.
class InterfaceDirectionStyle : public QProxyStyle {
    Q_OBJECT

public:
    InterfaceDirectionStyle();

    void drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette,
                      bool enabled, const QString &text,
                      QPalette::ColorRole textRole = QPalette::NoRole) const override;
};

} // namespace vk

#include "app/widgets/app_button.h"

namespace vk {

AppButton::AppButton(const QString &label, QWidget *parent)
    : QPushButton(parent)
{
    setLabel(label);
}

void AppButton::setLabel(const QString &label)
{
    m_label = label;
    setText(buttonText(label));
    // The text holds "&&" where the label has "&": name the button by the label.
    setAccessibleName(label);
}

QString AppButton::buttonText(const QString &label)
{
    QString text = label;
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace vk

#pragma once

#include <QString>

class QToolButton;
class QWidget;

namespace vk {

// A flat slate icon button (close, clear) of the ledger screens and dialogs.
QToolButton *slateIconButton(const QString &objectName, char16_t icon, int pixelSize, QWidget *parent);

} // namespace vk

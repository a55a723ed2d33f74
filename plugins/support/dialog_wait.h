#pragma once

#include <QCoroTask>

#include <optional>

class QDialog;

namespace vk::plugins {

// Opens the dialog window-modally and waits for it to finish; answers its result,
// or none when the dialog was destroyed without finishing (its window closed).
// The dialog is deleted later once it finished.
QCoro::Task<std::optional<int>> openAndWait(QDialog *dialog);

} // namespace vk::plugins

#pragma once

#include <QString>

namespace vk::host {

// A start that cannot go on: a plain message window with the cause, when there is a
// display to show it on; returns once the user has closed it (or at once without a
// display: the diagnostic line already said it).
void showStartMessage(const QString &text);

} // namespace vk::host

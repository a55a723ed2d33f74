#pragma once

#include <QString>

namespace vk {

// The one place a diagnostic line leaves the process: Qt's message handler
// (stderr by default; tests capture it) and, on Windows, the debugger output.
void writeDebugLine(const QString &line);

} // namespace vk

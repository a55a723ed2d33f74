#pragma once

#include <QString>

namespace vk {

// The one place a diagnostic line leaves the process: Qt's message handler
// (tests capture it there) and, on Windows, the debugger output.
void writeDebugLine(const QString &line);

// Makes diagnostic lines reach stderr exactly as written (Qt's own handler would
// put their category in front); other messages still go to the handler before.
// Programs call it once at start.
void installDebugLineOutput();

} // namespace vk

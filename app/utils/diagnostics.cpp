/*
 * Passes each diagnostic line unchanged to the platform's debug output.
 */
#include "app/utils/diagnostics.h"

#include "platform/debug_output.h"

namespace vk {

void diag(const QString &line)
{
    writeDebugLine(line);
}

} // namespace vk

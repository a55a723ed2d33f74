#pragma once

#include <QString>

namespace vk {

// Writes one diagnostic line. Lines start with their bracketed area tag ("[Sync] ...")
// and never carry a secret.
void diag(const QString &line);

} // namespace vk

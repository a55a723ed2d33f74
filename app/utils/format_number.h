#pragma once

#include <QString>

namespace vk {

// The figures of the overviews: "0" for zero (either sign), the digits alone for a
// whole number, else two decimals as printf's "%.2f" writes the stored value. No
// grouping, no symbol, C locale.
QString formatNumber(double amount);

} // namespace vk

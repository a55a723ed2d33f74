#include "app/utils/format_number.h"

#include <cmath>
#include <cstdio>

namespace vk {

QString formatNumber(double amount)
{
    if (amount == 0)
        return QStringLiteral("0");
    // Enough room for the digits of the largest double written without exponent.
    char buffer[400];
    const char *format = amount != std::trunc(amount) ? "%.2f" : "%.0f";
    std::snprintf(buffer, sizeof buffer, format, amount);
    return QString::fromLatin1(buffer);
}

} // namespace vk

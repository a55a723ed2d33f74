#include "host/windows/window_scale.h"

#include <cstdint>

namespace vk::host {

namespace {
// Integer steps: DPI / 96 as a double is not exact for every DPI.
int ScaleDown(int value, unsigned dpi)
{
    return static_cast<int>(static_cast<std::int64_t>(value) * dpi / kBaseDpi);
}

int ScaleUp(int value, unsigned dpi)
{
    const std::int64_t product = static_cast<std::int64_t>(value) * dpi;
    std::int64_t quotient = product / kBaseDpi;
    if (product % kBaseDpi > 0)
        ++quotient;
    return static_cast<int>(quotient);
}
} // namespace

PhysicalRect ScaleWindowToDpi(int x, int y, int width, int height, unsigned dpi)
{
    return {ScaleDown(x, dpi), ScaleDown(y, dpi), ScaleUp(width, dpi), ScaleUp(height, dpi)};
}

} // namespace vk::host

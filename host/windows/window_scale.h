#pragma once

// Pure arithmetic, no Windows headers: the native build tests it too.

namespace vk::host {

struct PhysicalRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PhysicalRect &) const = default;
};

inline constexpr unsigned kBaseDpi = 96;

// A window of logical origin and size on a monitor of `dpi`. The origin is cut toward
// zero; the size is rounded up, so the window is never smaller than asked.
PhysicalRect ScaleWindowToDpi(int x, int y, int width, int height, unsigned dpi);

} // namespace vk::host

#include "host/windows/window_scale.h"

#include <gtest/gtest.h>

namespace vk::host {
namespace {

struct ScaleCase {
    unsigned dpi;
    PhysicalRect expected;
};

// The main window's logical 10, 10 and 1280 x 720 on monitors of common DPIs.
TEST(WindowScale, MainWindowOnCommonMonitors)
{
    const ScaleCase cases[] = {
        {96, {10, 10, 1280, 720}},
        {120, {12, 12, 1600, 900}},
        {144, {15, 15, 1920, 1080}},
        {192, {20, 20, 2560, 1440}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ScaleWindowToDpi(10, 10, 1280, 720, c.dpi), c.expected) << c.dpi << " DPI";
}

// A fractional product: the origin is cut, the size never shrinks below what was asked.
TEST(WindowScale, FractionalSizeRoundsUpOriginCuts)
{
    EXPECT_EQ(ScaleWindowToDpi(10, 10, 1280, 720, 100), (PhysicalRect {10, 10, 1334, 750}));
    EXPECT_EQ(ScaleWindowToDpi(-10, 7, 1, 1, 120), (PhysicalRect {-12, 8, 2, 2}));
    EXPECT_EQ(ScaleWindowToDpi(0, 0, 0, 0, 144), (PhysicalRect {0, 0, 0, 0}));
}

} // namespace
} // namespace vk::host

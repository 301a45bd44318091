/*
 * Checks the quake window's height computed from a screen fraction, its fixed hot key, and that
 * the toggle command returns an error reply when there is no main window.
 */
#include "app/quake.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "commands/dispatch.hpp"

using namespace ulvaro;

TEST(Quake, HeightInSinglePrecision) {
    constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
    struct Case {
        float fraction;
        std::uint32_t monitor;
        std::uint32_t want;
    };
    // The product is taken in float, truncated toward zero, and clamped to 0 below and to the
    // uint32 maximum above, with NaN giving 0; for example 0.2f x 1080 gives 216.
    const Case cases[] = {
        {0.45f, 1080, 486},  // 486.00002 in single precision
        {0.2f, 1080, 216},
        {1.0f, 1080, 1080},
        {0.45f, 1081, 486},  // 486.45: the fraction is dropped
        {0.0f, 1080, 0},
        {-0.5f, 1080, 0},
        {-0.0f, 1080, 0},
        {std::numeric_limits<float>::quiet_NaN(), 1080, 0},
        {-std::numeric_limits<float>::infinity(), 1080, 0},
        {std::numeric_limits<float>::infinity(), 1080, kMax},
        {1e30f, 1080, kMax},
        {1.0f, kMax, kMax},  // 4294967295 rounds up to 2^32 as a float
        {0.5f, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::quake_height(c.fraction, c.monitor), c.want)
            << c.fraction << " x " << c.monitor;
}

TEST(Quake, FixedHotKey) {
    const platform::HotKey k = app::quake_hotkey();
    EXPECT_EQ(k.modifiers, 0x0002u);
    EXPECT_EQ(k.key, 0xC0u);
    EXPECT_EQ(k.id, 0x80000u);
    // OR-ing in kModNoRepeat gives 0x4002, so it sets 0x4000 on top of the modifier bits.
    EXPECT_EQ(k.modifiers | platform::kModNoRepeat, 0x4002u);
}

TEST(Quake, ToggleWithoutAWindowFails) {
    cmd::AppHandle app;
    cmd::Call call;
    call.name = "quake_toggle";
    call.body = json::Value::object();
    call.app = &app;
    // The outer result holds a reply because the command is known; the inner reply is an error
    // because the default handle has no window.
    auto reply = cmd::dispatch_command(call);
    ASSERT_TRUE(reply);
    ASSERT_FALSE(*reply);
    EXPECT_EQ(reply->error(), "main window is unavailable");
}

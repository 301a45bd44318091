/*
 * Checks the application context built from the embedded assets, the generated window icon, the
 * installed theme icons and the permission grant given to the page. The context test pins
 * identity, the single main window, packaging and security fields. The icon tests compare raw RGBA
 * bytes, so each PNG under the build directory must match draw_icon exactly at every listed size.
 * The permission test counts the granted operations per area and checks that some known operations
 * stay denied.
 */
#include "app/context.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "app/permissions.hpp"

using namespace ulvaro::app;

TEST(AppContext, IdentityAndMainWindow) {
    // The same asset set passed in here is later expected to hold "/index.html".
    const AppContext c = build_app_context(ulvaro::shell::embedded_assets());
    EXPECT_EQ(c.identity.product_name, "Ulvaro");
    EXPECT_EQ(c.identity.version, "0.1.0");
    // SemVer is compared whole, so the empty pre-release and build fields are part of the
    // expectation.
    EXPECT_EQ(c.identity.semver, (SemVer{0, 1, 0, "", ""}));
    EXPECT_EQ(c.identity.identifier, "com.ulvaro.app");
    EXPECT_EQ(c.identity.description,
              "Ulvaro \xE2\x80\x94 AI-native terminal for modern developers");
    EXPECT_EQ(c.identity.library_name, "ulvaro");
    EXPECT_EQ(c.package.name, "Ulvaro");
    EXPECT_EQ(c.package.crate_name, "ulvaro");

    ASSERT_EQ(c.windows.size(), 1u);
    const WindowSettings* w = c.window("main");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->title, "Ulvaro");
    EXPECT_EQ(w->width, 1280.0);
    EXPECT_EQ(w->height, 800.0);
    EXPECT_EQ(w->min_width, 640.0);
    EXPECT_EQ(w->min_height, 480.0);
    EXPECT_TRUE(w->centered);
    EXPECT_FALSE(w->decorations);
    EXPECT_FALSE(w->zoom_hotkeys);
    EXPECT_EQ(w->url, "index.html");
    // Window lookup is case-sensitive, so "Main" finds nothing.
    EXPECT_EQ(c.window("Main"), nullptr);

    EXPECT_EQ(c.packaging.frontend_dist, "../dist");
    EXPECT_EQ(c.packaging.dev_url, "http://127.0.0.1:1420/");
    EXPECT_EQ(c.packaging.icons.size(), 4u);
    EXPECT_FALSE(c.security.csp);
    EXPECT_TRUE(c.plugins.empty());
    EXPECT_NE(c.assets.find("/index.html"), nullptr);
}

TEST(AppContext, BuiltOnItsOwnThread) {
    // ASSERT_TRUE ends the test before the dereference below when the thread produced no context.
    auto c = app_context_thread(ulvaro::shell::embedded_assets());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->identity.identifier, "com.ulvaro.app");
}

TEST(AppContext, DefaultIcon) {
    const Icon icon = default_window_icon();
    ASSERT_EQ(icon.width, 32);
    ASSERT_EQ(icon.height, 32);
    // 32 x 32 pixels at 4 bytes each gives 4096 bytes.
    ASSERT_EQ(icon.rgba.size(), 4096u);
    // Returns the four bytes of pixel (x, y) in row-major order; for example (1, 1) starts at (1 *
    // 32 + 1) * 4 = 132.
    auto px = [&](int x, int y) { return &icon.rgba[(y * 32 + x) * 4]; };
    int accent = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // Only the four corner pixels may be partly transparent, with alpha from 232 to 243;
            // every other pixel must be fully opaque.
            const bool corner = (x == 0 || x == 31) && (y == 0 || y == 31);
            const std::uint8_t a = px(x, y)[3];
            if (corner) {
                EXPECT_GE(a, 232);
                EXPECT_LE(a, 243);
            } else {
                EXPECT_EQ(a, 255);
            }
            // Counts pixels whose RGB equals the accent triple exactly, whatever their alpha.
            if (px(x, y)[0] == 0x4a && px(x, y)[1] == 0x90 && px(x, y)[2] == 0xd9) ++accent;
        }
    // The base colour at the edge, the glyph's blue inside.
    EXPECT_EQ(px(1, 1)[0], 0x0d);
    EXPECT_EQ(px(1, 1)[1], 0x0f);
    EXPECT_EQ(px(1, 1)[2], 0x11);
    EXPECT_GT(accent, 20);
}

// The desktop's theme icons are the window icon's artwork, pixel for pixel.
TEST(AppContext, ThemeIconsAreTheWindowArtwork) {
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const std::string n = std::to_string(size);
        // The path follows the hicolor layout, <size>x<size>/apps/<id>.png, below the binary
        // directory.
        const std::string path = std::string(ULVARO_BINARY_DIR) + "/icons/hicolor/" + n + "x" + n +
                                 "/apps/com.ulvaro.app.png";
        GError* err = nullptr;
        GdkPixbuf* p = gdk_pixbuf_new_from_file(path.c_str(), &err);
        // err may still be null on failure, so the message falls back to "?".
        ASSERT_NE(p, nullptr) << path << ": " << (err ? err->message : "?");
        const Icon want = draw_icon(size);
        EXPECT_EQ(gdk_pixbuf_get_width(p), size) << path;
        EXPECT_EQ(gdk_pixbuf_get_height(p), size) << path;
        ASSERT_TRUE(gdk_pixbuf_get_has_alpha(p)) << path;
        // Pixbuf rows may be padded, so each row starts at y * rowstride, while draw_icon packs
        // its rows at size * 4 bytes; only the first size * 4 bytes of each row are compared.
        const int stride = gdk_pixbuf_get_rowstride(p);
        const guchar* px = gdk_pixbuf_read_pixels(p);
        for (int y = 0; y < size; ++y)
            EXPECT_TRUE(std::equal(px + y * stride, px + y * stride + size * 4,
                                   &want.rgba[static_cast<std::size_t>(y) * size * 4]))
                << path << " row " << y;
        g_object_unref(p);
    }
}

TEST(Permissions, TheGrantResolvesTo98Operations) {
    const Grant& g = page_grant();
    EXPECT_EQ(g.window, "main");
    EXPECT_TRUE(g.local_origin_only);
    EXPECT_EQ(g.operations.size(), 98u);
    // per_area counts by area, and unique collects (area, name) pairs; both reaching 98 means no
    // pair repeats.
    std::map<std::string_view, int> per_area;
    std::set<std::pair<std::string_view, std::string_view>> unique;
    for (const Operation& op : g.operations) {
        ++per_area[op.area];
        unique.insert({op.area, op.name});
    }
    EXPECT_EQ(unique.size(), 98u);
    // The per-area counts add up to the total: 8 + 4 + 5 + 22 + 8 + 1 + 12 + 4 + 34 = 98.
    const std::map<std::string_view, int> expected{{"app", 8},   {"event", 4},   {"image", 5},
                                                   {"menu", 22}, {"path", 8},    {"resources", 1},
                                                   {"tray", 12}, {"webview", 4}, {"window", 34}};
    EXPECT_EQ(per_area, expected);
    for (const char* op : {"minimize", "maximize", "unmaximize", "toggle_maximize", "close",
                           "start_dragging", "internal_toggle_maximize"})
        EXPECT_TRUE(is_granted("window", op)) << op;
    EXPECT_TRUE(is_granted("webview", "internal_toggle_devtools"));
    // Each pair is a known operation that is still not granted, so being known does not imply
    // being granted.
    for (auto [area, op] : {std::pair{"window", "set_size"},
                            {"window", "hide"},
                            {"window", "set_always_on_top"},
                            {"global-shortcut", "register"},
                            {"updater", "check"},
                            {"updater", "download_and_install"}}) {
        EXPECT_FALSE(is_granted(area, op)) << area << "|" << op;
        EXPECT_TRUE(is_known_operation(area, op)) << area << "|" << op;
    }
}

// Build tool: writes the packaging icons into a folder, and the desktop's
// icon-theme images below its hicolor/ folder.
// Usage: ulvaro-make-icons <folder> <icon-name> <size>...
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/icon.hpp"

namespace {

GdkPixbuf* pixbuf(const ulvaro::app::Icon& icon) {
    // Eight bits per channel with alpha, the same four bytes per pixel as icon.rgba.
    GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height);
    const int stride = gdk_pixbuf_get_rowstride(p);
    guchar* dst = gdk_pixbuf_get_pixels(p);
    // Pixbuf rows may be padded to the rowstride, so each row is copied to its own stride offset
    // instead of in one block.
    for (int y = 0; y < icon.height; ++y)
        std::copy_n(&icon.rgba[static_cast<std::size_t>(y) * icon.width * 4], icon.width * 4,
                    dst + static_cast<std::size_t>(y) * stride);
    return p;
}

bool save(const ulvaro::app::Icon& icon, const std::string& path, const char* type) {
    GdkPixbuf* p = pixbuf(icon);
    GError* err = nullptr;
    // The type picks the file format ("png" or "ico"); the option list after err ends at nullptr.
    const bool ok = gdk_pixbuf_save(p, path.c_str(), type, &err, nullptr);
    if (!ok) std::cerr << "cannot write " << path << ": " << (err ? err->message : "?") << "\n";
    // The error and the pixbuf are released on success and failure alike.
    if (err) g_error_free(err);
    g_object_unref(p);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: ulvaro-make-icons <folder> <icon-name> <size>...\n";
        return 2;
    }
    const std::string dir = argv[1];
    const std::string name = argv[2];
    std::filesystem::create_directories(dir);
    using ulvaro::app::draw_icon;
    bool ok = save(draw_icon(32), dir + "/32x32.png", "png") &&
              save(draw_icon(128), dir + "/128x128.png", "png") &&
              save(draw_icon(256), dir + "/128x128@2x.png", "png") &&
              save(draw_icon(256), dir + "/icon.ico", "ico");
    for (int i = 3; ok && i < argc; ++i) {
        // atoi gives 0 for text that is not a number, which is refused with exit code 2; the
        // folder name uses argv[i] as typed, so "48" makes hicolor/48x48/apps.
        const int size = std::atoi(argv[i]);
        if (size <= 0) {
            std::cerr << "not an icon size: " << argv[i] << "\n";
            return 2;
        }
        const std::string sub = dir + "/hicolor/" + argv[i] + "x" + argv[i] + "/apps";
        std::filesystem::create_directories(sub);
        ok = save(draw_icon(size), sub + "/" + name + ".png", "png");
    }
    // Exit code 2 means bad arguments, 1 a failed write.
    return ok ? 0 : 1;
}

// X11: a passive grab of the key on the root window. A grab that another
// client already holds fails with BadAccess, which is "already registered".
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#undef Status

#include <vector>

#include "core/os_error.hpp"
#include "platform/hotkey.hpp"

namespace ulvaro::platform {
namespace {

struct Registration {
    HotKey key;
    unsigned keycode = 0;
    unsigned modifiers = 0;  // X modifier mask
    bool down = false;       // for dropping auto-repeated presses
    std::function<void(const HotKeyEvent&)> handler;
};

std::vector<Registration*> g_registrations;  // GUI thread only
int g_grab_error = 0;

// Num Lock and Caps Lock must not stop the key from working.
constexpr unsigned kIgnoredMasks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

int record_error(Display*, XErrorEvent* e) {
    g_grab_error = e->error_code;
    return 0;
}

GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer) {
    auto* e = static_cast<XEvent*>(xevent);
    if (e->type != KeyPress && e->type != KeyRelease) return GDK_FILTER_CONTINUE;
    const unsigned state = e->xkey.state & ~(LockMask | Mod2Mask);
    for (Registration* r : g_registrations) {
        if (e->xkey.keycode != r->keycode) continue;
        const bool press = e->type == KeyPress;
        if (press) {
            if (state != r->modifiers || r->down) return GDK_FILTER_REMOVE;
            r->down = true;
        } else {
            if (!r->down) return GDK_FILTER_REMOVE;
            r->down = false;
        }
        r->handler(HotKeyEvent{r->key, press});
        return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
}

KeySym keysym_for(std::uint32_t vk) {
    switch (vk) {
        case kVkOem3: return XK_grave;
        default: return NoSymbol;
    }
}

}  // namespace

Status register_hotkey(const HotKey& key, std::function<void(const HotKeyEvent&)> handler) {
    GdkDisplay* gdisplay = gdk_display_get_default();
    if (!gdisplay || !GDK_IS_X11_DISPLAY(gdisplay)) return fail(kHotKeysNeedX11);
    Display* display = GDK_DISPLAY_XDISPLAY(gdisplay);
    // Xwayland takes a grab but sees only the keys meant for its own
    // clients, not those of the desktop's windows.
    int opcode = 0, event = 0, error = 0;
    if (XQueryExtension(display, "XWAYLAND", &opcode, &event, &error)) return fail(kHotKeysNeedX11);
    const KeySym sym = keysym_for(key.key);
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    if (code == 0) return fail("the key has no key code on this keyboard");
    unsigned mods = 0;
    if (key.modifiers & kModControl) mods |= ControlMask;
    if (key.modifiers & ~kModControl) return fail("unsupported hot-key modifiers");

    const Window root = DefaultRootWindow(display);
    XSync(display, False);
    g_grab_error = 0;
    auto* previous = XSetErrorHandler(record_error);
    for (unsigned ignored : kIgnoredMasks)
        XGrabKey(display, code, mods | ignored, root, False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    XSetErrorHandler(previous);
    if (g_grab_error != 0) {
        for (unsigned ignored : kIgnoredMasks) XUngrabKey(display, code, mods | ignored, root);
        XSync(display, False);
        if (g_grab_error == BadAccess) return fail(kHotKeyAlreadyRegistered);
        char text[128] = "";
        XGetErrorText(display, g_grab_error, text, sizeof text);
        return fail(text);
    }
    // Held keys then repeat as presses only, which the filter drops.
    XkbSetDetectableAutoRepeat(display, True, nullptr);
    if (g_registrations.empty())
        gdk_window_add_filter(gdk_get_default_root_window(), filter, nullptr);
    g_registrations.push_back(new Registration{key, code, mods, false, std::move(handler)});
    return {};
}

}  // namespace ulvaro::platform

#pragma once
// System-wide hot keys, named the way the Windows API names them (modifier
// flags and virtual-key codes), delivered to a handler on the GUI thread.
#include <cstdint>
#include <functional>

#include "core/result.hpp"

namespace ulvaro::platform {

inline constexpr std::uint32_t kModControl = 0x0002;   // MOD_CONTROL
inline constexpr std::uint32_t kModNoRepeat = 0x4000;  // MOD_NOREPEAT
inline constexpr std::uint32_t kVkOem3 = 0xC0;         // the backquote key

struct HotKey {
    std::uint32_t modifiers = 0;  // kMod* flags, without kModNoRepeat
    std::uint32_t key = 0;        // virtual-key code
    std::uint32_t id = 0;
    bool operator==(const HotKey&) const = default;
};

struct HotKeyEvent {
    HotKey key;
    bool pressed = true;  // false: released
};

inline constexpr const char* kHotKeyAlreadyRegistered = "already registered";
// A display where no grab can see the keys of other programs' windows.
inline constexpr const char* kHotKeysNeedX11 = "global hot keys need an X11 display";

// Registers the key with the system for this process until it ends, without
// auto-repeat. Fails with "already registered" when another program holds the
// key, and with kHotKeysNeedX11 on a display other than X11 (Xwayland too).
// Call on the GUI thread once the display is open; events arrive there.
Status register_hotkey(const HotKey& key, std::function<void(const HotKeyEvent&)> handler);

}  // namespace ulvaro::platform

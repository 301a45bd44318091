#include "app/instance.hpp"

#include <glib.h>

#include <cstdio>
#include <system_error>

#include "app/data_dir.hpp"
#include "app/quake.hpp"
#include "identity.hpp"
#include "logging/log.hpp"
#include "platform/app_instance.hpp"
#include "platform/instance_lock.hpp"
#include "platform/paths.hpp"
#include "shell/window.hpp"

namespace ulvaro::app {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPresent = "present";
constexpr const char* kToggleDropDown = "toggle-drop-down";

// The app the requests act on once it is up; main thread only.
cmd::AppHandle* g_served = nullptr;

fs::path canonical_folder(const fs::path& dir) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(dir, ec), ec);
    return ec ? dir.lexically_normal() : p;
}

void log_request(const char* name) {
    logging::debug("ulvaro_lib", "request from a later start", {{"request", name}});
}

void present() {
    log_request(kPresent);
    shell::MainWindow* window = shell::main_window();
    if (!window) return;
    (void)window->show();
    (void)window->focus();  // raises it and takes it out of the task bar
}

void toggle_drop_down() {
    log_request(kToggleDropDown);
    if (g_served) toggle_quake_window_or_warn(*g_served);
}

void say(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace

std::string instance_id(const fs::path& data_dir) {
    const std::string id = identity::kIdentifier;
    const fs::path dir = canonical_folder(data_dir);
    if (auto home = platform::user_profile_dir())
        if (dir == canonical_folder(*home / ".local" / "share" / identity::kProductName)) return id;
    gchar* sum = g_compute_checksum_for_string(G_CHECKSUM_SHA256, dir.c_str(), -1);
    // An element of an id may not start with a digit.
    std::string out = id + ".f" + std::string(sum, 16);
    g_free(sum);
    return out;
}

Status claim_data_folder() {
    const fs::path dir = app_data_dir();
    std::error_code ec;
    // Made here only when missing: a folder in use stays untouched.
    if (!fs::exists(dir, ec))
        if (!platform::create_private_dir_all(dir)) return {};
    auto held = platform::hold_file_lock(dir / "instance.lock");
    if (held && !*held) return fail("another Ulvaro is already using " + dir.string());
    return {};
}

std::optional<int> claim_or_hand_over(StartRequest request) {
    const fs::path dir = app_data_dir();
    const platform::InstanceRequest accepts[] = {{kPresent, present},
                                                 {kToggleDropDown, toggle_drop_down}};
    auto role = platform::claim_instance(
        instance_id(dir), accepts,
        request == StartRequest::toggle_drop_down ? kToggleDropDown : kPresent);
    if (!role) {
        say("the Ulvaro that uses " + dir.string() + " did not answer: " + role.error());
        return 1;
    }
    if (*role == platform::InstanceRole::handed_over) return 0;
    // The primary on the session may still find the folder taken: by the
    // headless tool, or by an app of another session.
    if (auto s = claim_data_folder(); !s) {
        say(s.error());
        return 1;
    }
    return std::nullopt;
}

void serve_later_starts(cmd::AppHandle& app) {
    g_served = &app;
}

}  // namespace ulvaro::app

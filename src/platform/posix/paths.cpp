#include "platform/paths.hpp"

#include <glib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/os_error.hpp"
#include "platform/posix/passwd.hpp"

namespace ulvaro::platform {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* v = std::getenv(name);
    // The base-directory rules ignore relative values.
    if (!v || v[0] != '/') return std::nullopt;
    return std::filesystem::path(v);
}

std::optional<std::filesystem::path> passwd_home() {
    auto entry = posix::own_passwd_entry();
    if (!entry || !entry->home.starts_with('/')) return std::nullopt;
    return std::filesystem::path(entry->home);
}

}  // namespace

std::optional<std::filesystem::path> user_profile_dir() {
    if (const char* home = std::getenv("HOME"); home && home[0] != '\0')
        return std::filesystem::path(home);
    return passwd_home();
}

std::optional<std::filesystem::path> roaming_app_data_dir() {
    if (auto xdg = absolute_env("XDG_DATA_HOME")) return xdg;
    if (auto home = user_profile_dir()) return *home / ".local" / "share";
    return std::nullopt;
}

std::optional<std::filesystem::path> downloads_dir() {
    // The desktop's own setting (user-dirs.dirs); GLib answers the home
    // folder itself when the entry is missing, which is not a download folder.
    if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir && dir[0] == '/') {
        std::filesystem::path p(dir);
        if (auto home = user_profile_dir(); !home || p != *home) return p;
    }
    if (auto home = user_profile_dir()) return *home / "Downloads";
    return std::nullopt;
}

Status create_private_dir_all(const std::filesystem::path& dir) {
    // Missing parents are made private too (0700, as the base-directory
    // rules ask); existing ones are left as they are.
    if (dir.has_relative_path() && dir.has_parent_path() && dir.parent_path() != dir) {
        struct stat parent {};
        if (::stat(dir.parent_path().c_str(), &parent) != 0 && errno == ENOENT)
            if (auto s = create_private_dir_all(dir.parent_path()); !s) return s;
    }
    if (::mkdir(dir.c_str(), 0700) == 0) return {};
    const int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return fail(os_error_text(ENOTDIR));
        // Best effort: a folder of another owner cannot be changed, and is
        // no reason to stop.
        if ((st.st_mode & 077) != 0) (void)::chmod(dir.c_str(), st.st_mode & 0700);
        return {};
    }
    return fail(os_error_text(err));
}

namespace posix {

std::optional<PasswdEntry> own_passwd_entry() {
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found) return std::nullopt;
    return PasswdEntry{found->pw_dir ? found->pw_dir : "", found->pw_shell ? found->pw_shell : ""};
}

}  // namespace posix
}  // namespace ulvaro::platform

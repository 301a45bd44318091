/*
 * Starts, once per test program, a private D-Bus session bus and a gnome-keyring-daemon with only
 * its secrets component. It waits until the keyring owns the Secret Service name on that bus, then
 * points this process's DBUS_SESSION_BUS_ADDRESS at it. The bus and its temporary folder live in a
 * file-static Session until stop_private_secret_service resets it.
 */
#include "support/keyring.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "support/sshd.hpp"
#include "support/temp_dir.hpp"

namespace ulvaro::test {
namespace {

// Members are destroyed in reverse order, so the bus gets SIGTERM before the temporary folder is
// removed.
struct Session {
    TempDir dir;
    int bus_pid = -1;
    ~Session() {
        if (bus_pid > 0) kill(bus_pid, SIGTERM);
    }
};
std::unique_ptr<Session> g_session;

}  // namespace

void start_private_secret_service() {
    if (g_session) return;
    auto s = std::make_unique<Session>();
    const std::string d = s->dir.path().string();
    mkdir((d + "/run").c_str(), 0700);
    auto bus = run_shell("dbus-daemon --session --fork --print-address=1 --print-pid=1");
    // The daemon prints its address line and then its pid line; they are split at the first
    // newline.
    auto nl = bus.out.find('\n');
    if (bus.status != 0 || nl == std::string::npos)
        throw std::runtime_error("dbus-daemon did not start");
    std::string address = bus.out.substr(0, nl);
    s->bus_pid = std::atoi(bus.out.c_str() + nl + 1);
    // The keyring keeps its files under the temporary HOME, never the real one.
    auto keyring = run_shell("printf test | env DBUS_SESSION_BUS_ADDRESS='" + address + "' HOME='" +
                             d + "' XDG_DATA_HOME='" + d + "/data' XDG_RUNTIME_DIR='" + d +
                             "/run' gnome-keyring-daemon --unlock --components=secrets "
                             ">/dev/null 2>&1");
    if (keyring.status != 0) throw std::runtime_error("gnome-keyring-daemon did not start");
    // The daemon may answer before it holds its name on the bus; a first
    // store call meanwhile would fail on a loaded machine.
    const std::string has_owner =
        "env DBUS_SESSION_BUS_ADDRESS='" + address +
        "' dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
        "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets";
    bool owned = false;
    // 200 tries 50 ms apart make the 10 s named in the error.
    for (int i = 0; i < 200 && !owned; ++i) {
        owned = run_shell(has_owner).out.find("boolean true") != std::string::npos;
        if (!owned) usleep(50000);
    }
    if (!owned) throw std::runtime_error("the keyring did not take its bus name within 10 s");
    // The address is exported only once the service answers. g_session is set last, so a throw
    // destroys the half-built Session, stopping its bus, and a later call tries again.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    g_session = std::move(s);
}

void stop_private_secret_service() {
    g_session.reset();
}

}  // namespace ulvaro::test

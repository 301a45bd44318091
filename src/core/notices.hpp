#pragma once
// What the user must be told once, in the window, about something the app
// mended by itself: a damaged file set aside, settings taken from a backup,
// data kept in memory only. Any module adds; the page takes them when it is
// up and whenever it hears that more arrived.
#include <functional>
#include <string>
#include <vector>

namespace ulvaro::notices {

// Queues one notice; the same text twice before it is taken is kept once.
void add(std::string text);

// Every queued notice, oldest first; they are then gone.
std::vector<std::string> take();

// Called on the adding thread after each add, so the window can say that
// there is something to take. Replaces any earlier listener.
void on_added(std::function<void()> listener);

}  // namespace ulvaro::notices

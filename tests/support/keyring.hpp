#pragma once
// A private Secret Service for the test program: its own session bus and an
// unlocked gnome-keyring whose files live in a temporary folder. Call before
// the first credential-store use; later calls do nothing. Throws when it
// cannot be started.
namespace ulvaro::test {

void start_private_secret_service();
// Stops the bus (the keyring daemon leaves with it), so the store is unreachable.
void stop_private_secret_service();

}  // namespace ulvaro::test

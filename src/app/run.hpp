#pragma once

namespace ulvaro {

// The library entry: brings the system up in its fixed order, runs the event
// loop and returns the process exit status.
int run(int argc, char** argv);

}  // namespace ulvaro

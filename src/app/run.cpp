#include "app/run.hpp"

namespace ulvaro {

int run(int, char**) { return 0; }

}  // namespace ulvaro

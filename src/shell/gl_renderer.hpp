#pragma once
// The OpenGL renderer of the display, which tells the page whether its GPU
// renderer would run on a real GPU or on a software rasteriser.
#include <string>

namespace ulvaro::shell {

// The renderer as GL names it ("llvmpipe (LLVM 15.0.7, 256 bits)") on the X
// display `display` (empty: $DISPLAY), or empty when no context can be made
// there. Safe on any thread: it opens a display connection of its own and
// never touches GDK's.
std::string gl_renderer_name(const std::string& display);

}  // namespace ulvaro::shell

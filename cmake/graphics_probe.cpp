// Starts the display's OpenGL driver as the web process does for its
// drawing, without a window, and leaves (see link_order.cmake).
#include <EGL/egl.h>
#include <EGL/eglext.h>

int main() {
    auto platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!platform_display) return 1;
    EGLDisplay display = platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) return 1;
    eglTerminate(display);
    return 0;
}

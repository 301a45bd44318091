/*
 * Finds the GL renderer string over an X connection of its own. It gets an EGL display for that
 * connection and makes a 1x1 pbuffer surface with an OpenGL ES 2 context current just long enough
 * to read GL_RENDERER. Any step that fails leaves the name empty. Whatever was made is released
 * afterwards, down to the X connection.
 */
#include "shell/gl_renderer.hpp"

#include <X11/Xlib.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#undef Status  // Xlib's macro

namespace ulvaro::shell {

std::string gl_renderer_name(const std::string& display) {
    // epoxy aborts on a call that no library provides: check before each kind.
    if (!epoxy_has_egl() || !epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_x11"))
        return {};
    // A null name makes Xlib use the DISPLAY environment variable.
    Display* x = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (!x) return {};
    std::string name;
    EGLDisplay egl = eglGetPlatformDisplayEXT(EGL_PLATFORM_X11_EXT, x, nullptr);
    if (egl != EGL_NO_DISPLAY && eglInitialize(egl, nullptr, nullptr)) {
        // A 1x1 off-screen surface: the plainest set-up every EGL offers.
        const EGLint config_attrs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_ES2_BIT, EGL_NONE};
        const EGLint surface_attrs[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        const EGLint context_attrs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint configs = 0;
        if (eglBindAPI(EGL_OPENGL_ES_API) &&
            eglChooseConfig(egl, config_attrs, &config, 1, &configs) && configs == 1) {
            EGLSurface surface = eglCreatePbufferSurface(egl, config, surface_attrs);
            EGLContext context = eglCreateContext(egl, config, EGL_NO_CONTEXT, context_attrs);
            if (surface != EGL_NO_SURFACE && context != EGL_NO_CONTEXT &&
                eglMakeCurrent(egl, surface, surface, context)) {
                if (const GLubyte* r = glGetString(GL_RENDERER))
                    name = reinterpret_cast<const char*>(r);
                // The context is unbound before either object is destroyed.
                eglMakeCurrent(egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            }
            // Context and surface are checked separately, since either may have been made without
            // the other.
            if (context != EGL_NO_CONTEXT) eglDestroyContext(egl, context);
            if (surface != EGL_NO_SURFACE) eglDestroySurface(egl, surface);
        }
        eglTerminate(egl);
    }
    // Drops any per-thread EGL state this call left on the calling thread.
    eglReleaseThread();
    XCloseDisplay(x);
    return name;
}

}  // namespace ulvaro::shell

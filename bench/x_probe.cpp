// What a person sees, read off the X server: real key presses through XTEST
// and the time until pixels of a screen rectangle change (XGetImage polling).
// Used by bench/terminal_feel.mjs and bench/lib/window_runs.mjs.
//
//   bench_x_probe keys X Y W H COUNT   press x, BackSpace, x, ... with random
//                                      30-90 ms pauses; per key the ms until
//                                      the rectangle changes; prints
//                                      "samples N p50 A p99 B mean C"
//   bench_x_probe red X Y W H TIMEOUT_MS [KEY]
//                                      press KEY (if given), then the ms until
//                                      more than 64 red pixels show there
//   bench_x_probe launch X Y W H TIMEOUT_MS [--then X Y W H] -- PROGRAM ARGS...
//                                      the ms from starting PROGRAM until red
//                                      shows there (the program is left running;
//                                      its pid is printed first); with --then,
//                                      also the ms until the accent blue of the
//                                      window's logo shows in the second rectangle
//   bench_x_probe colour X Y W H TIMEOUT_MS RRGGBB PIXELS
//                                      once at most PIXELS pixels of colour
//                                      RRGGBB (within a few steps) show there,
//                                      prints "ready"; then, once more show,
//                                      the CLOCK_MONOTONIC ms of the read that
//                                      saw them (node's process.hrtime clock)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Rect {
    int x, y;
    unsigned w, h;
};

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The rectangle's pixels as bytes, or empty when it cannot be read.
std::vector<char> grab(Display* d, const Rect& r) {
    XImage* img = XGetImage(d, DefaultRootWindow(d), r.x, r.y, r.w, r.h, AllPlanes, ZPixmap);
    if (!img) return {};
    std::vector<char> out(img->data,
                          img->data + static_cast<std::size_t>(img->bytes_per_line) * r.h);
    XDestroyImage(img);
    return out;
}

bool is_red(unsigned red, unsigned green, unsigned blue) {
    return red > 200 && green < 150 && blue < 150;
}

bool is_accent_blue(unsigned red, unsigned green, unsigned blue) {
    return blue > 180 && red < 120 && green > 100;
}

// The clock node's process.hrtime reads, so both ends of a run compare.
double monotonic_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

template <typename Colour>
int pixels_of(Display* d, const Rect& r, Colour colour) {
    XImage* img = XGetImage(d, DefaultRootWindow(d), r.x, r.y, r.w, r.h, AllPlanes, ZPixmap);
    if (!img) return 0;
    // A pane's area is polled every millisecond or two: 32-bit little-endian
    // pixels (Xvfb on x86) are read straight, not one XGetPixel call each.
    const bool direct = img->bits_per_pixel == 32 && img->byte_order == LSBFirst;
    int n = 0;
    for (unsigned y = 0; y < r.h; ++y)
        for (unsigned x = 0; x < r.w; ++x) {
            unsigned long p;
            if (direct) {
                std::uint32_t v;
                std::memcpy(&v, img->data + y * img->bytes_per_line + x * 4, sizeof v);
                p = v;
            } else {
                p = XGetPixel(img, static_cast<int>(x), static_cast<int>(y));
            }
            unsigned red = (p >> 16) & 0xff, green = (p >> 8) & 0xff, blue = p & 0xff;
            if (colour(red, green, blue)) ++n;
        }
    XDestroyImage(img);
    return n;
}

void press(Display* d, KeySym sym) {
    KeyCode code = XKeysymToKeycode(d, sym);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XFlush(d);
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    std::size_t i =
        std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
    return v[i];
}

int keys(Display* d, const Rect& r, int count) {
    std::mt19937 rng(std::random_device{}());
    std::uniform_int_distribution<int> pause(30, 90);
    std::vector<double> samples;
    for (int k = 0; k < count; ++k) {
        const std::vector<char> before = grab(d, r);
        press(d, k % 2 ? XK_BackSpace : XK_x);
        const auto t0 = Clock::now();
        bool changed = false;
        while (ms_since(t0) < 2000) {
            if (grab(d, r) != before) {
                changed = true;
                break;
            }
        }
        if (changed) samples.push_back(ms_since(t0));
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(rng)));
    }
    if (samples.empty()) return 1;
    double sum = 0;
    for (double s : samples) sum += s;
    std::printf("samples %zu p50 %.2f p99 %.2f mean %.2f\n", samples.size(),
                percentile(samples, 0.5), percentile(samples, 0.99),
                sum / static_cast<double>(samples.size()));
    return 0;
}

template <typename Colour>
int until_shown(Display* d, const Rect& r, double timeout_ms, Clock::time_point t0, Colour colour) {
    while (ms_since(t0) < timeout_ms) {
        if (pixels_of(d, r, colour) > 64) {
            std::printf("%.2f\n", ms_since(t0));
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    std::printf("timeout\n");
    return 1;
}

// A colour within a few steps of RRGGBB: exact backgrounds, allowing for
// rounding in the compositor.
auto near_to(const char* hex) {
    const unsigned long rgb = std::strtoul(hex, nullptr, 16);
    const int want[3] = {static_cast<int>((rgb >> 16) & 0xff), static_cast<int>((rgb >> 8) & 0xff),
                         static_cast<int>(rgb & 0xff)};
    return [=](unsigned red, unsigned green, unsigned blue) {
        constexpr int kTolerance = 4;
        return std::abs(static_cast<int>(red) - want[0]) <= kTolerance &&
               std::abs(static_cast<int>(green) - want[1]) <= kTolerance &&
               std::abs(static_cast<int>(blue) - want[2]) <= kTolerance;
    };
}

int colour(Display* d, const Rect& r, double timeout_ms, const char* hex, int pixels) {
    const auto matches = near_to(hex);
    const auto t0 = Clock::now();
    // A previous run's last line may still be on the screen.
    while (pixels_of(d, r, matches) > pixels) {
        if (ms_since(t0) > timeout_ms) {
            std::printf("timeout: the colour did not leave\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::printf("ready\n");
    std::fflush(stdout);
    while (ms_since(t0) < timeout_ms) {
        // Taken before the read: the pixels were there by the time the server answered.
        const double at = monotonic_ms();
        if (pixels_of(d, r, matches) > pixels) {
            std::printf("%.3f\n", at);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::printf("timeout\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: bench_x_probe keys|red|launch|colour X Y W H N ...\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    const std::string mode = argv[1];
    const Rect r{std::atoi(argv[2]), std::atoi(argv[3]), static_cast<unsigned>(std::atoi(argv[4])),
                 static_cast<unsigned>(std::atoi(argv[5]))};
    const double n = std::atof(argv[6]);
    if (mode == "keys") return keys(d, r, static_cast<int>(n));
    if (mode == "red") {
        const auto t0 = Clock::now();
        if (argc > 7) press(d, XStringToKeysym(argv[7]));
        return until_shown(d, r, n, t0, is_red);
    }
    if (mode == "colour" && argc == 9) return colour(d, r, n, argv[7], std::atoi(argv[8]));
    const bool then = mode == "launch" && argc > 13 && std::strcmp(argv[7], "--then") == 0;
    const int program = then ? 13 : 8;
    if (mode == "launch" && argc > program && std::strcmp(argv[program - 1], "--") == 0) {
        const auto t0 = Clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            execvp(argv[program], argv + program);
            _exit(127);
        }
        std::printf("%d\n", pid);
        std::fflush(stdout);
        if (int failed = until_shown(d, r, n, t0, is_red)) return failed;
        if (!then) return 0;
        const Rect second{std::atoi(argv[8]), std::atoi(argv[9]),
                          static_cast<unsigned>(std::atoi(argv[10])),
                          static_cast<unsigned>(std::atoi(argv[11]))};
        return until_shown(d, second, n, t0, is_accent_blue);
    }
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
}

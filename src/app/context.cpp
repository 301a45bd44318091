/*
 * Builds the application's fixed settings (identity constants, a single main window, packaging
 * paths, the default icon and the page grant) and loads them on a separate thread.
 * load_app_context calls app_context_thread, which runs build_app_context on a new thread with a
 * larger stack and waits for it to finish. If the build does not produce a context, the process
 * prints kContextPanicLine and exits with code 101.
 */
#include "app/context.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "core/panic.hpp"
#include "identity.hpp"

namespace ulvaro::app {

// Linear search returning the first window with the label, or null; the pointer is good only while
// windows is left unchanged.
const WindowSettings* AppContext::window(std::string_view label) const {
    for (const WindowSettings& w : windows)
        if (w.label == label) return &w;
    return nullptr;
}

AppContext build_app_context(shell::Assets assets) {
    AppContext c;
    namespace id = identity;
    const SemVer version{id::kVersionMajor, id::kVersionMinor, id::kVersionPatch, "", ""};
    const std::vector<std::string> authors{id::kAuthors};
    c.identity.product_name = id::kProductName;
    c.identity.version = id::kVersion;
    c.identity.semver = version;
    c.identity.identifier = id::kIdentifier;
    c.identity.description = id::kDescription;
    c.identity.library_name = id::kLibraryName;
    c.identity.authors = authors;
    WindowSettings main;
    main.label = kMainWindow;
    main.title = id::kProductName;
    main.width = 1280;
    main.height = 800;
    main.min_width = 640;
    main.min_height = 480;
    main.centered = true;
    main.decorations = false;
    main.zoom_hotkeys = false;
    main.url = "index.html";
    c.windows.push_back(std::move(main));
    c.packaging = PackagingSettings{
        "../dist",
        {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico"},
        "http://127.0.0.1:1420/",
    };
    c.assets = assets;
    c.default_icon = default_window_icon();
    c.package = PackageInfo{c.identity.product_name, version, authors, c.identity.description,
                            c.identity.library_name};
    // Stores the address of what page_grant returns, not a copy.
    c.grant = &page_grant();
    return c;
}

namespace {

struct ContextJob {
    shell::Assets assets;
    std::optional<AppContext> context;
};

void* context_thread_main(void* arg) {
    auto* job = static_cast<ContextJob*>(arg);
    // job->context is set only when build_app_context completes; otherwise it stays empty, and the
    // caller reads that as failure.
    run_catching_panic([job] { job->context = build_app_context(job->assets); });
    return nullptr;
}

}  // namespace

std::optional<AppContext> app_context_thread(shell::Assets assets) {
    ContextJob job{assets, std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 8u << 20 is an 8 MiB stack.
    pthread_attr_setstacksize(&attr, 8u << 20);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, context_thread_main, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) panic("failed to spawn the application context thread");
    // The thread writes into job, which lives on this stack, so the join must come before job is
    // read or goes out of scope.
    pthread_join(thread, nullptr);
    return std::move(job.context);
}

AppContext load_app_context(shell::Assets assets) {
    auto context = app_context_thread(assets);
    if (!context) {
        std::fprintf(stderr, "%s\n", kContextPanicLine);
        std::fflush(stderr);
        std::exit(101);
    }
    return std::move(*context);
}

}  // namespace ulvaro::app

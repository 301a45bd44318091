/*
 * Implements the terminal session commands and their shared table. pty_create opens a
 * pseudo-terminal and spawns the program in it. It then starts two detached threads: a reader that
 * pushes chunks into a channel, and a batcher that forwards them, with the exit status, to the
 * page's output channel. Last, it registers the session under a fresh id in the manager's
 * mutex-guarded map. The other commands find a session by id. pty_write and pty_kill keep the lock
 * only for the lookup and then do their slow work outside it. pty_resize, pty_foreground and
 * pty_cwd do their work while holding the lock.
 */
#include "pty/pty.hpp"

#include <fmt/format.h>

#include <chrono>
#include <type_traits>
#include <utility>

#include "app/data_dir.hpp"
#include "core/panic.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "logging/log.hpp"
#include "platform/paths.hpp"
#include "platform/shells.hpp"
#include "pty/batcher.hpp"

namespace ulvaro::pty {

std::atomic<std::uint64_t> next_session_id{1};

namespace {

constexpr std::string_view kTarget = "ulvaro_lib::pty";

constexpr std::string_view kOptionFields[] = {"command", "args", "cols", "rows", "cwd"};
// The shape names the record and the keys that read_record matches to field indices 0 to 4.
constexpr json::RecordShape kOptionShape{"PtyCreateOptions", kOptionFields, 4,
                                         json::KeyOrder::TextNoRepeats};

Result<PtyManager*> manager_of(cmd::Call& call) {
    return cmd::state_of<PtyManager>(call);
}

std::uint64_t ms_since_start() {
    auto elapsed = std::chrono::steady_clock::now() - app_start_instant();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    // If the start instant lies after now, the negative difference is reported as 0.
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

}  // namespace

Result<PtyCreateOptions> read_pty_create_options(const json::Value& v) {
    PtyCreateOptions o;
    // read_record calls this with the index of the matched field in kOptionFields. Any failed
    // conversion aborts the whole read with that error.
    auto field = [&](std::size_t i, const json::Value& x) -> Status {
        switch (i) {
            case 0: {
                auto r = json::to_string(x);
                if (!r) return fail(r.error());
                o.command = std::move(*r);
                return {};
            }
            case 1: {
                auto r = json::to_string_list(x);
                if (!r) return fail(r.error());
                o.args = std::move(*r);
                return {};
            }
            case 2:
            case 3: {
                auto r = json::to_u16(x);
                if (!r) return fail(r.error());
                (i == 2 ? o.cols : o.rows) = *r;
                return {};
            }
            // Index 4, cwd, goes through to_optional, so the value can leave cwd unset.
            default: {
                auto r = json::to_optional(x, json::to_string);
                if (!r) return fail(r.error());
                o.cwd = std::move(*r);
                return {};
            }
        }
    };
    // Only command, cols and rows are required. A missing args stays empty and a missing cwd stays
    // unset, as in the struct defaults.
    constexpr std::size_t kRequired[] = {0, 2, 3};
    auto finish = [&](const std::vector<bool>& seen) {
        return json::require_fields(kOptionShape, seen, kRequired);
    };
    if (auto s = json::read_record(v, kOptionShape, field, finish); !s) return fail(s.error());
    return o;
}

cmd::Reply pty_create(cmd::Call& call) {
    cmd::Args args(call);
    auto options = args.record<PtyCreateOptions>("options", read_pty_create_options);
    if (!options) return fail(options.error());
    auto output = args.channel("onOutput");
    if (!output) return fail(output.error());
    auto manager = manager_of(call);
    if (!manager) return fail(manager.error());

    // The id is taken before anything can fail, so a failed create still uses up a number and ids
    // may have gaps.
    const std::uint64_t id_number = next_session_id.fetch_add(1);
    const std::string id = std::to_string(id_number);

    // The size is given rows first, then cols.
    auto pair = platform::pty_open({options->rows, options->cols, 0, 0});
    if (!pair) return fail(pair.error());

    platform::PtyCommand command(options->command);
    for (const auto& a : options->args) command.arg(a);
    // Without a cwd option the user's profile folder is used. If that is unknown too, no cwd is
    // set on the command.
    if (options->cwd) {
        command.cwd(*options->cwd);
    } else if (auto home = platform::user_profile_dir()) {
        command.cwd(*home);
    }

    // Every early return from here releases what was made: the slave, the
    // child (killed and reaped) and the master, which closes the terminal.
    auto child = platform::pty_spawn(command, pair->slave);
    if (!child) return fail(fmt::format("failed to spawn {}: {}", options->command, child.error()));
    auto writer = pair->master.take_writer();
    if (!writer) return fail(writer.error());
    auto reader = pair->master.clone_reader();
    if (!reader) return fail(reader.error());
    // Without a watch the page still gets all output, only not the status.
    auto exit_watch = child->watch_exit();
    std::optional<platform::PtyExitWatch> exit;
    if (exit_watch) exit = std::move(*exit_watch);

    auto [tx, rx] = make_channel<Chunk>(kChunkChannelCapacity);
    // Move-only handles are boxed in shared pointers; each thread moves its object out when it
    // starts.
    auto reader_ptr = std::make_shared<platform::PtyReader>(std::move(*reader));
    auto tx_ptr = std::make_shared<Sender<Chunk>>(std::move(tx));
    cmd::ChannelPtr out = std::move(*output);
    // The reader keeps pace with what the page has drawn, where the page says.
    auto window = std::make_shared<OutputWindow>(kOutputWindow);
    // on_consumed answering false means the channel reports no consumption. The window is dropped
    // and the reader runs unpaced.
    if (!out->on_consumed(
            [window](std::uint64_t total, std::size_t limit) { window->consumed(total, limit); }))
        window = nullptr;
    // Until the session is registered, a failed step leaves no reader waiting.
    struct ReleaseUnlessKept {
        std::shared_ptr<OutputWindow> window;
        ~ReleaseUnlessKept() {
            if (window) window->release();
        }
    } unkept{window};
    // The reader starts first. If the batcher then fails to start, the return releases the window
    // and the terminal, and that ends the reader.
    if (auto started = start_detached_thread([reader_ptr, tx_ptr, window] {
            pty_reader_thread(std::move(*reader_ptr), std::move(*tx_ptr), window);
        });
        !started)
        return fail(started.error());
    auto rx_ptr = std::make_shared<Receiver<Chunk>>(std::move(rx));
    auto exit_ptr = std::make_shared<std::optional<platform::PtyExitWatch>>(std::move(exit));
    // The exit watch, possibly empty, goes to the batcher, which reports the status along with the
    // output.
    if (auto started = start_detached_thread([rx_ptr, out, exit_ptr] {
            pty_output_batcher(std::move(*rx_ptr), out, std::move(*exit_ptr));
        });
        !started)
        return fail(started.error());

    // The program itself: a default name such as powershell.exe may have
    // started the user's shell.
    const std::string started = child->program().string();
    {
        auto sessions = (*manager)->sessions.lock();
        // A poisoned table takes no new session; the started threads end
        // once the terminal is released on return.
        if (!sessions) return fail(sessions.error());
        PtySession session;
        session.writer = std::make_shared<platform::PtyWriter>(std::move(*writer));
        session.child = std::move(*child);
        session.master = std::move(pair->master);
        session.window = window;
        (**sessions).insert_or_assign(id, std::move(session));
        unkept.window = nullptr;
    }
    logging::info(kTarget, "PTY session created",
                  {{"session_id", id},
                   {"command", started},
                   {"ms_since_start", std::to_string(ms_since_start())}});
    // The slave handle is dropped only on this successful path, after the child was spawned from
    // it and the session kept.
    pair->slave = platform::PtySlave();
    // The reply is the id as a JSON string, for example "7" in quotes.
    return json::quote(id);
}

cmd::Reply pty_write(cmd::Call& call) {
    cmd::Args args(call);
    auto session_id = args.text("sessionId");
    if (!session_id) return fail(session_id.error());
    auto bytes = args.bytes("bytes");
    if (!bytes) return fail(bytes.error());
    auto manager = manager_of(call);
    if (!manager) return fail(manager.error());

    std::shared_ptr<platform::PtyWriter> writer;
    {
        // Held for the lookup only: a program that stops reading must not
        // stop every other session, nor pty_kill of its own.
        auto sessions = (*manager)->sessions.lock();
        if (!sessions) return fail(sessions.error());
        auto it = (**sessions).find(*session_id);
        if (it == (**sessions).end()) return fail("no session " + *session_id);
        // Copying the shared writer keeps it alive if pty_kill removes the session while this
        // write is blocked.
        writer = it->second.writer;
    }
    if (auto s = writer->write_all(bytes->data(), bytes->size()); !s) return fail(s.error());
    if (auto s = writer->flush(); !s) return fail(s.error());
    return std::string(cmd::kNull);
}

Status resize_session(PtyManager& manager, const std::string& session_id, std::uint16_t cols,
                      std::uint16_t rows) {
    auto sessions = manager.sessions.lock();
    if (!sessions) return fail(sessions.error());
    auto it = (**sessions).find(session_id);
    if (it == (**sessions).end()) return fail("no session " + session_id);
    // Resizing runs under the table lock, so it cannot race a kill of the same session.
    return it->second.master.resize({rows, cols, 0, 0});
}

cmd::Reply pty_resize(cmd::Call& call) {
    cmd::Args args(call);
    auto session_id = args.text("sessionId");
    if (!session_id) return fail(session_id.error());
    auto cols = args.u16("cols");
    if (!cols) return fail(cols.error());
    auto rows = args.u16("rows");
    if (!rows) return fail(rows.error());
    auto manager = manager_of(call);
    if (!manager) return fail(manager.error());
    // unit_reply turns the status into either a failure or an empty success reply.
    return cmd::unit_reply(resize_session(**manager, *session_id, *cols, *rows));
}

cmd::Reply pty_kill(cmd::Call& call) {
    cmd::Args args(call);
    auto session_id = args.text("sessionId");
    if (!session_id) return fail(session_id.error());
    auto manager = manager_of(call);
    if (!manager) return fail(manager.error());

    // The extracted node owns the session outside the table, so the kill and release below run
    // without the lock.
    std::unordered_map<std::string, PtySession>::node_type node;
    {
        auto sessions = (*manager)->sessions.lock();
        if (!sessions) return fail(sessions.error());
        // An unknown or already killed id gives an empty node, and pty_kill still replies null;
        // killing twice is not an error.
        node = (**sessions).extract(*session_id);
    }
    // The hang-up's grace is waited out without holding up other sessions.
    if (!node.empty()) {
        PtySession& session = node.mapped();
        (void)session.child.kill();
        // A reader held back by the page must still see the terminal close.
        if (session.window) session.window->release();
        logging::info(kTarget, "PTY session killed", {{"session_id", *session_id}});
        // release empties every member, so the destructor's own release finds nothing left when
        // the node is destroyed.
        session.release();
    }
    return std::string(cmd::kNull);
}

namespace {

// Matches the exact file name of each shell from platform::own_shells.
bool is_shell_name(const std::string& name) {
    for (const auto& shell : platform::own_shells())
        if (shell.filename() == name) return true;
    return false;
}

}  // namespace

// The questions about one session: `look` reads what it needs under the
// lock and answers Result<T>; the reply is written after the lock is gone.
template <class Look>
auto look_up_session(cmd::Call& call, Look&& look)
    -> std::invoke_result_t<Look, const PtySession&> {
    cmd::Args args(call);
    auto session_id = args.text("sessionId");
    if (!session_id) return fail(session_id.error());
    auto manager = manager_of(call);
    if (!manager) return fail(manager.error());
    // The lock is held while look runs and goes away on return, before the caller writes its
    // reply.
    auto sessions = (*manager)->sessions.lock();
    if (!sessions) return fail(sessions.error());
    auto it = (**sessions).find(*session_id);
    if (it == (**sessions).end()) return fail("no session " + *session_id);
    return look(it->second);
}

cmd::Reply pty_foreground(cmd::Call& call) {
    auto fg = look_up_session(
        call, [](const PtySession& session) -> Result<std::pair<platform::PtyForeground, bool>> {
            auto found = session.master.foreground();
            if (!found) return fail(found.error());
            // The session's own program counts as in front when its pid leads the foreground
            // process group.
            const bool own = found->group == session.child.pid();
            return std::pair{std::move(*found), own};
        });
    if (!fg) return fail(fg.error());
    const auto& [found, own] = *fg;
    json::Writer w;
    w.begin_object();
    w.key("program").str(found.name);
    // shell is true for the session's own program, or for any program whose name matches one of
    // the known shells.
    w.key("shell").boolean(own || is_shell_name(found.name));
    w.end_object();
    return w.take();
}

cmd::Reply pty_cwd(cmd::Call& call) {
    auto dir =
        look_up_session(call, [](const PtySession& session) -> Result<std::optional<std::string>> {
            // The program that holds the keyboard is where the user works: a
            // shell's job, or the shell itself when its group has no leader left.
            auto fg = session.master.foreground();
            // ssh's own folder on this machine is not the user's on the host.
            const bool remote =
                (fg && fg->name == "ssh") || session.child.program().stem() == "ssh";
            if (remote) return std::optional<std::string>();
            // The lookup falls back from the foreground group's folder to the session program's
            // folder, and then to null.
            auto found = fg ? platform::pty_process_cwd(fg->group) : std::nullopt;
            if (!found) found = platform::pty_process_cwd(session.child.pid());
            if (!found) return std::optional<std::string>();
            return std::optional<std::string>(found->string());
        });
    if (!dir) return fail(dir.error());
    json::Writer w;
    w.begin_object();
    // An empty optional is written as null.
    w.key("cwd").opt_str(*dir);
    w.end_object();
    return w.take();
}

std::span<const cmd::CommandDef> pty_commands() {
    // Command names exposed to the page, each mapped to its handler above.
    static constexpr cmd::CommandDef kCommands[] = {
        {"pty_create", pty_create}, {"pty_write", pty_write},           {"pty_resize", pty_resize},
        {"pty_kill", pty_kill},     {"pty_foreground", pty_foreground}, {"pty_cwd", pty_cwd},
    };
    return kCommands;
}

}  // namespace ulvaro::pty

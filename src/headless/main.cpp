// The application without a window, for tests: the same start-up and state
// objects, commands read one JSON request per line from standard input.
//
//   in:  {"id":<any>,"cmd":"<name>","args":{...}}
//   out: {"id":<same>,"ok":<value>} | {"id":<same>,"err":"<text>"}
//        {"channel":<id>,"message":<value>}   (a channel argument is {"channel":<id>})
//        {"event":"<name>","payload":<value>}
// Every output line is written whole under one lock. End of input ends the
// process once the calls already read have been answered.
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include "app/instance.hpp"
#include "app/notices_command.hpp"
#include "app/run.hpp"
#include "app/setup.hpp"
#include "app/state.hpp"
#include "commands/dispatch.hpp"
#include "commands/envelope.hpp"
#include "commands/executor.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"
#include "platform/streams.hpp"

namespace {

using namespace ulvaro;

class Output {
public:
    Status line(std::string text) {
        text += '\n';
        std::lock_guard lock(mutex_);
        std::string_view rest = text;
        while (!rest.empty()) {
            ssize_t n = ::write(STDOUT_FILENO, rest.data(), rest.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return fail("standard output is closed");
            }
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        return {};
    }

private:
    std::mutex mutex_;
};

class LineEvents : public cmd::EventSink {
public:
    explicit LineEvents(std::shared_ptr<Output> out) : out_(std::move(out)) {}
    Status emit(std::string_view event, std::string json_payload) override {
        return out_->line("{\"event\":" + json::quote(event) + ",\"payload\":" + json_payload +
                          "}");
    }

private:
    std::shared_ptr<Output> out_;
};

class LineChannel : public cmd::Channel {
public:
    LineChannel(std::shared_ptr<Output> out, std::string id)
        : out_(std::move(out)), id_(std::move(id)) {}
    Status send(std::string json_message) override {
        return out_->line("{\"channel\":" + id_ + ",\"message\":" + json_message + "}");
    }

private:
    std::shared_ptr<Output> out_;
    std::string id_;
};

// Calls read but not yet answered, so that end of input can wait for them.
struct InFlight {
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t count = 0;
};

int serve(cmd::AppHandle& app, const std::shared_ptr<Output>& out) {
    auto* executor = new cmd::Executor();  // lives until the process ends
    auto inflight = std::make_shared<InFlight>();

    cmd::ChannelResolver channels = [out](const json::Value& ref) -> Result<cmd::ChannelPtr> {
        const json::Value* id = ref.is_object() ? ref.find("channel") : nullptr;
        if (!id || !(id->is_integer() || id->is_string()))
            return fail("expected a channel reference {\"channel\":<id>}");
        return cmd::ChannelPtr(std::make_shared<LineChannel>(out, json::to_compact(*id)));
    };

    std::string text;
    while (std::getline(std::cin, text)) {
        if (text.empty()) continue;
        auto request = json::parse(text);
        if (!request) {
            (void)out->line("{\"id\":null,\"err\":" + json::quote(request.error()) + "}");
            continue;
        }
        auto envelope = cmd::read_envelope(*request);
        if (!envelope) {
            (void)out->line("{\"id\":null,\"err\":" + json::quote(envelope.error()) + "}");
            continue;
        }
        const json::Value* id = envelope->id;
        const std::string id_text = id ? json::to_compact(*id) : "null";
        const json::Value* name = envelope->cmd;
        if (!name || !name->is_string()) {
            (void)out->line("{\"id\":" + id_text + ",\"err\":\"request without a cmd\"}");
            continue;
        }
        const json::Value* args = envelope->args;

        cmd::Call call;
        call.name = name->text;
        call.body = args ? *args : json::Value::object();
        call.app = &app;
        call.channels = channels;
        {
            std::lock_guard lock(inflight->mutex);
            ++inflight->count;
        }
        executor->submit(std::move(call), [out, inflight, id_text,
                                           cmd = name->text](std::optional<cmd::Reply> reply) {
            std::string line = "{\"id\":" + id_text;
            if (!reply)
                line += ",\"err\":" + json::quote(cmd::not_found_text(cmd)) + "}";
            else if (*reply)
                line += ",\"ok\":" + **reply + "}";
            else
                line += ",\"err\":" + json::quote(reply->error()) + "}";
            (void)out->line(std::move(line));
            std::lock_guard lock(inflight->mutex);
            if (--inflight->count == 0) inflight->idle.notify_all();
        });
    }
    std::unique_lock lock(inflight->mutex);
    inflight->idle.wait(lock, [&] { return inflight->count == 0; });
    return 0;
}

}  // namespace

int main() {
    ulvaro::platform::ignore_broken_pipes();  // before anything can write
    ulvaro::run_main_thread([] {
        // Before anything is written: the folder belongs to one app at a time.
        if (auto s = ulvaro::app::claim_data_folder(); !s) {
            std::fprintf(stderr, "%s\n", s.error().c_str());
            return 1;
        }
        auto out = std::make_shared<Output>();
        cmd::AppHandle* app = ulvaro::start_up(std::make_shared<LineEvents>(out)).release();
        ulvaro::shut_down_on_exit_request(*app);
        // What setup does without a window: the two watchers, no hot key.
        ulvaro::start_watchers(*app);
        ulvaro::app::announce_notices(*app);
        const int code = serve(*app, out);
        ulvaro::shut_down(*app);
        return code;
    });
}

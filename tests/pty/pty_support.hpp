/*
 * Shared helpers for the PTY tests. PtyApp owns an AppHandle with a PtyManager registered in its
 * state, and builds one cmd::Call per request, so every command goes through dispatch_command
 * exactly as a real call would. CollectingChannel records every message under a mutex, because
 * session threads send while the test reads, and it can decode the output messages back into
 * bytes. eventually polls a condition, since session output and process exits arrive
 * asynchronously.
 */
#pragma once
// Calls into the session commands through the dispatcher, with a channel
// that keeps every output message.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/dispatch.hpp"
#include "json/parse.hpp"
#include "pty/pty.hpp"

namespace ulvaro::test {

class CollectingChannel : public cmd::Channel {
public:
    Status send(std::string json_message) override {
        // Messages are kept in arrival order.
        std::lock_guard lock(mutex_);
        messages_.push_back(std::move(json_message));
        return {};
    }
    // Returns a copy, so callers can iterate over it without holding the lock.
    std::vector<std::string> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    // Every output message decoded and joined (the end message is no output).
    std::string bytes() {
        std::string out;
        for (const auto& m : messages()) {
            auto v = json::parse(m);
            // Object messages, such as the final exit status, are skipped. Output messages are
            // arrays of numbers, and each uint_value becomes one char.
            if (v && v->is_object()) continue;
            EXPECT_TRUE(v && v->is_array()) << m;
            if (!v) continue;
            EXPECT_FALSE(v->items.empty()) << "empty message";
            for (const auto& b : v->items) out.push_back(static_cast<char>(b.uint_value));
        }
        return out;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> messages_;
};

template <class F>
bool eventually(F&& cond, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    // Polls every 5 ms until the deadline (20 s by default), then checks once more, so a condition
    // that turns true right at the limit still counts.
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
}

class PtyApp {
public:
    PtyApp() {
        manager_ = std::make_shared<pty::PtyManager>();
        // Registering the manager in the app state is what lets the dispatched commands find the
        // session table through c.app.
        app_.states.manage(manager_);
    }
    pty::PtyManager& manager() { return *manager_; }

    // Runs a command with a JSON argument object; every channel reference
    // resolves to `channel`.
    cmd::Reply call(const std::string& name, const std::string& args_json,
                    std::shared_ptr<cmd::Channel> channel = nullptr) {
        cmd::Call c;
        c.name = name;
        auto body = json::parse(args_json);
        EXPECT_TRUE(body) << args_json;
        c.body = body ? *body : json::Value();
        c.app = &app_;
        // Any channel reference in the body resolves to the same channel, whatever its id. Without
        // a channel the resolution fails with "no channel".
        c.channels = [channel](const json::Value&) -> Result<cmd::ChannelPtr> {
            if (!channel) return fail("no channel");
            return channel;
        };
        auto r = cmd::dispatch_command(c);
        // An empty result from dispatch means no command has that name. It becomes a failed Reply
        // so callers still get a value.
        EXPECT_TRUE(r.has_value()) << "unknown command " << name;
        return r ? *r : cmd::Reply(fail("unknown"));
    }

    // pty_create of a program with arguments; the session id, or the error.
    cmd::Reply create(const std::string& options_json, std::shared_ptr<cmd::Channel> channel) {
        // The options are wrapped with an onOutput reference; its id 1 does not matter, because
        // the resolver ignores it.
        return call("pty_create", R"({"options":)" + options_json + R"(,"onOutput":{"id":1}})",
                    std::move(channel));
    }

    // Turns a JSON string reply into its text, for example "\"3\"" becomes 3. Any other text is
    // returned unchanged.
    static std::string unquote(const std::string& json_text) {
        auto v = json::parse(json_text);
        return v && v->is_string() ? v->text : json_text;
    }

private:
    cmd::AppHandle app_;
    std::shared_ptr<pty::PtyManager> manager_;
};

}  // namespace ulvaro::test

#include "shell/channel_hub.hpp"

#include <webkit2/webkit2.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shell/bridge.hpp"
#include "shell/main_loop.hpp"
#include "shell/page_answer.hpp"
#include "shell/page_wire.hpp"

namespace ulvaro::shell {
namespace {

// Storage for delivery texts, kept between deliveries: a flood would
// otherwise fault in fresh pages for every one of them.
class TextPool {
public:
    std::string take() {
        std::lock_guard lock(mutex_);
        if (spare_.empty()) return {};
        std::string s = std::move(spare_.back());
        spare_.pop_back();
        return s;
    }
    void give(std::string s) {
        s.clear();
        std::lock_guard lock(mutex_);
        if (spare_.size() < kKept) spare_.push_back(std::move(s));
    }

private:
    static constexpr std::size_t kKept = 4;
    std::mutex mutex_;
    std::vector<std::string> spare_;
};

// The page's function that takes one delivery: several messages of one
// channel, each on a line of its own, base64 for output bytes and "!" and
// JSON text otherwise. It answers when the channel can take more.
constexpr const char* kDeliverBody =
    "const b = window.__ULVARO_IPC__;"
    "return b && b.deliverLines ? b.deliverLines(channel, data) : undefined;";

// A delivery's answer: the running total of output bytes the consumer has
// finished with, alone or as {consumed, window} with the bytes it would have
// in hand at most; nothing it does not say.
struct PageAnswer {
    std::optional<std::uint64_t> consumed;
    std::size_t window = 0;
};

std::optional<std::uint64_t> byte_count(double n) {
    if (!(n >= 0) || !std::isfinite(n) || n >= 0x1p63) return std::nullopt;
    return static_cast<std::uint64_t>(n);
}

PageAnswer page_answer(double consumed, double window) {
    return {byte_count(consumed), static_cast<std::size_t>(byte_count(window).value_or(0))};
}

// The extension's reply: (dd), as page_wire.hpp says.
PageAnswer read_extension_answer(WebKitUserMessage* reply) {
    GVariant* params = reply ? webkit_user_message_get_parameters(reply) : nullptr;
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(dd)"))) return {};
    double consumed = -1, window = 0;
    g_variant_get(params, "(dd)", &consumed, &window);
    return page_answer(consumed, window);
}

PageAnswer read_page_answer(JSCValue* v) {
    const AnswerValue a = read_answer_value(v);
    return page_answer(a.consumed, a.window);
}

}  // namespace

// Messages of every channel of the current page, pushed from the main thread.
// A delivery is answered once the channel's consumer has taken what it was
// given; what arrives meanwhile goes out with the next one, in order. A flood
// keeps a few deliveries in flight, so the page finds the next one waiting
// when it is done with the last instead of waiting a round trip behind its
// own frames; small output goes out alone, at once. The answer tells how much
// output the page has finished with, and may tell how much it would have in
// hand, which paces a session's reader; a sender whose channel still holds
// kBacklogLimit bytes not yet handed to the page waits, so no channel fills
// memory without bound or loses messages.
//
// Once the page's extension has said it is there, deliveries go to it as
// frames of bytes (page_wire.hpp); until then, and without it, as a script
// call with the messages as text.
class DeliveryQueue : public std::enable_shared_from_this<DeliveryQueue> {
public:
    static constexpr std::size_t kBacklogLimit = 32u << 20;
    // Bytes per delivery at most, so the page never has more in hand than
    // its own bound plus this.
    static constexpr std::size_t kDeliveryLimit = 8u << 20;
    // Deliveries of one channel in flight at most, and the bytes a backlog
    // needs to go out while another is still in flight.
    static constexpr int kMaxInFlight = 3;
    static constexpr std::size_t kPipelineBytes = 128u << 10;

    explicit DeliveryQueue(WebKitWebView* view)
        : view_(view), pool_(std::make_shared<TextPool>()) {}

    std::uint64_t generation() const { return generation_.load(); }

    // Whether the web process has the page extension.
    void use_frames(bool yes) { frames_.store(yes); }

    Status push_bytes(std::int64_t id, std::uint64_t generation,
                      std::span<const std::uint8_t> bytes, std::int64_t read_at) {
        return append(id, generation, bytes.size(), bytes.size(),
                      [&](std::string& text, bool frames) {
                          if (frames)
                              append_frame_bytes(text, bytes, read_at);
                          else
                              append_delivery_bytes(text, bytes, read_at);
                      });
    }
    Status push_json(std::int64_t id, std::uint64_t generation, std::string_view message) {
        return append(id, generation, message.size(), 0, [&](std::string& text, bool frames) {
            if (frames)
                append_frame_json(text, message);
            else
                append_delivery_json(text, message);
        });
    }

    // The page answers each delivery with the running total of output bytes
    // its consumer has finished with (nothing: all it was given so far).
    bool watch_consumed(std::int64_t id, std::uint64_t generation, cmd::Channel::ConsumedFn fn) {
        {
            std::lock_guard lock(mutex_);
            if (generation == generation_.load()) {
                consumers_[id].fn = std::move(fn);
                return true;
            }
        }
        fn(OutputGone, 0);  // the page is already gone
        return true;
    }

    void forget(std::int64_t id, std::uint64_t generation) {
        std::lock_guard lock(mutex_);
        if (generation == generation_.load()) consumers_.erase(id);
    }

    // A new page: channels of the old one are gone.
    void new_page() {
        std::map<std::int64_t, Consumer> gone;
        {
            std::lock_guard lock(mutex_);
            ++generation_;
            pending_.clear();
            gone.swap(consumers_);
        }
        drained_.notify_all();
        for (auto& [id, c] : gone)
            if (c.fn) c.fn(OutputGone, 0);
    }

private:
    static constexpr std::uint64_t OutputGone = UINT64_MAX;

    struct Segment {
        std::string text;
        bool frames = false;  // else lines
        std::size_t bytes = 0;
        std::size_t output = 0;  // of which output bytes
    };
    struct Consumer {
        cmd::Channel::ConsumedFn fn;
        std::uint64_t answered = 0;  // output bytes in answered deliveries
    };
    struct Pending {
        std::deque<Segment> segments;
        std::size_t bytes = 0;
        bool scheduled = false;
        int in_flight = 0;

        bool may_send() const {
            if (segments.empty() || in_flight >= kMaxInFlight) return false;
            return in_flight == 0 || bytes >= kPipelineBytes;
        }
    };
    struct Delivery {
        std::shared_ptr<DeliveryQueue> hub;
        std::int64_t id;
        std::uint64_t generation;
        std::size_t output;
    };
    struct Lent {
        std::shared_ptr<TextPool> pool;
        std::string text;
    };

    template <class Write>
    Status append(std::int64_t id, std::uint64_t generation, std::size_t size, std::size_t output,
                  Write&& write) {
        std::unique_lock lock(mutex_);
        // Never wait on the main thread: it is the one that drains the backlog.
        if (!g_main_context_is_owner(g_main_context_default()))
            drained_.wait(lock, [&] {
                auto it = pending_.find(id);
                return generation != generation_.load() || it == pending_.end() ||
                       it->second.bytes < kBacklogLimit;
            });
        if (generation != generation_.load()) return fail("channel closed: the page was reloaded");
        Pending& p = pending_[id];
        const bool frames = frames_.load();
        if (p.segments.empty() || p.segments.back().bytes >= kDeliveryLimit ||
            p.segments.back().frames != frames)
            p.segments.push_back(Segment{pool_->take(), frames});
        Segment& seg = p.segments.back();
        write(seg.text, frames);
        seg.bytes += size;
        seg.output += output;
        p.bytes += size;
        if (p.scheduled || !p.may_send()) return {};
        p.scheduled = true;
        auto self = shared_from_this();
        post_to_main([self, id] { self->flush(id); });
        return {};
    }

    void flush(std::int64_t id) {
        Segment seg;
        std::uint64_t generation;
        {
            std::lock_guard lock(mutex_);
            auto it = pending_.find(id);
            if (it == pending_.end()) return;
            Pending& p = it->second;
            p.scheduled = false;
            if (!p.may_send()) {
                // A completion flushes again.
                if (p.segments.empty() && p.in_flight == 0) pending_.erase(it);
                return;
            }
            seg = std::move(p.segments.front());
            p.segments.pop_front();
            p.bytes -= seg.bytes;
            ++p.in_flight;
            generation = generation_.load();
        }
        drained_.notify_all();
        auto* delivery = new Delivery{shared_from_this(), id, generation, seg.output};
        // The text goes to the page as it stands and comes back to the pool
        // once WebKit has let go of it.
        const bool frames = seg.frames;
        auto* lent = new Lent{pool_, std::move(seg.text)};
        auto give_back = [](gpointer p) {
            std::unique_ptr<Lent> l(static_cast<Lent*>(p));
            l->pool->give(std::move(l->text));
        };
        if (frames) {
            GVariant* data = g_variant_new_from_data(G_VARIANT_TYPE_BYTESTRING, lent->text.data(),
                                                     lent->text.size(), TRUE, give_back, lent);
            WebKitUserMessage* message = webkit_user_message_new(
                kPageDeliver, g_variant_new("(x@ay)", static_cast<gint64>(id), data));
            webkit_web_view_send_message_to_page(view_, message, nullptr,
                                                 &DeliveryQueue::delivered_frames, delivery);
            return;
        }
        GVariant* data = g_variant_new_from_data(G_VARIANT_TYPE_STRING, lent->text.c_str(),
                                                 lent->text.size() + 1, TRUE, give_back, lent);
        GVariantBuilder args;
        g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&args, "{sv}", "channel",
                              g_variant_new_double(static_cast<double>(id)));
        g_variant_builder_add(&args, "{sv}", "data", data);
        // The arguments stay the caller's: a floating reference left to WebKit
        // would never be dropped, and the lent text with it.
        GVariant* call_args = g_variant_ref_sink(g_variant_builder_end(&args));
        webkit_web_view_call_async_javascript_function(view_, kDeliverBody, -1, call_args, nullptr,
                                                       nullptr, nullptr, &DeliveryQueue::delivered,
                                                       delivery);
        g_variant_unref(call_args);
    }

    static void delivered(GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Delivery> d(static_cast<Delivery*>(data));
        PageAnswer told;
        if (JSCValue* v = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(view), result, nullptr)) {
            told = read_page_answer(v);
            g_object_unref(v);
        }
        answered(*d, told);
    }

    static void delivered_frames(GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Delivery> d(static_cast<Delivery*>(data));
        WebKitUserMessage* reply =
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        answered(*d, read_extension_answer(reply));
        g_clear_object(&reply);
    }

    static void answered(const Delivery& d, const PageAnswer& told) {
        bool again = false;
        cmd::Channel::ConsumedFn fn;
        std::uint64_t consumed = 0;
        {
            std::lock_guard lock(d.hub->mutex_);
            if (d.generation != d.hub->generation_.load()) return;
            if (auto c = d.hub->consumers_.find(d.id); c != d.hub->consumers_.end()) {
                c->second.answered += d.output;
                consumed = told.consumed.value_or(c->second.answered);
                fn = c->second.fn;
            }
            auto it = d.hub->pending_.find(d.id);
            if (it != d.hub->pending_.end()) {
                Pending& p = it->second;
                --p.in_flight;
                if (p.segments.empty() && p.in_flight == 0)
                    d.hub->pending_.erase(it);
                else
                    again = p.may_send();
            }
        }
        if (fn) fn(consumed, told.window);
        if (again) d.hub->flush(d.id);
    }

    WebKitWebView* view_;
    std::shared_ptr<TextPool> pool_;
    std::mutex mutex_;
    std::condition_variable drained_;
    std::map<std::int64_t, Pending> pending_;
    std::map<std::int64_t, Consumer> consumers_;
    std::atomic<std::uint64_t> generation_{1};
    std::atomic<bool> frames_{false};
};

namespace {

class PageChannel : public cmd::Channel {
public:
    PageChannel(std::shared_ptr<DeliveryQueue> hub, std::int64_t id, std::uint64_t generation)
        : hub_(std::move(hub)), id_(id), generation_(generation) {}
    ~PageChannel() override { hub_->forget(id_, generation_); }
    Status send(std::string json_message) override {
        return hub_->push_json(id_, generation_, json_message);
    }
    Status send_bytes(std::span<const std::uint8_t> bytes, std::int64_t read_at) override {
        return hub_->push_bytes(id_, generation_, bytes, read_at);
    }
    bool on_consumed(ConsumedFn consumed) override {
        return hub_->watch_consumed(id_, generation_, std::move(consumed));
    }

private:
    std::shared_ptr<DeliveryQueue> hub_;
    std::int64_t id_;
    std::uint64_t generation_;
};

}  // namespace

ChannelHub::ChannelHub(WebKitWebView* view) : queue_(std::make_shared<DeliveryQueue>(view)) {}

ChannelHub::~ChannelHub() = default;

std::uint64_t ChannelHub::generation() const {
    return queue_->generation();
}

void ChannelHub::use_frames(bool yes) {
    queue_->use_frames(yes);
}

void ChannelHub::new_page() {
    queue_->new_page();
}

cmd::ChannelPtr ChannelHub::open(std::int64_t id, std::uint64_t generation) const {
    return std::make_shared<PageChannel>(queue_, id, generation);
}

}  // namespace ulvaro::shell

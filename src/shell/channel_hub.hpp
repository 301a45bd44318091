#pragma once
// Output of the page's channels on its way to the page: deliveries, their
// answers and the back-pressure that paces each session's reader.
#include <cstdint>
#include <memory>

#include "commands/call.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace ulvaro::shell {

class DeliveryQueue;

class ChannelHub {
public:
    explicit ChannelHub(WebKitWebView* view);
    ~ChannelHub();
    ChannelHub(const ChannelHub&) = delete;
    ChannelHub& operator=(const ChannelHub&) = delete;

    // Which page channels belong to; a reload starts a new one.
    std::uint64_t generation() const;
    // Whether the web process has the page extension, which takes frames.
    void use_frames(bool yes);
    // A new page: channels of the old one are gone.
    void new_page();
    // The channel `id` of the page of `generation`; its messages reach the
    // page in order, and a sender waits while its backlog is full.
    cmd::ChannelPtr open(std::int64_t id, std::uint64_t generation) const;

private:
    std::shared_ptr<DeliveryQueue> queue_;
};

}  // namespace ulvaro::shell

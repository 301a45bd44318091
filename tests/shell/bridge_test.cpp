/*
 * Tests the bridge between the page and the native shell. It covers parsing requests and accepting
 * them only with the launch key, building reply JSON, and allowing or refusing window-shell
 * operations by window name and ownership. It also covers making and comparing call keys, building
 * the scripts run in the page, and encoding outgoing messages either as text lines or as binary
 * frames.
 */
#include "shell/bridge.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstring>

#include "json/parse.hpp"

using namespace ulvaro::shell;

TEST(Bridge, ParsesRequestsKeepingArgumentText) {
    // The repeated cols and the text 1.0 are kept as written, so the argument reader, not the
    // request parser, decides what they mean.
    auto r =
        parse_request(R"({"id":3,"cmd":"pty_resize","args":{"cols":1.0,"cols":80},"key":"k"})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->cmd, "pty_resize");
    EXPECT_EQ(r->key, "k");
    ASSERT_TRUE(r->args.is_object());
    EXPECT_EQ(r->args.members.size(), 2u);  // repeats reach the argument reader
    EXPECT_EQ(r->args.members[0].second.text, "1.0");

    // Without args the arguments are null, and without key the key is empty.
    auto bare = parse_request(R"({"cmd":"x"})");
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->args.is_null());
    EXPECT_TRUE(bare->key.empty());

    // Empty text, a non-object, a non-string or missing cmd, and an unfinished object are all
    // rejected.
    for (const char* bad : {"", "[]", "{\"cmd\":5}", "{\"args\":{}}", "{"})
        EXPECT_FALSE(parse_request(bad)) << bad;
}

TEST(Bridge, Replies) {
    // ok_reply splices the result JSON unchanged, while err_reply quotes the message, escaping its
    // quotes and newline.
    EXPECT_EQ(ok_reply("null"), R"({"ok":null})");
    EXPECT_EQ(ok_reply(R"({"a":[1,2]})"), R"({"ok":{"a":[1,2]}})");
    EXPECT_EQ(err_reply("Command \"x\" not found\n"), R"({"err":"Command \"x\" not found\n"})");
}

TEST(Bridge, OperationChecks) {
    struct Case {
        const char* cmd;
        const char* window;
        bool own;
        const char* error;  // nullptr: allowed
    };
    // Only the main window, with own set, may minimize, start dragging or listen here. An unknown
    // operation of a known plugin and an unknown plugin get a different message from a refusal,
    // and plugin:nope, having no bar, shows with an empty operation after it.
    const Case cases[] = {
        {"plugin:window|minimize", "main", true, nullptr},
        {"plugin:window|start_dragging", "main", true, nullptr},
        {"plugin:event|listen", "main", true, nullptr},
        {"plugin:window|minimize", "other", true, "plugin:window|minimize not allowed"},
        {"plugin:window|minimize", "main", false, "plugin:window|minimize not allowed"},
        {"plugin:window|set_size", "main", true, "plugin:window|set_size not allowed"},
        {"plugin:updater|check", "main", true, "plugin:updater|check not allowed"},
        {"plugin:global-shortcut|register", "main", true,
         "plugin:global-shortcut|register not allowed"},
        {"plugin:window|fly", "main", true, "unknown window-shell operation plugin:window|fly"},
        {"plugin:nope", "main", true, "unknown window-shell operation plugin:nope|"},
    };
    for (const Case& c : cases) {
        auto op = parse_operation(c.cmd);
        ASSERT_TRUE(op) << c.cmd;
        auto s = check_operation(*op, c.window, c.own);
        // For a case that should be refused, an allowed result compares as the string "allowed",
        // so the mismatch shows in the failure.
        if (!c.error)
            EXPECT_TRUE(s) << c.cmd << ": " << s.error();
        else
            EXPECT_EQ(s ? std::string("allowed") : s.error(), c.error) << c.cmd;
    }
    // Names without the plugin: prefix, matched case-sensitively, are not operations.
    EXPECT_FALSE(parse_operation("get_config"));
    EXPECT_FALSE(parse_operation("Plugin:window|minimize"));
}

TEST(Bridge, CallKeys) {
    const std::string a = new_call_key(), b = new_call_key();
    // 32 characters; keys from two calls differ.
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
    EXPECT_TRUE(same_key(a, a));
    EXPECT_FALSE(same_key(a, b));
    // A prefix or an empty string never matches, so length counts as well as content.
    EXPECT_FALSE(same_key(a, a.substr(0, 31)));
    EXPECT_FALSE(same_key(a, ""));
}

TEST(Bridge, AcceptsOnlyWellFormedCallsWithTheLaunchKey) {
    struct Case {
        const char* text;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {R"({"cmd":"pty_write","args":{"bytes":[104,105]},"key":"k1"})", nullptr},
        {R"({"cmd":"pty_write","args":{"bytes":[104,105]},"key":"k2"})", kRefusedKey},
        {R"({"cmd":"pty_write","args":{}})", kRefusedKey},
        {R"({"cmd":"pty_write","args":{"bytes":[1,]},"key":"k1"})",
         "malformed ipc request: trailing comma at line 1 column 39"},
        {R"({"cmd":"pty_write","cmd":"port_kill","args":{"pid":9},"key":"k1"})",
         "malformed ipc request: duplicate field `cmd`"},
        {R"({"cmd":"pty_write","args":{},"key":"k2","key":"k1"})",
         "malformed ipc request: duplicate field `key`"},
    };
    // A wrong key and a missing key get the same refusal; a syntax error or a repeated cmd or key
    // is reported as malformed, even when the second key is the right one.
    for (const auto& c : cases) {
        auto r = accept_request(c.text, "k1");
        EXPECT_EQ(r ? std::string("accepted") : r.error(), c.error ? c.error : "accepted")
            << c.text;
    }
    auto r = accept_request(R"({"cmd":"pty_write","args":{"bytes":[104,105]},"key":"k1"})", "k1");
    ASSERT_TRUE(r);
    // The accepted byte list is held in compact byte form, as the message says.
    EXPECT_NE(r->args.find("bytes")->items.compact(), nullptr) << "a paste is held as bytes";
}

TEST(Bridge, ChannelReferencesAndScripts) {
    // Only an object whose __ulvaroChannel is a number yields a channel id.
    EXPECT_EQ(*channel_reference(*ulvaro::json::parse(R"({"__ulvaroChannel":12})")), 12);
    EXPECT_FALSE(channel_reference(*ulvaro::json::parse("12")));
    EXPECT_FALSE(channel_reference(*ulvaro::json::parse(R"({"__ulvaroChannel":"a"})")));
    // The event script does nothing when the bridge object or its event function is absent; the
    // name is quoted and the payload spliced as raw JSON.
    EXPECT_EQ(
        event_script("quake:shown", "null"),
        "(function(b){if(b&&b.event)b.event(\"quake:shown\",null);})(window.__ULVARO_IPC__);");
    // The key is quoted with escapes and defined as a property that cannot be written or
    // redefined.
    EXPECT_EQ(bridge_script("k\"1"),
              "Object.defineProperty(window,'__ULVARO_IPC__',{value:{key:\"k\\\"1\"},"
              "writable:false,configurable:false});");
    // The renderer name is quoted into the script, which stores it and calls glRendererFound only
    // if the page has set one.
    EXPECT_EQ(gl_renderer_script("llvmpipe (LLVM 15.0.7, 256 bits)"),
              "(function(b){if(!b)return;b.glRenderer=\"llvmpipe (LLVM 15.0.7, 256 bits)\";"
              "if(b.glRendererFound)b.glRendererFound();})(window.__ULVARO_IPC__);");
}

// Each byte message becomes its time, a colon, the bytes in Base64 and a newline: {27,91,72} gives
// G1tI, and abcd gives YWJjZA== after padding.
TEST(Bridge, DeliveryLines) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* line;
    };
    const Case cases[] = {
        {{27, 91, 72}, "1734000000123:G1tI\n"},
        {{0}, "1734000000123:AA==\n"},
        {{0xff, 0xfe}, "1734000000123://4=\n"},
        {{'a', 'b', 'c', 'd'}, "1734000000123:YWJjZA==\n"},
    };
    for (const Case& c : cases) {
        std::string d;
        append_delivery_bytes(d, c.bytes, 1734000000123);
        EXPECT_EQ(d, c.line);
    }
    // Messages keep their order and boundaries; every byte value survives.
    std::vector<std::uint8_t> all(70000);
    // i*7 modulo 256 cycles through all 256 byte values, since 7 is odd.
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i * 7);
    std::string d = "x\n";
    append_delivery_json(d, "{\"a\":1}");
    append_delivery_bytes(d, all, 5);
    // 13 characters: x and a newline (2), then ! with the 7-character JSON and a newline (9), then
    // 5: (2).
    ASSERT_EQ(d.substr(0, 13), "x\n!{\"a\":1}\n5:");
    ASSERT_EQ(d.back(), '\n');
    // Everything between the time prefix and the final newline: one unwrapped Base64 line for all
    // 70000 bytes.
    const std::string line = d.substr(13, d.size() - 14);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    gsize n = 0;
    guchar* back = g_base64_decode(line.c_str(), &n);
    EXPECT_EQ(std::vector<std::uint8_t>(back, back + n), all);
    g_free(back);
}

TEST(Bridge, DeliveryFrames) {
    // Each message: its length, kind and read time, little-endian, then its bytes.
    const std::vector<std::uint8_t> out = {27, 0, 255};
    std::string d;
    append_frame_bytes(d, out, 1734000000123);
    append_frame_json(d, "{\"a\":1}");
    append_frame_bytes(d, {}, 5);
    // Each frame is a head plus its bytes: 3 output bytes, 7 JSON bytes, and none for the empty
    // one; the offsets below put the head at 16 bytes.
    ASSERT_EQ(d.size(), 3 * kFrameHead + 3 + 7);
    auto u32 = [&](std::size_t at) {
        // memcpy avoids unaligned reads at offsets such as 19 and reads in host order, which
        // matches the little-endian layout on a little-endian host.
        std::uint32_t v;
        std::memcpy(&v, d.data() + at, 4);
        return v;
    };
    auto f64 = [&](std::size_t at) {
        double v;
        std::memcpy(&v, d.data() + at, 8);
        return v;
    };
    // The first head is at 0 with its payload at 16, the second head at 19 with its payload at 35,
    // and the third head at 42 with its time at 50; the JSON frame's time is not checked.
    EXPECT_EQ(u32(0), 3u);
    EXPECT_EQ(u32(4), kFrameOutput);
    EXPECT_EQ(f64(8), 1734000000123.0);
    EXPECT_EQ(d.substr(16, 3), std::string("\x1b\0\xff", 3));
    EXPECT_EQ(u32(19), 7u);
    EXPECT_EQ(u32(23), kFrameJson);
    EXPECT_EQ(d.substr(35, 7), "{\"a\":1}");
    EXPECT_EQ(u32(42), 0u);
    EXPECT_EQ(f64(50), 5.0);
}

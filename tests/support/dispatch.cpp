/*
 * Builds a command call from a name and JSON argument text and hands it to the dispatcher; bad
 * JSON or an unknown name comes back as a failure.
 */
#include "support/dispatch.hpp"

#include "json/parse.hpp"

namespace ulvaro::test {

cmd::Reply call_command(const std::string& name, const std::string& args, cmd::AppHandle* app) {
    cmd::Call c;
    c.name = name;
    auto body = json::parse(args);
    if (!body) return fail("test arguments are not JSON: " + body.error());
    c.body = std::move(*body);
    c.app = app;
    auto r = cmd::dispatch_command(c);
    if (!r) return fail("not found");
    return *r;
}

}  // namespace ulvaro::test

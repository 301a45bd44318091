/*
 * Points each known envelope member at its value inside the request; the record reader refuses a
 * duplicate member.
 */
#include "commands/envelope.hpp"

#include "json/read.hpp"

namespace ulvaro::cmd {

Result<Envelope> read_envelope(const json::Value& request) {
    Envelope e;
    if (!request.is_object()) return e;
    static constexpr std::string_view kFields[] = {"id", "cmd", "args", "key"};
    // The indexes match kFields, so field i sets slot i; the final check accepts any set of
    // members.
    const json::Value** slots[] = {&e.id, &e.cmd, &e.args, &e.key};
    const json::RecordShape shape{"Envelope", kFields, 0};
    auto read = json::read_record(
        request, shape,
        [&](std::size_t i, const json::Value& v) -> Status {
            *slots[i] = &v;
            return {};
        },
        [](const std::vector<bool>&) -> Status { return {}; });
    if (!read) return fail(read.error());
    return e;
}

}  // namespace ulvaro::cmd

#pragma once
// The envelope of one call as a shell receives it:
// {"id":<any>,"cmd":"<name>","args":<value>,"key":"<call key>"}. Each shell
// keeps its own rules for what must be there; all read it here, so a key
// given twice is refused everywhere instead of the last one winning.
#include "core/result.hpp"
#include "json/value.hpp"

namespace ulvaro::cmd {

// Members that are absent are null pointers; other members are ignored.
struct Envelope {
    const json::Value* id = nullptr;
    const json::Value* cmd = nullptr;
    const json::Value* args = nullptr;
    const json::Value* key = nullptr;
};

// The members of `request`, which must outlive the result. A value that is
// not an object has none; a member given twice fails with "duplicate field
// `<key>`".
Result<Envelope> read_envelope(const json::Value& request);

}  // namespace ulvaro::cmd

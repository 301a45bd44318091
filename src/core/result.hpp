#pragma once
// One error channel for the whole back end: a value or one short error text.
#include <expected>
#include <string>

namespace ulvaro {

template <class T>
using Result = std::expected<T, std::string>;

// Success without a value.
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
    return std::unexpected<std::string>(std::move(text));
}

}  // namespace ulvaro

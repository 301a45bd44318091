#pragma once
// Runs a piece of code that may hang or eat memory in a forked child, so a
// fault fails the test instead of the run.
//
//   auto out = ulvaro::test::run_bounded([] { return read_something(); });
//   ASSERT_TRUE(out) << "hung or crashed";
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace ulvaro::test {

// The text `body` returns, or none when the child did not end within `limit`
// (it is then killed) or died, for instance of its address-space cap.
std::optional<std::string> run_bounded(const std::function<std::string()>& body,
                                       std::chrono::milliseconds limit = std::chrono::seconds(20),
                                       std::size_t address_space = std::size_t(2) << 30);

}  // namespace ulvaro::test

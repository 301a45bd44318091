#include "core/notices.hpp"

#include <gtest/gtest.h>

#include <atomic>

using namespace ulvaro;

TEST(Notices, EachTextIsTakenOnceInOrderAndTheListenerHearsEveryAdd) {
    (void)notices::take();
    std::atomic<int> heard = 0;
    notices::on_added([&] { ++heard; });
    notices::add("config.json was damaged");
    notices::add("data.db was damaged");
    notices::add("config.json was damaged");  // still queued: not said twice
    EXPECT_EQ(notices::take(),
              (std::vector<std::string>{"config.json was damaged", "data.db was damaged"}));
    EXPECT_TRUE(notices::take().empty());
    notices::add("config.json was damaged");  // taken already: a new event, said again
    EXPECT_EQ(notices::take().size(), 1u);
    EXPECT_EQ(heard, 3);
    notices::on_added(nullptr);
}

#include "shell/intake.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "core/panic.hpp"

using namespace ulvaro;
using namespace std::chrono_literals;

TEST(CallIntake, TakesCallsOffThePostingThreadInOrder) {
    auto* intake = new shell::CallIntake();  // never destroyed, like the shell's
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::promise<void> all_done;

    // The first call is still being read when the next ones arrive.
    intake->post([&] {
        released.wait_for(20s);
        std::lock_guard lock(mutex);
        order.push_back(0);
        threads.push_back(std::this_thread::get_id());
    });
    intake->post([] { panic("a call that fails inside"); });
    for (int i = 1; i <= 50; ++i)
        intake->post([&, i] {
            std::lock_guard lock(mutex);
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
            if (i == 50) all_done.set_value();
        });
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(order.empty()) << "posting waited for the call to be handled";
    }
    release.set_value();
    ASSERT_EQ(all_done.get_future().wait_for(20s), std::future_status::ready)
        << "the calls after a failing one were never handled";
    std::lock_guard lock(mutex);
    for (int i = 0; i <= 50; ++i) EXPECT_EQ(order.at(static_cast<std::size_t>(i)), i);
    for (auto id : threads) {
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_EQ(id, threads.front());
    }
}

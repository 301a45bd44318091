/*
 * Checks CallIntake, which runs jobs one at a time on a thread of its own. post returns without
 * waiting, and posted jobs run in posting order on a single thread that is not the caller's. A job
 * that panics does not stop the jobs behind it. run_or_post runs a job on the caller's thread only
 * when nothing is queued or running, and otherwise queues it behind the others; a job posted while
 * an on-the-spot job runs starts only after that job ends.
 */
#include "shell/intake.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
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
        // Job 0 blocks for up to 20 s until release is set, so the 51 jobs behind it must wait in
        // the queue.
        released.wait_for(20s);
        std::lock_guard lock(mutex);
        order.push_back(0);
        threads.push_back(std::this_thread::get_id());
    });
    // This job panics, and the test still requires jobs 1 to 50 to run after it.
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
        // Still empty because post returned while job 0 was blocked.
        EXPECT_TRUE(order.empty()) << "posting waited for the call to be handled";
    }
    release.set_value();
    ASSERT_EQ(all_done.get_future().wait_for(20s), std::future_status::ready)
        << "the calls after a failing one were never handled";
    std::lock_guard lock(mutex);
    // order must be exactly 0, 1, ..., 50, since the panicking job records nothing.
    for (int i = 0; i <= 50; ++i) EXPECT_EQ(order.at(static_cast<std::size_t>(i)), i);
    // Every job ran on one thread, and never on the test's thread.
    for (auto id : threads) {
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_EQ(id, threads.front());
    }
}

TEST(CallIntake, TakesAQuickCallOnTheSpotOnlyWhenNothingIsAhead) {
    auto* intake = new shell::CallIntake();
    const auto here = std::this_thread::get_id();
    std::mutex mutex;
    std::vector<std::pair<int, std::thread::id>> ran;
    auto record = [&](int n) {
        std::lock_guard lock(mutex);
        ran.emplace_back(n, std::this_thread::get_id());
    };

    // Idle: the job has run when the call returns, on this thread.
    intake->run_or_post([&] { record(1); });
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0].second, here);

    // A slow call is being read: the quick one waits behind it, in order.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    intake->post([&] {
        started.set_value();
        released.wait_for(20s);
        record(2);
    });
    // Waiting for started makes sure the slow job is running, not just queued, when the quick call
    // arrives.
    ASSERT_EQ(started.get_future().wait_for(20s), std::future_status::ready);
    std::promise<void> done;
    intake->run_or_post([&] {
        record(3);
        done.set_value();
    });
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(ran.size(), 1u) << "the quick call overtook the one ahead of it";
    }
    release.set_value();
    ASSERT_EQ(done.get_future().wait_for(20s), std::future_status::ready);

    // The intake thread may still be finishing that call; until it has, a
    // quick call is queued. Probe until one is taken here again.
    bool idle = false;
    // Probes for up to 20 s; here_now is shared so that a probe that was queued can still write to
    // it after its iteration ends.
    for (auto end = std::chrono::steady_clock::now() + 20s;
         !idle && std::chrono::steady_clock::now() < end;) {
        auto here_now = std::make_shared<std::atomic<bool>>(false);
        intake->run_or_post([here_now, here] { *here_now = std::this_thread::get_id() == here; });
        // A queued probe has not run by this read, or later writes false from the intake thread,
        // so only a run on the spot ends the loop.
        idle = *here_now;
        if (!idle) std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(idle) << "the intake never became idle";

    // A job posted while one runs on the spot starts only after it.
    std::promise<void> posted_ran;
    std::atomic<bool> inline_running{false}, overlapped{false};
    intake->run_or_post([&] {
        inline_running = true;
        // The helper thread posts and is joined while the on-the-spot job still runs, so the post
        // has returned before the 50 ms sleep, and the posted job must not start during it.
        std::thread([&] {
            intake->post([&] {
                overlapped = inline_running.load();
                record(5);
                posted_ran.set_value();
            });
        }).join();
        std::this_thread::sleep_for(50ms);
        record(4);
        inline_running = false;
    });
    ASSERT_EQ(posted_ran.get_future().wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(overlapped) << "two calls were read at once";

    std::lock_guard lock(mutex);
    ASSERT_EQ(ran.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ran[static_cast<std::size_t>(i)].first, i + 1);
    // Jobs 2 and 3 ran on the intake thread, and job 4 ran on the spot on this thread.
    EXPECT_NE(ran[1].second, here);
    EXPECT_NE(ran[2].second, here);
    EXPECT_EQ(ran[3].second, here);
}

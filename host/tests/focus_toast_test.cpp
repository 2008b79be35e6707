/*
 * Checks that a scheduled toast shows once when its time comes, and stays silent when it is
 * cancelled, replaced or too late. Most tests drive a FocusToastTimer through Rig, whose clock
 * moves only when the test sets it, while real waits give the timer a chance to act. The command
 * tests instead use the real wall clock and a FakeHost that records notifications. Proving silence
 * means waiting out a real interval; proving a toast means waiting until it arrives.
 */
#include "focus_toast.hpp"

#include <gtest/gtest.h>

#include <memory>

#include <limits>

#include "fake_host.hpp"
#include "notify.hpp"

namespace {

using namespace std::chrono_literals;

// A wall clock the test moves by hand, and a record of what the timer showed.
struct Rig {
    // Atomic because the timer reads it through its callback while the test thread changes it.
    std::atomic<std::uint64_t> now{1'700'000'000'000};
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> shown;
    // Declared last, so it is built after the state its callbacks use and destroyed before it.
    nolt::FocusToastTimer timer{
        [this](const std::string& title, const std::string& body) {
            std::lock_guard lock(mu);
            shown.push_back(title + "|" + body);
            cv.notify_all();
        },
        [this] { return now.load(); }, 5ms};

    std::vector<std::string> shown_after(std::chrono::milliseconds wait) {
        std::unique_lock lock(mu);
        // The predicate is never true, so notifications cannot end the wait early. The mutex is
        // released meanwhile, which lets the callback record a toast.
        cv.wait_for(lock, wait, [] { return false; });
        return shown;
    }
    std::vector<std::string> wait_shown(std::size_t n) {
        std::unique_lock lock(mu);
        // Returns as soon as n toasts are recorded. After 20 seconds it gives up and the caller's
        // comparison fails instead of hanging.
        cv.wait_for(lock, 20s, [&] { return shown.size() >= n; });
        return shown;
    }
};

TEST(FocusToast, LatenessLimitIsTenSecondsAndSaturates) {
    // Values near the maximum catch wrapping arithmetic: kMax - 5 plus 10,000 wraps to 9,994,
    // which would make a toast 5 ms late look overdue. A due time still ahead, as in {0, 5000},
    // counts as in time.
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t now, at;
        bool in_time;
    } cases[] = {
        {1000, 1000, true},        {11000, 1000, true},   {11001, 1000, false},
        {0, 5000, true},           {kMax, kMax - 5, true}, {kMax, kMax - 10'001, false},
    };
    for (const auto& c : cases) EXPECT_EQ(nolt::focus_toast_in_time(c.now, c.at), c.in_time) << c.now << " " << c.at;
}

TEST(FocusToast, ShowsAtTheDueTimeAndNotBefore) {
    Rig rig;
    const std::uint64_t start = rig.now;
    rig.timer.schedule(start + 25 * 60'000, "这一段跑完了", "要不要歇一会儿");
    rig.now = start + 25 * 60'000 - 1;
    EXPECT_TRUE(rig.shown_after(60ms).empty());
    rig.now = start + 25 * 60'000 + 2'000;
    EXPECT_EQ(rig.wait_shown(1), std::vector<std::string>{"这一段跑完了|要不要歇一会儿"});
}

TEST(FocusToast, CancelledOrSupersededRequestsNeverShow) {
    {
        Rig rig;
        rig.timer.schedule(rig.now + 1000, "A", "a");
        rig.now += 300;
        rig.timer.cancel();
        // The clock is now 4,300 ms past the due time, still within the ten seconds, so only the
        // cancel explains the silence.
        rig.now += 5000;
        EXPECT_TRUE(rig.shown_after(60ms).empty());
    }
    {
        Rig rig;
        const std::uint64_t start = rig.now;
        rig.timer.schedule(start + 1000, "A", "a");
        rig.timer.schedule(start + 3000, "B", "b");
        rig.now = start + 1500;  // A's time: A was replaced
        EXPECT_TRUE(rig.shown_after(60ms).empty());
        rig.now = start + 3000;
        EXPECT_EQ(rig.wait_shown(1), std::vector<std::string>{"B|b"});
        // A further wait, to catch a second toast: A would be just 2,000 ms late here and could
        // still show.
        EXPECT_EQ(rig.shown_after(30ms), std::vector<std::string>{"B|b"});
    }
}

TEST(FocusToast, PastDueTimesShowOnlyWithinTheLatenessLimit) {
    struct Case {
        std::int64_t offset_ms;
        bool shows;
    } cases[] = {{-3000, true}, {-11000, false}};
    for (const auto& c : cases) {
        Rig rig;
        // A negative offset converts to unsigned and wraps, so the sum comes out 3,000 or 11,000
        // ms before now.
        rig.timer.schedule(rig.now + c.offset_ms, "T", "B");
        auto shown = c.shows ? rig.wait_shown(1) : rig.shown_after(60ms);
        EXPECT_EQ(shown.size() == 1, c.shows) << c.offset_ms;
    }
    // The computer slept through the due time and woke five minutes later.
    Rig rig;
    rig.timer.schedule(rig.now + 60'000, "T", "B");
    EXPECT_TRUE(rig.shown_after(20ms).empty());
    // Puts the clock 300,000 ms past the due time, far over the limit.
    rig.now += 60'000 + 5 * 60'000;
    EXPECT_TRUE(rig.shown_after(60ms).empty());
}

TEST(FocusToast, AFarFutureRequestWaitsQuietlyAndCanBeReplaced) {
    Rig rig;
    rig.timer.schedule(std::numeric_limits<std::uint64_t>::max(), "never", "x");
    EXPECT_TRUE(rig.shown_after(30ms).empty());
    rig.timer.schedule(rig.now, "now", "y");
    EXPECT_EQ(rig.wait_shown(1), std::vector<std::string>{"now|y"});
}

TEST(FocusToast, EveryScheduleAndCancelRaisesTheGeneration) {
    Rig rig;
    // The counter is global and other tests raise it too, so only differences from this reading
    // are meaningful.
    auto before = nolt::FOCUS_TOAST_GENERATION.load();
    rig.timer.schedule(rig.now + 1000, "T", "B");
    EXPECT_EQ(nolt::FOCUS_TOAST_GENERATION.load(), before + 1);
    rig.timer.cancel();
    EXPECT_EQ(nolt::FOCUS_TOAST_GENERATION.load(), before + 2);
}

TEST(FocusToast, CommandBodiesNotifyTheDesktopOnce) {
    nolt::testing::FakeHost port;
    nolt::schedule_focus_toast(port, nolt::wall_clock_ms() + 100, "first", "1");
    nolt::schedule_focus_toast(port, nolt::wall_clock_ms() + 200, "这一段跑完了", "要不要歇一会儿");
    // The predicate runs with the port's mutex held and notifications() locks it again, which
    // works because that mutex is recursive.
    ASSERT_TRUE(port.wait_for(20s, [&] { return !port.notifications().empty(); }));
    // Leaves time for a wrongly kept first request, or a repeat, to show up before the count is
    // taken.
    std::this_thread::sleep_for(150ms);
    auto shown = port.notifications();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "这一段跑完了");
    EXPECT_EQ(shown[0].body, "要不要歇一会儿");

    nolt::schedule_focus_toast(port, nolt::wall_clock_ms() + 100, "late", "x");
    nolt::cancel_focus_toast(port);
    // Sleeps well past the 100 ms due time, so an uncancelled request would have raised the count
    // to 2.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(port.notifications().size(), 1u);
}

TEST(FocusToast, AWaitingRequestNeverReachesAShellThatHasGone) {
    auto port = std::make_unique<nolt::testing::FakeHost>();
    nolt::schedule_focus_toast(*port, nolt::wall_clock_ms() + 150, "这一段跑完了", "要不要歇一会儿");
    nolt::release_focus_toast_port(*port);
    // The recording port stays alive to witness that nothing is sent through it after its release.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(port->notifications().empty());
    // A new shell's requests show again.
    nolt::testing::FakeHost next;
    nolt::schedule_focus_toast(next, nolt::wall_clock_ms() + 50, "t", "b");
    EXPECT_TRUE(next.wait_for(20s, [&] { return !next.notifications().empty(); }));
}

TEST(ReminderNotification, ShowsTitleAndBodyFromAnyThread) {
    nolt::testing::FakeHost port;
    // Joining before the read guarantees that the call has finished.
    std::thread([&] { nolt::notify_reminder_native(port, "Nolt 提醒", "10:00 周会\n在 3 楼"); }).join();
    auto shown = port.notifications();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Nolt 提醒");
    EXPECT_EQ(shown[0].body, "10:00 周会\n在 3 楼");
}

}  // namespace

#pragma once
// The notification at the planned end of a pomodoro, shown by the host whatever the page's
// timers are doing. A later schedule or a cancel voids every earlier request.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "host_port.hpp"

namespace nolt {

// Raised by every schedule and every cancel; a request shows only while it still holds the
// value its schedule produced.
extern std::atomic<std::uint64_t> FOCUS_TOAST_GENERATION;

// A notification that would come more than this late (the computer slept through the end) is
// dropped.
inline constexpr std::uint64_t FOCUS_TOAST_MAX_LATE_MS = 10'000;

// Milliseconds since the Unix epoch; a clock before the epoch counts as 0.
std::uint64_t wall_clock_ms();

// Whether a request due at `at_ms` may still show at `now_ms`.
bool focus_toast_in_time(std::uint64_t now_ms, std::uint64_t at_ms);

// One waiting thread for the newest request only, so a page cannot pile up sleeping threads.
// It waits for the wall-clock due time, re-reading the clock at least every `recheck`.
class FocusToastTimer {
public:
    using Show = std::function<void(const std::string& title, const std::string& body)>;
    using Clock = std::function<std::uint64_t()>;

    explicit FocusToastTimer(Show show, Clock clock = wall_clock_ms,
                             std::chrono::milliseconds recheck = std::chrono::seconds(1));
    ~FocusToastTimer();
    FocusToastTimer(const FocusToastTimer&) = delete;
    FocusToastTimer& operator=(const FocusToastTimer&) = delete;

    void schedule(std::uint64_t at_ms, std::string title, std::string body);
    void cancel();

private:
    struct Job {
        std::uint64_t generation;
        std::uint64_t at_ms;
        std::string title, body;
    };
    void run();

    Show show_;
    Clock clock_;
    std::chrono::milliseconds recheck_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::optional<Job> job_;
    bool stopping_ = false;
    std::thread thread_;
};

// The command bodies, on the process's one timer (showing through notify_reminder_native with
// the id "focus:active" and the kind "focus").
void schedule_focus_toast(HostPort& port, std::uint64_t at_ms, std::string title, std::string body);
void cancel_focus_toast(HostPort& port);

// Called by a shell that is going away: a request still waiting never reaches it.
void release_focus_toast_port(HostPort& port);

}  // namespace nolt

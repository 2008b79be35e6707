/*
 * Shows one notification at a wall-clock time from a background thread. schedule stores a job
 * stamped with the freshly raised generation counter; run waits until the job is due and compares
 * the stamp before showing, so a later schedule or cancel makes the older job stale. The free
 * functions drive a single process-wide timer and set the port it shows through, under a lock
 * separate from the timer's own.
 */
#include "focus_toast.hpp"

#include <algorithm>
#include <limits>

#include "notify.hpp"

namespace nolt {

std::atomic<std::uint64_t> FOCUS_TOAST_GENERATION{0};

std::uint64_t wall_clock_ms() {
    auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return since_epoch.count() < 0 ? 0 : static_cast<std::uint64_t>(since_epoch.count());
}

bool focus_toast_in_time(std::uint64_t now_ms, std::uint64_t at_ms) {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    // Keeps the sum from wrapping for due times near the maximum. With at_ms = 1000 the latest
    // moment is 11000: still shown then, dropped at 11001.
    std::uint64_t latest = at_ms > kMax - FOCUS_TOAST_MAX_LATE_MS ? kMax : at_ms + FOCUS_TOAST_MAX_LATE_MS;
    return now_ms <= latest;
}

// thread_ must stay the last member: run() starts during construction and uses the others at once.
FocusToastTimer::FocusToastTimer(Show show, Clock clock, std::chrono::milliseconds recheck)
    : show_(std::move(show)), clock_(std::move(clock)), recheck_(recheck), thread_([this] { run(); }) {}

FocusToastTimer::~FocusToastTimer() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void FocusToastTimer::schedule(std::uint64_t at_ms, std::string title, std::string body) {
    {
        std::lock_guard lock(mu_);
        std::uint64_t generation = FOCUS_TOAST_GENERATION.fetch_add(1, std::memory_order_seq_cst) + 1;
        job_ = Job{generation, at_ms, std::move(title), std::move(body)};
    }
    cv_.notify_all();
}

void FocusToastTimer::cancel() {
    FOCUS_TOAST_GENERATION.fetch_add(1, std::memory_order_seq_cst);
    cv_.notify_all();
}

void FocusToastTimer::run() {
    std::unique_lock lock(mu_);
    for (;;) {
        if (stopping_) return;
        if (!job_) {
            cv_.wait(lock);
            continue;
        }
        if (job_->generation != FOCUS_TOAST_GENERATION.load()) {
            job_.reset();  // cancelled, or replaced by another timer's request
            continue;
        }
        std::uint64_t now = clock_();
        if (now < job_->at_ms) {
            // Compared as unsigned first: a due time far in the future must not overflow.
            std::uint64_t remaining = job_->at_ms - now;
            auto recheck = static_cast<std::uint64_t>(recheck_.count());
            // The wait is capped at recheck_, so a wall clock that was moved is noticed at the
            // next round.
            cv_.wait_for(lock, std::chrono::milliseconds(std::min(remaining, recheck)));
            continue;
        }
        Job due = std::move(*job_);
        job_.reset();
        // cancel raises the counter without taking mu_, so the stamp is compared once more here.
        if (due.generation != FOCUS_TOAST_GENERATION.load() || !focus_toast_in_time(clock_(), due.at_ms)) continue;
        // Released so that schedule and the destructor can take mu_ during a slow show.
        lock.unlock();
        show_(due.title, due.body);
        lock.lock();
    }
}

namespace {

// The port the timer shows through; cleared when its shell goes, so the timer thread never
// reaches a shell that no longer exists. A show holds the lock for as long as it uses the port.
std::mutex g_port_mu;
HostPort* g_focus_port = nullptr;

FocusToastTimer& process_timer(HostPort& port) {
    {
        std::lock_guard lock(g_port_mu);
        g_focus_port = &port;
    }
    static FocusToastTimer timer([](const std::string& title, const std::string& body) {
        std::lock_guard lock(g_port_mu);
        if (g_focus_port) notify_reminder_native(*g_focus_port, title, body);
    });
    return timer;
}

}  // namespace

void schedule_focus_toast(HostPort& port, std::uint64_t at_ms, std::string title, std::string body) {
    process_timer(port).schedule(at_ms, std::move(title), std::move(body));
}

void cancel_focus_toast(HostPort& port) { process_timer(port).cancel(); }

void release_focus_toast_port(HostPort& port) {
    // Waits for a show in progress to finish. The comparison keeps a port that another shell has
    // set since.
    std::lock_guard lock(g_port_mu);
    if (g_focus_port == &port) g_focus_port = nullptr;
}

}  // namespace nolt

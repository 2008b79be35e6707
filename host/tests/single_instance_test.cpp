/*
 * Tests nolt::claim_instance with real processes sharing a temporary folder. The first claim gets
 * a guard with a listening socket; a later one is handed over once the first process answers
 * through accept_handover(), or is told the place is held if no answer comes in time.
 * FirstInstance runs the first claim in a forked child and reports through a pipe. Tests wait for
 * its "r" before launching again, since otherwise either process could win the claim.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "single_instance.hpp"
#include "temp_folder.hpp"

namespace fs = std::filesystem;

namespace nolt {
namespace {

// A first instance in a child process. It reports "r" once it holds the lock and "s" for every
// launch that asked it to show the main window.
struct FirstInstance {
    pid_t pid = -1;
    int events = -1;

    explicit FirstInstance(const fs::path& dir) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        pid = ::fork();
        // The child never leaves this constructor: it loops until killed or ends with _exit, so it
        // cannot go on to run the test's own code.
        if (pid == 0) {
            ::close(fds[0]);
            InstanceClaim claim = claim_instance(dir);
            if (claim.role != InstanceClaim::Role::First) ::_exit(3);
            (void)!::write(fds[1], "r", 1);
            for (;;) {
                pollfd p{claim.guard->listen_fd(), POLLIN, 0};
                ::poll(&p, 1, -1);
                // Reported only when accept_handover() returns true, so a wake-up without a
                // completed handover is not counted as a launch.
                if (claim.guard->accept_handover()) (void)!::write(fds[1], "s", 1);
            }
        }
        ::close(fds[1]);
        events = fds[0];
    }

    // Returns 0 on a timeout and also when the pipe has ended. The parent closed its own write
    // end, so a dead child shows up at once instead of after the full wait.
    char next_event(int timeout_ms = 5000) const {
        pollfd p{events, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0) return 0;
        char c = 0;
        return ::read(events, &c, 1) == 1 ? c : 0;
    }

    void kill_hard() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        // The child has been reaped and its pid may be reused, so the destructor must not signal
        // it again.
        pid = -1;
    }

    ~FirstInstance() {
        // Also skips a pid of -1, with which kill() would address every process this user may
        // signal.
        if (pid > 0) kill_hard();
        ::close(events);
    }
};

TEST(SingleInstance, SecondLaunchHandsOverAndTheFirstIsAskedToShow) {
    testing::TempFolder base{"instance"};
    fs::path dir = base / "app.nolt.desktop";
    FirstInstance first(dir);
    ASSERT_EQ(first.next_event(), 'r');

    InstanceClaim second = claim_instance(dir, std::chrono::milliseconds(2000));
    EXPECT_EQ(second.role, InstanceClaim::Role::HandedOver) << second.error;
    EXPECT_FALSE(second.guard.has_value());
    // The pipe keeps the byte until it is read, so checking after the claim has returned misses
    // nothing.
    EXPECT_EQ(first.next_event(), 's');

    // Every later launch is handed over as well.
    EXPECT_EQ(claim_instance(dir, std::chrono::milliseconds(2000)).role, InstanceClaim::Role::HandedOver);
    EXPECT_EQ(first.next_event(), 's');
}

TEST(SingleInstance, RecoversAfterTheFirstWasKilled) {
    testing::TempFolder base{"instance"};
    fs::path dir = base / "app.nolt.desktop";
    {
        FirstInstance first(dir);
        ASSERT_EQ(first.next_event(), 'r');
        first.kill_hard();
    }
    ASSERT_TRUE(fs::exists(dir / "instance.sock"));  // left behind by the killed process
    // The leftover socket file must not pass for a living instance.
    InstanceClaim claim = claim_instance(dir, std::chrono::milliseconds(2000));
    ASSERT_EQ(claim.role, InstanceClaim::Role::First) << claim.error;

    // And the new first instance answers later launches.
    pid_t child = ::fork();
    // Claims from a second process because the handover needs both sides at once: this one asks
    // while the parent answers below. It leaves by _exit, so its inherited copy of the guard is
    // not destroyed there.
    if (child == 0) {
        InstanceClaim c = claim_instance(dir, std::chrono::milliseconds(2000));
        ::_exit(c.role == InstanceClaim::Role::HandedOver ? 0 : 1);
    }
    bool shown = false;
    // Up to 100 waits of 50 ms, about 5 seconds, which outlasts the child's own limit of 2
    // seconds.
    for (int i = 0; i < 100 && !shown; ++i) {
        pollfd p{claim.guard->listen_fd(), POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) shown = claim.guard->accept_handover();
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SingleInstance, ALockHolderThatDoesNotAnswerIsNeverJoinedByASecondApp) {
    testing::TempFolder base{"instance"};
    fs::path dir = base / "app.nolt.desktop";
    // Nothing in this test calls accept_handover(), which is what makes this holder look hung.
    InstanceClaim first = claim_instance(dir);
    ASSERT_EQ(first.role, InstanceClaim::Role::First);
    // The holder takes connections but never answers them (a hung instance)...
    InstanceClaim second = claim_instance(dir, std::chrono::milliseconds(300));
    EXPECT_EQ(second.role, InstanceClaim::Role::Held);
    EXPECT_FALSE(second.guard.has_value());
    EXPECT_FALSE(second.error.empty());
    // ...or has no socket at all (one that has not bound yet).
    ::unlink((dir / "instance.sock").c_str());
    // A missing socket does not make the place free: the lock alone decides.
    InstanceClaim third = claim_instance(dir, std::chrono::milliseconds(300));
    EXPECT_EQ(third.role, InstanceClaim::Role::Held);
    EXPECT_FALSE(third.guard.has_value());
}

TEST(SingleInstance, FolderIsPrivate) {
    testing::TempFolder base{"instance"};
    fs::path dir = base / "app.nolt.desktop";
    // The mode given to mkdir is reduced by the umask, so the chmod after it is what really opens
    // the folder to everyone.
    ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
    ::chmod(dir.c_str(), 0777);
    InstanceClaim claim = claim_instance(dir);
    ASSERT_EQ(claim.role, InstanceClaim::Role::First) << claim.error;
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    // An existing folder is tightened to its owner, not just accepted as found.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A symbolic link in its place (someone else's folder in /tmp) is refused.
    fs::path link = base / "link.d";
    // The link leads to a real, usable folder, so the refusal is due to the link itself.
    fs::create_symlink(base, link);
    InstanceClaim via_link = claim_instance(link);
    EXPECT_EQ(via_link.role, InstanceClaim::Role::Unguarded);
}

TEST(SingleInstance, FolderFollowsTheRuntimeDirectory) {
    std::map<std::string, std::string> env;
    auto lookup = [&](const char* name) -> std::optional<std::string> {
        auto it = env.find(name);
        return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    // Used when the variable is unset, empty or a relative path. For user id 1000 it is
    // /tmp/app.nolt.desktop-1000, so users do not share a folder.
    const std::string fallback = "/tmp/app.nolt.desktop-" + std::to_string(::getuid());
    EXPECT_EQ(instance_dir(lookup), fallback);
    env["XDG_RUNTIME_DIR"] = "";
    EXPECT_EQ(instance_dir(lookup), fallback);
    env["XDG_RUNTIME_DIR"] = "relative/run";
    EXPECT_EQ(instance_dir(lookup), fallback);
    env["XDG_RUNTIME_DIR"] = "/run/user/1000";
    EXPECT_EQ(instance_dir(lookup), "/run/user/1000/app.nolt.desktop");
}

}  // namespace
}  // namespace nolt

#pragma once
// One running Nolt per user: a lock file held for the life of the process and a Unix socket
// beside it on which a later launch asks the running one to show its main window.
// The kernel drops the lock when its holder dies in any way (SIGKILL included), so a stale
// socket file never keeps a new instance from starting.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "app_dirs.hpp"

namespace nolt {

// $XDG_RUNTIME_DIR/app.nolt.desktop, or /tmp/app.nolt.desktop-<uid> when that is unset.
std::filesystem::path instance_dir(const EnvLookup& env);
std::filesystem::path instance_dir();

class InstanceGuard {
public:
    InstanceGuard(int lock_fd, int listen_fd) : lock_fd_(lock_fd), listen_fd_(listen_fd) {}
    InstanceGuard(InstanceGuard&& other) noexcept;
    InstanceGuard& operator=(InstanceGuard&&) = delete;
    InstanceGuard(const InstanceGuard&) = delete;
    ~InstanceGuard();

    // The socket to watch for readability on the main loop.
    int listen_fd() const { return listen_fd_; }

    // Takes one waiting launch off the socket (never blocks). True when it was a launch of this
    // user asking to be shown; its arguments are not read.
    bool accept_handover() const;

private:
    int lock_fd_ = -1;
    int listen_fd_ = -1;
};

struct InstanceClaim {
    enum class Role {
        First,       // this launch is the app: hold `guard` for the life of the process
        HandedOver,  // the running instance took this launch over
        Held,        // an instance holds the lock but did not take this launch: never run a second copy
        Unguarded,   // the guard itself cannot be built here (no usable runtime folder)
    } role = Role::Unguarded;
    std::optional<InstanceGuard> guard;
    std::string error;  // Held, Unguarded: why
};

// Becomes the first instance, or hands this launch to the running one. `wait` bounds how long
// a launch keeps trying to hand over to a running instance that holds the lock but does not
// answer yet (starting up, or ending).
InstanceClaim claim_instance(const std::filesystem::path& dir,
                             std::chrono::milliseconds wait = std::chrono::milliseconds(5000));

}  // namespace nolt

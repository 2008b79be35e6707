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
    enum class Role { First, HandedOver, Failed } role = Role::Failed;
    std::optional<InstanceGuard> guard;  // First: hold it for the life of the process
    std::string error;                   // Failed: why
};

// Becomes the first instance, or hands this launch to the running one. `wait` bounds how long
// a launch waits for a running instance that holds the lock but does not listen yet.
InstanceClaim claim_instance(const std::filesystem::path& dir,
                             std::chrono::milliseconds wait = std::chrono::milliseconds(5000));

}  // namespace nolt

#include "single_instance.hpp"

#include "app_identity.hpp"
#include "text_io.hpp"

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace nolt {

namespace {

constexpr char kShowRequest[] = "show\n";
constexpr char kAck[] = "ok\n";

std::string errno_text(const std::string& what, int error = errno) { return what + ": " + std::strerror(error); }

bool fill_address(const std::filesystem::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string s = path.string();
    if (s.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    return true;
}

// Creates the folder 0700, or accepts an existing one only when it is a real folder of ours
// that nobody else can enter (it may live in the shared /tmp).
bool prepare_dir(const std::filesystem::path& dir, std::string& error) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = errno_text("cannot create " + dir.string());
        return false;
    }
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        error = errno_text("cannot inspect " + dir.string());
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        error = dir.string() + " is not a folder owned by this user";
        return false;
    }
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
        error = errno_text("cannot restrict " + dir.string());
        return false;
    }
    return true;
}

// Reads until a line end or `timeout_ms`; returns what arrived.
std::string read_line(int fd, int timeout_ms) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (got.size() < 64 && got.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, int(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        char buf[64];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got.append(buf, size_t(n));
    }
    return got;
}

enum class Handover { Done, NoListener, Failed };

Handover hand_over(const std::filesystem::path& socket_path) {
    sockaddr_un addr;
    if (!fill_address(socket_path, addr)) return Handover::Failed;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Handover::Failed;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return Handover::NoListener;
    }
    bool ok = write_all(fd, kShowRequest, sizeof kShowRequest - 1) && read_line(fd, 3000) == kAck;
    ::close(fd);
    return ok ? Handover::Done : Handover::NoListener;
}

}  // namespace

std::filesystem::path instance_dir(const EnvLookup& env) {
    if (auto v = absolute_env_path(env, "XDG_RUNTIME_DIR")) return *v / APP_IDENTIFIER;
    return std::filesystem::path("/tmp") / (std::string(APP_IDENTIFIER) + "-" + std::to_string(::getuid()));
}

std::filesystem::path instance_dir() { return instance_dir(process_env); }

InstanceGuard::InstanceGuard(InstanceGuard&& other) noexcept
    : lock_fd_(std::exchange(other.lock_fd_, -1)), listen_fd_(std::exchange(other.listen_fd_, -1)) {}

InstanceGuard::~InstanceGuard() {
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (lock_fd_ >= 0) ::close(lock_fd_);  // releases the lock
}

bool InstanceGuard::accept_handover() const {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return false;
    // Only this user's own launches may bring the window forward.
    ucred cred{};
    socklen_t len = sizeof cred;
    bool ours = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
    // The request is one short line written right after connecting; a peer that stalls is dropped.
    bool asked = ours && read_line(fd, 200).starts_with("show");
    if (asked) write_all(fd, kAck, sizeof kAck - 1);
    ::close(fd);
    return asked;
}

InstanceClaim claim_instance(const std::filesystem::path& dir, std::chrono::milliseconds wait) {
    InstanceClaim claim;  // Unguarded until it is known that another instance runs
    if (!prepare_dir(dir, claim.error)) return claim;
    const auto lock_path = dir / "instance.lock";
    const auto socket_path = dir / "instance.sock";
    sockaddr_un addr;
    if (!fill_address(socket_path, addr)) {
        claim.error = socket_path.string() + ": path too long for a socket";
        return claim;
    }

    auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lock_fd < 0) {
            claim.error = errno_text("cannot open " + lock_path.string());
            return claim;
        }
        if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
            // We are the first. A socket file left by a killed instance is stale: replace it.
            ::unlink(socket_path.c_str());
            int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (listen_fd < 0 || ::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
                ::listen(listen_fd, 8) != 0) {
                claim.error = errno_text("cannot listen on " + socket_path.string());
                if (listen_fd >= 0) ::close(listen_fd);
                ::close(lock_fd);
                return claim;
            }
            claim.role = InstanceClaim::Role::First;
            claim.guard.emplace(lock_fd, listen_fd);
            return claim;
        }
        const int lock_error = errno;  // before close() may change it
        ::close(lock_fd);
        if (lock_error != EWOULDBLOCK && lock_error != EINTR && lock_error != EAGAIN) {
            claim.error = errno_text("cannot lock " + lock_path.string(), lock_error);
            return claim;
        }
        // Someone holds the lock: from here on this launch must never become a second app on the
        // same data, whatever happens to the hand-over.
        claim.role = InstanceClaim::Role::Held;
        switch (hand_over(socket_path)) {
            case Handover::Done: claim.role = InstanceClaim::Role::HandedOver; return claim;
            case Handover::Failed: claim.error = "cannot reach the running instance"; return claim;
            case Handover::NoListener: break;  // starting up, or just ended: look again
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            claim.error = "the running instance does not answer";
            return claim;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace nolt

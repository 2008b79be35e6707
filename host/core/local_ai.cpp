#include "local_ai.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <future>
#include <system_error>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nolt {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLockFailed = "状态锁失败";
constexpr const char* kClosing = "启动离线引擎失败: 应用正在退出";

std::string cause_of(int err) { return std::generic_category().message(err); }

bool has_metadata(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

// Whether the held child is still running; reaps it when it has ended.
bool child_running(LocalAiState::Child& child) {
    if (child.exited) return false;
    int status = 0;
    pid_t r = ::waitpid(child.pid, &status, WNOHANG);
    if (r == 0) return true;
    if (r == child.pid) child.exited = true;
    return false;
}

void kill_and_reap(LocalAiState::Child& child) {
    if (child.exited) return;
    ::kill(child.pid, SIGKILL);
    while (::waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    child.exited = true;
}

// Whether something already listens on the loopback port: our server must not be confused
// with another program that answers there.
bool port_taken(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool taken = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno == EADDRINUSE;
    ::close(fd);
    return taken;
}

size_t discard_body(char*, size_t size, size_t count, void*) { return size * count; }

// One GET of the health address; true for a 2xx status.
bool health_ok(const std::string& url, std::chrono::milliseconds timeout) {
    static std::once_flag curl_ready;
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");  // loopback only, whatever the user's proxy
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);
    long status = 0;
    bool ok = curl_easy_perform(curl) == CURLE_OK &&
              curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status >= 200 &&
              status <= 299;
    curl_easy_cleanup(curl);
    return ok;
}

// Runs `fn` with the state's lock held, or answers the lock failure.
template <class Fn>
auto with_lock(LocalAiState& state, Fn&& fn) -> std::optional<decltype(fn())> {
    std::unique_lock<std::mutex> lock;
    try {
        lock = std::unique_lock(state.mu);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    return fn();
}

}  // namespace

LocalAiPaths local_ai_paths(const AppDirs& dirs) {
    fs::path dir = dirs.data / "local-ai";
    return {dir, dir / "runtime" / "llama-server.exe", dir / "model.gguf"};
}

std::string local_ai_base_url(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

std::vector<std::string> local_ai_arguments(const fs::path& model, std::uint16_t port) {
    return {"-m", model.string(), "--port", std::to_string(port), "--host", "127.0.0.1",
            "-c", std::to_string(LOCAL_AI_CONTEXT), "--jinja", "--no-webui"};
}

// ---- the state and its spawning thread ----

struct LocalAiState::SpawnRequest {
    const std::vector<std::string>* argv;
    const fs::path* cwd;
    std::promise<std::pair<pid_t, std::string>> result;
};

LocalAiState::LocalAiState() : keeper_([this] { keep(); }) {}

LocalAiState::~LocalAiState() {
    close();
    spawn_queue_.close();
    keeper_.join();
}

void LocalAiState::close() {
    closing_.store(true);
    std::lock_guard lock(mu);
    if (auto held = std::exchange(child, std::nullopt)) kill_and_reap(*held);
}

pid_t LocalAiState::spawn(const std::vector<std::string>& argv, const fs::path& cwd, std::string* cause) {
    SpawnRequest req{&argv, &cwd, {}};
    auto done = req.result.get_future();
    if (!spawn_queue_.push(&req)) {  // the state is closing: no one would fork it
        *cause = cause_of(ECANCELED);
        return -1;
    }
    auto [pid, error] = done.get();
    if (pid < 0) *cause = error;
    return pid;
}

namespace {

// fork + exec with the parent-death signal set, the working directory changed and every
// descriptor but the standard three closed; an exec failure comes back through a pipe.
std::pair<pid_t, std::string> fork_exec(const std::vector<std::string>& args, const fs::path& cwd) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string dir = cwd.string();

    int err_pipe[2];
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) return {-1, cause_of(errno)};
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) {
        int e = errno;
        ::close(err_pipe[0]);
        ::close(err_pipe[1]);
        return {-1, cause_of(e)};
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);  // the host died before the line above
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        int fd = err_pipe[1];
        if (fd > 3) ::syscall(SYS_close_range, 3u, static_cast<unsigned>(fd - 1), 0u);
        ::syscall(SYS_close_range, static_cast<unsigned>(fd + 1), ~0u, 0u);
        int e = 0;
        if (::chdir(dir.c_str()) != 0) {
            e = errno;
        } else {
            ::execv(argv[0], argv.data());
            e = errno;
        }
        ssize_t ignored = ::write(fd, &e, sizeof e);
        (void)ignored;
        ::_exit(127);
    }
    ::close(err_pipe[1]);
    int child_errno = 0;
    ssize_t n;
    while ((n = ::read(err_pipe[0], &child_errno, sizeof child_errno)) < 0 && errno == EINTR) {
    }
    ::close(err_pipe[0]);
    if (n == sizeof child_errno) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return {-1, cause_of(child_errno)};
    }
    return {pid, ""};
}

}  // namespace

void LocalAiState::keep() {
    while (auto req = spawn_queue_.pop()) (*req)->result.set_value(fork_exec(*(*req)->argv, *(*req)->cwd));
}

// ---- the command bodies ----

InvokeReply local_ai_status(const AppDirs& dirs, LocalAiState& state, const LocalAiOptions& options) {
    const LocalAiPaths paths = local_ai_paths(dirs);
    std::string cause;
    if (!make_private_dir(paths.dir, &cause)) return InvokeReply::error("建目录失败: " + cause);
    auto running = with_lock(state, [&] { return state.child && child_running(*state.child); });
    if (!running) return InvokeReply::error(kLockFailed);
    nlohmann::json status = {
        {"runtime_ready", has_metadata(paths.program)},
        {"model_ready", has_metadata(paths.model)},
        {"running", *running},
        {"base_url", local_ai_base_url(options.port)},
    };
    return InvokeReply::ok(std::move(status));
}

InvokeReply local_ai_start(const AppDirs& dirs, LocalAiState& state, const LocalAiOptions& options) {
    const LocalAiPaths paths = local_ai_paths(dirs);
    const std::string base_url = local_ai_base_url(options.port);
    std::string cause;
    if (!make_private_dir(paths.dir, &cause)) return InvokeReply::error("建目录失败: " + cause);
    if (!has_metadata(paths.program) || !has_metadata(paths.model)) return InvokeReply::error("离线组件尚未下载");

    enum class Step { AlreadyRunning, Started, PortTaken, SpawnFailed, Closing };
    pid_t ours = -1;
    auto step = with_lock(state, [&] {
        if (state.closing()) return Step::Closing;
        if (state.child && child_running(*state.child)) return Step::AlreadyRunning;
        if (port_taken(options.port)) return Step::PortTaken;
        std::vector<std::string> argv{paths.program.string()};
        for (auto& a : local_ai_arguments(paths.model, options.port)) argv.push_back(std::move(a));
        ours = state.spawn(argv, paths.program.parent_path(), &cause);
        if (ours < 0) return Step::SpawnFailed;
        state.child = LocalAiState::Child{ours, false};
        return Step::Started;
    });
    if (!step) return InvokeReply::error(kLockFailed);
    switch (*step) {
        case Step::AlreadyRunning:
            return InvokeReply::ok(base_url);
        case Step::PortTaken:
            return InvokeReply::error("启动离线引擎失败: 端口 " + std::to_string(options.port) +
                                      " 已被别的程序占用");
        case Step::SpawnFailed:
            return InvokeReply::error("启动离线引擎失败: " + cause);
        case Step::Closing:
            return InvokeReply::error(kClosing);
        case Step::Started:
            break;
    }

    // Whether the server we started is still the one held and still running.
    auto ours_alive = [&] {
        auto alive = with_lock(state, [&] {
            return state.child && state.child->pid == ours && child_running(*state.child);
        });
        return alive && *alive;
    };
    const std::string health_url = base_url + "/health";
    for (int check = 0; check < options.health_checks; ++check) {
        std::this_thread::sleep_for(options.health_pause);
        if (state.closing()) return InvokeReply::error(kClosing);
        if (!ours_alive()) return InvokeReply::error("启动离线引擎失败: 离线引擎启动后就退出了");
        if (health_ok(health_url, options.health_request_timeout)) {
            // Only our own child may answer for the engine.
            if (!ours_alive()) return InvokeReply::error("启动离线引擎失败: 离线引擎启动后就退出了");
            return InvokeReply::ok(base_url);
        }
    }
    return InvokeReply::error("离线引擎启动超时");
}

InvokeReply local_ai_stop(LocalAiState& state) {
    auto done = with_lock(state, [&] {
        if (auto child = std::exchange(state.child, std::nullopt)) kill_and_reap(*child);
        return true;
    });
    if (!done) return InvokeReply::error(kLockFailed);
    return InvokeReply::ok();
}

InvokeReply local_ai_install() {
    return InvokeReply::error("离线模式暂不支持 macOS —— 这一版先带着云端对话用");
}

}  // namespace nolt

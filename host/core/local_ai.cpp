#include "local_ai.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <future>
#include <system_error>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/file.h>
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

bool is_executable_file(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// The hidden drafts a model is written to before it takes the model's name.
constexpr const char* kDraftPrefix = ".model.gguf.";

// Removes the drafts a copy or download cut short left behind: they can be gigabytes. A draft
// being written holds a lock on its file and is left alone.
void sweep_model_drafts(const LocalAiPaths& paths) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(paths.dir, ec)) {
        const fs::path& p = entry.path();
        if (!p.filename().string().starts_with(kDraftPrefix)) continue;
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(p.c_str());
        ::close(fd);
    }
}

std::string search_path_of(const LocalAiOptions& options) {
    if (options.search_path) return *options.search_path;
    const char* env = std::getenv("PATH");
    return env ? env : "";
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
    return {dir, dir / "runtime", dir / "model.gguf"};
}

const char* program_source_name(ProgramSource source) {
    switch (source) {
        case ProgramSource::Runtime: return "runtime";
        case ProgramSource::RuntimeExe: return "runtime_exe";
        case ProgramSource::SearchPath: return "path";
    }
    return "";
}

namespace {

// The file or folder is root's or this user's, and only they may write it, or it is a sticky
// folder of theirs.
bool only_ours(const fs::path& p, bool folder) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return false;
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) return false;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
    return folder && (st.st_mode & S_ISVTX) != 0;
}

// The file and every folder above it, up to the root.
bool only_ours_up_to_root(const fs::path& file) {
    if (!only_ours(file, false)) return false;
    for (fs::path folder = file.parent_path();; folder = folder.parent_path()) {
        if (!only_ours(folder, true)) return false;
        if (folder == folder.parent_path()) return true;
    }
}

// Whether a user other than this one and root could change what runs from `program`. It is
// looked at as named, so no link on the way can be swapped, and as the kernel resolves it, so
// the file a link leads to is covered as well.
bool others_may_change(const fs::path& program) {
    std::error_code ec;
    const fs::path real = fs::canonical(program, ec);
    return ec || !only_ours_up_to_root(program.lexically_normal()) || !only_ours_up_to_root(real);
}

}  // namespace

std::optional<FoundProgram> find_local_ai_program(const LocalAiPaths& paths, const std::string& search_path,
                                                  std::vector<fs::path>* passed_over) {
    if (fs::path p = paths.runtime / "llama-server"; is_executable_file(p)) return FoundProgram{p, ProgramSource::Runtime};
    if (fs::path p = paths.runtime / "llama-server.exe"; is_executable_file(p)) return FoundProgram{p, ProgramSource::RuntimeExe};
    std::size_t from = 0;
    while (from <= search_path.size()) {
        std::size_t to = search_path.find(':', from);
        if (to == std::string::npos) to = search_path.size();
        // An empty or relative entry would mean the host's working folder: never looked in.
        fs::path folder(search_path.substr(from, to - from));
        if (folder.is_absolute()) {
            if (fs::path p = folder / "llama-server"; is_executable_file(p)) {
                // PATH may hold folders other users write into; the server runs as this user.
                if (!others_may_change(p)) return FoundProgram{p, ProgramSource::SearchPath};
                if (passed_over) passed_over->push_back(p);
            }
        }
        from = to + 1;
    }
    return std::nullopt;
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
    sweep_model_drafts(paths);
    std::vector<fs::path> passed_over;
    const auto program = find_local_ai_program(paths, search_path_of(options), &passed_over);
    nlohmann::json unsafe = nlohmann::json::array();
    for (const auto& p : passed_over) unsafe.push_back(p.string());
    // The four keys every caller knows, then where the engine looks and what it found, for the
    // settings page to tell the user.
    nlohmann::json status = {
        {"runtime_ready", program.has_value()},
        {"model_ready", has_metadata(paths.model)},
        {"running", *running},
        {"base_url", local_ai_base_url(options.port)},
        {"program", program ? nlohmann::json(program->path.string()) : nlohmann::json(nullptr)},
        {"program_source", program ? nlohmann::json(program_source_name(program->source)) : nlohmann::json(nullptr)},
        {"unsafe_programs", std::move(unsafe)},
        {"runtime_dir", paths.runtime.string()},
        {"model_path", paths.model.string()},
        {"download", !options.model_url.empty()},
    };
    return InvokeReply::ok(std::move(status));
}

InvokeReply local_ai_start(const AppDirs& dirs, LocalAiState& state, const LocalAiOptions& options) {
    const LocalAiPaths paths = local_ai_paths(dirs);
    const std::string base_url = local_ai_base_url(options.port);
    std::string cause;
    if (!make_private_dir(paths.dir, &cause)) return InvokeReply::error("建目录失败: " + cause);
    const auto program = find_local_ai_program(paths, search_path_of(options));
    if (!program || !has_metadata(paths.model)) return InvokeReply::error("离线组件尚未下载");

    enum class Step { AlreadyRunning, Started, PortTaken, SpawnFailed, Closing };
    pid_t ours = -1;
    auto step = with_lock(state, [&] {
        if (state.closing()) return Step::Closing;
        if (state.child && child_running(*state.child)) return Step::AlreadyRunning;
        if (port_taken(options.port)) return Step::PortTaken;
        std::vector<std::string> argv{program->path.string()};
        for (auto& a : local_ai_arguments(paths.model, options.port)) argv.push_back(std::move(a));
        ours = state.spawn(argv, program->path.parent_path(), &cause);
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

// ---- the model file ----

namespace {

constexpr const char* kChangedWhileCopied =
    "复制模型失败: 这个文件在复制时变了(也许还在下载或写入中),没有用它。等它写完再选一次";
constexpr const char* kNotGguf =
    "这个文件不是 GGUF 模型(文件开头没有 GGUF 标记),没有用它。请选一个 .gguf 格式的模型文件";

// Reports each whole percentage of one stage once.
class Percent {
public:
    Percent(const LocalAiProgress& progress, const char* stage) : progress_(progress), stage_(stage) {}
    void at(std::uint64_t done, std::uint64_t total) {
        int pct = total == 0 ? 0 : static_cast<int>(std::min<std::uint64_t>(100, done * 100 / total));
        if (pct == last_) return;
        last_ = pct;
        if (progress_) progress_(stage_, pct);
    }

private:
    const LocalAiProgress& progress_;
    const char* stage_;
    int last_ = -1;
};

// The model on its way in: a hidden temporary file beside model.gguf, removed unless it is
// committed under the model's name.
class ModelDraft {
public:
    ModelDraft() = default;
    ModelDraft(const ModelDraft&) = delete;
    ModelDraft& operator=(const ModelDraft&) = delete;
    ~ModelDraft() {
        if (fd_ >= 0) ::close(fd_);
        if (!temp_.empty()) ::unlink(temp_.c_str());
    }

    bool open(const LocalAiPaths& paths, std::string* cause) {
        sweep_model_drafts(paths);
        // The lock tells a sweep (a status asked for meanwhile) that this draft is being written.
        // A sweep that came between the file's making and its lock takes it away: make another.
        for (int attempt = 0; attempt < 8; ++attempt) {
            std::string name = (paths.dir / (std::string(kDraftPrefix) + "XXXXXX")).string();
            fd_ = ::mkostemp(name.data(), O_CLOEXEC);
            if (fd_ < 0) {
                *cause = cause_of(errno);
                return false;
            }
            const bool locked = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
            if (!locked && errno != EWOULDBLOCK) {
                *cause = cause_of(errno);
                ::unlink(name.c_str());
                ::close(std::exchange(fd_, -1));
                return false;
            }
            struct stat ours {}, named {};
            if (locked && ::fstat(fd_, &ours) == 0 && ::lstat(name.c_str(), &named) == 0 &&
                ours.st_dev == named.st_dev && ours.st_ino == named.st_ino) {
                temp_ = name;
                return true;
            }
            ::close(std::exchange(fd_, -1));  // the sweep that has it removes it
        }
        *cause = cause_of(EAGAIN);
        return false;
    }
    int fd() const { return fd_; }

    bool write_all(const char* data, std::size_t size, std::string* cause) {
        while (size > 0) {
            ssize_t n = ::write(fd_, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                *cause = cause_of(errno);
                return false;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    // Flushed to disk, then renamed over model.gguf, then the folder's entry flushed too.
    // The file is closed (and its lock let go) only once it is under the model's name.
    bool commit(const LocalAiPaths& paths, std::string* cause) {
        if (::fsync(fd_) != 0 || ::rename(temp_.c_str(), paths.model.c_str()) != 0) {
            *cause = cause_of(errno);
            return false;
        }
        temp_.clear();
        if (::close(std::exchange(fd_, -1)) != 0) {
            *cause = cause_of(errno);
            return false;
        }
        if (int dir = ::open(paths.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return true;
    }

private:
    int fd_ = -1;
    std::string temp_;
};

// After a new model: a server still running on the old one is ended.
void stop_for_new_model(LocalAiState& state) {
    with_lock(state, [&] {
        if (auto child = std::exchange(state.child, std::nullopt)) kill_and_reap(*child);
        return true;
    });
}

// Copies `size` bytes from `in` into the draft, in the kernel where it can.
bool copy_into(int in, ModelDraft& draft, std::uint64_t size, LocalAiState& state, Percent& percent,
               std::string* cause) {
    constexpr std::size_t kChunk = 8 << 20;
    std::uint64_t done = 0;
    bool in_kernel = true;
    std::vector<char> buffer;
    percent.at(0, size);
    while (true) {
        if (state.closing()) {
            *cause = "应用正在退出";
            return false;
        }
        ssize_t n;
        if (in_kernel) {
            n = ::copy_file_range(in, nullptr, draft.fd(), nullptr, kChunk, 0);
            if (n < 0 && done == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                in_kernel = false;
                continue;
            }
        } else {
            buffer.resize(kChunk);
            n = ::read(in, buffer.data(), buffer.size());
            if (n > 0 && !draft.write_all(buffer.data(), static_cast<std::size_t>(n), cause)) return false;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *cause = cause_of(errno);
            return false;
        }
        if (n == 0) break;
        done += static_cast<std::uint64_t>(n);
        percent.at(std::min(done, size), size);
    }
    percent.at(size, size);
    return true;
}

// The size and SHA-256 the build gives for its model, read before anything is fetched.
struct ModelSource {
    std::uint64_t size = 0;
    unsigned char sha256[crypto_hash_sha256_BYTES] = {};
};

// Only https reaches the network; a file address serves the tests.
bool fetchable_model_url(const std::string& url) {
    CURLU* u = curl_url();
    char* scheme = nullptr;
    bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
              curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
              (std::strcmp(scheme, "https") == 0 || std::strcmp(scheme, "file") == 0);
    curl_free(scheme);
    curl_url_cleanup(u);
    return ok;
}

std::optional<ModelSource> model_source_of(const LocalAiOptions& options) {
    ModelSource source;
    source.size = options.model_size;
    std::size_t len = 0;
    if (source.size == 0 || options.model_sha256.size() != 2 * crypto_hash_sha256_BYTES ||
        sodium_hex2bin(source.sha256, sizeof source.sha256, options.model_sha256.data(), options.model_sha256.size(),
                       nullptr, &len, nullptr) != 0 ||
        len != crypto_hash_sha256_BYTES) {
        return std::nullopt;
    }
    return source;
}

struct Download {
    ModelDraft& draft;
    LocalAiState& state;
    Percent& percent;
    const ModelSource& expected;
    crypto_hash_sha256_state hash{};
    std::uint64_t received = 0;
    char head[4] = {};
    std::size_t head_len = 0;
    bool not_gguf = false;
    bool too_big = false;
    std::string write_error;
};

size_t download_write(char* data, size_t size, size_t count, void* user) {
    auto& d = *static_cast<Download*>(user);
    const std::size_t total = size * count;
    for (std::size_t i = 0; i < total && d.head_len < 4; ++i) d.head[d.head_len++] = data[i];
    if (!std::equal(d.head, d.head + d.head_len, GGUF_MAGIC)) {
        d.not_gguf = true;
        return 0;
    }
    d.received += total;
    if (d.received > d.expected.size) {
        d.too_big = true;
        return 0;
    }
    crypto_hash_sha256_update(&d.hash, reinterpret_cast<const unsigned char*>(data), total);
    return d.draft.write_all(data, total, &d.write_error) ? total : 0;
}

int download_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& d = *static_cast<Download*>(user);
    if (d.state.closing()) return 1;
    d.percent.at(d.received, d.expected.size);
    return 0;
}

}  // namespace

InvokeReply local_ai_use_model(const AppDirs& dirs, LocalAiState& state, const std::string& source,
                               const LocalAiProgress& progress) {
    const LocalAiPaths paths = local_ai_paths(dirs);
    const fs::path from(source);
    if (source.empty() || !from.is_absolute()) return InvokeReply::error("模型文件要给完整路径: " + source);
    // Opened without waiting and looked at before anything is read: a pipe or a device would
    // otherwise hold the model's lane (every later pick and download) until something writes to it.
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return InvokeReply::error("打不开这个模型文件: " + cause_of(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{in};
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) return InvokeReply::error("这不是一个文件: " + source);
    if (int flags = ::fcntl(in, F_GETFL); flags < 0 || ::fcntl(in, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return InvokeReply::error("打不开这个模型文件: " + cause_of(errno));
    }
    char head[4] = {};
    ssize_t got = ::pread(in, head, sizeof head, 0);
    if (got != static_cast<ssize_t>(sizeof head) || !std::equal(head, head + 4, GGUF_MAGIC)) {
        return InvokeReply::error(kNotGguf);
    }

    std::string cause;
    if (!make_private_dir(paths.dir, &cause)) return InvokeReply::error("建目录失败: " + cause);
    ModelDraft draft;
    Percent percent(progress, "copy");
    if (!draft.open(paths, &cause) || !copy_into(in, draft, static_cast<std::uint64_t>(st.st_size), state, percent, &cause)) {
        return InvokeReply::error("复制模型失败: " + cause);
    }
    // A file still being downloaded or written when it was picked is not a model yet.
    struct stat after {}, copied {};
    if (::fstat(in, &after) != 0 || ::fstat(draft.fd(), &copied) != 0 || after.st_size != st.st_size ||
        copied.st_size != st.st_size || after.st_mtim.tv_sec != st.st_mtim.tv_sec ||
        after.st_mtim.tv_nsec != st.st_mtim.tv_nsec) {
        return InvokeReply::error(kChangedWhileCopied);
    }
    if (!draft.commit(paths, &cause)) return InvokeReply::error("复制模型失败: " + cause);
    stop_for_new_model(state);
    return InvokeReply::ok(paths.model.string());
}

InvokeReply local_ai_install(const AppDirs& dirs, LocalAiState& state, const LocalAiOptions& options,
                             const LocalAiProgress& progress) {
    const std::string& model_url = options.model_url;
    if (model_url.empty()) {
        return InvokeReply::error("这个版本没有设置模型下载地址,请选一个本机的 .gguf 模型文件");
    }
    if (!fetchable_model_url(model_url)) {
        return InvokeReply::error("这个版本的模型下载地址不是 https,没有下载: " + model_url);
    }
    const auto expected = model_source_of(options);
    if (!expected) return InvokeReply::error("这个版本没有给出模型的大小和 SHA-256,没法核对,没有下载");
    if (sodium_init() < 0) return InvokeReply::error("下载模型失败: 校验组件不可用");
    const LocalAiPaths paths = local_ai_paths(dirs);
    std::string cause;
    if (!make_private_dir(paths.dir, &cause)) return InvokeReply::error("建目录失败: " + cause);
    ModelDraft draft;
    if (!draft.open(paths, &cause)) return InvokeReply::error("下载模型失败: " + cause);
    Percent percent(progress, "model");
    percent.at(0, 1);
    Download d{draft, state, percent, *expected, {}, 0, {}, 0, false, false, {}};
    crypto_hash_sha256_init(&d.hash);

    static std::once_flag curl_ready;
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl) return InvokeReply::error("下载模型失败: 网络组件不可用");
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, model_url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https,file");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(expected->size));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, download_write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &d);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, download_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &d);
    CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);

    if (d.not_gguf) return InvokeReply::error("下载到的不是 GGUF 模型(文件开头没有 GGUF 标记),没有用它");
    if (rc == CURLE_OK && d.head_len < 4) return InvokeReply::error("下载到的不是 GGUF 模型(文件开头没有 GGUF 标记),没有用它");
    if (d.too_big || rc == CURLE_FILESIZE_EXCEEDED) {
        return InvokeReply::error("下载到的模型比这个版本给出的 " + std::to_string(expected->size) + " 字节大,没有用它");
    }
    if (rc != CURLE_OK) {
        if (state.closing()) return InvokeReply::error("下载模型失败: 应用正在退出");
        if (!d.write_error.empty()) return InvokeReply::error("下载模型失败: " + d.write_error);
        return InvokeReply::error("下载模型失败: " + std::string(error[0] ? error : curl_easy_strerror(rc)));
    }
    // The file takes the model's place only when it is the very file the build names.
    if (d.received != expected->size) {
        return InvokeReply::error("下载到的模型大小不对(应为 " + std::to_string(expected->size) + " 字节,收到 " +
                                  std::to_string(d.received) + " 字节),没有用它");
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&d.hash, digest);
    if (std::memcmp(digest, expected->sha256, sizeof digest) != 0) {
        return InvokeReply::error("下载到的模型和这个版本给出的 SHA-256 对不上,没有用它");
    }
    if (!draft.commit(paths, &cause)) return InvokeReply::error("下载模型失败: " + cause);
    percent.at(1, 1);
    stop_for_new_model(state);
    return InvokeReply::ok(paths.model.string());
}

}  // namespace nolt

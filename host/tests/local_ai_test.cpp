#include "local_ai.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using nolt::InvokeReply;
using namespace std::chrono_literals;

std::string text(const InvokeReply& r) { return r.value.is_string() ? r.value.get<std::string>() : r.value.dump(); }

class LocalAiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // ctest runs tests in parallel processes, and every engine test needs the one fixed port:
        // they take turns through a lock file.
        port_lock_ = ::open((fs::temp_directory_path() / "nolt-tests-port-18081.lock").c_str(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(port_lock_, 0);
        ASSERT_EQ(::flock(port_lock_, LOCK_EX), 0);
        dirs_ = {root_ / "data", root_ / "cache"};
        paths_ = nolt::local_ai_paths(dirs_);
    }
    void TearDown() override {
        if (port_lock_ >= 0) ::close(port_lock_);
    }

    // Puts the fake server and an empty model where the engine looks for them.
    void install(bool program = true, bool model = true, const std::string& conf = "0") {
        fs::create_directories(paths_.program.parent_path());
        if (program) {
            fs::copy_file(fs::path(NOLT_TEST_DATA) / "fake-llama-server.py", paths_.program,
                          fs::copy_options::overwrite_existing);
            std::ofstream(runtime() / "fake.conf") << conf;
        }
        if (model) std::ofstream(paths_.model) << "gguf";
    }
    fs::path runtime() const { return paths_.program.parent_path(); }
    bool launched() const { return fs::exists(runtime() / "launched.txt"); }
    nlohmann::json launch_record() const {
        std::ifstream in(runtime() / "launched.txt");
        std::string line;
        std::getline(in, line);
        return nlohmann::json::parse(line);
    }
    nolt::LocalAiOptions fast(std::uint16_t port) const {
        nolt::LocalAiOptions o;
        o.port = port;
        o.health_pause = 50ms;
        o.health_checks = 400;  // room for a slow machine to start Python
        return o;
    }

    int port_lock_ = -1;
    nolt::testing::TempFolder temp_{"localai"};
    const fs::path& root_ = temp_.path();
    nolt::AppDirs dirs_;
    nolt::LocalAiPaths paths_;
};

// Polls until `ready` holds, for at most five seconds.
bool wait_until(const std::function<bool()>& ready) {
    for (int i = 0; i < 250; ++i) {
        if (ready()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return ready();
}

bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Gone, or dead and waiting for a parent that is not us to collect it.
bool process_dead(pid_t pid) {
    if (process_gone(pid)) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

TEST(LocalAiCommandLine, IsTheFixedServerInvocation) {
    EXPECT_EQ(nolt::local_ai_arguments("/d/local-ai/model.gguf"),
              (std::vector<std::string>{"-m", "/d/local-ai/model.gguf", "--port", "18081", "--host", "127.0.0.1",
                                        "-c", "16384", "--jinja", "--no-webui"}));
    EXPECT_EQ(nolt::local_ai_base_url(), "http://127.0.0.1:18081");
    auto paths = nolt::local_ai_paths({"/d", "/c"});
    EXPECT_EQ(paths.program, "/d/local-ai/runtime/llama-server.exe");
    EXPECT_EQ(paths.model, "/d/local-ai/model.gguf");
}

TEST_F(LocalAiTest, FreshFolderStatusAndInstallRefusal) {
    nolt::LocalAiState state;
    auto status = nolt::local_ai_status(dirs_, state);
    ASSERT_FALSE(status.is_error()) << text(status);
    EXPECT_EQ(status.value, (nlohmann::json{{"runtime_ready", false},
                                            {"model_ready", false},
                                            {"running", false},
                                            {"base_url", "http://127.0.0.1:18081"}}));
    EXPECT_TRUE(fs::is_directory(paths_.dir));

    auto install = nolt::local_ai_install();
    EXPECT_EQ(text(install), "离线模式暂不支持 macOS —— 这一版先带着云端对话用");
    EXPECT_TRUE(fs::is_empty(paths_.dir));
    EXPECT_FALSE(nolt::local_ai_stop(state).is_error());  // nothing to stop
}

TEST_F(LocalAiTest, MissingProgramOrModelStartsNothing) {
    struct Case {
        bool program, model;
    } cases[] = {{false, true}, {true, false}, {false, false}};
    for (const auto& c : cases) {
        fs::remove_all(root_);
        install(c.program, c.model);
        nolt::LocalAiState state;
        auto start = nolt::local_ai_start(dirs_, state, fast(18091));
        EXPECT_EQ(text(start), "离线组件尚未下载");
        auto status = nolt::local_ai_status(dirs_, state, fast(18091));
        EXPECT_EQ(status.value["runtime_ready"], c.program);
        EXPECT_EQ(status.value["model_ready"], c.model);
        EXPECT_EQ(status.value["running"], false);
        EXPECT_FALSE(launched());
    }
}

TEST_F(LocalAiTest, StartsTheServerOnceAndStopKillsAndReapsIt) {
    install(true, true, "0.3");  // answers 503 for a while first
    nolt::LocalAiState state;
    auto options = fast(nolt::LOCAL_AI_PORT);
    auto start = nolt::local_ai_start(dirs_, state, options);
    ASSERT_FALSE(start.is_error()) << text(start);
    EXPECT_EQ(start.value, "http://127.0.0.1:18081");

    auto record = launch_record();
    EXPECT_EQ(record["argv"], nlohmann::json(nolt::local_ai_arguments(paths_.model)));
    EXPECT_EQ(fs::path(record["cwd"].get<std::string>()), fs::canonical(runtime()));
    const pid_t pid = record["pid"].get<int>();
    EXPECT_EQ(nolt::local_ai_status(dirs_, state).value["running"], true);

    // A second start finds it running and answers without waiting for health.
    auto slow_checks = options;
    slow_checks.health_pause = 3s;
    auto t0 = std::chrono::steady_clock::now();
    auto again = nolt::local_ai_start(dirs_, state, slow_checks);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);  // no health check was waited for
    EXPECT_EQ(again.value, "http://127.0.0.1:18081");
    EXPECT_EQ(launch_record()["pid"], pid);

    ASSERT_FALSE(nolt::local_ai_stop(state).is_error());
    EXPECT_TRUE(process_gone(pid));  // killed and reaped: not even a zombie is left
    EXPECT_EQ(nolt::local_ai_status(dirs_, state).value["running"], false);
}

TEST_F(LocalAiTest, AForeignListenerOnThePortIsNotTrusted) {
    const std::uint16_t port = 18092;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 4), 0);

    install();
    nolt::LocalAiState state;
    auto start = nolt::local_ai_start(dirs_, state, fast(port));
    EXPECT_EQ(text(start), "启动离线引擎失败: 端口 18092 已被别的程序占用");
    EXPECT_FALSE(launched());
    EXPECT_EQ(nolt::local_ai_status(dirs_, state, fast(port)).value["running"], false);
    ::close(fd);
}

TEST_F(LocalAiTest, ServerThatNeverGetsHealthyTimesOutAndKeepsRunning) {
    install(true, true, "3600");
    nolt::LocalAiState state;
    auto options = fast(18093);
    options.health_checks = 4;
    auto start = nolt::local_ai_start(dirs_, state, options);
    EXPECT_EQ(text(start), "离线引擎启动超时");
    EXPECT_EQ(nolt::local_ai_status(dirs_, state).value["running"], true);
    // The next start finds the slow server running and answers at once.
    EXPECT_EQ(nolt::local_ai_start(dirs_, state, options).value, "http://127.0.0.1:18093");
}

TEST_F(LocalAiTest, ProgramThatCannotRunOrDiesAtOnceFailsTheStart) {
    install(true, true, "die");
    {
        nolt::LocalAiState state;
        auto start = nolt::local_ai_start(dirs_, state, fast(18094));
        EXPECT_EQ(text(start).rfind("启动离线引擎失败: ", 0), 0u) << text(start);
        EXPECT_TRUE(launched());
    }
    fs::permissions(paths_.program, fs::perms::owner_read | fs::perms::owner_write);
    nolt::LocalAiState state;
    auto start = nolt::local_ai_start(dirs_, state, fast(18094));
    EXPECT_EQ(text(start), "启动离线引擎失败: Permission denied");
    EXPECT_EQ(nolt::local_ai_status(dirs_, state).value["running"], false);
}

TEST_F(LocalAiTest, ServerInheritsNoHostDescriptorsAndDiesWithTheState) {
    install();
    // Deliberately without close-on-exec, and high enough not to be reused by the child.
    int null_fd = ::open("/dev/null", O_RDONLY);
    int leaked = ::dup2(null_fd, 200);
    ::close(null_fd);
    ASSERT_EQ(leaked, 200);
    pid_t pid = -1;
    {
        nolt::LocalAiState state;
        auto start = nolt::local_ai_start(dirs_, state, fast(18095));
        ASSERT_FALSE(start.is_error()) << text(start);
        auto record = launch_record();
        pid = record["pid"].get<int>();
        for (const auto& fd : record["fds"]) EXPECT_NE(fd.get<int>(), leaked);
    }
    EXPECT_TRUE(process_gone(pid));
    ::close(leaked);
}

TEST_F(LocalAiTest, ClosingTheStateEndsAStartThatIsStillWaiting) {
    install(true, true, "3600");
    nolt::LocalAiState state;
    auto options = fast(18097);
    options.health_checks = 1000;
    auto started = std::async(std::launch::async, [&] { return nolt::local_ai_start(dirs_, state, options); });
    ASSERT_TRUE(wait_until([&] { return launched(); }));
    const pid_t pid = launch_record()["pid"].get<int>();
    auto t0 = std::chrono::steady_clock::now();
    state.close();
    ASSERT_EQ(started.wait_for(2s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
    EXPECT_EQ(text(started.get()), "启动离线引擎失败: 应用正在退出");
    EXPECT_TRUE(process_gone(pid));
    EXPECT_EQ(text(nolt::local_ai_start(dirs_, state, options)), "启动离线引擎失败: 应用正在退出");
}

TEST_F(LocalAiTest, ServerDiesWhenTheHostDiesWithoutCleaningUp) {
    install();
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    pid_t host = ::fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
        // A host that starts the engine and then dies without running any destructor.
        ::close(pipe_fds[0]);
        nolt::LocalAiState state;
        auto start = nolt::local_ai_start(dirs_, state, fast(18096));
        pid_t server = start.is_error() ? -1 : launch_record()["pid"].get<int>();
        ssize_t n = ::write(pipe_fds[1], &server, sizeof server);
        ::_exit(n == sizeof server ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    pid_t server = -1;
    ASSERT_EQ(::read(pipe_fds[0], &server, sizeof server), static_cast<ssize_t>(sizeof server));
    ::close(pipe_fds[0]);
    ::waitpid(host, nullptr, 0);
    ASSERT_GT(server, 0);
    bool dead = false;
    for (int i = 0; i < 100 && !dead; ++i) {
        dead = process_dead(server);
        if (!dead) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(dead) << "server " << server << " outlived its host";
    if (!dead) ::kill(server, SIGKILL);
}

}  // namespace

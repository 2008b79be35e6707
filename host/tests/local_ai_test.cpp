/*
 * Drives the local engine from outside: it finds a llama-server program, starts and stops it
 * through a LocalAiState, and puts a model file in place by copy or download. The engine tests
 * share the LocalAiTest fixture, which gives each test its own temporary folders and makes it wait
 * its turn on a lock file. A fake server script stands in for the real program and writes a line
 * to launched.txt, from which the tests read its arguments, working folder, process id and open
 * descriptors. The search and model tests need no running server, so most of them build their
 * folders directly and compare the reply text and the names left in the model folder.
 */
#include "local_ai.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using nolt::InvokeReply;
using namespace std::chrono_literals;

// Error replies and results are both read through this. A string value comes back bare, without
// JSON quotes, so it can be compared with the expected message; other values are dumped as JSON.
std::string text(const InvokeReply& r) { return r.value.is_string() ? r.value.get<std::string>() : r.value.dump(); }

class LocalAiTest : public ::testing::Test {
protected:
    // The flock call blocks until the test holding the lock is done. O_CLOEXEC keeps the lock's
    // descriptor out of programs started by exec; a server that inherited it would hold the lock
    // for as long as it lived.
    void SetUp() override {
        // ctest runs tests in parallel processes, and every engine test needs the one fixed port:
        // they take turns through a lock file.
        port_lock_ = ::open((fs::temp_directory_path() / "nolt-tests-port-18081.lock").c_str(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(port_lock_, 0);
        ASSERT_EQ(::flock(port_lock_, LOCK_EX), 0);
        // This only works out names below the test's temporary folder. Tests that need files there
        // call install or create the folders themselves.
        dirs_ = {root_ / "data", root_ / "cache"};
        paths_ = nolt::local_ai_paths(dirs_);
    }
    // Closing the descriptor lets the lock go to the next waiting process. TearDown also runs when
    // an ASSERT in SetUp failed, so the descriptor may still be -1 here.
    void TearDown() override {
        if (port_lock_ >= 0) ::close(port_lock_);
    }

    // Puts the fake server and an empty model where the engine looks for them.
    void install(bool program = true, bool model = true, const std::string& conf = "0") {
        // The runtime folder is made even when no program is wanted, so a test can tell an empty
        // runtime folder from a filled one.
        fs::create_directories(runtime());
        if (program) {
            fs::copy_file(fs::path(NOLT_TEST_DATA) / "fake-llama-server.py", program_path(),
                          fs::copy_options::overwrite_existing);
            // The conf text sets how the fake behaves in these tests: "0" for a start that
            // succeeds, "0.3" for one that answers 503 at first, "3600" for one that does not get
            // healthy in time, and "die" for one that exits.
            std::ofstream(runtime() / "fake.conf") << conf;
        }
        // Starting does not depend on the GGUF magic: tests start the server with this lower-case
        // text, although local_ai_use_model refuses a file that begins with it.
        if (model) std::ofstream(paths_.model) << "gguf";
    }
    fs::path runtime() const { return paths_.runtime; }
    fs::path program_path() const { return paths_.runtime / "llama-server"; }
    // The fake server has written its first start's line whole (the file is made before the line
    // is in it).
    bool launched() const {
        // getline stops at the newline if there is one. If it runs into the end of the file first,
        // it sets eof, so a half-written line counts as not launched and launch_record is not
        // given a broken piece of JSON.
        std::ifstream in(runtime() / "launched.txt");
        std::string line;
        return std::getline(in, line) && !in.eof();
    }
    // Call this only once the line is known to be there, after a successful start or after
    // launched() has held: parsing an empty line throws. Only the first line of the file is read.
    nlohmann::json launch_record() const {
        std::ifstream in(runtime() / "launched.txt");
        std::string line;
        std::getline(in, line);
        return nlohmann::json::parse(line);
    }
    // The machine's own PATH stays out: a llama-server installed on it must not answer for the fake.
    nolt::LocalAiOptions fast(std::uint16_t port) const {
        // With a pause of 50 ms and 400 checks, a start may spend about 20 seconds in pauses
        // before it gives up. Tests that want another limit change health_checks on the returned
        // copy.
        nolt::LocalAiOptions o;
        o.port = port;
        o.search_path = "";
        o.health_pause = 50ms;
        o.health_checks = 400;  // room for a slow machine to start Python
        return o;
    }

    // -1 means no lock is held, which TearDown checks before closing.
    int port_lock_ = -1;
    nolt::testing::TempFolder temp_{"localai"};
    // This refers to the path inside temp_, so temp_ must stay declared above it: members are
    // initialised in the order of their declaration.
    const fs::path& root_ = temp_.path();
    nolt::AppDirs dirs_;
    nolt::LocalAiPaths paths_;
};

// Polls until `ready` holds, for at most thirty seconds.
bool wait_until(const std::function<bool()>& ready) {
    for (int i = 0; i < 1500; ++i) {
        if (ready()) return true;
        std::this_thread::sleep_for(20ms);
    }
    // One last look after the final pause, so a condition that came true during that pause still
    // counts.
    return ready();
}

// Signal 0 delivers nothing and only asks whether the process exists. A zombie still exists, so
// this holds only once the process has been reaped; a refusal for lack of permission (EPERM) does
// not count as gone.
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Gone, or dead and waiting for a parent that is not us to collect it.
bool process_dead(pid_t pid) {
    if (process_gone(pid)) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    // The stat line reads like "42 (name) Z 1 ...". The name may itself hold spaces and
    // parentheses, so the search is for the last ')' and the state letter stands two places after
    // it. If the process vanishes before the read, the text is empty and the answer is false; a
    // caller that polls then sees it gone on the next round.
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Called without a port, local_ai_arguments and local_ai_base_url both use 18081. The expected
// values are written out in full here, so a change to the command line or the folder layout shows
// up in this test.
TEST(LocalAiCommandLine, IsTheFixedServerInvocation) {
    EXPECT_EQ(nolt::local_ai_arguments("/d/local-ai/model.gguf"),
              (std::vector<std::string>{"-m", "/d/local-ai/model.gguf", "--port", "18081", "--host", "127.0.0.1",
                                        "-c", "16384", "--jinja", "--no-webui"}));
    EXPECT_EQ(nolt::local_ai_base_url(), "http://127.0.0.1:18081");
    auto paths = nolt::local_ai_paths({"/d", "/c"});
    EXPECT_EQ(paths.runtime, "/d/local-ai/runtime");
    EXPECT_EQ(paths.model, "/d/local-ai/model.gguf");
}

// The order under test is runtime/llama-server, then runtime/llama-server.exe, then the folders of
// the search path from left to right. A candidate that is a folder or has no execute permission
// does not end the search; the next one is tried.
TEST(LocalAiProgram, IsFoundByItsLinuxNameThenTheOldNameThenOnThePath) {
    using Source = nolt::ProgramSource;
    // Plain is a regular file without execute permission. Folder is a directory that bears the
    // program's name.
    enum Kind { Executable, Plain, Folder };
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, Kind>> files;  // relative to the test's root
        std::string search_path;                          // "@" stands for the root
        std::optional<std::pair<std::string, Source>> found;
    } cases[] = {
        {"nothing anywhere", {}, "@/bin", std::nullopt},
        {"the Linux name", {{"runtime/llama-server", Executable}}, "", {{"runtime/llama-server", Source::Runtime}}},
        {"the old name", {{"runtime/llama-server.exe", Executable}}, "", {{"runtime/llama-server.exe", Source::RuntimeExe}}},
        {"both names: the Linux one",
         {{"runtime/llama-server", Executable}, {"runtime/llama-server.exe", Executable}},
         "",
         {{"runtime/llama-server", Source::Runtime}}},
        {"the engine folder before PATH",
         {{"runtime/llama-server.exe", Executable}, {"bin/llama-server", Executable}},
         "@/bin",
         {{"runtime/llama-server.exe", Source::RuntimeExe}}},
        {"a file that cannot run is passed over",
         {{"runtime/llama-server", Plain}, {"runtime/llama-server.exe", Executable}},
         "",
         {{"runtime/llama-server.exe", Source::RuntimeExe}}},
        {"a folder by that name is passed over", {{"runtime/llama-server", Folder}, {"bin/llama-server", Executable}}, "@/bin",
         {{"bin/llama-server", Source::SearchPath}}},
        {"PATH in its order, past a plain file",
         {{"a/llama-server", Plain}, {"b/llama-server", Executable}, {"c/llama-server", Executable}},
         "@/none:@/a::@/b:@/c",
         {{"b/llama-server", Source::SearchPath}}},
        {"a relative PATH folder is never looked in", {{"bin/llama-server", Executable}}, "bin:.", std::nullopt},
        {"only the exact name on PATH", {{"bin/llama-server.exe", Executable}}, "@/bin", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        nolt::testing::TempFolder root("localai-find");
        auto paths = nolt::local_ai_paths({root / "data", root / "cache"});
        fs::create_directories(paths.runtime);
        for (const auto& [rel, kind] : c.files) {
            // "runtime/" is eight characters long, so "runtime/llama-server" becomes
            // "llama-server" below paths.runtime. Other names, such as "bin/llama-server", are
            // taken below the test's root.
            const fs::path file = rel.starts_with("runtime/") ? paths.runtime / rel.substr(8) : root / rel;
            fs::create_directories(file.parent_path());
            // The mode is set outright because create_directories is subject to the umask. Under a
            // umask of 002 the folder would be writable by its group, and a program in it would be
            // passed over for that reason instead of the one being tested.
            fs::permissions(file.parent_path(), fs::perms(0755));
            if (kind == Folder) {
                fs::create_directories(file);
                continue;
            }
            std::ofstream(file) << "#!/bin/sh\n";
            // Replaces the whole mode: 0700 for a program that can run, 0600 for one that cannot.
            // Neither leaves the file writable by another user.
            fs::permissions(file, kind == Executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
        }
        std::string search = c.search_path;
        // Each round replaces the first '@' still there, so "@/a::@/b" ends up with the root's
        // path in both entries and keeps the empty entry between them.
        for (std::size_t at; (at = search.find('@')) != std::string::npos;) search.replace(at, 1, root.path().string());
        // A relative entry would be looked up from the working folder: make it the root, where it would find one.
        const fs::path before = fs::current_path();
        fs::current_path(root);
        auto found = nolt::find_local_ai_program(paths, search);
        // The working folder belongs to the whole process. It is set back before the checks,
        // because a failing ASSERT_TRUE returns at once and would leave later tests running in
        // this case's temporary folder.
        fs::current_path(before);
        if (!c.found) {
            EXPECT_FALSE(found.has_value()) << found->path;
            continue;
        }
        ASSERT_TRUE(found.has_value());
        const auto& [rel, source] = *c.found;
        EXPECT_EQ(found->path, rel.starts_with("runtime/") ? paths.runtime / rel.substr(8) : root / rel);
        EXPECT_EQ(found->source, source);
    }
}

// A llama-server on PATH runs as this user: one that another user could change is passed over
// and named, whether the file itself, its folder or the place a link leads to is open to them.
TEST(LocalAiProgram, OnThePathOnlyOneNoOtherUserCanChange) {
    // Write access to a folder is enough to replace a file in it, whatever the file's own mode.
    // That is why the cases open the folder, a folder further up and the folder a link leads to,
    // as well as the program itself.
    struct Case {
        const char* what;
        // Modes are octal. 01777 is open to everyone but has the sticky bit, under which other
        // users cannot rename or remove a file they do not own, so a 0755 program of this user in
        // such a folder is accepted.
        std::vector<std::pair<std::string, unsigned>> folders;  // relative to the root, with their modes
        std::vector<std::pair<std::string, unsigned>> programs;
        std::vector<std::pair<std::string, std::string>> links;  // name, what it points to
        std::string search_path;                                 // "@" stands for the root
        const char* found;                                       // nullptr: none
        // The candidates that were refused, in the order they were met. The list can be filled
        // even when a later folder gives a usable program, as in the "@/open:@/bin" case.
        std::vector<std::string> passed_over;
    } cases[] = {
        {"a folder only this user writes", {{"bin", 0755}}, {{"bin/llama-server", 0755}}, {}, "@/bin", "bin/llama-server", {}},
        {"a folder everyone writes", {{"open", 0777}, {"bin", 0755}}, {{"open/llama-server", 0755}, {"bin/llama-server", 0755}}, {},
         "@/open:@/bin", "bin/llama-server", {"open/llama-server"}},
        {"a folder the group writes", {{"shared", 0775}}, {{"shared/llama-server", 0755}}, {}, "@/shared", nullptr,
         {"shared/llama-server"}},
        {"a program the group writes", {{"bin", 0755}}, {{"bin/llama-server", 0775}}, {}, "@/bin", nullptr, {"bin/llama-server"}},
        {"a program everyone writes", {{"bin", 0755}}, {{"bin/llama-server", 0757}}, {}, "@/bin", nullptr, {"bin/llama-server"}},
        {"a folder above it everyone writes", {{"up", 0777}, {"up/bin", 0755}}, {{"up/bin/llama-server", 0755}}, {}, "@/up/bin",
         nullptr, {"up/bin/llama-server"}},
        {"a sticky folder of this user, as /tmp", {{"tmp", 01777}}, {{"tmp/llama-server", 0755}}, {}, "@/tmp", "tmp/llama-server", {}},
        {"a link into a folder everyone writes", {{"bin", 0755}, {"open", 0777}}, {{"open/real", 0755}},
         {{"bin/llama-server", "open/real"}}, "@/bin", nullptr, {"bin/llama-server"}},
        {"a link to a safe program", {{"bin", 0755}, {"opt", 0755}}, {{"opt/real", 0755}}, {{"bin/llama-server", "opt/real"}},
         "@/bin", "bin/llama-server", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        nolt::testing::TempFolder root("localai-safe");
        auto paths = nolt::local_ai_paths({root / "data", root / "cache"});
        for (const auto& [rel, mode] : c.folders) fs::create_directories(root / rel);
        for (const auto& [rel, mode] : c.programs) {
            std::ofstream(root / rel) << "#!/bin/sh\n";
            // fs::permissions is not subject to the umask, so modes such as 0775 and 0757 arrive
            // exactly as the table gives them.
            fs::permissions(root / rel, fs::perms(mode));
        }
        // create_symlink takes the target first and the link's name second, the reverse of the
        // pairs in the table.
        for (const auto& [rel, to] : c.links) fs::create_symlink(root / to, root / rel);
        // Modes set last, so a folder closed to writing was still open while it was filled.
        for (const auto& [rel, mode] : c.folders) fs::permissions(root / rel, fs::perms(mode));
        std::string search = c.search_path;
        for (std::size_t at; (at = search.find('@')) != std::string::npos;) search.replace(at, 1, root.path().string());
        std::vector<fs::path> passed_over;
        auto found = nolt::find_local_ai_program(paths, search, &passed_over);
        if (c.found) {
            ASSERT_TRUE(found.has_value());
            // For a link the result is the link's own path: with bin/llama-server pointing to
            // opt/real, bin/llama-server is expected. The same holds for a link that is passed
            // over.
            EXPECT_EQ(found->path, root / c.found);
        } else {
            EXPECT_FALSE(found.has_value()) << found->path;
        }
        std::vector<fs::path> expected;
        for (const auto& rel : c.passed_over) expected.push_back(root / rel);
        // Compared in every case, so a program that is accepted must not be reported as passed
        // over as well.
        EXPECT_EQ(passed_over, expected);
    }
}

// Asking for the status on a fresh folder is not an error: missing parts show as false or null.
// The whole object is compared, so a field added to the status must be added here too.
TEST_F(LocalAiTest, FreshFolderStatusAndInstallRefusal) {
    nolt::LocalAiState state;
    auto status = nolt::local_ai_status(dirs_, state, fast(nolt::LOCAL_AI_PORT));
    ASSERT_FALSE(status.is_error()) << text(status);
    EXPECT_EQ(status.value, (nlohmann::json{{"runtime_ready", false},
                                            {"model_ready", false},
                                            {"running", false},
                                            {"base_url", "http://127.0.0.1:18081"},
                                            {"program", nullptr},
                                            {"program_source", nullptr},
                                            {"unsafe_programs", nlohmann::json::array()},
                                            {"runtime_dir", paths_.runtime.string()},
                                            {"model_path", paths_.model.string()},
                                            {"download", false}}));
    // The status call leaves the engine's folder in place, though this test never made it and
    // nothing is installed yet.
    EXPECT_TRUE(fs::is_directory(paths_.dir));

    // Default options carry no download address here, so this is the same refusal an empty
    // model_url gets. The empty progress function at the end is accepted.
    auto install = nolt::local_ai_install(dirs_, state, nolt::LocalAiOptions{}, {});
    EXPECT_EQ(text(install), "这个版本没有设置模型下载地址,请选一个本机的 .gguf 模型文件");
    // The refusal must leave no draft or other file behind in the engine's folder.
    EXPECT_TRUE(fs::is_empty(paths_.dir));
    EXPECT_FALSE(nolt::local_ai_stop(state).is_error());  // nothing to stop
}

TEST_F(LocalAiTest, MissingProgramOrModelStartsNothing) {
    struct Case {
        bool program, model;
    } cases[] = {{false, true}, {true, false}, {false, false}};
    for (const auto& c : cases) {
        // Clears what the round before put down. Without this, the model from the first case would
        // still be there in the second, which is meant to have a program but no model.
        fs::remove_all(root_);
        install(c.program, c.model);
        nolt::LocalAiState state;
        // Missing program, missing model and both missing give the same message. The status below
        // is what tells them apart.
        auto start = nolt::local_ai_start(dirs_, state, fast(18091));
        EXPECT_EQ(text(start), "离线组件尚未下载");
        auto status = nolt::local_ai_status(dirs_, state, fast(18091));
        EXPECT_EQ(status.value["runtime_ready"], c.program);
        EXPECT_EQ(status.value["program"], c.program ? nlohmann::json(program_path().string()) : nlohmann::json(nullptr));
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
    // The server must have been given exactly the list local_ai_arguments builds, with the model
    // path as one argument.
    EXPECT_EQ(record["argv"], nlohmann::json(nolt::local_ai_arguments(paths_.model)));
    // The engine runs in the program's own folder. The expected path is made canonical because a
    // process sees its working folder with links resolved, and the temporary folder may be reached
    // through one.
    EXPECT_EQ(fs::path(record["cwd"].get<std::string>()), fs::canonical(runtime()));
    const pid_t pid = record["pid"].get<int>();
    EXPECT_EQ(nolt::local_ai_status(dirs_, state).value["running"], true);

    // A second start finds it running and answers without waiting for health.
    auto slow_checks = options;
    // One pause between health checks would now take 3 seconds, far over the 1 second allowed
    // below, so a second start that waited would be noticed.
    slow_checks.health_pause = 3s;
    auto t0 = std::chrono::steady_clock::now();
    auto again = nolt::local_ai_start(dirs_, state, slow_checks);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);  // no health check was waited for
    EXPECT_EQ(again.value, "http://127.0.0.1:18081");
    EXPECT_EQ(launch_record()["pid"], pid);

    // The process id was read before this, and process_gone is asked directly afterwards without
    // polling, so stop must not return until the server has been killed and collected.
    ASSERT_FALSE(nolt::local_ai_stop(state).is_error());
    EXPECT_TRUE(process_gone(pid));  // killed and reaped: not even a zombie is left
    EXPECT_EQ(nolt::local_ai_status(dirs_, state).value["running"], false);
}

TEST_F(LocalAiTest, AForeignListenerOnThePortIsNotTrusted) {
    // The test holds this port itself. The kernel completes connections to a listening socket even
    // though accept is never called, so the port looks alive to anyone who merely connects.
    const std::uint16_t port = 18092;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 4), 0);

    // Program and model are both in place, so the taken port is the one thing left that can make
    // the start fail.
    install();
    nolt::LocalAiState state;
    auto start = nolt::local_ai_start(dirs_, state, fast(port));
    EXPECT_EQ(text(start), "启动离线引擎失败: 端口 18092 已被别的程序占用");
    EXPECT_FALSE(launched());
    // Something does answer on the port, but running must stay false, because this state has not
    // started a server.
    EXPECT_EQ(nolt::local_ai_status(dirs_, state, fast(port)).value["running"], false);
    ::close(fd);
}

TEST_F(LocalAiTest, ServerThatNeverGetsHealthyTimesOutAndKeepsRunning) {
    install(true, true, "3600");
    nolt::LocalAiState state;
    auto options = fast(18093);
    // Four checks with pauses of 50 ms give up after about a fifth of a second, while the fake is
    // set to 3600.
    options.health_checks = 4;
    auto start = nolt::local_ai_start(dirs_, state, options);
    EXPECT_EQ(text(start), "离线引擎启动超时");
    // The options are left at their defaults here, although the server was started on 18093.
    // Running is still true, so it follows the process held by the state and not the port in the
    // options.
    EXPECT_EQ(nolt::local_ai_status(dirs_, state).value["running"], true);
    // The next start finds the slow server running and answers at once.
    EXPECT_EQ(nolt::local_ai_start(dirs_, state, options).value, "http://127.0.0.1:18093");
}

TEST_F(LocalAiTest, ProgramThatCannotRunOrDiesAtOnceFailsTheStart) {
    install(true, true, "die");
    {
        // The inner block ends this state before the next one is made, so the second half begins
        // with a fresh state on the same port.
        nolt::LocalAiState state;
        auto start = nolt::local_ai_start(dirs_, state, fast(18094));
        // rfind with position 0 asks whether the text starts with the prefix. The reason that
        // follows the prefix is left open.
        EXPECT_EQ(text(start).rfind("启动离线引擎失败: ", 0), 0u) << text(start);
        // The program did run, so this failure comes from the server ending after its launch and
        // not from a launch that never happened.
        EXPECT_TRUE(launched());
    }
    // A program that is found but cannot be started: its folder is gone by the time it runs.
    fs::remove_all(paths_.runtime);
    // With the runtime folder removed, the search goes on to the path. The model lies beside that
    // folder, not in it, so it is still there and the start gets as far as running the program.
    fs::create_directories(root_ / "bin");
    // The file exists and may be executed, so it is found. Running it fails because the
    // interpreter named after #! does not exist, which the system reports as "No such file or
    // directory" even though the script itself is there.
    std::ofstream(root_ / "bin" / "llama-server") << "#!/nonexistent/interpreter\n";
    fs::permissions(root_ / "bin" / "llama-server", fs::perms::owner_all);
    nolt::LocalAiState state;
    auto options = fast(18094);
    options.search_path = (root_ / "bin").string();
    auto start = nolt::local_ai_start(dirs_, state, options);
    EXPECT_EQ(text(start), "启动离线引擎失败: No such file or directory");
    EXPECT_EQ(nolt::local_ai_status(dirs_, state, options).value["running"], false);
}

TEST_F(LocalAiTest, AServerOnThePathRunsInItsOwnFolder) {
    // No program goes into the runtime folder, since one there would be taken before the path is
    // looked at.
    install(false, true);
    // One in a folder everyone may write comes first on the path, and is passed over.
    const fs::path bin = root_ / "bin", open = root_ / "open";
    // Both folders get a copy that could run, each with its own fake.conf. Only the folder modes
    // set below decide which of them is used.
    for (const auto& folder : {bin, open}) {
        fs::create_directories(folder);
        fs::copy_file(fs::path(NOLT_TEST_DATA) / "fake-llama-server.py", folder / "llama-server");
        fs::permissions(folder / "llama-server", fs::perms(0755));
        std::ofstream(folder / "fake.conf") << "0";
    }
    fs::permissions(bin, fs::perms(0755));
    fs::permissions(open, fs::perms(0777));
    nolt::LocalAiState state;
    auto options = fast(18098);
    // The first entry names a folder that does not exist. It is skipped without an error and does
    // not appear among the programs passed over.
    options.search_path = "/nonexistent:" + open.string() + ":" + bin.string();
    auto status = nolt::local_ai_status(dirs_, state, options);
    EXPECT_EQ(status.value["runtime_ready"], true);
    EXPECT_EQ(status.value["program"], (bin / "llama-server").string());
    EXPECT_EQ(status.value["program_source"], "path");
    EXPECT_EQ(status.value["unsafe_programs"], nlohmann::json::array({(open / "llama-server").string()}));
    auto start = nolt::local_ai_start(dirs_, state, options);
    ASSERT_FALSE(start.is_error()) << text(start);
    std::ifstream in(bin / "launched.txt");
    std::string line;
    std::getline(in, line);
    auto record = nlohmann::json::parse(line);
    // The port is passed here because the start used 18098; without it the expected list would say
    // 18081.
    EXPECT_EQ(record["argv"], nlohmann::json(nolt::local_ai_arguments(paths_.model, 18098)));
    // The working folder follows the program that was found: here it is bin, not the runtime
    // folder that other tests see.
    EXPECT_EQ(fs::path(record["cwd"].get<std::string>()), fs::canonical(bin));
    EXPECT_FALSE(fs::exists(open / "launched.txt"));
    EXPECT_FALSE(nolt::local_ai_stop(state).is_error());
}

TEST_F(LocalAiTest, ServerInheritsNoHostDescriptorsAndDiesWithTheState) {
    install();
    // Deliberately without close-on-exec, and high enough not to be reused by the child.
    int null_fd = ::open("/dev/null", O_RDONLY);
    // dup2 never sets close-on-exec on the new descriptor, so 200 would reach the server unless
    // the start itself closes what it should not hand on.
    int leaked = ::dup2(null_fd, 200);
    ::close(null_fd);
    // Fails if the process may not have a descriptor numbered 200, in which case the check on the
    // server's list would prove nothing.
    ASSERT_EQ(leaked, 200);
    // Kept outside the block because it is needed after the state is gone.
    pid_t pid = -1;
    {
        // Nothing calls stop in this block. The state's destructor alone must end and reap the
        // server, and process_gone is asked right after it without waiting.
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
    // Left alone, the start would wait for the server that never answers for ten minutes; once
    // the state is closed it must end well inside the ceiling below, even on a loaded machine.
    options.health_checks = 12000;
    // The future waits in its destructor until the start has returned. The closer is declared
    // after it and therefore destroyed before it, so the state is closed first and that wait can
    // end. The other way round, a failed check would sit out the full ten minutes.
    auto started = std::async(std::launch::async, [&] { return nolt::local_ai_start(dirs_, state, options); });
    // A failed check below must not leave the start waiting out its ten minutes (holding the port's
    // lock for every other engine test): the state is closed on the way out whatever happens.
    const std::unique_ptr<nolt::LocalAiState, void (*)(nolt::LocalAiState*)> closer(&state, [](nolt::LocalAiState* s) { s->close(); });
    // The server must be up before the state is closed, so that the close meets a start already
    // waiting for health and not one that has yet to launch anything.
    ASSERT_TRUE(wait_until([&] { return launched(); }));
    const pid_t pid = launch_record()["pid"].get<int>();
    // Called from the test's thread while the start is still running in another. The closer calls
    // close once more at the end, so a second close must do no harm.
    state.close();
    ASSERT_EQ(started.wait_for(30s), std::future_status::ready);
    // The start has to end with this error and not with the timeout message, and by then its
    // server must already be reaped.
    EXPECT_EQ(text(started.get()), "启动离线引擎失败: 应用正在退出");
    EXPECT_TRUE(process_gone(pid));
    // Closing is final: a state that has been closed refuses later starts with the same message.
    EXPECT_EQ(text(nolt::local_ai_start(dirs_, state, options)), "启动离线引擎失败: 应用正在退出");
}

TEST_F(LocalAiTest, ServerDiesWhenTheHostDiesWithoutCleaningUp) {
    install();
    // The forked host has its own copy of memory, so the server's process id has to come back to
    // the test through a pipe.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    pid_t host = ::fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
        // A host that starts the engine and then dies without running any destructor.
        ::close(pipe_fds[0]);
        // _exit below skips destructors, so this state never gets to stop its server. The server
        // has to go because its host died.
        nolt::LocalAiState state;
        auto start = nolt::local_ai_start(dirs_, state, fast(18096));
        // -1 stands for a start that failed. The test's ASSERT_GT on the id turns it into a
        // failure instead of using it as a process id, where kill would take -1 to mean every
        // process it may signal.
        pid_t server = start.is_error() ? -1 : launch_record()["pid"].get<int>();
        ssize_t n = ::write(pipe_fds[1], &server, sizeof server);
        ::_exit(n == sizeof server ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    pid_t server = -1;
    // The test has closed its own writing end, so a host that dies before writing gives an end of
    // file and a short read here instead of an endless wait.
    ASSERT_EQ(::read(pipe_fds[0], &server, sizeof server), static_cast<ssize_t>(sizeof server));
    ::close(pipe_fds[0]);
    ::waitpid(host, nullptr, 0);
    ASSERT_GT(server, 0);
    bool dead = false;
    // Up to 100 rounds of 20 ms, about two seconds. The server was the host's child and not ours,
    // so it cannot be waited for here, and process_dead also accepts a zombie nobody has collected
    // yet.
    for (int i = 0; i < 100 && !dead; ++i) {
        dead = process_dead(server);
        if (!dead) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(dead) << "server " << server << " outlived its host";
    // Keeps a server that did outlive its host from staying on the machine and holding port 18096
    // after the failure has been reported.
    if (!dead) ::kill(server, SIGKILL);
}

// ---- the model file ----

std::vector<std::string> folder_names(const fs::path& dir) {
    // Directory order is unspecified, so the names are sorted before they are compared. Names with
    // a leading dot are listed too, which is how leftover drafts come to light.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A file that cannot be opened gives an empty string, so a missing model shows up as a difference
// in the comparison.
std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A model-shaped file: the magic, then `size` bytes of a pattern.
std::string model_bytes(std::size_t size, char seed = 'a') {
    // The result is four bytes longer than `size`. The pattern repeats every 23 bytes: with 'a' it
    // runs from 'a' to 'w' and begins again. With 'k' (107) it reaches 129, past ASCII, so the
    // bytes are not all plain text.
    std::string bytes = "GGUF";
    for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(seed + i % 23));
    return bytes;
}

// For a refused pick, `error` is only the beginning of the expected message, since some messages
// go on with the path.
struct ModelCase {
    const char* what;
    std::function<std::string(const fs::path& root)> pick;  // makes the picked file, gives the path the page sends
    const char* error;                                      // nullptr: taken
};

TEST(LocalAiModel, APickedFileIsTakenOnlyWhenItIsGguf) {
    // A little over 20 MiB, shared by reference with the first case, which writes it out, and with
    // the checks that compare the copy.
    const std::string big = model_bytes(20 << 20);
    const ModelCase cases[] = {
        {"a GGUF model", [&](const fs::path& r) { std::ofstream(r / "qwen.gguf", std::ios::binary) << big; return (r / "qwen.gguf").string(); }, nullptr},
        {"another format", [](const fs::path& r) { std::ofstream(r / "m.gguf") << "GGML and more bytes"; return (r / "m.gguf").string(); },
         "这个文件不是 GGUF 模型(文件开头没有 GGUF 标记),没有用它。请选一个 .gguf 格式的模型文件"},
        {"lower-case magic", [](const fs::path& r) { std::ofstream(r / "m.gguf") << "gguf0000"; return (r / "m.gguf").string(); },
         "这个文件不是 GGUF 模型(文件开头没有 GGUF 标记),没有用它。请选一个 .gguf 格式的模型文件"},
        {"shorter than the magic", [](const fs::path& r) { std::ofstream(r / "m.gguf") << "GGU"; return (r / "m.gguf").string(); },
         "这个文件不是 GGUF 模型(文件开头没有 GGUF 标记),没有用它。请选一个 .gguf 格式的模型文件"},
        {"a folder", [](const fs::path& r) { fs::create_directories(r / "m.gguf"); return (r / "m.gguf").string(); }, "这不是一个文件: "},
        {"no such file", [](const fs::path& r) { return (r / "gone.gguf").string(); }, "打不开这个模型文件: No such file or directory"},
        {"a relative path", [](const fs::path&) { return std::string("qwen.gguf"); }, "模型文件要给完整路径: qwen.gguf"},
        {"nothing", [](const fs::path&) { return std::string(); }, "模型文件要给完整路径: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        nolt::testing::TempFolder root("localai-model");
        nolt::AppDirs dirs{root / "data", root / "cache"};
        auto paths = nolt::local_ai_paths(dirs);
        fs::create_directories(paths.dir);
        std::ofstream(paths.model) << "GGUF the model before";
        // Left by an earlier run, as far as the engine can tell. A pick that succeeds must clear
        // it away, while a refused one must not touch the folder at all.
        std::ofstream(paths.dir / ".model.gguf.a1b2c3") << "GGUF half of a copy a crash left";
        fs::create_directories(root / "picked");
        // The picked file lies outside the engine's folder, so it never shows up in the folder
        // listings below.
        const std::string source = c.pick(root / "picked");
        std::vector<int> percents;
        nolt::LocalAiState state;
        auto reply = nolt::local_ai_use_model(dirs, state, source, [&](const std::string& stage, int pct) {
            EXPECT_EQ(stage, "copy");
            percents.push_back(pct);
        });
        if (!c.error) {
            ASSERT_FALSE(reply.is_error()) << text(reply);
            EXPECT_EQ(reply.value, paths.model.string());
            EXPECT_EQ(file_text(paths.model), big);
            EXPECT_EQ(folder_names(paths.dir), std::vector<std::string>{"model.gguf"});  // the stale draft went too
            ASSERT_FALSE(percents.empty());
            EXPECT_EQ(percents.front(), 0);
            EXPECT_EQ(percents.back(), 100);
            // Sorted, with no two neighbours equal, means strictly rising: 0, 1, 2 would pass,
            // while 0, 1, 1 or 0, 2, 1 would not.
            EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
            EXPECT_EQ(std::adjacent_find(percents.begin(), percents.end()), percents.end());  // each percentage once
            EXPECT_EQ(file_text(source), big);  // the user's file is left as it was
        } else {
            EXPECT_EQ(text(reply).rfind(c.error, 0), 0u) << text(reply);
            // Refused before anything was written: the old model and the folder stand as they were.
            EXPECT_EQ(file_text(paths.model), "GGUF the model before");
            EXPECT_EQ(folder_names(paths.dir), (std::vector<std::string>{".model.gguf.a1b2c3", "model.gguf"}));
            // The refusal comes before the first progress report, so the page never shows a copy
            // that was not going to happen.
            EXPECT_TRUE(percents.empty());
        }
    }
}

TEST(LocalAiModel, ACopyCutShortLeavesNothingUnderTheModelsName) {
    nolt::testing::TempFolder root("localai-model");
    nolt::AppDirs dirs{root / "data", root / "cache"};
    auto paths = nolt::local_ai_paths(dirs);
    std::ofstream(root / "big.gguf", std::ios::binary) << model_bytes(40 << 20);
    nolt::LocalAiState state;
    // The app quits while the copy runs.
    auto reply = nolt::local_ai_use_model(dirs, state, (root / "big.gguf").string(), [&](const std::string&, int pct) {
        // This runs inside the progress report, while local_ai_use_model is still at work. A close
        // that waited for the copy to finish, while the copy waited for this report to return,
        // would hang both.
        if (pct == 0) state.close();
    });
    EXPECT_EQ(text(reply), "复制模型失败: 应用正在退出");
    // Neither the model nor a draft may remain. There was no model before, so the folder has to be
    // empty.
    EXPECT_TRUE(fs::is_empty(paths.dir));
}

// A file still being downloaded or rewritten when it is picked: whatever the copy read of it never
// takes the model's place.
TEST(LocalAiModel, AFileThatChangesWhileItIsCopiedIsRefused) {
    const std::string picked = model_bytes(20 << 20);
    // Two cases change the size and the third keeps it: writing "changed" at offset 1000 leaves
    // the length alone, so the size by itself cannot give that one away. Its modification time is
    // moved on by ten seconds.
    const struct {
        const char* what;
        std::function<void(const fs::path&)> change;
    } cases[] = {
        {"it shrinks", [](const fs::path& p) { fs::resize_file(p, 100); }},
        {"it grows", [](const fs::path& p) { std::ofstream(p, std::ios::binary | std::ios::app) << "more of the model"; }},
        {"it is rewritten at the same size",
         [](const fs::path& p) {
             std::fstream(p, std::ios::binary | std::ios::in | std::ios::out).seekp(1000) << "changed";
             struct stat st {};
             ::stat(p.c_str(), &st);
             // Its time moves on, as a writer's would, however coarse the file system's clock.
             const timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec + 10, st.st_mtim.tv_nsec}};
             ::utimensat(AT_FDCWD, p.c_str(), times, 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        nolt::testing::TempFolder root("localai-model");
        nolt::AppDirs dirs{root / "data", root / "cache"};
        auto paths = nolt::local_ai_paths(dirs);
        fs::create_directories(paths.dir);
        std::ofstream(paths.model) << "GGUF the model before";
        const fs::path source = root / "downloading.gguf";
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the whole file is there before the copy looks at it.
        std::ofstream(source, std::ios::binary) << picked;
        nolt::LocalAiState state;
        // The change comes once the copy has looked at the file and begun.
        auto reply = nolt::local_ai_use_model(dirs, state, source.string(), [&](const std::string&, int pct) {
            // The first report is 0, so the file changes between the copy's first look at it and
            // its end.
            if (pct == 0) c.change(source);
        });
        EXPECT_EQ(text(reply), "复制模型失败: 这个文件在复制时变了(也许还在下载或写入中),没有用它。等它写完再选一次");
        // The model from before must survive with its content intact, so the copy may not write
        // over it until the picked file has been checked again.
        EXPECT_EQ(file_text(paths.model), "GGUF the model before");
        EXPECT_EQ(folder_names(paths.dir), std::vector<std::string>{"model.gguf"});
    }
}

// A pipe picked as the model answers at once instead of waiting for a writer, and the model's lane
// stays free for the next pick.
TEST(LocalAiModel, APipeIsRefusedWithoutWaitingForIt) {
    nolt::testing::TempFolder root("localai-model");
    nolt::AppDirs dirs{root / "data", root / "cache"};
    const fs::path pipe = root / "model.gguf";
    // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody
    // does here.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    nolt::LocalAiState state;
    // The pick runs in another thread so that the test can put a limit on it. A direct call that
    // got stuck would hang the whole run.
    auto reply = std::async(std::launch::async, [&] { return nolt::local_ai_use_model(dirs, state, pipe.string(), {}); });
    if (reply.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "the pick waits on the pipe";
        // A writer lets the stuck open go, so the test ends.
        int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        // The writer's end is kept open until the pick has returned. Without this wait, the future
        // would still be busy when its result is read below.
        reply.wait();
        if (writer >= 0) ::close(writer);
    }
    EXPECT_EQ(text(reply.get()), "这不是一个文件: " + pipe.string());
}

// A copy or download killed half way leaves a draft that can be gigabytes: the engine's status,
// which every start of the app asks for, clears it away; a draft still being written is left.
TEST(LocalAiModel, LeftoverDraftsGoAtTheStatusButNotOneBeingWritten) {
    nolt::testing::TempFolder root("localai-model");
    nolt::AppDirs dirs{root / "data", root / "cache"};
    auto paths = nolt::local_ai_paths(dirs);
    fs::create_directories(paths.dir);
    std::ofstream(paths.model) << "GGUF the model";
    std::ofstream(paths.dir / ".model.gguf.a1b2c3") << "GGUF half of a copy a crash left";
    std::ofstream(paths.dir / ".model.gguf.d4e5f6") << "GGUF half of a download";
    // A folder that happens to bear a draft's name is not removed: the listing below still has it,
    // beside the user's own notes.txt.
    fs::create_directories(paths.dir / ".model.gguf.folder");
    std::ofstream(paths.dir / "notes.txt") << "the user's own";
    nolt::LocalAiState state;
    nolt::LocalAiOptions options;
    // An empty search path keeps the machine's own programs out of the status.
    options.search_path = "";
    ASSERT_FALSE(nolt::local_ai_status(dirs, state, options).is_error());
    EXPECT_EQ(folder_names(paths.dir), (std::vector<std::string>{".model.gguf.folder", "model.gguf", "notes.txt"}));

    // The settings page asks for the status while a new model is copied.
    const std::string picked = model_bytes(20 << 20);
    std::ofstream(root / "new.gguf", std::ios::binary) << picked;
    std::vector<std::string> during;
    auto reply = nolt::local_ai_use_model(dirs, state, (root / "new.gguf").string(), [&](const std::string&, int pct) {
        // One look at the first report is enough, because the draft is being written from then on.
        // Later reports are ignored, so `during` keeps that first listing.
        if (pct != 0) return;
        // The status is asked from inside the copy's own progress report, so it must answer
        // without waiting for the copy to end.
        EXPECT_FALSE(nolt::local_ai_status(dirs, state, options).is_error());
        during = folder_names(paths.dir);
    });
    ASSERT_FALSE(reply.is_error()) << text(reply);
    EXPECT_EQ(during.size(), 4u);  // the draft being written, beside the three above
    // A status that removed the draft under the running copy would show here, because the finished
    // model must hold every byte of the picked file.
    EXPECT_EQ(file_text(paths.model), picked);
}

// sodium_init gives 0 the first time, 1 if the library was already set up and a negative number on
// failure, so anything from 0 up is fine.
std::string sha256_hex(const std::string& bytes) {
    EXPECT_GE(sodium_init(), 0);
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // Two hex digits for each of the 32 digest bytes and one closing zero make 65 characters.
    char hex[2 * sizeof digest + 1];
    return sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
}

// The build names the model by its address, size and SHA-256: only an https address is fetched
// (a file address stands in for it here), and only the very file it names becomes the model.
TEST(LocalAiModel, TheBuildsDownloadAddressGivesOnlyTheModelItNames) {
    nolt::testing::TempFolder root("localai-download");
    nolt::AppDirs dirs{root / "data", root / "cache"};
    auto paths = nolt::local_ai_paths(dirs);
    // 3 MiB of pattern and the four magic bytes, 3145732 in all. The size and checksum below are
    // taken from this string, so they describe the served file exactly.
    const std::string model = model_bytes(3 << 20, 'k');
    std::ofstream(root / "served.gguf", std::ios::binary) << model;
    std::ofstream(root / "page.html") << "<html>not found</html>";
    const std::string served = "file://" + (root / "served.gguf").string();
    const std::uint64_t size = model.size();
    const std::string sha = sha256_hex(model);
    // The size and checksum cases change one value at a time: size + 1 and size - 1 against the
    // same file, 64 letters 'g' that have the right length but are not hex, and the true digest of
    // other bytes. The page is wrong in size as well, yet the missing GGUF mark is what gets
    // reported.
    struct Case {
        const char* what;
        std::string url;
        std::uint64_t size;
        std::string sha256;
        const char* error;
    } cases[] = {
        {"no address in this build", "", 0, "", "这个版本没有设置模型下载地址,请选一个本机的 .gguf 模型文件"},
        {"plain http", "http://127.0.0.1:9/model.gguf", size, sha, "这个版本的模型下载地址不是 https,没有下载: http://127.0.0.1:9/model.gguf"},
        {"another protocol", "ftp://127.0.0.1:9/model.gguf", size, sha, "这个版本的模型下载地址不是 https,没有下载: "},
        {"no size", served, 0, sha, "这个版本没有给出模型的大小和 SHA-256,没法核对,没有下载"},
        {"no checksum", served, size, "", "这个版本没有给出模型的大小和 SHA-256,没法核对,没有下载"},
        {"a checksum that is not hex", served, size, std::string(64, 'g'), "这个版本没有给出模型的大小和 SHA-256,没法核对,没有下载"},
        {"a page instead of a model", "file://" + (root / "page.html").string(), size, sha,
         "下载到的不是 GGUF 模型(文件开头没有 GGUF 标记),没有用它"},
        {"nothing at the address", "file://" + (root / "gone.gguf").string(), size, sha, "下载模型失败: "},
        {"a file shorter than named", served, size + 1, sha, "下载到的模型大小不对(应为 "},
        {"a file longer than named", served, size - 1, sha, "下载到的模型比这个版本给出的 "},
        {"another file of the same size", served, size, sha256_hex(model + "x"), "下载到的模型和这个版本给出的 SHA-256 对不上,没有用它"},
        {"the model", served, size, sha, nullptr},
    };
    // The cases share one folder. A refusal must leave it missing or empty, and the one case that
    // succeeds comes last, so no model from an earlier round can hide a leftover.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        nolt::LocalAiState state;
        std::vector<int> percents;
        nolt::LocalAiOptions options;
        options.model_url = c.url;
        options.model_size = c.size;
        options.model_sha256 = c.sha256;
        auto reply = nolt::local_ai_install(dirs, state, options, [&](const std::string& stage, int pct) {
            // A download reports its progress under "model", while a picked file reports under
            // "copy", so the page can tell the two apart.
            EXPECT_EQ(stage, "model");
            percents.push_back(pct);
        });
        if (c.error) {
            EXPECT_EQ(text(reply).rfind(c.error, 0), 0u) << text(reply);
            // Some refusals come before the folder is made and others after a draft was begun, so
            // both a missing and an empty folder are right.
            EXPECT_TRUE(!fs::exists(paths.dir) || fs::is_empty(paths.dir));
            continue;
        }
        ASSERT_FALSE(reply.is_error()) << text(reply);
        EXPECT_EQ(file_text(paths.model), model);
        EXPECT_EQ(folder_names(paths.dir), std::vector<std::string>{"model.gguf"});
        ASSERT_FALSE(percents.empty());
        EXPECT_EQ(percents.back(), 100);
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    }
}

TEST_F(LocalAiTest, ANewModelEndsTheServerOfTheOldOne) {
    install();
    nolt::LocalAiState state;
    auto options = fast(18099);
    ASSERT_FALSE(nolt::local_ai_start(dirs_, state, options).is_error());
    // Read while the server is still running, so that its end can be checked after the new model
    // is in.
    const pid_t pid = launch_record()["pid"].get<int>();
    std::ofstream(root_ / "new.gguf") << "GGUF the new model";
    // The new model is put in place without a stop call first. The same state must be passed in,
    // since it is what holds the running server.
    ASSERT_FALSE(nolt::local_ai_use_model(dirs_, state, (root_ / "new.gguf").string(), {}).is_error());
    EXPECT_TRUE(process_gone(pid));
    // The old server is ended but no new one is started in its place; the new model is served only
    // after another start.
    EXPECT_EQ(nolt::local_ai_status(dirs_, state, options).value["running"], false);
}

}  // namespace

#pragma once
// The local language-model server: a llama-server child process on the loopback interface,
// started from the program and model the user placed in the data folder's "local-ai".
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "app_dirs.hpp"
#include "ipc.hpp"
#include "work_queue.hpp"

namespace nolt {

inline constexpr std::uint16_t LOCAL_AI_PORT = 18081;
// The engine's context size in tokens. The assistant's tool declarations and system prompt alone
// come near 4096, so the engine gets room for them, the conversation and the answer; the page plans
// its history compaction for the same window.
inline constexpr int LOCAL_AI_CONTEXT = 16384;

struct LocalAiPaths {
    std::filesystem::path dir;      // <data>/local-ai
    std::filesystem::path program;  // <data>/local-ai/runtime/llama-server.exe
    std::filesystem::path model;    // <data>/local-ai/model.gguf
};
LocalAiPaths local_ai_paths(const AppDirs& dirs);

// "http://127.0.0.1:18081"
std::string local_ai_base_url(std::uint16_t port = LOCAL_AI_PORT);

// The server's arguments after the program, in order.
std::vector<std::string> local_ai_arguments(const std::filesystem::path& model,
                                            std::uint16_t port = LOCAL_AI_PORT);

// What the start waits for; tests shorten the pauses and move the port.
struct LocalAiOptions {
    std::uint16_t port = LOCAL_AI_PORT;
    int health_checks = 90;
    std::chrono::milliseconds health_pause{500};
    std::chrono::milliseconds health_request_timeout{2000};
};

// The engine's state: one lock around the server child, if any. The child never outlives the
// state (it is killed when the state goes, and by the kernel when the host dies).
struct LocalAiState {
    LocalAiState();
    ~LocalAiState();
    LocalAiState(const LocalAiState&) = delete;
    LocalAiState& operator=(const LocalAiState&) = delete;

    struct Child {
        pid_t pid = -1;
        bool exited = false;  // already reaped: the pid may belong to someone else now
    };

    std::mutex mu;
    std::optional<Child> child;

    // For the host's end: kills and reaps the child, and a start still waiting for health gives
    // up at its next check, so nothing waits on the server while the app quits.
    void close();
    bool closing() const { return closing_.load(); }

    // Starts a program from the one thread that lives as long as the state, because the
    // kernel's parent-death signal follows the thread that forked, not the process.
    pid_t spawn(const std::vector<std::string>& argv, const std::filesystem::path& cwd, std::string* cause);

private:
    struct SpawnRequest;
    void keep();

    WorkQueue<SpawnRequest*> spawn_queue_;
    std::atomic<bool> closing_{false};
    std::thread keeper_;
};

// The four command bodies. local_ai_start waits for the server's health and runs off the main
// thread; the others return at once.
InvokeReply local_ai_status(const AppDirs& dirs, LocalAiState& state, const LocalAiOptions& options = {});
InvokeReply local_ai_start(const AppDirs& dirs, LocalAiState& state, const LocalAiOptions& options = {});
InvokeReply local_ai_stop(LocalAiState& state);
InvokeReply local_ai_install();

}  // namespace nolt

#pragma once
// The local language-model server: a llama-server child process on the loopback interface,
// started from the program found for it and the model the user gave the data folder's "local-ai".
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
    std::filesystem::path runtime;  // <data>/local-ai/runtime
    std::filesystem::path model;    // <data>/local-ai/model.gguf
};
LocalAiPaths local_ai_paths(const AppDirs& dirs);

// Where the server program was found, in the order it is looked for.
enum class ProgramSource {
    Runtime,     // runtime/llama-server
    RuntimeExe,  // runtime/llama-server.exe, the name older installs used
    SearchPath,  // llama-server in a folder of PATH
};
struct FoundProgram {
    std::filesystem::path path;
    ProgramSource source;
};
// "runtime", "runtime_exe", "path": how local_ai_status names the source.
const char* program_source_name(ProgramSource source);

// The server program: the first executable regular file among runtime/llama-server,
// runtime/llama-server.exe and llama-server in the absolute folders of `search_path` (PATH's
// form, folders joined by ":"), in that order. The server runs as this user, so a llama-server on
// PATH that another user could change is passed over (and added to `passed_over`): the file, or a
// folder on the way to it (as named and with every link followed), belongs to someone other than
// this user and root, or its group or everyone may write it. A folder with the sticky bit (as
// /tmp) lets each user remove or rename only their own files, so it counts as safe when it is
// root's or this user's.
std::optional<FoundProgram> find_local_ai_program(const LocalAiPaths& paths, const std::string& search_path,
                                                  std::vector<std::filesystem::path>* passed_over = nullptr);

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
    // Where llama-server is looked for after the engine folder; unset: the host's PATH.
    std::optional<std::string> search_path;
    // The build's model download address; empty: the build offers no download. The build gives
    // the model's size in bytes and its SHA-256 (64 hex digits) beside it.
    std::string model_url;
    std::uint64_t model_size = 0;
    std::string model_sha256;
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

// The command bodies. local_ai_start waits for the server's health, local_ai_use_model and
// local_ai_install write the model; those three run off the main thread, the others return at once.
InvokeReply local_ai_status(const AppDirs& dirs, LocalAiState& state, const LocalAiOptions& options = {});
InvokeReply local_ai_start(const AppDirs& dirs, LocalAiState& state, const LocalAiOptions& options = {});
InvokeReply local_ai_stop(LocalAiState& state);

// Progress of writing the model: the stage ("copy" for a picked file, "model" for a download) and
// the percentage done, each percentage once.
using LocalAiProgress = std::function<void(const std::string& stage, int percent)>;

// The first four bytes of every GGUF model file.
inline constexpr char GGUF_MAGIC[4] = {'G', 'G', 'U', 'F'};

// Copies the model file the user picked (an absolute path) to the engine's model.gguf. A file
// that does not start with the GGUF magic is refused before anything is written; the copy goes to
// a hidden temporary file in the engine folder, is flushed to disk and only then renamed to
// model.gguf, so a failed or interrupted copy never stands under the model's name. A file that
// changes while it is copied (its size or modification time: one still being downloaded or
// written) is refused too, and the old model stays. A server still running on the old model is
// stopped, so the next start loads the new one.
InvokeReply local_ai_use_model(const AppDirs& dirs, LocalAiState& state, const std::string& source,
                               const LocalAiProgress& progress);

// Downloads the model from the build's model address, with the same checks and the same way to
// its name; an empty address (the default build) refuses at once and touches nothing. Only an
// https address is fetched (a file address serves tests), and the file takes the model's place
// only with the build's size and SHA-256.
InvokeReply local_ai_install(const AppDirs& dirs, LocalAiState& state, const LocalAiOptions& options,
                             const LocalAiProgress& progress);

}  // namespace nolt

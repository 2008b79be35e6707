// "plugin:process|restart": after an update the app starts itself again in place, with the
// same command line, once every write the pages handed to the host has finished (the page
// settles its own writes before it asks). Exiting is not offered to the pages.
//
// It starts the executable at the path it was started from: after an update renamed the new one
// there, /proc/self/exe still names the old, deleted image.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "self_exe.hpp"
#include "shell_plugins.hpp"

namespace nolt {
namespace {

std::vector<std::string> own_command_line() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::string cur;
    for (char c : all) {
        if (c == '\0') {
            args.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) args.push_back(cur);
    return args;
}

// Nothing the app holds open survives into the new image: the instance lock and socket are
// released so the new process becomes the first instance, and the web processes see their
// connections close and end.
void close_on_exec_everything() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        if (fd > 2) fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

}  // namespace

void add_process_plugin(PluginRegistry& registry, RestartSteps steps) {
    registry.add("process", "restart", [steps = std::move(steps)](const InvokeRequest&, ReplyFn reply) {
        auto args = own_command_line();
        if (args.empty()) return reply(InvokeReply::error("重启失败: 读不到启动参数"));
        // No destructor runs across execv: what the page already handed over is written first.
        if (steps.settle) steps.settle();
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        close_on_exec_everything();
        const std::string exe = executable_at_start().empty() ? "/proc/self/exe" : executable_at_start().string();
        execv(exe.c_str(), argv.data());
        const int failed = errno;
        if (steps.unsettle) steps.unsettle();
        reply(InvokeReply::error(std::string("重启失败: ") + std::strerror(failed)));
    });
}

}  // namespace nolt

#include "self_exe.hpp"

#include <system_error>

namespace nolt {
namespace {

std::filesystem::path read_self_exe() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : path;
}

// Read during static initialisation, before main and long before any install.
const std::filesystem::path g_executable = read_self_exe();

}  // namespace

const std::filesystem::path& executable_at_start() { return g_executable; }

}  // namespace nolt

#pragma once
// The running executable's path, read from /proc/self/exe once when the process starts. After an
// update has renamed a new executable over it, /proc/self/exe names the old, deleted image; this
// path names the new one.
#include <filesystem>

namespace nolt {

const std::filesystem::path& executable_at_start();

}  // namespace nolt

#pragma once
// How much memory the app really uses: the proportional set size (PSS) of the app process and
// of the WebKit processes it started (web content, network), read from /proc.
#include <filesystem>
#include <sys/types.h>

namespace nolt {

// Summed PSS in kB of `root` and every descendant whose command name begins with "WebKit"
// (found through any intermediate process, such as a sandbox launcher). Other children, such
// as the local model server, are not the app's own memory and are left out. 0 when unreadable.
long long process_tree_pss_kb(pid_t root, const std::filesystem::path& proc = "/proc");

// The reply of process_memory_mb: that sum in whole megabytes.
long long process_memory_mb();

}  // namespace nolt

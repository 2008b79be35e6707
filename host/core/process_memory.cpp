/*
 * Adds up the proportional memory (Pss) of a process and of those descendants whose name starts
 * with "WebKit". One pass over the proc directory builds a map from parent to children, then a
 * walk from the root sums the readings. A process whose figures cannot be read adds nothing.
 */
#include "process_memory.hpp"

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

namespace nolt {
namespace fs = std::filesystem;

namespace {

struct ProcInfo {
    pid_t ppid = 0;
    std::string comm;
};

// Parses /proc/<pid>/stat: "pid (comm) state ppid ...". The name may itself hold spaces and
// parentheses, so the last ")" ends it.
bool read_stat(const fs::path& dir, ProcInfo* out) {
    std::ifstream in(dir / "stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    auto open = line.find('(');
    auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    out->comm = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    long ppid = 0;
    if (!(rest >> state >> ppid)) return false;
    out->ppid = static_cast<pid_t>(ppid);
    return true;
}

// "Pss:" lines of smaps_rollup (one line) or, on older kernels, of smaps (one per mapping).
long long read_pss_kb(const fs::path& dir) {
    for (const char* name : {"smaps_rollup", "smaps"}) {
        std::ifstream in(dir / name);
        // Only a file that fails to open leads to the next name; the first one opened gives the
        // result, so no mapping is counted from both.
        if (!in) continue;
        long long total = 0;
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("Pss:", 0) != 0) continue;
            total += std::atoll(line.c_str() + 4);
        }
        return total;
    }
    return 0;
}

}  // namespace

long long process_tree_pss_kb(pid_t root, const fs::path& proc) {
    std::map<pid_t, std::vector<std::pair<pid_t, std::string>>> children;
    std::error_code ec;
    for (fs::directory_iterator it(proc, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Only names made of digits are processes; entries such as meminfo are passed over.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        ProcInfo info;
        if (!read_stat(it->path(), &info)) continue;  // the process ended while we looked
        children[info.ppid].emplace_back(static_cast<pid_t>(std::stoll(name)), info.comm);
    }

    long long total = read_pss_kb(proc / std::to_string(root));
    std::vector<pid_t> queue{root};
    // The map is gathered while processes come and go, so it need not be a proper tree; this
    // record stops double counting and endless loops.
    std::map<pid_t, bool> seen{{root, true}};
    while (!queue.empty()) {
        pid_t pid = queue.back();
        queue.pop_back();
        for (const auto& [child, comm] : children[pid]) {
            if (seen[child]) continue;
            seen[child] = true;
            // A child with another name adds nothing but is still queued below, so in root > sh >
            // WebKit process the last one is found and counted. The kernel shortens long names,
            // which a prefix test tolerates.
            if (comm.rfind("WebKit", 0) == 0) total += read_pss_kb(proc / std::to_string(child));
            queue.push_back(child);
        }
    }
    return total;
}

long long process_memory_mb() {
    // Converts kB to MB, rounded to the nearest: 1536 kB is 1.5 and gives 2.
    return std::llround(static_cast<double>(process_tree_pss_kb(getpid())) / 1024.0);
}

}  // namespace nolt

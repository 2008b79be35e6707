#include "process_memory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "temp_folder.hpp"

namespace {
namespace fs = std::filesystem;

struct FakeProc {
    nolt::testing::TempFolder root{"proc"};

    void add(int pid, const std::string& comm, int ppid, const std::string& smaps_rollup) {
        fs::path dir = root / std::to_string(pid);
        fs::create_directories(dir);
        std::ofstream(dir / "stat") << pid << " (" << comm << ") S " << ppid << " 1 1 0 -1 4194560\n";
        if (!smaps_rollup.empty()) std::ofstream(dir / "smaps_rollup") << smaps_rollup;
    }
};

std::string rollup(long kb) {
    return "55d0-7ffe ---p 00000000 00:00 0 [rollup]\nRss: 99999 kB\nPss: " + std::to_string(kb) +
           " kB\nPss_Anon: 1 kB\n";
}

TEST(ProcessMemory, SumsTheAppAndItsWebKitProcessesOnly) {
    FakeProc proc;
    proc.add(100, "nolt", 1, rollup(50000));
    proc.add(101, "WebKitWebProces", 100, rollup(70000));
    proc.add(102, "bwrap", 100, rollup(900));                  // sandbox launcher: not counted itself
    proc.add(103, "WebKitNetworkPr", 102, rollup(10000));      // reached through the launcher
    proc.add(104, "llama-server", 100, rollup(4000000));       // the local engine is not the app
    proc.add(105, "WebKitWebProces", 104, rollup(123));        // ...but WebKit below it would be
    proc.add(200, "WebKitWebProces", 1, rollup(88888));        // another app's WebKit
    proc.add(300, "odd) (name", 100, rollup(7));               // a name holding ") (" parses
    fs::create_directories(proc.root / "self");                 // non-numeric entries are skipped
    EXPECT_EQ(nolt::process_tree_pss_kb(100, proc.root), 50000 + 70000 + 10000 + 123);
}

TEST(ProcessMemory, FallsBackToSmapsAndToleratesVanishedProcesses) {
    FakeProc proc;
    proc.add(100, "nolt", 1, "");
    std::ofstream(proc.root / "100" / "smaps") << "Size: 4 kB\nPss: 10 kB\nRss: 4 kB\nPss: 15 kB\n";
    proc.add(101, "WebKitWebProces", 100, "");  // gone before its memory could be read
    fs::create_directories(proc.root / "102");  // no stat at all
    EXPECT_EQ(nolt::process_tree_pss_kb(100, proc.root), 25);
}

}  // namespace

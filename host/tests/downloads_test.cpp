/*
 * Exercises the helpers behind saving a file: the check for a bare file name, the numbering of a
 * name already taken, the choice of folder, and save_download, whose reply carries either the
 * written path or an error. The pure helpers are checked by value. The saving tests write real
 * files under a TempFolder and look at the disk as well as the reply.
 */
#include "downloads.hpp"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "temp_folder.hpp"

namespace nolt {
namespace {

using testing::TempFolder;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Downloads, BareFileNames) {
    struct Case {
        std::string name;
        bool ok;
    };
    // The names are std::string so that the last case can hold a zero byte: the explicit length 8
    // keeps the ".txt" after it. The 255 and 256 character cases pin the longest accepted name.
    const Case cases[] = {
        {"nolt-export-2026-03-02.json", true},
        {"报告 最终版.pdf", true},
        {"a", true},
        {std::string(255, 'x'), true},
        {std::string(256, 'x'), false},
        {"", false},
        {".hidden", false},
        {"..", false},
        {"../escape.json", false},
        {"sub/file.json", false},
        {"/etc/passwd", false},
        {"line\nbreak.txt", false},
        {"tab\t.txt", false},
        {"del\x7f.txt", false},
        {std::string("nul\0.txt", 8), false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_bare_file_name(c.name), c.ok) << c.name;
}

TEST(Downloads, NumberedNames) {
    EXPECT_EQ(numbered_file_name("nolt-export-2026-03-02.json", 2), "nolt-export-2026-03-02 (2).json");
    // The number goes before the last dot, so this name splits into "archive.tar" and ".gz".
    // Without a dot it goes at the end.
    EXPECT_EQ(numbered_file_name("archive.tar.gz", 3), "archive.tar (3).gz");
    EXPECT_EQ(numbered_file_name("README", 2), "README (2)");
}

TEST(Downloads, FolderIsXdgUnlessUnsetOrHome) {
    TempFolder home("dl-home");
    EXPECT_EQ(download_folder("/data/下载", home.path()), "/data/下载");
    EXPECT_EQ(download_folder(nullptr, home.path()), home / "Downloads");
    EXPECT_EQ(download_folder("", home.path()), home / "Downloads");
    // An absolute path is still passed over when it is the home folder itself.
    EXPECT_EQ(download_folder(home.path().c_str(), home.path()), home / "Downloads");
    EXPECT_EQ(download_folder("relative/dir", home.path()), home / "Downloads");
}

TEST(Downloads, WritesPrivateFilesAndNeverReplacesOne) {
    TempFolder home("dl");
    const auto folder = home / "Downloads";  // created on first use
    std::string first_path;
    for (int round = 1; round <= 3; ++round) {
        // Each round saves different text under the same name, so an overwrite would show in the
        // contents too.
        InvokeReply reply = save_download(folder, "nolt-export-2026-03-02.json", bytes_of("round " + std::to_string(round)));
        ASSERT_FALSE(reply.is_error()) << reply.value;
        const std::string path = reply.value.get<std::string>();
        const std::string expected = round == 1 ? "nolt-export-2026-03-02.json"
                                                : "nolt-export-2026-03-02 (" + std::to_string(round) + ").json";
        EXPECT_EQ(path, (folder / expected).string());
        EXPECT_EQ(read_text(path), "round " + std::to_string(round));
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // The mask drops the file type bits, leaving read and write for the owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        if (round == 1) first_path = path;
    }
    // Read again after rounds 2 and 3, which is when a replacement would have happened.
    EXPECT_EQ(read_text(first_path), "round 1");
    // Only the three files: no ".part" left behind.
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        EXPECT_EQ(entry.path().extension() == ".part", false) << entry.path();
        ++count;
    }
    EXPECT_EQ(count, 3);
}

TEST(Downloads, RefusesNamesThatLeaveTheFolderAndWritesNothing) {
    TempFolder home("dl-bad");
    for (const char* name : {"../outside.json", ".profile", "a/b.json", ""}) {
        InvokeReply reply = save_download(home.path(), name, bytes_of("x"));
        EXPECT_TRUE(reply.is_error()) << name;
    }
    EXPECT_TRUE(std::filesystem::is_empty(home.path()));
    // Joined to the home folder, "../outside.json" would land in its parent, which the emptiness
    // check above cannot see.
    EXPECT_FALSE(std::filesystem::exists(home.path().parent_path() / "outside.json"));
}

TEST(Downloads, EmptyContentIsAFileToo) {
    TempFolder home("dl-empty");
    InvokeReply reply = save_download(home.path(), "empty.ics", {});
    ASSERT_FALSE(reply.is_error());
    // file_size throws for a missing file, so this also proves that the file exists.
    EXPECT_EQ(std::filesystem::file_size(reply.value.get<std::string>()), 0u);
}

}  // namespace
}  // namespace nolt

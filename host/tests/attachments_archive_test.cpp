/*
 * Saves attachment archives from real files in a scratch folder and reads the ZIPs back by other
 * means: a byte comparison with a stored archive, the system's unzip and Python's zipfile. The
 * saving tests write files under attachments_, turn a JSON layout into a plan through plan_of,
 * then compare the reply of save_attachments_archive with what lies in downloads_. The other
 * outcomes are covered too: sources that cannot be opened are listed in the reply, and a malformed
 * layout makes parse_archive_plan return a text in place of a plan.
 */
#include "attachments_archive.hpp"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "temp_folder.hpp"

namespace nolt {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Gathers six bits per character and emits a byte once eight are waiting; characters outside the
// alphabet, such as '=' padding and line breaks, are skipped. "TWE=" has the values 19, 22 and 4,
// which give 77 and 97, "Ma"; the two bits left over are dropped.
std::string from_base64(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        auto at = alphabet.find(c);
        if (at == std::string::npos) continue;
        bits = (bits << 6) | unsigned(at);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(char((bits >> count) & 0xff));
        }
    }
    return out;
}

// ADD_FAILURE records the parser's text but does not stop the test; std::get then throws because
// no plan is held, so no test goes on with an invalid layout.
ArchivePlan plan_of(const nlohmann::json& layout) {
    auto parsed = parse_archive_plan(layout);
    if (auto* error = std::get_if<std::string>(&parsed)) ADD_FAILURE() << *error;
    return std::get<ArchivePlan>(parsed);
}

// SetUp creates the attachments folder but not downloads_, so saving has to make that one, and a
// test can tell from its absence that nothing was saved. root_ must stay declared first, since
// both paths are built from it.
class AttachmentsArchive : public ::testing::Test {
protected:
    TempFolder root_{"archive"};
    fs::path attachments_ = root_ / "attachments";
    fs::path downloads_ = root_ / "Downloads";
    void SetUp() override { fs::create_directories(attachments_); }
};

// The page's own ZIP writer made this archive from the same layout and files (ui/src/export).
TEST_F(AttachmentsArchive, IsByteForByteThePagesArchive) {
    auto fixture = nlohmann::json::parse(read_file(fs::path(NOLT_TEST_DATA) / "attachments-archive.json"));
    // Files are stored under their bare id; the name inside the archive comes from the layout.
    for (const auto& [id, content] : fixture["contents"].items()) write_file(attachments_ / id, from_base64(content));
    auto reply = save_attachments_archive(downloads_, "nolt-attachments-2026-03-05.zip", attachments_, plan_of(fixture["layout"]));
    ASSERT_FALSE(reply.is_error()) << reply.value.dump();
    const fs::path saved = downloads_ / "nolt-attachments-2026-03-05.zip";
    EXPECT_EQ(reply.value["path"], saved.string());
    const std::string expected = read_file(fs::path(NOLT_TEST_DATA) / "attachments-archive.zip");
    const std::string written = read_file(saved);
    EXPECT_EQ(reply.value["bytes"], written.size());
    // A plain comparison with the two sizes as message; EXPECT_EQ would print both binary files on
    // a mismatch.
    EXPECT_TRUE(written == expected) << "the archives differ: " << written.size() << " bytes against " << expected.size();
    struct stat st {};
    ASSERT_EQ(::stat(saved.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Files larger than one read go through in pieces; the system's unzip checks every CRC.
TEST_F(AttachmentsArchive, LargeFilesPassUnzip) {
    // 3145745 bytes, an odd length, so with any even piece size the last piece is a partial one.
    std::string big(3 * 1024 * 1024 + 17, '\0');
    // The first term repeats every 256 bytes and the second grows by one every 4096, so
    // neighbouring 4 KiB blocks differ and a lost or swapped one shows in the CRC.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = char((i * 7919 + (i >> 12)) & 0xff);
    write_file(attachments_ / "big", big);
    write_file(attachments_ / "small", "小");
    auto plan = plan_of({{"index", "{}"},
                         {"indexTime", 0},
                         {"indexDate", 33},
                         {"files",
                          {{{"id", "big"}, {"name", "big__录像.mp4"}, {"time", 19397}, {"date", 23649}},
                           {{"id", "small"}, {"name", "small__small"}, {"time", 0}, {"date", 0}}}}});
    auto reply = save_attachments_archive(downloads_, "a.zip", attachments_, plan);
    ASSERT_FALSE(reply.is_error()) << reply.value.dump();
    const std::string command = "unzip -tq '" + (downloads_ / "a.zip").string() + "' >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(read_file(downloads_ / "a.zip").size(), reply.value["bytes"].get<std::size_t>());
}

// What Python's zipfile reads from the archive, every CRC checked: each entry's name and text.
nlohmann::json read_with_python(const fs::path& zip) {
    // The assert makes Python exit with an error on a bad CRC, which pclose reports below and the
    // function turns into null. Entries must hold UTF-8 text, as decode() would fail on other
    // bytes.
    const std::string command =
        "python3 -c 'import json, sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "print(json.dumps({n: z.read(n).decode() for n in z.namelist()}))' '" +
        zip.string() + "'";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
        if (::pclose(pipe) != 0) return nullptr;
    }
    // With exceptions off, output that is not JSON gives a discarded value, so the caller's
    // comparison fails instead of throwing.
    return nlohmann::json::parse(out, nullptr, false);
}

// A heavy user's backup: far more attachments than the process may hold open at once.
TEST_F(AttachmentsArchive, ThousandsOfFilesUnderALowOpenFileLimit) {
    constexpr int kFiles = 1500;
    nlohmann::json files = nlohmann::json::array();
    nlohmann::json expected = {{"index.json", "{}"}};
    for (int i = 0; i < kFiles; ++i) {
        const std::string id = "a" + std::to_string(i);
        const std::string name = id + "__照片" + std::to_string(i) + ".jpg";
        write_file(attachments_ / id, "bytes of " + id);
        files.push_back({{"id", id}, {"name", name}, {"time", 0}, {"date", 33}});
        // Keyed by entry name, so the comparison does not depend on the order of entries in the
        // archive.
        expected[name] = "bytes of " + id;
    }
    const auto plan = plan_of({{"index", "{}"}, {"indexTime", 0}, {"indexDate", 33}, {"files", files}});

    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    // Only the soft limit goes down. The hard limit stays, which lets the process raise the soft
    // one again without privileges.
    struct rlimit low = before;
    low.rlim_cur = std::min<rlim_t>(256, before.rlim_cur);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // The old limit comes back before the first assertion on the reply: a failing ASSERT leaves
    // the test at once, and later tests in this process would run under the low limit.
    auto reply = save_attachments_archive(downloads_, "a.zip", attachments_, plan);
    ::setrlimit(RLIMIT_NOFILE, &before);

    ASSERT_FALSE(reply.is_error()) << reply.value.dump();
    // A reply without an error can still lack a path, namely when it lists unreadable files.
    ASSERT_TRUE(reply.value.contains("path")) << reply.value.dump().substr(0, 200);
    EXPECT_EQ(read_with_python(downloads_ / "a.zip"), expected);
}

// One id has no file, one is a folder and one is fine. The reply names both bad ids in layout
// order, so the check does not stop at the first, and it is not an error reply.
TEST_F(AttachmentsArchive, FilesThatCannotBeOpenedAreNamedAndNothingIsWritten) {
    write_file(attachments_ / "here", "x");
    fs::create_directory(attachments_ / "folder");
    auto plan = plan_of({{"index", "{}"},
                         {"indexTime", 0},
                         {"indexDate", 0},
                         {"files",
                          {{{"id", "gone"}, {"name", "gone__a"}, {"time", 0}, {"date", 0}},
                           {{"id", "here"}, {"name", "here__b"}, {"time", 0}, {"date", 0}},
                           {{"id", "folder"}, {"name", "folder__c"}, {"time", 0}, {"date", 0}}}}});
    auto reply = save_attachments_archive(downloads_, "a.zip", attachments_, plan);
    ASSERT_FALSE(reply.is_error());
    EXPECT_EQ(reply.value, nlohmann::json({{"unreadable", {"gone", "folder"}}}));
    EXPECT_FALSE(fs::exists(downloads_));
}

TEST_F(AttachmentsArchive, LayoutsAreChecked) {
    const nlohmann::json file = {{"id", "a1"}, {"name", "a1__x"}, {"time", 0}, {"date", 0}};
    // Changes one field of a valid file entry, so a refusal can only come from that field.
    auto with_file = [&](const char* key, nlohmann::json value) {
        nlohmann::json f = file;
        f[key] = std::move(value);
        return nlohmann::json{{"index", "{}"}, {"indexTime", 0}, {"indexDate", 0}, {"files", {f}}};
    };
    const nlohmann::json bad[] = {
        nlohmann::json::array(),
        {{"indexTime", 0}, {"indexDate", 0}, {"files", nlohmann::json::array()}},
        {{"index", "{}"}, {"indexTime", 0}, {"indexDate", 0}},
        {{"index", "{}"}, {"indexTime", 65536}, {"indexDate", 0}, {"files", nlohmann::json::array()}},
        {{"index", "{}"}, {"indexTime", -1}, {"indexDate", 0}, {"files", nlohmann::json::array()}},
        with_file("id", "../escape"),
        with_file("id", ""),
        with_file("name", ""),
        with_file("time", "12"),
    };
    for (const auto& layout : bad) EXPECT_TRUE(std::holds_alternative<std::string>(parse_archive_plan(layout))) << layout.dump();
    // The same helper with a good value passes, which shows that the refusals above are not caused
    // by the helper's own layout.
    EXPECT_TRUE(std::holds_alternative<ArchivePlan>(parse_archive_plan(with_file("name", "a1__报告.pdf"))));
}

}  // namespace
}  // namespace nolt

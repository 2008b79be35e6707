/*
 * Exercises the attachment functions on real files: write, read, list, delete, clear and open, all
 * by id. The functions get their folders with each call, so what one call leaves on disk is what
 * the next one sees. Opening copies the attachment to a second folder, under the id, two
 * underscores and the cleaned display name, and passes that path to a fake host which records it.
 * Failures are recognised by the prefix of the reply text, which tells the stage that failed. The
 * id and name rules are tested first, without any folder.
 */
#include "attachments.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include <sys/stat.h>
#include <unistd.h>

#include "fake_host.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using nolt::Bytes;
using nolt::InvokeReply;

class AttachmentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dirs_ = {root_ / "data", root_ / "cache"};
        folders_ = nolt::attachment_folders(dirs_);
    }

    static Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }
    // Gives "" for a reply that is no text, so an unexpected success fails the prefix check
    // instead of throwing.
    static std::string text(const InvokeReply& r) { return r.value.is_string() ? r.value.get<std::string>() : ""; }
    // A failing ASSERT in here ends only this helper; the calling test is marked as failed but
    // runs on.
    void put(const std::string& id, const std::string& content) {
        auto r = nolt::attachment_write(folders_, id, bytes_of(content));
        ASSERT_FALSE(r.is_error()) << text(r);
    }

    nolt::testing::TempFolder temp_{"attach"};
    // Refers into temp_, so temp_ has to be declared before it.
    const fs::path& root_ = temp_.path();
    nolt::AppDirs dirs_;
    nolt::AttachmentFolders folders_;
};

// The length limit is inclusive: 64 characters pass and 65 do not. Refusing the dot also keeps ids
// apart from the ".part" names that stand for half-written files, and refusing the slash keeps an
// id from naming another folder.
TEST(AttachmentId, FollowsTheIdRule) {
    struct Case {
        std::string id;
        bool valid;
    } cases[] = {
        {"a1", true},
        {"aLK3x9_0123456789ab", true},
        {std::string(64, 'z'), true},
        {"-_-", true},
        {std::string(65, 'z'), false},
        {"", false},
        {"a.part", false},
        {"a.b", false},
        {"ä1", false},
        {"a b", false},
        {"../x", false},
        {"a/b", false},
    };
    for (const auto& c : cases) EXPECT_EQ(nolt::is_valid_attachment_id(c.id), c.valid) << c.id;
}

// The last path part is kept and then loses its forbidden and control characters:
// "../docs/报告:第一版?.pdf" becomes "报告:第一版?.pdf", then "报告第一版.pdf". A backslash is dropped rather
// than taken as a separator. When nothing but white space is left, or the last part is "..", the
// id stands in, so the result is never empty; leading spaces before a real name stay.
TEST(AttachmentName, CleansDisplayNames) {
    const std::string id = "aK1_ff";
    struct Case {
        std::string name, shown;
    } cases[] = {
        {"../docs/报告:第一版?.pdf", "报告第一版.pdf"},
        {"   ", id},
        {"..", id},
        {"", id},
        {".", id},
        {"/", id},
        {"a/..", id},
        {" 前面有空格.txt", " 前面有空格.txt"},
        {"dir/name.txt/", "name.txt"},
        {"dir/./", "dir"},
        {"a\"b*c<d>e|f\\g.txt", "abcdefg.txt"},
        {"tab\tbell\x07.md", "tabbell.md"},
        {"c1\xC2\x85\xC2\x9F" "x", "c1x"},        // U+0085 and U+009F are control characters
        {"\xC2\xA0\xE3\x80\x80", id},              // only Unicode white space
        {"::??", id},
        {"平常的名字.docx", "平常的名字.docx"},
    };
    for (const auto& c : cases) EXPECT_EQ(nolt::clean_display_name(c.name, id), c.shown) << c.name;
}

// The limit counts bytes, not characters. The long name has 120 * 3 + 4 = 364 bytes; the id takes
// 21, the underscores 2 and ".pdf" 4, which leaves at most 228 bytes, or 76 whole characters, for
// the stem.
TEST(AttachmentName, ShortensLongCopyNamesKeepingTheExtension) {
    const std::string id = "a" + std::string(20, 'x');
    EXPECT_EQ(nolt::open_copy_name(id, "short.pdf"), id + "__short.pdf");

    std::string long_name;
    for (int i = 0; i < 120; ++i) long_name += "长";  // 3 bytes each
    long_name += ".pdf";
    std::string copy = nolt::open_copy_name(id, long_name);
    EXPECT_LE(copy.size(), 255u);
    EXPECT_EQ(copy.rfind(id + "__长", 0), 0u);
    EXPECT_EQ(copy.substr(copy.size() - 4), ".pdf");
    // Cut between characters, never inside one.
    std::string stem = copy.substr(id.size() + 2, copy.size() - id.size() - 2 - 4);
    EXPECT_EQ(stem.size() % 3, 0u);
    // A lower bound, so that cutting away far more than the limit asks for fails as well.
    EXPECT_GT(stem.size(), 150u);
}

// The ids are written out of order, so a sorted list cannot come about by accident, and b2 is
// written twice to show that a second write replaces the first.
TEST_F(AttachmentsTest, WriteReadListDeleteRoundTrip) {
    put("b2", "second");
    put("B1", "first");
    put("a3", "third");
    put("b2", "second, replaced");

    auto read = nolt::attachment_read(folders_, "b2");
    ASSERT_EQ(read.kind, InvokeReply::Kind::Bytes);
    EXPECT_EQ(read.bytes, bytes_of("second, replaced"));

    auto list = nolt::attachment_list(folders_);
    ASSERT_FALSE(list.is_error());
    EXPECT_EQ(list.value, nlohmann::json({"B1", "a3", "b2"}));  // byte order: upper case first

    EXPECT_FALSE(nolt::attachment_delete(folders_, "b2").is_error());
    EXPECT_EQ(nolt::attachment_list(folders_).value, nlohmann::json({"B1", "a3"}));
    auto again = nolt::attachment_read(folders_, "b2");
    ASSERT_TRUE(again.is_error());
    EXPECT_EQ(text(again).rfind("读附件失败: ", 0), 0u) << text(again);
    // Deleting what is not there is not an error.
    EXPECT_EQ(nolt::attachment_delete(folders_, "never").kind, InvokeReply::Kind::Json);
    // Neither the replacing write nor the delete may leave a temporary file behind.
    EXPECT_FALSE(fs::exists(folders_.attachments / "b2.part"));
}

TEST_F(AttachmentsTest, FilesAndFoldersArePrivate) {
    put("p1", "secret");
    struct stat st {};
    ASSERT_EQ(::stat((folders_.attachments / "p1").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folders_.attachments.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries; what remains is access for the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The refused id is repeated after the fixed text, so for the empty id the message simply ends
// there. An open with a bad id must fail before the host is asked, hence the empty call record.
TEST_F(AttachmentsTest, BadIdsAreRefusedWithTheIdEverywhere) {
    nolt::testing::FakeHost port(dirs_);
    for (std::string id : {std::string(""), std::string("a.part"), std::string(65, 'q'), std::string("é")}) {
        const std::string expected = "附件 id 不合法: " + id;
        EXPECT_EQ(text(nolt::attachment_write(folders_, id, bytes_of("x"))), expected);
        EXPECT_EQ(text(nolt::attachment_read(folders_, id)), expected);
        EXPECT_EQ(text(nolt::attachment_delete(folders_, id)), expected);
        EXPECT_EQ(text(nolt::attachment_open(folders_, port, id, "x.txt")), expected);
    }
    EXPECT_TRUE(port.calls().empty());
}

// The limit is inclusive: exactly ATTACHMENT_MAX_BYTES is stored and one byte more is refused. The
// fixed seed gives the same bytes on each run, and EXPECT_TRUE avoids printing megabytes on a
// mismatch.
TEST_F(AttachmentsTest, TenMegabytesRoundTripAndOneByteMoreIsRefusedBeforeWriting) {
    Bytes big(nolt::ATTACHMENT_MAX_BYTES);
    std::mt19937 rng(7);
    for (auto& b : big) b = static_cast<std::uint8_t>(rng());
    ASSERT_FALSE(nolt::attachment_write(folders_, "big", big).is_error());
    auto read = nolt::attachment_read(folders_, "big");
    ASSERT_EQ(read.kind, InvokeReply::Kind::Bytes);
    EXPECT_TRUE(read.bytes == big);

    big.push_back(1);
    auto refused = nolt::attachment_write(folders_, "big", big);
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(text(refused).rfind("写附件失败: ", 0), 0u);
    EXPECT_NE(text(refused).find("10 MB"), std::string::npos) << text(refused);
    EXPECT_FALSE(fs::exists(folders_.attachments / "big.part"));
    EXPECT_EQ(fs::file_size(folders_.attachments / "big"), nolt::ATTACHMENT_MAX_BYTES);  // old content kept
}

// The folder gets two real attachments and five things that must not count: a directory, two names
// with a dot and two symbolic links. The links have valid ids as names, so the check has to look
// at the link itself, not at the file behind it.
TEST_F(AttachmentsTest, ListAndClearCountOnlyRegularFilesNamedLikeIds) {
    put("keep1", "1");
    put("keep2", "2");
    fs::create_directories(folders_.attachments / "folder1");
    std::ofstream(folders_.attachments / "keep3.part") << "half";
    std::ofstream(folders_.attachments / ".hidden") << "os";
    fs::create_symlink(folders_.attachments / "keep1", folders_.attachments / "link1");
    fs::create_symlink("/etc/hostname", folders_.attachments / "link2");

    EXPECT_EQ(nolt::attachment_list(folders_).value, nlohmann::json({"keep1", "keep2"}));

    // An opened copy goes with the clear too.
    nolt::testing::FakeHost port(dirs_);
    ASSERT_FALSE(nolt::attachment_open(folders_, port, "keep1", "a.txt").is_error());

    auto cleared = nolt::attachment_clear(folders_);
    ASSERT_FALSE(cleared.is_error()) << text(cleared);
    // The count covers the two attachments, although the folder ends up empty: the other entries
    // are removed without being counted.
    EXPECT_EQ(cleared.value, 2);
    EXPECT_TRUE(fs::is_directory(folders_.attachments));
    EXPECT_TRUE(fs::is_empty(folders_.attachments));
    EXPECT_FALSE(fs::exists(folders_.open_copies / "keep1__a.txt"));
    EXPECT_TRUE(fs::exists("/etc/hostname"));  // a link is removed, never its target
    EXPECT_EQ(nolt::attachment_list(folders_).value, nlohmann::json::array());
}

TEST_F(AttachmentsTest, OpenCopiesUnderTheCleanedNameAndHandsThePathToTheOpener) {
    put("aK1_ff", "pdf bytes");
    nolt::testing::FakeHost port(dirs_);
    ASSERT_FALSE(nolt::attachment_open(folders_, port, "aK1_ff", "../docs/报告:第一版?.pdf").is_error());
    const fs::path copy = folders_.open_copies / "aK1_ff__报告第一版.pdf";
    ASSERT_TRUE(fs::is_regular_file(copy));
    std::ifstream in(copy);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "pdf bytes");
    // Exactly one call, with the path of the copy and not that of the stored attachment, whose
    // name has no extension.
    EXPECT_EQ(port.calls(), std::vector<std::string>{"open " + copy.string()});

    // Opening again after a change replaces the copy.
    put("aK1_ff", "new bytes");
    // This name is already clean and leads to the same path as the first one, so the old copy must
    // be overwritten.
    ASSERT_FALSE(nolt::attachment_open(folders_, port, "aK1_ff", "报告第一版.pdf").is_error());
    std::ifstream in2(copy);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in2)), {}), "new bytes");

    // The copy goes with its attachment; another attachment's copy stays.
    put("other", "o");
    ASSERT_FALSE(nolt::attachment_open(folders_, port, "other", "o.txt").is_error());
    ASSERT_FALSE(nolt::attachment_delete(folders_, "aK1_ff").is_error());
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_TRUE(fs::exists(folders_.open_copies / "other__o.txt"));
}

// Walks through three stages that can fail, each with its own prefix: making the copy of a missing
// attachment, the opener's refusal, and creating the folder for copies.
TEST_F(AttachmentsTest, OpenFailuresCarryTheirPrefixes) {
    nolt::testing::FakeHost port(dirs_);
    auto missing = nolt::attachment_open(folders_, port, "nothere", "x.txt");
    EXPECT_EQ(text(missing).rfind("准备打开失败: ", 0), 0u) << text(missing);
    EXPECT_TRUE(port.calls().empty());

    put("there", "x");
    port.open_result = false;
    auto refused = nolt::attachment_open(folders_, port, "there", "x.txt");
    EXPECT_EQ(text(refused).rfind("打开失败: ", 0), 0u) << text(refused);

    // The caches folder cannot be made when a file stands in its place.
    fs::remove_all(folders_.open_copies);
    std::ofstream(folders_.open_copies) << "in the way";
    // open_result is still false here; the folder prefix shows that the opener is not reached.
    auto blocked = nolt::attachment_open(folders_, port, "there", "x.txt");
    EXPECT_EQ(text(blocked).rfind("建缓存目录失败: ", 0), 0u) << text(blocked);
}

TEST_F(AttachmentsTest, AFileInPlaceOfTheFolderGivesTheFolderError) {
    fs::create_directories(dirs_.data);
    std::ofstream(folders_.attachments) << "in the way";
    // All three functions need the folder first, so even the read fails with the folder's prefix
    // and not with its own.
    for (const auto& r : {nolt::attachment_list(folders_), nolt::attachment_clear(folders_),
                          nolt::attachment_read(folders_, "a1")}) {
        EXPECT_EQ(text(r).rfind("建附件目录失败: ", 0), 0u) << text(r);
    }
}

}  // namespace

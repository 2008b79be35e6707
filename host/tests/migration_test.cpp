/*
 * Checks the one-time move of application data from a legacy folder to a fresh one, using real
 * files in a temporary directory. Path and ordering helpers are called directly; the move itself
 * runs through a fixture that holds both paths, a string log and a recording notifier. A test
 * arranges files, starts the migration, then compares the result, the log text, the notices and
 * the bytes on disk. An early end still counts as a result, while a failure gives an empty
 * optional plus a notice.
 */
#include "migration.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

#include "temp_folder.hpp"

namespace {
namespace fs = std::filesystem;
using nolt::MigrateResult;

// A file that cannot be opened reads as an empty string, so comparing with non-empty content also
// proves that the file exists.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The temporary stream closes at the end of its statement, so the content is written out before
// the migration reads it.
void put(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

struct Notices {
    std::vector<std::pair<std::string, std::string>> shown;
    nolt::MigrationNotify fn() {
        return [this](const std::string& t, const std::string& b) { shown.emplace_back(t, b); };
    }
};

class Migration : public ::testing::Test {
protected:
    nolt::testing::TempFolder root{"migrate"};
    fs::path legacy = root / "share" / "app.nolt.desktop";
    fs::path fresh = root / "share" / "app.nolt.next";
    std::ostringstream log;
    Notices notices;

    // Creates just the shared parent, because whether legacy and fresh exist decides the outcome
    // and is left to the test.
    void SetUp() override { fs::create_directories(root / "share"); }

    std::optional<MigrateResult> run() { return nolt::migrate_legacy_dir(fresh, legacy, log, notices.fn()); }
};

TEST(MigrationPaths, LegacyFolderIsTheSiblingNamedLikeTheIdentifier) {
    const std::pair<const char*, const char*> cases[] = {
        {"/home/u/.local/share/app.nolt.next", "/home/u/.local/share/app.nolt.desktop"},
        {"/home/u/.local/share/app.nolt.next/", "/home/u/.local/share/app.nolt.desktop"},
        {"/home/u/.local/share/app.nolt.desktop", "/home/u/.local/share/app.nolt.desktop"},
        {"/", "/"},
    };
    for (auto [dir, legacy] : cases) EXPECT_EQ(nolt::legacy_dir_for(dir), fs::path(legacy)) << dir;
}

TEST(MigrationPaths, MoveOrderPutsJournalsBeforeTheDatabase) {
    // Journals and attachments go ahead of nolt.db because a database in the fresh folder without
    // a marker ends the next start as NewerPresent. With it last, a move cut short earlier can
    // still be retried. Other names sort by byte value, so A.json precedes b.txt.
    EXPECT_EQ(nolt::collect_move_names({"nolt.db", "nolt.db-wal", "attachments", "b.txt", "A.json"}),
              (std::vector<std::string>{"attachments", "nolt.db-wal", "A.json", "b.txt", "nolt.db"}));
    EXPECT_EQ(nolt::collect_move_names({"z", "nolt.db", "nolt.db-shm", "nolt.db-wal", "a", "attachments"}),
              (std::vector<std::string>{"attachments", "nolt.db-shm", "nolt.db-wal", "a", "z", "nolt.db"}));
    EXPECT_EQ(nolt::collect_move_names({}), std::vector<std::string>{});
    EXPECT_FALSE(nolt::has_database_entry({"nolt.db-wal", "nolt.dbx"}));
    for (const char* n : {"attachments", "nolt.db", "nolt.db-wal", "nolt.db-shm"}) EXPECT_FALSE(nolt::is_plain_move_name(n));
    EXPECT_TRUE(nolt::is_plain_move_name("nolt.db-journal"));
}

TEST_F(Migration, EndsEarlyWithoutTouchingTheDisk) {
    struct Case {
        const char* label;
        std::function<void()> arrange;
        bool same_path;
        const char* printed;
    };
    const Case cases[] = {
        {"same path", [] {}, true, "[migrate] SamePath\n"},
        {"no legacy folder", [] {}, false, "[migrate] NoLegacy\n"},
        {"legacy is a plain file", [&] { put(legacy, "x"); }, false, "[migrate] NoLegacy\n"},
        {"marker present", [&] { put(legacy / "nolt.db", "old"); put(fresh / ".migrated-from-legacy", "from=x\n"); },
         false, "[migrate] AlreadyDone\n"},
        {"newer database present", [&] { put(legacy / "nolt.db", "old"); put(fresh / "nolt.db", "new"); }, false,
         "[migrate] NewerPresent\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one fixture, so the disk is reset; the marker left by the fourth case
        // would otherwise end the fifth as AlreadyDone.
        fs::remove_all(root / "share");
        fs::create_directories(root / "share");
        c.arrange();
        log.str("");
        auto result = nolt::migrate_legacy_dir(c.same_path ? legacy : fresh, legacy, log, notices.fn());
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(log.str(), c.printed);
        EXPECT_FALSE(fs::exists(fresh / ".migrating"));
        EXPECT_FALSE(fs::exists(fresh / "数据从哪儿来.txt"));
        // The marker case should leave no database in the fresh folder; one copied there by
        // mistake would read "old" and fail here too.
        if (fs::exists(fresh / "nolt.db")) EXPECT_EQ(slurp(fresh / "nolt.db"), "new");
    }
    EXPECT_TRUE(notices.shown.empty());
}

TEST_F(Migration, MovesEverythingButTheEngineAndLeavesTheLegacyFolderAlone) {
    put(legacy / "nolt.db", "DATABASE");
    put(legacy / "nolt.db-wal", "WAL");
    // The length is explicit because the literal starts with a NUL, at which the plain constructor
    // would stop and give an empty string.
    put(legacy / "attachments" / "a1", std::string("\0\1\2", 3));
    put(legacy / "attachments" / "deep" / "a2", "two");
    put(legacy / "b.txt", "b");
    put(legacy / "A.json", "{}");
    put(legacy / "local-ai" / "model.gguf", "weights");
    put(root / "outside" / "secret", "not ours");
    fs::create_symlink(root / "outside" / "secret", legacy / "link-to-outside");
    // Points back at its own ancestor, so a copy that followed directory links would keep
    // descending into the same tree.
    fs::create_directory_symlink(legacy, legacy / "attachments" / "loop");
    // An older attachments folder in the new place is replaced, not merged; a failed attempt's
    // staging folder is rebuilt.
    put(fresh / "attachments" / "stale", "stale");
    put(fresh / ".migrating" / "junk", "junk");

    auto result = run();
    ASSERT_TRUE(result.has_value()) << log.str();
    EXPECT_EQ(result->kind, MigrateResult::Kind::Migrated);
    // Counts top-level entries: attachments, nolt.db-wal, A.json, b.txt and nolt.db make 5,
    // although six regular files are copied because attachments holds two.
    EXPECT_EQ(result->files, 5u);
    EXPECT_NE(log.str().find("[migrate] Migrated { files: 5 }\n"), std::string::npos);
    EXPECT_NE(log.str().find("[migrate] 跳过符号链接: " + (legacy / "link-to-outside").string()), std::string::npos);

    EXPECT_EQ(slurp(fresh / "nolt.db"), "DATABASE");
    EXPECT_EQ(slurp(fresh / "nolt.db-wal"), "WAL");
    EXPECT_EQ(slurp(fresh / "attachments" / "a1"), std::string("\0\1\2", 3));
    EXPECT_EQ(slurp(fresh / "attachments" / "deep" / "a2"), "two");
    EXPECT_EQ(slurp(fresh / "A.json"), "{}");
    EXPECT_FALSE(fs::exists(fresh / "attachments" / "stale"));
    EXPECT_FALSE(fs::exists(fresh / "local-ai"));
    // symlink_status looks at the link itself, so a copied link is caught even if its target is
    // gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(fresh / "link-to-outside")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(fresh / "attachments" / "loop")));
    EXPECT_FALSE(fs::exists(fresh / ".migrating"));
    EXPECT_EQ(slurp(fresh / ".migrated-from-legacy"), "from=" + legacy.string() + "\n");
    EXPECT_EQ(slurp(fresh / "数据从哪儿来.txt"),
              "这份数据是从下面这个目录搬过来的:\n\n  " + legacy.string() +
                  "\n\n老目录**没有删** —— 你的东西在两边都在。确认新版一切正常之后,\n你可以自己删掉老目录;我们不会替你删。\n\n"
                  "⚠ 有一样没搬:local-ai(本地模型)。它可以重新下载,\n所以没有为它多占一份磁盘。需要时在设置里重新下载即可。\n");
    // The legacy folder still holds everything.
    EXPECT_EQ(slurp(legacy / "nolt.db"), "DATABASE");
    EXPECT_EQ(slurp(legacy / "local-ai" / "model.gguf"), "weights");
    EXPECT_TRUE(notices.shown.empty());

    // The next start stops at the marker.
    log.str("");
    // The fresh folder now holds both a database and the marker, so AlreadyDone rather than
    // NewerPresent shows that the marker takes precedence.
    EXPECT_EQ(run()->kind, MigrateResult::Kind::AlreadyDone);
}

TEST_F(Migration, EmptyLegacyFolderMigratesNothing) {
    fs::create_directories(legacy);
    auto result = run();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->debug_text(), "Migrated { files: 0 }");
    // The marker is written even for zero entries, so a later start ends as AlreadyDone.
    EXPECT_TRUE(fs::exists(fresh / ".migrated-from-legacy"));
}

TEST_F(Migration, AFailureIsPrintedAndShownAndKeepsTheLegacyData) {
    put(legacy / "nolt.db", "DATABASE");
    // A regular file at the folder's path makes creating anything beneath it fail.
    put(fresh, "a file where the data folder should be");
    EXPECT_FALSE(run().has_value());
    const std::string printed = log.str();
    ASSERT_EQ(printed.rfind("[migrate] 失败: ", 0), 0u) << printed;
    // Cuts the prefix and the final newline, leaving the logged reason, so the notice can be
    // checked against the same cause without fixing its wording.
    const std::string cause = printed.substr(std::string("[migrate] 失败: ").size(),
                                             printed.size() - std::string("[migrate] 失败: ").size() - 1);
    ASSERT_EQ(notices.shown.size(), 1u);
    EXPECT_EQ(notices.shown[0].first, "Nolt:老数据还没搬过来");
    EXPECT_EQ(notices.shown[0].second, "这一版换了数据目录,而搬家没成功(原因:" + cause + ")。你的东西一个字节都没少,还在:" +
                                           legacy.string() + "。请把这句话发给我们。");
    EXPECT_EQ(slurp(legacy / "nolt.db"), "DATABASE");
}

TEST_F(Migration, VerificationNamesTheFirstShortOrMissingCopy) {
    put(legacy / "a.txt", "12345");
    put(legacy / "local-ai" / "x", "skipped at every depth");
    // Here local-ai is a plain file in a subfolder, while above it is a top-level directory;
    // neither has a staged copy, and neither counts as missing.
    put(legacy / "sub" / "local-ai", "skipped");
    fs::path staged = root / "staged";
    put(staged / "a.txt", "12345");
    fs::create_directories(staged / "sub");
    EXPECT_EQ(nolt::verify_tree(legacy, staged), "");

    put(legacy / "sub" / "c.bin", "abc");
    put(staged / "sub" / "c.bin", "ab");
    EXPECT_EQ(nolt::verify_tree(legacy, staged),
              "校验没过:" + (legacy / "sub" / "c.bin").string() + " 应当 3 字节,暂存里是 2");
    fs::remove(staged / "sub" / "c.bin");
    EXPECT_EQ(nolt::verify_tree(legacy, staged),
              "校验没过:" + (legacy / "sub" / "c.bin").string() + " 应当 3 字节,暂存里是 根本不在");
}

}  // namespace

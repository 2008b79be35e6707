/*
 * Brings a user's data from an older folder into the current one by copying, so the old folder is
 * only read and keeps its contents. migrate_legacy_dir first decides from the two paths, a marker
 * file and nolt.db whether there is anything to do. stage_and_move then copies the entries into a
 * staging folder inside the new directory, has verify_tree compare the copy with the source, and
 * renames the entries into place, with the marker written last. Helpers that can fail return an
 * error text, empty on success, which travels up until migrate_legacy_dir logs it and notifies the
 * user.
 */
#include "migration.hpp"

#include "text_io.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace nolt {
namespace fs = std::filesystem;

namespace {

// Only the existence of this file is tested; the legacy path written into it is not read back
// here.
constexpr const char* kMarker = ".migrated-from-legacy";
constexpr const char* kStaging = ".migrating";
constexpr const char* kLocalAi = "local-ai";
constexpr const char* kNoteName = "数据从哪儿来.txt";

// A marker copied from the legacy folder would be moved ahead of nolt.db, and an attempt that
// failed after that point would pass for a finished one on the next run.
bool is_skipped_name(const std::string& name) {
    return name == kMarker || name == kStaging || name == kLocalAi;
}

std::string failure(const std::string& what, const fs::path& path, const std::error_code& ec) {
    return what + " " + path.string() + ": " + ec.message();
}

// The entry's name as text; bytes that are not UTF-8 become U+FFFD.
std::string name_text(const fs::path& p) { return valid_utf8(p.filename().string()); }

// Component-wise comparison that ignores "." parts and a trailing separator.
fs::path comparable(const fs::path& p) {
    // "/data/./app/" normalizes to "/data/app/", whose last component is empty, so parent_path
    // gives "/data/app". A bare root has no relative part and stays as it is. The work is on the
    // text alone; symbolic links are not resolved.
    fs::path n = p.lexically_normal();
    if (n.has_relative_path() && n.filename().empty()) n = n.parent_path();
    return n;
}

std::string write_file(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return "写不进 " + path.string();
    out << content;
    // Closing flushes the buffer, so a late write error such as a full disk shows in the check
    // below instead of vanishing in the destructor.
    out.close();
    if (!out) return "写不进 " + path.string();
    return "";
}

// Lists a directory's entries with their own (not followed) status.
std::string list_dir(const fs::path& dir, std::vector<fs::directory_entry>* out) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return failure("列不出目录", dir, ec);
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return failure("列不出目录", dir, ec);
        out->push_back(*it);
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops as if the
    // listing were complete; this check tells the two cases apart.
    if (ec) return failure("列不出目录", dir, ec);
    return "";
}

}  // namespace

std::string MigrateResult::debug_text() const {
    switch (kind) {
    case Kind::NoLegacy: return "NoLegacy";
    case Kind::SamePath: return "SamePath";
    case Kind::AlreadyDone: return "AlreadyDone";
    case Kind::NewerPresent: return "NewerPresent";
    case Kind::Migrated: return "Migrated { files: " + std::to_string(files) + " }";
    }
    return "";
}

// The legacy folder is a sibling of the new one. A root or empty path has no sibling, so it comes
// back unchanged and migrate_legacy_dir then answers SamePath.
fs::path legacy_dir_for(const fs::path& new_dir) {
    fs::path dir = comparable(new_dir);
    if (!dir.has_relative_path()) return new_dir;
    return dir.parent_path() / LEGACY_DIR_NAME;
}

std::string copy_tree(const fs::path& source, const fs::path& dest, std::ostream& log) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(source, ec);
    if (ec) return failure("读不到", source, ec);
    // Links are tested first and never followed, so a copy cannot wander outside the source tree
    // or run in circles through a link to a parent folder.
    if (fs::is_symlink(st)) {
        log << "[migrate] 跳过符号链接: " << source.string() << "\n";
        return "";
    }
    if (fs::is_directory(st)) {
        fs::create_directories(dest, ec);
        if (ec) return failure("建不了目录", dest, ec);
        std::vector<fs::directory_entry> entries;
        if (auto err = list_dir(source, &entries); !err.empty()) return err;
        for (const auto& e : entries) {
            if (auto err = copy_tree(e.path(), dest / e.path().filename(), log); !err.empty()) return err;
        }
        return "";
    }
    if (!fs::is_regular_file(st)) {
        log << "[migrate] 跳过特殊文件: " << source.string() << "\n";
        return "";
    }
    if (dest.has_parent_path()) {
        fs::create_directories(dest.parent_path(), ec);
        if (ec) return failure("建不了目录", dest.parent_path(), ec);
    }
    fs::copy_file(source, dest, fs::copy_options::overwrite_existing, ec);
    if (ec) return failure("复制失败", source, ec);
    return "";
}

// Walks the source and looks up each regular file in the staged tree, comparing sizes but not
// contents. Extra files in the staged tree go unnoticed, while a source file that appeared or
// changed size after it was copied fails the check.
std::string verify_tree(const fs::path& source, const fs::path& staged) {
    std::vector<fs::directory_entry> entries;
    if (auto err = list_dir(source, &entries); !err.empty()) return err;
    for (const auto& e : entries) {
        const std::string name = name_text(e.path());
        if (is_skipped_name(name)) continue;
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(e.path(), ec);
        if (ec) return failure("读不到", e.path(), ec);
        if (fs::is_directory(st)) {
            if (auto err = verify_tree(e.path(), staged / e.path().filename()); !err.empty()) return err;
            continue;
        }
        if (!fs::is_regular_file(st)) continue;  // links and special files were not copied
        const auto source_len = fs::file_size(e.path(), ec);
        if (ec) return failure("读不到", e.path(), ec);
        const fs::path copy = staged / e.path().filename();
        // This text can never equal a number, so one comparison covers a missing copy, an
        // unreadable one and a wrong size: a 120-byte source with an 80-byte copy compares "120"
        // with "80" and fails.
        std::string staged_len = "根本不在";
        std::error_code sec;
        if (fs::is_regular_file(fs::symlink_status(copy, sec))) {
            auto len = fs::file_size(copy, sec);
            if (!sec) staged_len = std::to_string(len);
        }
        if (staged_len != std::to_string(source_len)) {
            return "校验没过:" + e.path().string() + " 应当 " + std::to_string(source_len) + " 字节,暂存里是 " +
                   staged_len;
        }
    }
    return "";
}

bool is_plain_move_name(const std::string& name) {
    return name != "attachments" && name != "nolt.db-shm" && name != "nolt.db-wal" && name != "nolt.db";
}

bool has_database_entry(const std::vector<std::string>& copied) {
    return std::find(copied.begin(), copied.end(), "nolt.db") != copied.end();
}

// Given nolt.db, b.txt, attachments, a.txt and nolt.db-wal, the order is attachments, nolt.db-wal,
// a.txt, b.txt, nolt.db.
std::vector<std::string> collect_move_names(const std::vector<std::string>& copied) {
    auto has = [&](const char* n) { return std::find(copied.begin(), copied.end(), n) != copied.end(); };
    std::vector<std::string> order;
    for (const char* first : {"attachments", "nolt.db-shm", "nolt.db-wal"}) {
        if (has(first)) order.push_back(first);
    }
    std::vector<std::string> plain;
    for (const auto& n : copied) {
        if (is_plain_move_name(n)) plain.push_back(n);
    }
    std::sort(plain.begin(), plain.end());  // std::string compares bytes
    order.insert(order.end(), plain.begin(), plain.end());
    // The database goes last because its presence in the new folder makes the next run answer
    // NewerPresent. If a move fails earlier, nolt.db is still absent and the next run starts over.
    if (has_database_entry(copied)) order.push_back("nolt.db");
    return order;
}

std::string write_origin_note(const fs::path& new_dir, const fs::path& legacy_dir) {
    const std::string note =
        "这份数据是从下面这个目录搬过来的:\n\n  " + legacy_dir.string() +
        "\n\n老目录**没有删** —— 你的东西在两边都在。确认新版一切正常之后,\n你可以自己删掉老目录;我们不会替你删。\n\n"
        "⚠ 有一样没搬:local-ai(本地模型)。它可以重新下载,\n所以没有为它多占一份磁盘。需要时在设置里重新下载即可。\n";
    return write_file(new_dir / kNoteName, note);
}

namespace {

// Steps 6 to 13: everything that can fail once the decision to migrate is made.
std::string stage_and_move(const fs::path& new_dir, const fs::path& legacy, std::ostream& log, std::size_t* moved) {
    std::error_code ec;
    fs::create_directories(new_dir, ec);
    if (ec) return failure("建不了目录", new_dir, ec);
    // Staging inside the new folder normally keeps both on one filesystem, which the renames below
    // need.
    const fs::path staging = new_dir / kStaging;
    if (fs::exists(fs::symlink_status(staging, ec))) {
        fs::remove_all(staging, ec);  // left by an earlier attempt that failed
        if (ec) return failure("删不掉", staging, ec);
    }
    fs::create_directory(staging, ec);
    if (ec) return failure("建不了目录", staging, ec);

    std::vector<fs::directory_entry> entries;
    if (auto err = list_dir(legacy, &entries); !err.empty()) return err;
    std::vector<std::string> copied;
    for (const auto& e : entries) {
        if (is_skipped_name(name_text(e.path()))) continue;
        // The name's own bytes name the copy, so a name that is not UTF-8 still verifies and moves.
        const std::string name = e.path().filename().string();
        const fs::file_status st = fs::symlink_status(e.path(), ec);
        if (ec) return failure("读不到", e.path(), ec);
        // Skipped entries must stay out of `copied`, since the move loop would otherwise try to
        // rename something that was never staged.
        if (fs::is_symlink(st)) {
            log << "[migrate] 跳过符号链接: " << e.path().string() << "\n";
            continue;
        }
        if (!fs::is_directory(st) && !fs::is_regular_file(st)) {
            log << "[migrate] 跳过特殊文件: " << e.path().string() << "\n";
            continue;
        }
        if (auto err = copy_tree(e.path(), staging / name, log); !err.empty()) return err;
        copied.push_back(name);
    }

    // Up to here nothing in the new folder but the staging area has changed, so a failed check
    // leaves its existing entries alone.
    if (auto err = verify_tree(legacy, staging); !err.empty()) return err;

    const auto order = collect_move_names(copied);
    for (const auto& name : order) {
        const fs::path target = new_dir / name;
        // An entry already under this name, perhaps from an attempt that stopped halfway, is
        // replaced. The status is not followed, so a link is removed itself and its target
        // survives; a directory has to go first because rename cannot replace one that is not
        // empty.
        const fs::file_status st = fs::symlink_status(target, ec);
        if (fs::exists(st)) {
            if (fs::is_directory(st)) fs::remove_all(target, ec);
            else fs::remove(target, ec);
            if (ec) return failure("删不掉", target, ec);
        }
        fs::rename(staging / name, target, ec);
        if (ec) return failure("挪不过去", staging / name, ec);
    }
    fs::remove_all(staging, ec);  // a leftover staging folder is rebuilt next time

    if (auto err = write_origin_note(new_dir, legacy); !err.empty()) return err;
    // Written only after the moves and the note succeeded. When the legacy folder held no nolt.db,
    // this marker alone keeps the next run from migrating again.
    if (auto err = write_file(new_dir / kMarker, "from=" + legacy.string() + "\n"); !err.empty()) return err;
    *moved = order.size();
    return "";
}

}  // namespace

// Returns nullopt both when there is no data directory and when the migration fails; only the
// failure calls `notify`, which may be empty.
std::optional<MigrateResult> migrate_legacy_dir(const fs::path& new_dir, const fs::path& legacy_dir, std::ostream& log,
                                                const MigrationNotify& notify) {
    if (new_dir.empty()) {
        log << "[migrate] 取不到数据目录,跳过: 没有可用的数据目录\n";
        return std::nullopt;
    }
    auto finish = [&](MigrateResult r) {
        log << "[migrate] " << r.debug_text() << "\n";
        return r;
    };
    using K = MigrateResult::Kind;
    if (comparable(legacy_dir) == comparable(new_dir)) return finish({K::SamePath});
    std::error_code ec;
    // This status follows links, so a legacy path that is itself a link to a directory is
    // accepted, unlike links inside it.
    if (!fs::is_directory(fs::status(legacy_dir, ec)) || ec) return finish({K::NoLegacy});
    // Tested before nolt.db, because a completed migration usually leaves both and should report
    // AlreadyDone.
    if (fs::exists(fs::symlink_status(new_dir / kMarker, ec))) return finish({K::AlreadyDone});
    // A database without the marker counts as data of the new folder's own, which the move would
    // otherwise replace.
    if (fs::exists(fs::symlink_status(new_dir / "nolt.db", ec))) return finish({K::NewerPresent});

    std::size_t moved = 0;
    if (auto err = stage_and_move(new_dir, legacy_dir, log, &moved); !err.empty()) {
        log << "[migrate] 失败: " << err << "\n";
        if (notify) {
            notify("Nolt:老数据还没搬过来", "这一版换了数据目录,而搬家没成功(原因:" + err +
                                                 ")。你的东西一个字节都没少,还在:" + legacy_dir.string() +
                                                 "。请把这句话发给我们。");
        }
        return std::nullopt;
    }
    return finish({K::Migrated, moved});
}

}  // namespace nolt

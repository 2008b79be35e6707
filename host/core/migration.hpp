#pragma once
// The one-time move of the user's data from the legacy data directory into the current one.
// The legacy folder is only read; the copy is staged, checked, then moved into place so that
// the database's journal files are there before the database itself.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app_identity.hpp"

namespace nolt {

// The folder name the data directory had before; also the configured identifier, so on a
// normal start the legacy and the current folder are the same and nothing moves.
inline constexpr const char* LEGACY_DIR_NAME = APP_IDENTIFIER;

struct MigrateResult {
    enum class Kind { NoLegacy, SamePath, AlreadyDone, NewerPresent, Migrated };
    Kind kind;
    std::size_t files = 0;  // Migrated: the top-level entries moved

    // "NoLegacy", "SamePath", "AlreadyDone", "NewerPresent" or "Migrated { files: N }".
    std::string debug_text() const;
};

// The sibling folder LEGACY_DIR_NAME of the data directory; the directory itself when it has
// no parent.
std::filesystem::path legacy_dir_for(const std::filesystem::path& new_dir);

using MigrationNotify = std::function<void(const std::string& title, const std::string& body)>;

// Runs the whole procedure and prints its "[migrate] " line to `log`. Never fails its caller:
// a failure is printed, shown through `notify`, and gives nullopt (as does an unknown data
// directory, given as an empty path).
std::optional<MigrateResult> migrate_legacy_dir(const std::filesystem::path& new_dir,
                                                const std::filesystem::path& legacy_dir, std::ostream& log,
                                                const MigrationNotify& notify);

// Pieces of the procedure, exposed for tests. Each returns an error text, or "" when done.
// Symbolic links and special files (pipes, sockets, devices) are neither followed nor copied:
// each is skipped with a line on `log`, so a link loop cannot hang start-up and nothing outside
// the legacy folder is pulled in.
std::string copy_tree(const std::filesystem::path& source, const std::filesystem::path& dest, std::ostream& log);
std::string verify_tree(const std::filesystem::path& source, const std::filesystem::path& staged);

bool is_plain_move_name(const std::string& name);
bool has_database_entry(const std::vector<std::string>& copied);
// "attachments", "nolt.db-shm", "nolt.db-wal", the other names by bytes, "nolt.db" last.
std::vector<std::string> collect_move_names(const std::vector<std::string>& copied);

std::string write_origin_note(const std::filesystem::path& new_dir, const std::filesystem::path& legacy_dir);

}  // namespace nolt

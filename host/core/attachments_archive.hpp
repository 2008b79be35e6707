#pragma once
// The export's attachments archive, written by the host straight from the attachments folder into
// the download folder, so no attachment's bytes travel through the page. The page lays the archive
// out (the index text, each file's entry name and time); the host writes the ZIP the page's own
// writer makes byte for byte: stored entries with UTF-8 names, a CRC-32 each, the central directory
// and the end record, version 20, flag 0x0800, no extra fields and no comments. A file is read in
// pieces, so the archive never sits whole in memory.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "ipc.hpp"

namespace nolt {

// MS-DOS time and date as the page computed them (local time).
struct ArchiveStamp {
    std::uint16_t time = 0;
    std::uint16_t date = 0;
};

struct ArchiveFile {
    std::string id;    // the stored file's name in the attachments folder
    std::string name;  // its entry name in the archive
    ArchiveStamp stamp;
};

struct ArchivePlan {
    std::string index;  // "index.json", the archive's first entry
    ArchiveStamp index_stamp;
    std::vector<ArchiveFile> files;
};

// The page's layout: {"index": text, "indexTime": n, "indexDate": n, "files": [{"id", "name",
// "time", "date"}]}; an error text when a field is missing or out of range.
std::variant<ArchivePlan, std::string> parse_archive_plan(const nlohmann::json& body);

// Writes the archive as a new file named `file_name` in `folder` (as save_download does). When a
// listed file cannot be opened nothing is written and the reply is {"unreadable": [ids]}, so the
// page can lay the archive out again without them; otherwise {"path": …, "bytes": n}.
InvokeReply save_attachments_archive(const std::filesystem::path& folder, std::string_view file_name,
                                     const std::filesystem::path& attachments, const ArchivePlan& plan);

}  // namespace nolt

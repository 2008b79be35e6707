#pragma once
// Attachment contents as plain files: one file per attachment in the data folder's
// "attachments", named by the attachment id. The page's attachment store keeps the metadata;
// the host only writes, reads, deletes, lists, clears and opens the bytes.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "app_dirs.hpp"
#include "host_port.hpp"
#include "ipc.hpp"

namespace nolt {

// The largest attachment the page may add (10 MB); anything larger is refused before writing.
inline constexpr std::size_t ATTACHMENT_MAX_BYTES = 10u * 1024u * 1024u;

struct AttachmentFolders {
    std::filesystem::path attachments;  // the stored files
    std::filesystem::path open_copies;  // copies handed to the system opener
};

AttachmentFolders attachment_folders(const AppDirs& dirs);

// 1 to 64 characters, each an ASCII letter, digit, "-" or "_" (so never a ".part" name).
bool is_valid_attachment_id(std::string_view id);

// The file name an opened copy is shown under: the last path component of the display name
// without control characters and  " * / : < > ? \ |, or the id when nothing usable is left.
std::string clean_display_name(std::string_view name, std::string_view id);

// "<id>__<display name>", shortened (keeping the extension) to what a file name may hold.
std::string open_copy_name(std::string_view id, std::string_view display_name);

// The six command bodies. Each reply is the command's JSON value, the raw bytes
// (attachment_read) or the product's error text.
InvokeReply attachment_write(const AttachmentFolders& f, const std::string& id, const Bytes& bytes);
InvokeReply attachment_read(const AttachmentFolders& f, const std::string& id);
InvokeReply attachment_delete(const AttachmentFolders& f, const std::string& id);
InvokeReply attachment_list(const AttachmentFolders& f);
InvokeReply attachment_clear(const AttachmentFolders& f);
InvokeReply attachment_open(const AttachmentFolders& f, HostPort& port, const std::string& id,
                            const std::string& name);

}  // namespace nolt

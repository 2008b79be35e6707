#include "attachments.hpp"

#include "text_io.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nolt {

namespace fs = std::filesystem;

namespace {

// Longest file name the Linux file systems we run on accept, in bytes.
constexpr std::size_t kNameMax = 255;
// An extension longer than this is not worth keeping when a copy's name must be shortened.
constexpr std::size_t kKeptExtensionMax = 32;

std::string cause_of(int err) { return std::generic_category().message(err); }

InvokeReply fail(const char* prefix, const std::string& cause) {
    return InvokeReply::error(std::string(prefix) + cause);
}

// The attachments folder, created on demand; an error reply when it cannot be made.
std::optional<InvokeReply> ensure_attachments_dir(const AttachmentFolders& f) {
    std::string cause;
    if (!make_private_dir(f.attachments, &cause)) return fail("建附件目录失败: ", cause);
    return std::nullopt;
}

std::optional<InvokeReply> check_id(const std::string& id) {
    if (!is_valid_attachment_id(id)) return InvokeReply::error("附件 id 不合法: " + id);
    return std::nullopt;
}

// Closes a file just written; `wrote` says whether the writing went well. A failing close also
// counts (on some file systems it is where a full disk shows), and the first failure's cause is kept.
bool finish_write(int fd, bool wrote, std::string* cause) {
    int err = errno;
    if (::close(fd) != 0 && wrote) {
        wrote = false;
        err = errno;
    }
    if (!wrote) *cause = cause_of(err);
    return wrote;
}

// Writes the bytes to a fresh private file, durable on disk before it is renamed into place.
bool write_private_file(const fs::path& path, const std::uint8_t* data, std::size_t size,
                        std::string* cause) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *cause = cause_of(errno);
        return false;
    }
    return finish_write(fd, ::fchmod(fd, 0600) == 0 && write_all(fd, data, size) && ::fsync(fd) == 0, cause);
}

bool read_whole_file(const fs::path& path, Bytes* out, std::string* cause) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *cause = cause_of(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        *cause = cause_of(errno);
        ::close(fd);
        return false;
    }
    out->clear();
    out->resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (true) {
        if (got == out->size()) out->resize(out->size() + 64 * 1024);  // the file grew meanwhile
        ssize_t n = ::read(fd, out->data() + got, out->size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            *cause = cause_of(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    out->resize(got);
    ::close(fd);
    return true;
}

bool copy_file_private(const fs::path& from, const fs::path& to, std::string* cause) {
    Bytes content;
    if (!read_whole_file(from, &content, cause)) return false;
    // A fresh file each time, so an earlier copy (or anything else of that name) is replaced,
    // never written through.
    if (::unlink(to.c_str()) != 0 && errno != ENOENT) {
        *cause = cause_of(errno);
        return false;
    }
    int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *cause = cause_of(errno);
        return false;
    }
    return finish_write(fd, write_all(fd, content.data(), content.size()), cause);
}

// The ids of the stored attachments, in byte order. Links, folders, ".part" files and anything
// else that is not a regular file named like an id are left out.
bool list_attachment_ids(const AttachmentFolders& f, std::vector<std::string>* ids,
                         std::string* cause) {
    std::error_code ec;
    fs::directory_iterator it(f.attachments, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // symlink_status never follows a link; it asks the entry itself when the listing
        // does not say what kind it is.
        auto status = it->symlink_status(ec);
        if (ec) break;
        if (!fs::is_regular_file(status)) continue;
        std::string name = it->path().filename().string();
        if (is_valid_attachment_id(name)) ids->push_back(std::move(name));
    }
    if (ec) {
        *cause = ec.message();
        return false;
    }
    std::sort(ids->begin(), ids->end());
    return true;
}

// Removes every opened copy of the attachment ("<id>__<name>"); copies are caches only.
void remove_open_copies(const AttachmentFolders& f, const std::string& id) {
    std::error_code ec;
    const std::string prefix = id + "__";
    for (fs::directory_iterator it(f.open_copies, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0) ::unlink(it->path().c_str());
    }
}

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool is_removed_from_names(char32_t c) {
    if (c <= 31 || (c >= 127 && c <= 159)) return true;
    switch (c) {
        case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
            return true;
        default:
            return false;
    }
}

// The last component of the name read as a path: "." components and empty ones (repeated or
// trailing "/") do not count; a name ending in ".." has none.
std::optional<std::string_view> last_path_component(std::string_view name) {
    std::optional<std::string_view> last;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view part = name.substr(start, end - start);
        if (!part.empty() && part != ".") last = part;
        start = end + 1;
    }
    if (last && *last == "..") return std::nullopt;
    return last;
}

// Cuts at most `max` bytes from the front of s without splitting a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view s, std::size_t max) {
    if (s.size() <= max) return s;
    std::size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    return s.substr(0, cut);
}

}  // namespace

AttachmentFolders attachment_folders(const AppDirs& dirs) {
    return {dirs.data / "attachments", dirs.cache / "attachments-open"};
}

bool is_valid_attachment_id(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
}

std::string clean_display_name(std::string_view name, std::string_view id) {
    auto component = last_path_component(name);
    if (!component) return std::string(id);
    std::string cleaned;
    bool only_white_space = true;
    for (std::size_t i = 0, len = 0; i < component->size(); i += len) {
        char32_t c = next_code_point(*component, i, &len);
        if (is_removed_from_names(c)) continue;
        if (!is_unicode_white_space(c)) only_white_space = false;
        cleaned.append(component->substr(i, len));
    }
    if (cleaned.empty() || only_white_space) return std::string(id);
    return cleaned;
}

std::string open_copy_name(std::string_view id, std::string_view display_name) {
    std::string full = std::string(id) + "__" + std::string(display_name);
    if (full.size() <= kNameMax) return full;
    std::string_view stem = display_name, extension;
    if (auto dot = display_name.rfind('.');
        dot != std::string_view::npos && dot > 0 && display_name.size() - dot <= kKeptExtensionMax) {
        stem = display_name.substr(0, dot);
        extension = display_name.substr(dot);
    }
    std::size_t budget = kNameMax - id.size() - 2 - extension.size();
    return std::string(id) + "__" + std::string(utf8_prefix(stem, budget)) + std::string(extension);
}

InvokeReply attachment_write(const AttachmentFolders& f, const std::string& id, const Bytes& bytes) {
    if (auto bad = check_id(id)) return *bad;
    if (auto bad = ensure_attachments_dir(f)) return *bad;
    if (bytes.size() > ATTACHMENT_MAX_BYTES) {
        return fail("写附件失败: ", "附件有 " + std::to_string(bytes.size()) +
                                        " 字节,超过单个附件 10 MB 的上限");
    }
    const fs::path final_path = f.attachments / id;
    const fs::path part_path = f.attachments / (id + ".part");
    std::string cause;
    if (!write_private_file(part_path, bytes.data(), bytes.size(), &cause)) {
        return fail("写附件失败: ", cause);
    }
    if (::rename(part_path.c_str(), final_path.c_str()) != 0) return fail("落附件失败: ", cause_of(errno));
    return InvokeReply::ok();
}

InvokeReply attachment_read(const AttachmentFolders& f, const std::string& id) {
    if (auto bad = check_id(id)) return *bad;
    if (auto bad = ensure_attachments_dir(f)) return *bad;
    Bytes content;
    std::string cause;
    if (!read_whole_file(f.attachments / id, &content, &cause)) return fail("读附件失败: ", cause);
    return InvokeReply::raw(std::move(content));
}

InvokeReply attachment_delete(const AttachmentFolders& f, const std::string& id) {
    if (auto bad = check_id(id)) return *bad;
    if (auto bad = ensure_attachments_dir(f)) return *bad;
    if (::unlink((f.attachments / id).c_str()) != 0 && errno != ENOENT) {
        return fail("删附件失败: ", cause_of(errno));
    }
    remove_open_copies(f, id);
    return InvokeReply::ok();
}

InvokeReply attachment_list(const AttachmentFolders& f) {
    if (auto bad = ensure_attachments_dir(f)) return *bad;
    std::vector<std::string> ids;
    std::string cause;
    if (!list_attachment_ids(f, &ids, &cause)) return fail("列附件目录失败: ", cause);
    return InvokeReply::ok(ids);
}

InvokeReply attachment_clear(const AttachmentFolders& f) {
    if (auto bad = ensure_attachments_dir(f)) return *bad;
    std::vector<std::string> ids;
    std::string cause;
    if (!list_attachment_ids(f, &ids, &cause)) return fail("列附件目录失败: ", cause);
    std::error_code ec;
    fs::remove_all(f.attachments, ec);
    if (ec) return fail("清附件目录失败: ", ec.message());
    if (auto bad = ensure_attachments_dir(f)) return *bad;
    // Opened copies are caches of what was just removed; a failure here loses nothing.
    fs::remove_all(f.open_copies, ec);
    return InvokeReply::ok(ids.size());
}

InvokeReply attachment_open(const AttachmentFolders& f, HostPort& port, const std::string& id,
                            const std::string& name) {
    if (auto bad = check_id(id)) return *bad;
    if (auto bad = ensure_attachments_dir(f)) return *bad;
    std::string cause;
    if (!make_private_dir(f.open_copies, &cause)) return fail("建缓存目录失败: ", cause);
    const fs::path copy = f.open_copies / open_copy_name(id, clean_display_name(name, id));
    if (!copy_file_private(f.attachments / id, copy, &cause)) return fail("准备打开失败: ", cause);
    if (!port.open_with_system(copy.string())) {
        return fail("打开失败: ", "系统没有打开 " + copy.filename().string());
    }
    return InvokeReply::ok();
}

}  // namespace nolt

/*
 * Saves a buffer or streamed content as a new file and reports the outcome as an InvokeReply.
 * save_download wraps its bytes in a writer and goes through save_download_with, which checks the
 * name, opens the folder, fills a randomly named part file, syncs it and then claims the first
 * free name. The folder descriptor stays open throughout, so the part file, the move and the
 * cleanup act on the same directory even if its path is renamed meanwhile.
 */
#include "downloads.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

#include "text_io.hpp"

namespace nolt {

namespace {

constexpr std::size_t kNameMax = 255;
constexpr int kMaxNumber = 999;

// Owns one descriptor so that an early return closes it; copying is deleted because two owners
// would close the same number twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Gives up ownership: fd_ becomes -1, the destructor then closes nothing, and the caller has
    // to close the result.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

std::string reason(int err) { return std::strerror(err); }

std::string part_name() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char buf[40];
    std::snprintf(buf, sizeof buf, ".nolt-%016llx.part", static_cast<unsigned long long>(random()));
    return buf;
}

// Moves `from` to `to` only when `to` does not exist. Filesystems without RENAME_NOREPLACE get a
// hard link, which refuses an existing name just the same.
int move_no_replace(int dir, const std::string& from, const std::string& to) {
    if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int err = errno;
    // These errors mean the no-replace rename is unavailable here, so the link is tried. Other
    // errors go back at once, EEXIST among them, which the caller needs to move on to the next
    // number.
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return err;
    if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) != 0) return errno;
    ::unlinkat(dir, from.c_str(), 0);
    return 0;
}

}  // namespace

bool is_bare_file_name(std::string_view name) {
    if (name.empty() || name.size() > kNameMax || name.front() == '.') return false;
    for (unsigned char c : name) {
        if (c == '/' || c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

std::string numbered_file_name(std::string_view name, int n) {
    const std::string tag = " (" + std::to_string(n) + ")";
    auto dot = name.rfind('.');
    // A dot in first place starts a hidden name, not an extension. "archive.tar.gz" with n = 2
    // becomes "archive.tar (2).gz".
    if (dot == std::string_view::npos || dot == 0) return std::string(name) + tag;
    return std::string(name.substr(0, dot)) + tag + std::string(name.substr(dot));
}

std::filesystem::path download_folder(const char* xdg_download_dir, const std::filesystem::path& home) {
    if (xdg_download_dir && *xdg_download_dir) {
        std::filesystem::path xdg(xdg_download_dir);
        std::error_code ec;
        bool is_home = std::filesystem::equivalent(xdg, home, ec);
        // equivalent() sees through symbolic links but cannot settle a path that does not exist;
        // comparing the normalized text covers that case.
        if (xdg.is_absolute() && !(is_home && !ec) && xdg.lexically_normal() != home.lexically_normal()) return xdg;
    }
    return home / "Downloads";
}

InvokeReply save_download(const std::filesystem::path& folder, std::string_view name, const Bytes& bytes) {
    return save_download_with(folder, name, [&bytes](int fd) -> std::optional<std::string> {
        if (!write_all(fd, bytes.data(), bytes.size())) return reason(errno);
        return std::nullopt;
    });
}

InvokeReply save_download_with(const std::filesystem::path& folder, std::string_view name, const DownloadWriter& write) {
    if (!is_bare_file_name(name)) return InvokeReply::error("文件名不合法: 只能是一个不带路径的文件名");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return InvokeReply::error("下载文件夹建不起来: " + ec.message());
    Fd dir(::open(folder.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC));
    if (dir.get() < 0) return InvokeReply::error("下载文件夹打不开: " + reason(errno));

    std::string part;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        part = part_name();
        // O_EXCL refuses a name already in use, and only that refusal earns a fresh random name.
        fd = ::openat(dir.get(), part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return InvokeReply::error("写下载文件失败: " + reason(errno));
    }
    if (fd < 0) return InvokeReply::error("写下载文件失败: " + reason(EEXIST));
    Fd file(fd);
    auto drop_part = [&] { ::unlinkat(dir.get(), part.c_str(), 0); };
    std::optional<std::string> failure;
    if (::fchmod(file.get(), 0600) != 0) failure = reason(errno);
    if (!failure) failure = write(file.get());
    // Synced before the move, so the asked name does not appear while the content is still only in
    // memory.
    if (!failure && ::fsync(file.get()) != 0) failure = reason(errno);
    if (failure) {
        drop_part();
        return InvokeReply::error("写下载文件失败: " + *failure);
    }
    ::close(file.release());

    for (int n = 1; n <= kMaxNumber; ++n) {
        std::string target = n == 1 ? std::string(name) : numbered_file_name(name, n);
        // The tag counts toward the limit in bytes: a 253-byte name with " (2)" needs 257, so the
        // search ends with the error below.
        if (target.size() > kNameMax) break;
        int err = move_no_replace(dir.get(), part, target);
        if (err == EEXIST) continue;
        if (err != 0) {
            drop_part();
            return InvokeReply::error("写下载文件失败: " + reason(err));
        }
        ::fsync(dir.get());
        return InvokeReply::ok((folder / target).string());
    }
    drop_part();
    return InvokeReply::error("下载文件夹里同名的文件太多了,没有再写一份");
}

}  // namespace nolt

/*
 * Packs attachments and an index into one ZIP file, storing the data uncompressed.
 * parse_archive_plan checks the JSON request, then save_attachments_archive probes the listed
 * files and streams them through ArchiveWriter into the descriptor that save_download_with
 * supplies. The writer takes its entries first and finish last, because the central directory is
 * built from what was recorded for each entry. Inside the writer an optional string carries an
 * error, and nullopt means success.
 */
#include "attachments_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <variant>

#include "attachments.hpp"
#include "downloads.hpp"
#include "text_io.hpp"

namespace nolt {

namespace {

// ZIP record signatures; stored low byte first, each begins with the letters "PK".
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
// Sizes of the records' fixed parts only; an entry's name comes after them and is not counted.
constexpr std::size_t kLocalHeader = 30;
constexpr std::size_t kCentralHeader = 46;
constexpr std::size_t kEndRecord = 22;
constexpr std::uint16_t kVersion = 20;
// General-purpose flag bit 11, which tells readers that the names are UTF-8.
constexpr std::uint16_t kUtf8Names = 0x0800;
constexpr std::size_t kPiece = 1 << 20;
// Sizes and offsets are 32-bit fields without the ZIP64 extension, so a file and the whole archive
// must each stay within 4,294,967,295 bytes.
constexpr std::uint64_t kZipMax = std::numeric_limits<std::uint32_t>::max();

// Owns one descriptor and closes it when destroyed; -1 means none. Moving leaves -1 behind, so a
// descriptor is closed only once.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Low byte first, as ZIP requires whatever the machine's own order: 0x0800 is stored as 00 08.
void put16(std::uint8_t* at, std::uint16_t v) {
    at[0] = std::uint8_t(v);
    at[1] = std::uint8_t(v >> 8);
}

void put32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = std::uint8_t(v >> (8 * i));
}

// What the central directory must repeat about an entry, kept until finish. offset is where the
// entry's local header starts, counted from the start of the archive.
struct Written {
    std::string name;
    ArchiveStamp stamp;
    std::uint32_t crc = 0;
    std::uint32_t size = 0;
    std::uint32_t offset = 0;
};

// The local record's fixed part; the name follows it.
void local_header(std::uint8_t* h, const Written& w) {
    // Zeroing also settles the fields not set below: method 0 means stored, and the extra field
    // has length 0.
    std::memset(h, 0, kLocalHeader);
    put32(h, kLocalSignature);
    put16(h + 4, kVersion);
    put16(h + 6, kUtf8Names);
    put16(h + 10, w.stamp.time);
    put16(h + 12, w.stamp.date);
    put32(h + 14, w.crc);
    // Compressed and raw size are the same number because the data is stored as it is.
    put32(h + 18, w.size);
    put32(h + 22, w.size);
    // The cast loses nothing for planned files, since parse_archive_plan refuses names above
    // 65,535 bytes.
    put16(h + 26, std::uint16_t(w.name.size()));
}

std::string cause(int err) { return std::strerror(err); }

// Writes the records one after another; each file's header is filled in once its data is read.
class ArchiveWriter {
public:
    explicit ArchiveWriter(int fd) : fd_(fd), buffer_(new std::uint8_t[kPiece]) {}

    // The data is already in memory, so checksum and size are known before the header goes out and
    // it needs no second write.
    std::optional<std::string> add_bytes(const std::string& name, ArchiveStamp stamp, std::string_view data) {
        // put keeps at_ within 32 bits, so this cast is exact.
        Written w{name, stamp, 0, 0, std::uint32_t(at_)};
        if (data.size() > kZipMax) return std::string("附件太大,写不进压缩包");
        w.crc = std::uint32_t(::crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
        w.size = std::uint32_t(data.size());
        std::uint8_t h[kLocalHeader];
        local_header(h, w);
        if (auto e = put(h, kLocalHeader)) return e;
        if (auto e = put(name.data(), name.size())) return e;
        if (auto e = put(data.data(), data.size())) return e;
        written_.push_back(std::move(w));
        return std::nullopt;
    }

    // The length is found by reading to the end, not asked for beforehand, so the first header
    // holds zero for checksum and size. An entry joins written_ only after its header has been
    // corrected; after an error the archive is incomplete and must be dropped.
    std::optional<std::string> add_file(const std::string& name, ArchiveStamp stamp, int source) {
        Written w{name, stamp, 0, 0, std::uint32_t(at_)};
        const std::uint64_t header_at = at_;
        std::uint8_t h[kLocalHeader];
        local_header(h, w);
        if (auto e = put(h, kLocalHeader)) return e;
        if (auto e = put(name.data(), name.size())) return e;
        uLong crc = ::crc32_z(0, nullptr, 0);
        std::uint64_t size = 0;
        for (;;) {
            ssize_t n = ::read(source, buffer_.get(), kPiece);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return "读附件失败: " + cause(errno);
            if (n == 0) break;
            crc = ::crc32_z(crc, buffer_.get(), std::size_t(n));
            size += std::uint64_t(n);
            if (size > kZipMax) return std::string("附件太大,写不进压缩包");
            if (auto e = put(buffer_.get(), std::size_t(n))) return e;
        }
        w.crc = std::uint32_t(crc);
        w.size = std::uint32_t(size);
        local_header(h, w);
        // pwrite leaves the file position alone, so the next put still appends after the data.
        // header_at counts from the writer's first byte, so the descriptor must start at offset 0.
        if (::pwrite(fd_, h, kLocalHeader, off_t(header_at)) != ssize_t(kLocalHeader)) return cause(errno);
        written_.push_back(std::move(w));
        return std::nullopt;
    }

    // Call once, after the last entry. With only index.json holding 2 bytes, the local record
    // takes 30 + 10 + 2 = 42 bytes, the central directory starts at 42 and takes 46 + 10 = 56, and
    // the end record brings the archive to 120.
    std::optional<std::string> finish() {
        const std::uint64_t central_at = at_;
        for (const auto& w : written_) {
            std::uint8_t c[kCentralHeader] = {};
            put32(c, kCentralSignature);
            put16(c + 4, kVersion);
            put16(c + 6, kVersion);
            put16(c + 8, kUtf8Names);
            put16(c + 12, w.stamp.time);
            put16(c + 14, w.stamp.date);
            put32(c + 16, w.crc);
            put32(c + 20, w.size);
            put32(c + 24, w.size);
            put16(c + 28, std::uint16_t(w.name.size()));
            put32(c + 42, w.offset);
            if (auto e = put(c, kCentralHeader)) return e;
            if (auto e = put(w.name.data(), w.name.size())) return e;
        }
        const std::uint64_t central_size = at_ - central_at;
        if (at_ + kEndRecord > kZipMax) return std::string("附件太多,压缩包超过 4 GB");
        std::uint8_t end[kEndRecord] = {};
        put32(end, kEndSignature);
        // Entries on this disk and entries in total, equal because the archive is a single piece.
        // The plan's limit on files keeps the count within 16 bits.
        put16(end + 8, std::uint16_t(written_.size()));
        put16(end + 10, std::uint16_t(written_.size()));
        put32(end + 12, std::uint32_t(central_size));
        put32(end + 16, std::uint32_t(central_at));
        return put(end, kEndRecord);
    }

    std::uint64_t size() const { return at_; }

private:
    // Appended bytes all pass through here, so at_ matches the file's length and never exceeds the
    // 32-bit limit. It moves only after a successful write; the header correction in add_file adds
    // no length and bypasses it.
    std::optional<std::string> put(const void* data, std::size_t size) {
        if (at_ + size > kZipMax) return std::string("附件太多,压缩包超过 4 GB");
        if (!write_all(fd_, data, size)) return cause(errno);
        at_ += size;
        return std::nullopt;
    }

    int fd_;
    std::uint64_t at_ = 0;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::vector<Written> written_;
};

std::optional<std::uint16_t> u16_of(const nlohmann::json& v) {
    if (!v.is_number_integer()) return std::nullopt;
    const std::int64_t n = v.get<std::int64_t>();
    // Unsigned values are compared unsigned, because a huge one would wrap in n:
    // 18446744073709551615 reads as -1 there. Fractions such as 3.5 were already turned away
    // above.
    if (v.is_number_unsigned() ? v.get<std::uint64_t>() > 0xffff : n < 0 || n > 0xffff) return std::nullopt;
    return std::uint16_t(n);
}

std::optional<ArchiveStamp> stamp_of(const nlohmann::json& object, const char* time, const char* date) {
    // Presence is tested first because reading a missing key from a const JSON object is
    // undefined.
    if (!object.contains(time) || !object.contains(date)) return std::nullopt;
    auto t = u16_of(object[time]);
    auto d = u16_of(object[date]);
    if (!t || !d) return std::nullopt;
    return ArchiveStamp{*t, *d};
}

}  // namespace

// Stops at the first failed check and returns its message in place of the plan, so a caller never
// gets a partly filled plan.
std::variant<ArchivePlan, std::string> parse_archive_plan(const nlohmann::json& body) {
    if (!body.is_object() || !body.contains("index") || !body["index"].is_string())
        return std::string("压缩包缺少 index");
    ArchivePlan plan;
    plan.index = body["index"].get<std::string>();
    auto index_stamp = stamp_of(body, "indexTime", "indexDate");
    if (!index_stamp) return std::string("压缩包的时间不合法");
    plan.index_stamp = *index_stamp;
    if (!body.contains("files") || !body["files"].is_array()) return std::string("压缩包缺少 files");
    // The end record counts the entries, index.json included, in 16 bits.
    if (body["files"].size() + 1 > 0xffff) return std::string("附件太多,写不进一个压缩包");
    for (const auto& f : body["files"]) {
        if (!f.is_object() || !f.contains("id") || !f["id"].is_string() || !f.contains("name") || !f["name"].is_string())
            return std::string("压缩包的文件缺少 id 或 name");
        ArchiveFile file{f["id"].get<std::string>(), f["name"].get<std::string>(), {}};
        // The id becomes a file name under the attachments folder, so slashes and dots must not
        // get through.
        if (!is_valid_attachment_id(file.id)) return "附件 id 不合法: " + file.id;
        // The name's length goes into a 16-bit header field, hence the limit of 65,535 bytes.
        if (file.name.empty() || file.name.size() > 0xffff) return std::string("压缩包里的文件名不合法");
        auto stamp = stamp_of(f, "time", "date");
        if (!stamp) return std::string("压缩包的时间不合法");
        file.stamp = *stamp;
        plan.files.push_back(std::move(file));
    }
    return plan;
}

namespace {

// An attachment as it may go into the archive: a regular file, not a link.
Fd open_attachment(const std::filesystem::path& attachments, const std::string& id) {
    Fd fd(::open((attachments / id).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st {};
    // fstat asks about the opened file itself, so a change at the path in between cannot alter the
    // answer. On refusal fd closes the descriptor as it goes out of scope.
    if (fd.get() >= 0 && (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))) return Fd();
    return fd;
}

}  // namespace

InvokeReply save_attachments_archive(const std::filesystem::path& folder, std::string_view file_name,
                                     const std::filesystem::path& attachments, const ArchivePlan& plan) {
    // Every file is looked at first: all that cannot be opened are left to the page at once,
    // before anything is written. Each is opened again when its turn comes, one at a time, so a
    // heavy user's thousands of attachments never hold thousands of files open.
    nlohmann::json unreadable = nlohmann::json::array();
    for (const auto& file : plan.files) {
        if (open_attachment(attachments, file.id).get() < 0) unreadable.push_back(file.id);
    }
    // This is a successful reply, so the caller has to look for "unreadable" before it expects a
    // path.
    if (!unreadable.empty()) return InvokeReply::ok({{"unreadable", std::move(unreadable)}});

    std::uint64_t bytes = 0;
    std::optional<std::string> vanished;  // a file that could no longer be opened when its turn came
    InvokeReply saved = save_download_with(folder, file_name, [&](int fd) -> std::optional<std::string> {
        ArchiveWriter writer(fd);
        if (auto e = writer.add_bytes("index.json", plan.index_stamp, plan.index)) return e;
        for (const auto& file : plan.files) {
            Fd source = open_attachment(attachments, file.id);
            if (source.get() < 0) {
                // The returned text makes the save fail; vanished lets the code below tell this
                // case from other failures.
                vanished = file.id;
                return std::string("附件不见了: ") + file.id;
            }
            if (auto e = writer.add_file(file.name, file.stamp, source.get())) return e;
        }
        if (auto e = writer.finish()) return e;
        bytes = writer.size();
        return std::nullopt;
    });
    // The half-written archive is gone; the page lays it out again without that file.
    if (vanished) return InvokeReply::ok({{"unreadable", nlohmann::json::array({*vanished})}});
    // Comes after the vanished check, or a file lost midway would be reported as a plain error
    // instead of by its id.
    if (saved.is_error()) return saved;
    return InvokeReply::ok({{"path", saved.value}, {"bytes", bytes}});
}

}  // namespace nolt

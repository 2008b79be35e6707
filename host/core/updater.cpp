/*
 * Finds, checks and installs a newer build of the running program. Updater::check fetches the
 * manifest into memory and read_manifest turns it into an offer, a "latest" answer or a reason for
 * neither. download_and_install then works in a fixed order: signature and trusted comment, write
 * probe of the target folder, download to staging, file signature, unpack, rename. Failures travel
 * as false or an empty optional, with a text put in the caller's error string. Temporary files
 * belong to scope objects that remove them on return, and sweep_leftovers clears what a killed
 * process could not.
 */
#include "updater.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace nolt::update {
namespace {

namespace fs = std::filesystem;

// Lets a bool function report and return in one expression. Functions that give an optional write
// `fail(...), std::nullopt`, where the comma drops the false. A null `error` means the caller does
// not want the text.
bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// libsodium has to be initialised before it is used, so the parse and verify functions come
// through here first, verify_file by way of verify_trusted_comment. sodium_init gives 1 when it
// has already run, so only a negative result is a failure.
void sodium_ready() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0) std::abort();
    });
}

std::optional<std::string> base64_decode(std::string_view text) {
    // Four Base64 characters give at most three bytes, so a buffer as long as the text is large
    // enough: 56 characters decode to 42 bytes. `len` then cuts it to the real size.
    std::string out(text.size(), '\0');
    size_t len = 0;
    // With no ignore list and no end pointer the whole text must be Base64, so a stray space or
    // line break makes the decode fail instead of being skipped.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    out.resize(len);
    return out;
}

// The lines of a text file, without their line ends ("\r\n" taken as well).
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into `text`, so the caller must keep that buffer alive while it uses them. A
    // final line end adds no empty line: "a\nb\n" gives "a" and "b".
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Copies N bytes, N being the size of the target array, with no bounds check: callers compare the
// length of `from` with the full layout first.
template <size_t N>
void copy_bytes(std::array<std::uint8_t, N>& to, const std::string& from, size_t at) {
    std::memcpy(to.data(), from.data() + at, N);
}

// Closes its descriptor, and removes its file unless kept.
struct TempFile {
    // Stays empty, and `fd` stays -1, until make_temp_beside succeeds, so the destructor has
    // nothing to undo after a failed creation.
    fs::path path;
    int fd = -1;
    bool keep = false;
    ~TempFile() {
        if (fd >= 0) ::close(fd);
        if (!keep && !path.empty()) ::unlink(path.c_str());
    }
};

// sweep_leftovers recognises abandoned files by these two stems. If one changes, files left under
// the old stem are no longer found.
constexpr const char* kNextStem = ".nolt-update";
constexpr const char* kProbeStem = ".nolt-write-check";
constexpr std::size_t kTempSuffix = 7;  // "-XXXXXX"

// Creates the file in `dir` itself and not in a general temp folder, because rename can replace
// the executable only within one filesystem. mkstemp fills in the six X's in place and opens the
// file, so `pattern` holds the real name afterwards.
bool make_temp_beside(const fs::path& dir, const char* stem, TempFile& out, std::string* error) {
    std::string pattern = (dir / (std::string(stem) + "-XXXXXX")).string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return fail(error, "程序所在的文件夹不能写入,没法自动更新: " + dir.string() + " (" + std::strerror(errno) + ")");
    out.path = pattern;
    out.fd = fd;
    return true;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
    Version v;
    int* parts[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        size_t end = i < 2 ? text.find('.') : text.size();
        // Nine digits at most keeps a part at or below 999999999, which fits an int, so the
        // from_chars result needs no check. An empty part, as in "1..3", is refused here too.
        if (end == std::string_view::npos || end == 0 || end > 9) return std::nullopt;
        std::string_view part = text.substr(0, end);
        for (char c : part)
            if (c < '0' || c > '9') return std::nullopt;
        std::from_chars(part.data(), part.data() + part.size(), *parts[i]);
        text.remove_prefix(i < 2 ? end + 1 : end);
    }
    return v;
}

std::optional<PublicKey> parse_public_key(std::string_view configured, std::string* error) {
    sodium_ready();
    auto file = base64_decode(configured);
    if (!file) return fail(error, "公钥不是 Base64 文本"), std::nullopt;
    // `lines` refers into `file`, which therefore has to live until the key has been copied out.
    auto lines = lines_of(*file);
    if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:"))
        return fail(error, "公钥不是 minisign 公钥文件"), std::nullopt;
    auto raw = base64_decode(lines[1]);
    // The 42 bytes are a 2-byte algorithm tag, the 8-byte key id at offset 2 and the 32-byte key
    // at offset 10. The copies below rely on this length.
    if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0)
        return fail(error, "公钥不是 minisign Ed25519 公钥"), std::nullopt;
    PublicKey key;
    copy_bytes(key.key_id, *raw, 2);
    copy_bytes(key.key, *raw, 10);
    return key;
}

std::optional<Signature> parse_signature(std::string_view text, std::string* error) {
    sodium_ready();
    auto lines = lines_of(text);
    // Lines are taken by position: comment, file signature, trusted comment, global signature.
    // Lines after the fourth are ignored.
    if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with("trusted comment: "))
        return fail(error, "签名不是 minisign 签名"), std::nullopt;
    auto raw = base64_decode(lines[1]);
    auto global = base64_decode(lines[3]);
    // 74 bytes are the 2-byte tag, the 8-byte key id and the 64-byte signature. The global
    // signature is 64 bytes with no tag or id in front.
    if (!raw || raw->size() != 74 || !global || global->size() != 64) return fail(error, "签名不是 minisign 签名"), std::nullopt;
    Signature sig;
    // The tags differ only in the case of the second letter, and that choice decides what
    // verify_file feeds to Ed25519.
    if (raw->compare(0, 2, "ED") == 0) sig.prehashed = true;
    else if (raw->compare(0, 2, "Ed") == 0) sig.prehashed = false;
    else return fail(error, "签名算法不认识"), std::nullopt;
    copy_bytes(sig.key_id, *raw, 2);
    copy_bytes(sig.file_signature, *raw, 10);
    // The prefix is not part of the signed text, and lines_of has already dropped the line end, so
    // these are the exact bytes verify_trusted_comment appends.
    sig.trusted_comment = std::string(lines[2].substr(std::strlen("trusted comment: ")));
    copy_bytes(sig.global_signature, *global, 0);
    return sig;
}

bool verify_trusted_comment(const PublicKey& key, const Signature& sig, std::string* error) {
    sodium_ready();
    // The id only picks out a mismatched key early, with a clearer message. The proof is the
    // signature check below.
    if (key.key_id != sig.key_id) return fail(error, "签名不是用这一版的公钥签的");
    // The global signature is made over the 64 signature bytes followed directly by the comment.
    // That ties the comment to this one file signature, so neither can be swapped for another.
    std::string signed_text(sig.file_signature.begin(), sig.file_signature.end());
    signed_text += sig.trusted_comment;
    if (crypto_sign_verify_detached(sig.global_signature.data(), reinterpret_cast<const unsigned char*>(signed_text.data()),
                                    signed_text.size(), key.key.data()) != 0)
        return fail(error, "签名的可信注释校验不过");
    return true;
}

bool verify_file(const PublicKey& key, const Signature& sig, const fs::path& file, std::string* error) {
    if (!verify_trusted_comment(key, sig, error)) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail(error, "读不到下载的更新包");
    int ok = -1;
    if (sig.prehashed) {
        crypto_generichash_blake2b_state state;
        crypto_generichash_blake2b_init(&state, nullptr, 0, crypto_generichash_blake2b_BYTES_MAX);
        std::vector<char> buf(1 << 20);
        // The last read usually comes up short and sets the fail state, yet gcount still tells how
        // many bytes arrived. A file of 2.5 MiB takes two full reads and one of 512 KiB, and the
        // next read gives 0 and ends the loop.
        while (in.read(buf.data(), buf.size()) || in.gcount() > 0)
            crypto_generichash_blake2b_update(&state, reinterpret_cast<const unsigned char*>(buf.data()), in.gcount());
        unsigned char digest[crypto_generichash_blake2b_BYTES_MAX];
        crypto_generichash_blake2b_final(&state, digest, sizeof digest);
        ok = crypto_sign_verify_detached(sig.file_signature.data(), digest, sizeof digest, key.key.data());
    } else {
        // Without prehashing, Ed25519 needs the message in one piece, so the whole file is held in
        // memory. For a download its size is bounded by kMaxPackageBytes.
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ok = crypto_sign_verify_detached(sig.file_signature.data(), reinterpret_cast<const unsigned char*>(all.data()),
                                         all.size(), key.key.data());
    }
    if (ok != 0) return fail(error, "更新包的签名校验不过");
    return true;
}

std::string platform_key() {
    // Zeroed first, so `machine` is still a terminated string if uname fails.
    struct utsname u {};
    ::uname(&u);
    return std::string("linux-") + u.machine;
}

CheckResult read_manifest(std::string_view body, std::string_view current_version, std::string_view platform) {
    CheckResult result;
    // Fills `result` and returns a copy of it, so each refusal below is a single return statement.
    auto unavailable = [&](std::string why) {
        result.kind = CheckResult::Kind::Unavailable;
        result.error = std::move(why);
        return result;
    };
    // With exceptions turned off, broken JSON gives a discarded value, which is not an object and
    // so falls to the next check.
    const auto manifest = nlohmann::json::parse(body, nullptr, false);
    if (!manifest.is_object()) return unavailable("更新清单不是 JSON 对象");
    // value() gives the null default for a missing key, so a missing version and one that is not a
    // string both become empty text, which parse_version refuses.
    auto version_text = manifest.value("version", nlohmann::json()).is_string() ? manifest["version"].get<std::string>() : "";
    auto offered = parse_version(version_text);
    if (!offered) return unavailable("更新清单的版本号不是 x.y.z");
    auto current = parse_version(current_version);
    if (!current) return unavailable("本机的版本号不是 x.y.z");
    // Parts compare as numbers from major to patch, so 0.10.0 is newer than 0.9.9. An equal or
    // older version ends here before the packages are looked at, so such a manifest needs no entry
    // for this platform.
    if (!(*offered > *current)) {
        result.kind = CheckResult::Kind::Latest;
        return result;
    }
    const auto& packages = manifest.contains("packages") ? manifest["packages"] : nlohmann::json();
    const std::string platform_name(platform);
    if (!packages.is_object() || !packages.contains(platform_name) || !packages[platform_name].is_object())
        return unavailable("更新清单里没有 " + platform_name + " 的包");
    const auto& package = packages[platform_name];
    if (!package.value("url", nlohmann::json()).is_string() || !package.value("signature", nlohmann::json()).is_string())
        return unavailable("更新清单的包缺地址或签名");
    Offer offer;
    offer.url = package["url"].get<std::string>();
    offer.signature = package["signature"].get<std::string>();
    if (manifest.value("notes", nlohmann::json()).is_string()) offer.notes = manifest["notes"].get<std::string>();
    // Checked here so that a bad address shows up at check time. CurlFetcher::get applies the same
    // test again before it connects.
    if (!allowed_url(offer.url)) return unavailable("更新包的地址不是 https: " + offer.url);
    // Keeps the manifest's own spelling, not the parsed numbers, because download_and_install
    // compares it as text with the signed comment.
    offer.version = version_text;
    result.kind = CheckResult::Kind::Offer;
    result.offer = std::move(offer);
    return result;
}

bool allowed_url(std::string_view url) {
    CURLU* u = curl_url();
    bool ok = false;
    // Parsing with libcurl means the test reads the address as the transfer will. With no flags
    // set, an address without a scheme fails to parse and is refused.
    if (curl_url_set(u, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
            const std::string_view s(scheme), h(host);
            // The host is compared whole, so plain http to "localhost.example" is refused. libcurl
            // gives an IPv6 host with its brackets.
            ok = s == "https" || (s == "http" && (h == "127.0.0.1" || h == "localhost" || h == "[::1]"));
        }
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(u);
    return ok;
}

namespace {

// Holds no state between calls: each get has its own curl handle and its own counters on the
// stack.
class CurlFetcher final : public Fetcher {
public:
    bool get(const std::string& url, const FetchLimits& limits,
             const std::function<bool(const char*, std::size_t)>& sink, std::string* error) override {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        if (!allowed_url(url)) return fail(error, "更新地址只能是 https(或本机的 http): " + url);
        struct Ctx {
            const std::function<bool(const char*, std::size_t)>* sink;
            std::size_t received = 0;
            std::size_t max;
            bool too_big = false;
        } ctx{&sink, 0, limits.max_bytes};
        CURL* curl = curl_easy_init();
        if (!curl) return fail(error, "网络组件起不来");
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        // Only the address passed in went through allowed_url, and a redirect could lead anywhere.
        // Left unfollowed, a 302 is no error to curl and is caught by the status test at the end.
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        // Keeps libcurl from using signals for timeouts, which matters in a program with several
        // threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
        // Loopback addresses are reached directly even when the environment names a proxy.
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
        // Limits the whole transfer, while the 10 seconds above cover only the connection phase.
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, limits.timeout_seconds);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ctx);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t n, void* user) -> size_t {
            auto* c = static_cast<Ctx*>(user);
            c->received += n;
            // Tested before the sink sees the piece, so the sink never gets more than `max` bytes
            // in total. Exactly `max` is still accepted.
            if (c->received > c->max) {
                c->too_big = true;
                return 0;
            }
            // Any count other than `n` makes curl stop with a write error, which is how a false
            // from the sink ends the transfer.
            return (*c->sink)(data, n) ? n : 0;
        });
        const CURLcode rc = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(curl);
        // Comes before the test of `rc`, because the size stop also ends in curl's write error and
        // would otherwise be reported as that. Pieces may already have reached the sink when this
        // or a later test fails, so callers discard what they collected.
        if (ctx.too_big) return fail(error, "下载的内容超过了 " + std::to_string(limits.max_bytes) + " 字节");
        if (rc != CURLE_OK) return fail(error, std::string("下载失败: ") + curl_easy_strerror(rc));
        if (status != 200) return fail(error, "下载失败: 服务器答 " + std::to_string(status));
        return true;
    }
};

}  // namespace

Fetcher& curl_fetcher() {
    // Built on the first call and kept until the program ends, so an Updater can hold a reference
    // to it.
    static CurlFetcher fetcher;
    return fetcher;
}

// Writes while it reads, so a refusal can come after bytes have gone into `out_fd`. The caller
// must throw the file away on false, as install_executable does.
bool unpack_executable(const fs::path& archive_path, int out_fd, std::string* error) {
    struct archive* a = archive_read_new();
    archive_read_support_filter_gzip(a);
    archive_read_support_format_tar(a);
    struct Closer {
        struct archive* a;
        ~Closer() { archive_read_free(a); }
    } closer{a};
    if (archive_read_open_filename(a, archive_path.c_str(), 1 << 16) != ARCHIVE_OK)
        return fail(error, std::string("更新包打不开: ") + archive_error_string(a));
    const std::string refused = "更新包里应当只有一个文件 nolt";
    struct archive_entry* entry = nullptr;
    int entries = 0;
    for (;;) {
        const int rc = archive_read_next_header(a, &entry);
        if (rc == ARCHIVE_EOF) break;
        // Even a libarchive warning refuses the package, since it is not ARCHIVE_OK.
        if (rc != ARCHIVE_OK) return fail(error, std::string("更新包坏了: ") + archive_error_string(a));
        if (++entries > 1) return fail(error, refused + ",却还有别的");
        const char* name = archive_entry_pathname(entry);
        const std::string_view path = name ? name : "";
        // A tar hard link can carry the type of a regular file, so the link fields are looked at
        // as well as the type.
        if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) || archive_entry_symlink(entry))
            return fail(error, refused + ",「" + std::string(path) + "」不是普通文件");
        if (path != "nolt" && path != "./nolt") return fail(error, refused + ",却是「" + std::string(path) + "」");
        // Refuses early on the size the header states. The block loop checks again, because the
        // header need not state one.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > la_int64_t(kMaxPackageBytes))
            return fail(error, "更新包里的程序太大");
        std::size_t written = 0;
        for (;;) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            const int r = archive_read_data_block(a, &block, &size, &offset);
            if (r == ARCHIVE_EOF) break;
            if (r != ARCHIVE_OK) return fail(error, std::string("更新包坏了: ") + archive_error_string(a));
            if (offset < 0 || std::size_t(offset) + size > kMaxPackageBytes) return fail(error, "更新包里的程序太大");
            if (std::size_t(offset) != written) {
                // A sparse hole: the bytes between are zero.
                if (::ftruncate(out_fd, offset) != 0 || ::lseek(out_fd, offset, SEEK_SET) < 0)
                    return fail(error, std::string("写不进新程序: ") + std::strerror(errno));
            }
            const char* p = static_cast<const char*>(block);
            for (size_t left = size; left > 0;) {
                // write may take fewer bytes than asked, so the loop moves on by what was taken,
                // and it repeats a call that a signal interrupted.
                const ssize_t n = ::write(out_fd, p, left);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    return fail(error, std::string("写不进新程序: ") + std::strerror(errno));
                }
                p += n;
                left -= std::size_t(n);
            }
            written = std::size_t(offset) + size;
        }
        // A hole at the end of the file has no data block after it. With a stated size of 100 and
        // the last block ending at 60, this extends the file to 100.
        const la_int64_t total = archive_entry_size(entry);
        if (archive_entry_size_is_set(entry) && std::size_t(total) > written && ::ftruncate(out_fd, total) != 0)
            return fail(error, std::string("写不进新程序: ") + std::strerror(errno));
    }
    if (entries == 0) return fail(error, refused + ",却是空的");
    return true;
}

bool folder_writable(const fs::path& dir, std::string* error) {
    TempFile probe;
    return make_temp_beside(dir, kProbeStem, probe, error);
}

bool install_executable(const fs::path& archive, const fs::path& exe, std::string* error) {
    const fs::path dir = exe.parent_path();
    TempFile next;
    if (!make_temp_beside(dir, kNextStem, next, error)) return false;
    // mkstemp creates the file for its owner only, without execute permission.
    if (::fchmod(next.fd, 0755) != 0) return fail(error, std::string("新程序设不了权限: ") + std::strerror(errno));
    if (!unpack_executable(archive, next.fd, error)) return false;
    // The data must be on disk before the name points to it; otherwise a power cut after the
    // rename could leave an incomplete executable under the real name.
    if (::fsync(next.fd) != 0) return fail(error, std::string("新程序写不到盘上: ") + std::strerror(errno));
    // Replaces the name in one step, so `exe` is either the old program or the new one. The
    // running process keeps the old file it has open.
    if (::rename(next.path.c_str(), exe.c_str()) != 0)
        return fail(error, std::string("新程序换不上去: ") + std::strerror(errno));
    // The temporary name is gone after the rename, so the destructor has only the descriptor to
    // close.
    next.keep = true;
    // Makes the rename itself last through a power cut. The new program is already in place, so a
    // failure here does not change the result.
    int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return true;
}

namespace {

// A name `make_temp_beside` gives for `stem`: the stem, a dash and six letters or digits.
bool temp_name_of(std::string_view name, std::string_view stem) {
    // The length test comes first and keeps the index of the dash in range. ".nolt-update-a1B2c3"
    // is 12 + 7 = 19 characters long.
    if (name.size() != stem.size() + kTempSuffix || !name.starts_with(stem) || name[stem.size()] != '-') return false;
    for (char c : name.substr(stem.size() + 1))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

std::vector<fs::path> sweep_leftovers(const fs::path& exe, const fs::path& staging) {
    std::vector<fs::path> removed;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(exe.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (!temp_name_of(name, kNextStem) && !temp_name_of(name, kProbeStem)) continue;
        struct stat st {};
        // lstat does not follow links, so a symbolic link with a matching name is left alone, as
        // are folders and other users' files.
        if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) continue;
        if (::unlink(entry.path().c_str()) == 0) removed.push_back(entry.path());
    }
    // symlink_status also sees a dangling link. remove_all gives the largest integer on an error,
    // which passes `> 0`, so `ec` has to be tested too.
    if (fs::exists(fs::symlink_status(staging, ec)) && fs::remove_all(staging, ec) > 0 && !ec)
        removed.push_back(staging);
    return removed;
}

CheckResult Updater::check() {
    // Starts as Unavailable, so the early returns need only the error text.
    CheckResult result;
    if (settings_.endpoint.empty() || settings_.public_key.empty()) {
        result.error = "这一版没有配置更新地址";
        return result;
    }
    std::string body;
    FetchLimits limits;  // 10 s, 64 KiB
    if (!fetcher_.get(settings_.endpoint, limits,
                      [&](const char* data, std::size_t size) {
                          body.append(data, size);
                          return true;
                      },
                      &result.error))
        return result;
    return read_manifest(body, settings_.current_version, settings_.platform);
}

bool Updater::download_and_install(const Offer& offer, std::string* error) {
    auto key = parse_public_key(settings_.public_key, error);
    if (!key) return false;
    auto sig = parse_signature(offer.signature, error);
    if (!sig || !verify_trusted_comment(*key, *sig, error)) return false;
    // The version installed is the signed one: an old signed package never passes as a new one.
    const std::string expected = "nolt " + offer.version + " " + settings_.platform;
    if (sig->trusted_comment != expected)
        return fail(error, "签名里写的是「" + sig->trusted_comment + "」,不是「" + expected + "」");
    // Nothing is downloaded for a folder the new executable could not be written to.
    if (!folder_writable(settings_.executable.parent_path(), error)) return false;

    std::error_code ec;
    fs::remove_all(settings_.staging, ec);
    // create_directories gives false when the folder already exists, so anything the removal above
    // could not clear stops the update here.
    if (!fs::create_directories(settings_.staging, ec) || ec)
        return fail(error, "建不了更新的暂存文件夹: " + settings_.staging.string());
    fs::permissions(settings_.staging, fs::perms::owner_all, ec);
    // Declared once the folder exists, so every return from here on removes it, after a successful
    // install as well.
    struct Cleanup {
        fs::path dir;
        ~Cleanup() {
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
    } cleanup{settings_.staging};

    const fs::path package = settings_.staging / "package.tar.gz";
    {
        // The x makes fopen fail if the file already exists.
        std::FILE* out = std::fopen(package.c_str(), "wbx");
        if (!out) return fail(error, "写不了更新包: " + package.string());
        FetchLimits limits{600, kMaxPackageBytes};
        const bool got = fetcher_.get(offer.url, limits,
                                      [&](const char* data, std::size_t size) {
                                          return std::fwrite(data, 1, size, out) == size;
                                      },
                                      error);
        // Closed whether or not the download worked, and before verify_file opens the file by
        // name. Buffered bytes may be written only now, so a full disk can show up first as a
        // failed close.
        const bool closed = std::fclose(out) == 0;
        if (!got) return false;
        if (!closed) return fail(error, "写不了更新包: " + package.string());
    }
    if (!verify_file(*key, *sig, package, error)) return false;
    return install_executable(package, settings_.executable, error);
}

}  // namespace nolt::update

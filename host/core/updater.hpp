#pragma once
// The self-updater: a release is the one `nolt` executable, packed alone in a .tar.gz and signed
// with minisign. The manifest at the configured address names the version and, per platform,
// the package's address and its signature:
//
//   {"version": "0.3.0", "notes": "…", "packages": {"linux-x86_64": {"url": "…", "signature": "…"}}}
//
// Trust comes only from the build's public key: before anything is downloaded the signature's
// trusted comment must read "nolt <offered version> linux-<machine>", so an old signed package
// never passes as a new one, and the package is verified before it is opened. Installing writes the
// unpacked executable beside the running one and renames it over it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nolt::update {

struct Version {
    int major = 0;
    int minor = 0;
    int patch = 0;
    auto operator<=>(const Version&) const = default;
};

// "x.y.z", each part decimal digits; anything else is no version.
std::optional<Version> parse_version(std::string_view text);

// The key as the build carries it: Base64 of a minisign public key file.
struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};
std::optional<PublicKey> parse_public_key(std::string_view configured, std::string* error);

// A minisign signature file.
struct Signature {
    bool prehashed = true;  // "ED": Ed25519 over the file's BLAKE2b-512; "Ed": over the file itself
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> file_signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};
std::optional<Signature> parse_signature(std::string_view text, std::string* error);

// The key id matches and the global signature covers the trusted comment.
bool verify_trusted_comment(const PublicKey& key, const Signature& sig, std::string* error);
// The signature covers the file's bytes (the trusted comment is checked as well).
bool verify_file(const PublicKey& key, const Signature& sig, const std::filesystem::path& file, std::string* error);

// "linux-" and the machine name (uname), the manifest's key for this build.
std::string platform_key();

struct Offer {
    std::string version;  // installed only when the signature's trusted comment names it
    std::string notes;
    std::string url;
    std::string signature;
};

struct CheckResult {
    enum class Kind { Offer, Latest, Unavailable };
    Kind kind = Kind::Unavailable;
    Offer offer;
    std::string error;  // why it is unavailable
};

// Reads a manifest for the running version and platform. A manifest that is not well formed or
// lacks this platform is unavailable. The signature is checked when the offer is taken.
CheckResult read_manifest(std::string_view body, std::string_view current_version, std::string_view platform);

// Only https, or plain http to the loopback interface.
bool allowed_url(std::string_view url);

// Hands the body of a GET to `sink` in pieces; false from the sink stops the transfer.
struct FetchLimits {
    long timeout_seconds = 10;
    std::size_t max_bytes = 64 * 1024;
};
class Fetcher {
public:
    virtual ~Fetcher() = default;
    virtual bool get(const std::string& url, const FetchLimits& limits,
                     const std::function<bool(const char* data, std::size_t size)>& sink, std::string* error) = 0;
};
// The libcurl one; refuses addresses `allowed_url` refuses and never follows redirects.
Fetcher& curl_fetcher();

// Unpacks the one regular file "nolt" of a .tar.gz into `out_fd`. Any other entry (a link, a
// folder, an absolute or ".." path, a second file) refuses the whole package.
bool unpack_executable(const std::filesystem::path& archive, int out_fd, std::string* error);

// The folder can take a new file (checked by making and removing one).
bool folder_writable(const std::filesystem::path& dir, std::string* error);

// Unpacks the package into a new file beside `exe` (mode 0755), syncs it, renames it over `exe`
// and syncs the folder. On failure `exe` is untouched and the new file removed.
bool install_executable(const std::filesystem::path& archive, const std::filesystem::path& exe, std::string* error);

struct Settings {
    std::string endpoint;
    std::string public_key;  // Base64 of the public key file
    std::string current_version;
    std::string platform;
    std::filesystem::path executable;  // read at start, before any install could replace it
    std::filesystem::path staging;     // a folder of its own under the caches folder
};

class Updater {
public:
    Updater(Settings settings, Fetcher& fetcher) : settings_(std::move(settings)), fetcher_(fetcher) {}

    CheckResult check();
    // Downloads into the staging folder, verifies, installs. The staging folder is gone afterwards.
    bool download_and_install(const Offer& offer, std::string* error);

private:
    Settings settings_;
    Fetcher& fetcher_;
};

// What an install cut short (a crash, a power cut) can leave behind: the new executable and the
// write probe beside `exe` (".nolt-update-XXXXXX", ".nolt-write-check-XXXXXX": regular files of this
// user) and the staging folder. Never run beside an install: it would take its files away.
// Gives the paths it removed.
std::vector<std::filesystem::path> sweep_leftovers(const std::filesystem::path& exe,
                                                   const std::filesystem::path& staging);

// The largest package and unpacked executable accepted.
inline constexpr std::size_t kMaxPackageBytes = 512u * 1024 * 1024;

}  // namespace nolt::update

// The self-updater against real minisign keys and signatures, made by Debian's minisign command,
// and against packages built here with libarchive.
#include "updater.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include "temp_folder.hpp"

namespace nolt::update {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held, so a test can write the same path again to change its bytes.
void write_all(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string base64(std::string_view bytes) {
    // The encoded length counts the terminating NUL: 3 bytes need 4 characters and the NUL, so the
    // buffer is 5 long and the resize below cuts it back to 4.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

// Keeps a path as one word for the shell that std::system starts. Nothing is escaped, so the path
// must not hold a single quote itself.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// A key pair made by the minisign command, with the public key as a build carries it.
struct KeyPair {
    // A path into the folder given to make_keys, read again at each sign call, so that folder must
    // outlive the pair.
    fs::path secret;
    std::string configured;
};

// Throws on failure because a fatal gtest assertion needs a function returning void, and this one
// returns the pair.
KeyPair make_keys(const TempFolder& dir, const std::string& name) {
    const fs::path pub = dir / (name + ".pub"), sec = dir / (name + ".key");
    // -W makes a secret key without a password; otherwise the command would ask for one and the
    // test could not run unattended.
    const std::string cmd = "minisign -G -W -p " + quoted(pub) + " -s " + quoted(sec) + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("minisign -G failed");
    // The whole .pub file is encoded, its comment line included, so the key inside ends up in
    // base64 twice.
    return {sec, base64(read_all(pub))};
}

// The minisign signature text of `file`; legacy: "Ed" (the file itself), else "ED" (prehashed).
std::string sign(const KeyPair& keys, const fs::path& file, const std::string& trusted, bool legacy = false) {
    // The name depends on the file alone, so signing one file again overwrites the earlier
    // signature; that is why the text is read back and returned at once.
    const fs::path sig = file.string() + ".minisig";
    const std::string cmd = "minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quoted(keys.secret) + " -m " +
                            quoted(file) + " -x " + quoted(sig) + " -t '" + trusted + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("minisign -S failed");
    return read_all(sig);
}

// One member of a test archive. With the defaults, {"nolt", "one"} is a regular file named nolt
// whose content is "one".
struct Entry {
    std::string name;
    std::string body;
    unsigned type = AE_IFREG;
    std::string link;  // symlink target, or hard link source
    bool hardlink = false;
};

// Writes the entries in the order given and checks none of their names, so archives that an
// installer must refuse can be built too. A failed ASSERT leaves this function alone; the calling
// test goes on.
void write_tar_gz(const fs::path& out, const std::vector<Entry>& entries) {
    struct archive* a = archive_write_new();
    // The filter and the format have to be chosen before the archive is opened for writing.
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    ASSERT_EQ(archive_write_open_filename(a, out.c_str()), ARCHIVE_OK);
    for (const Entry& e : entries) {
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, 0755);
        if (e.hardlink) archive_entry_set_hardlink(entry, e.link.c_str());
        else if (!e.link.empty()) archive_entry_set_symlink(entry, e.link.c_str());
        // The header announces how many bytes follow it. Links and folders carry no data, so they
        // announce 0 and the body is skipped below.
        archive_entry_set_size(entry, e.type == AE_IFREG && !e.hardlink ? la_int64_t(e.body.size()) : 0);
        archive_write_header(a, entry);
        if (e.type == AE_IFREG && !e.hardlink) archive_write_data(a, e.body.data(), e.body.size());
        archive_entry_free(entry);
    }
    // Closing writes the end of the archive and flushes the gzip stream; callers read the file
    // back right afterwards and need it complete.
    archive_write_close(a);
    archive_write_free(a);
}

TEST(UpdateVersion, Table) {
    struct Row {
        const char* text;
        std::optional<Version> parsed;
    };
    const Row rows[] = {
        {"0.3.0", Version{0, 3, 0}}, {"10.0.12", Version{10, 0, 12}}, {"0.3", std::nullopt},
        {"0.3.0.1", std::nullopt},   {"v0.3.0", std::nullopt},        {"0.3.x", std::nullopt},
        {"0..1", std::nullopt},      {"", std::nullopt},              {"-1.0.0", std::nullopt},
        {"0.3.0 ", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(parse_version(row.text), row.parsed) << row.text;
    // The parts compare as numbers. Compared as text, "0.10.0" would come before "0.9.9", because
    // '1' sorts before '9'.
    EXPECT_GT(*parse_version("0.10.0"), *parse_version("0.9.9"));
    EXPECT_GT(*parse_version("1.0.0"), *parse_version("0.99.99"));
    EXPECT_EQ(*parse_version("0.2.0"), *parse_version("0.2.0"));
}

TEST(UpdateUrl, HttpsOrLoopbackOnly) {
    EXPECT_TRUE(allowed_url("https://updates.example/prod/latest.json"));
    EXPECT_TRUE(allowed_url("http://127.0.0.1:18400/p.tar.gz"));
    EXPECT_TRUE(allowed_url("http://localhost:18400/p.tar.gz"));
    // An IPv6 host stands in brackets and has colons of its own, so the port cannot be found by
    // cutting at the first colon.
    EXPECT_TRUE(allowed_url("http://[::1]:18400/p.tar.gz"));
    EXPECT_FALSE(allowed_url("http://updates.example/p.tar.gz"));
    // The host merely begins with the loopback address and is a different name; a check on the
    // prefix of the address would let it through.
    EXPECT_FALSE(allowed_url("http://127.0.0.1.example/p.tar.gz"));
    EXPECT_FALSE(allowed_url("file:///usr/bin/nolt"));
    // A loopback host does not make up for another scheme: plain http is the one exception to
    // https.
    EXPECT_FALSE(allowed_url("ftp://127.0.0.1/p.tar.gz"));
    EXPECT_FALSE(allowed_url("not an address"));
}

// Members are initialised in the order they are declared, and each needs the ones before it: the
// folder holds the key files, and the parsed key comes from the pair. gtest builds a new fixture
// for each test, so no two tests share keys.
class UpdateSigned : public ::testing::Test {
protected:
    TempFolder dir{"update"};
    KeyPair keys = make_keys(dir, "release");
    PublicKey key = *parse_public_key(keys.configured, nullptr);
    std::string platform = platform_key();

    std::string manifest(const std::string& version, const std::string& signature,
                         const std::string& url = "https://updates.example/nolt.tar.gz") {
        // nlohmann::json turns a list of pairs that start with a string into an object. The extra
        // braces around the platform entry make "packages" an object keyed by platform; without
        // them it would be a two-element list.
        nlohmann::json m = {{"version", version},
                            {"notes", "更快了"},
                            {"packages", {{platform, {{"url", url}, {"signature", signature}}}}}};
        return m.dump();
    }
    // Signs a small stand-alone file whose trusted comment reads "nolt", the version and the
    // platform, for tests that need a well-formed signature but no archive.
    std::string signed_for(const std::string& version, const KeyPair& by, bool legacy = false) {
        const fs::path file = dir / ("pkg-" + version);
        write_all(file, "package " + version);
        return sign(by, file, "nolt " + version + " " + platform, legacy);
    }
};

TEST_F(UpdateSigned, PublicKeyFromTheBuild) {
    // 152 base64 characters are 38 groups of four, which stand for 112 to 114 bytes: the whole
    // .pub file and not just its key line.
    EXPECT_EQ(keys.configured.size(), 152u);
    std::string error;
    // Twelve base64 characters give at most 9 bytes, too few for a 32-byte Ed25519 key. The second
    // input below fails earlier, as "!" is not in the base64 alphabet.
    EXPECT_FALSE(parse_public_key("bm90IGEga2V5", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(parse_public_key("!!!", &error));
}

TEST_F(UpdateSigned, ManifestTable) {
    // One signature serves all the rows, although it names 0.3.0. The 0.10.0 row is still an
    // offer, so reading the manifest does not compare the signed version with the announced one;
    // UnverifiedPackagesAreNeverOpened covers that mismatch for the whole update.
    const std::string sig = signed_for("0.3.0", keys);
    struct Row {
        const char* what;
        std::string body;
        CheckResult::Kind kind;
    };
    const Row rows[] = {
        {"newer", manifest("0.3.0", sig), CheckResult::Kind::Offer},
        {"newer, by the minor part", manifest("0.10.0", sig), CheckResult::Kind::Offer},
        {"the same version", manifest("0.2.0", sig), CheckResult::Kind::Latest},
        {"an older version", manifest("0.1.9", sig), CheckResult::Kind::Latest},
        {"plain http to another machine", manifest("0.3.0", sig, "http://updates.example/nolt.tar.gz"),
         CheckResult::Kind::Unavailable},
        {"a file address", manifest("0.3.0", sig, "file:///tmp/nolt.tar.gz"), CheckResult::Kind::Unavailable},
        {"no package for this platform",
         R"({"version":"0.3.0","packages":{"windows-x86_64":{"url":"https://x/y","signature":"s"}}})",
         CheckResult::Kind::Unavailable},
        {"no signature field", R"({"version":"0.3.0","packages":{")" + platform + R"(":{"url":"https://x/y"}}})",
         CheckResult::Kind::Unavailable},
        {"not x.y.z", manifest("0.3", sig), CheckResult::Kind::Unavailable},
        {"a number for a version", R"({"version":3,"packages":{}})", CheckResult::Kind::Unavailable},
        {"not JSON", "<html>502</html>", CheckResult::Kind::Unavailable},
        {"a JSON list", "[1,2]", CheckResult::Kind::Unavailable},
        {"no packages", R"({"version":"0.3.0"})", CheckResult::Kind::Unavailable},
    };
    for (const Row& row : rows) {
        // The installed version is 0.2.0 in each row, so 0.3.0 and 0.10.0 are newer while 0.2.0
        // and 0.1.9 count as up to date rather than as errors.
        const CheckResult r = read_manifest(row.body, "0.2.0", platform);
        EXPECT_EQ(r.kind, row.kind) << row.what << ": " << r.error;
        if (row.kind == CheckResult::Kind::Unavailable) EXPECT_FALSE(r.error.empty()) << row.what;
    }
    const CheckResult offer = read_manifest(manifest("0.3.0", sig), "0.2.0", platform);
    EXPECT_EQ(offer.offer.version, "0.3.0");
    EXPECT_EQ(offer.offer.notes, "更快了");
    EXPECT_EQ(offer.offer.url, "https://updates.example/nolt.tar.gz");
    EXPECT_EQ(offer.offer.signature, sig);
}

TEST_F(UpdateSigned, FileVerification) {
    const KeyPair other = make_keys(dir, "other");
    const fs::path file = dir / "package.tar.gz";
    write_all(file, std::string(100000, 'n') + "the release");
    const std::string trusted = "nolt 0.3.0 " + platform;
    const std::string prehashed = sign(keys, file, trusted);
    const std::string legacy = sign(keys, file, trusted, true);
    // Same file and same trusted comment, so the key is the one thing that can make this signature
    // fail.
    const std::string by_other = sign(other, file, trusted);

    std::string error;
    auto ed = parse_signature(prehashed, &error);
    auto ed_legacy = parse_signature(legacy, &error);
    // Stops here on a parse failure, because both optionals are dereferenced from now on.
    ASSERT_TRUE(ed && ed_legacy) << error;
    EXPECT_TRUE(ed->prehashed);
    EXPECT_FALSE(ed_legacy->prehashed);
    EXPECT_EQ(ed->trusted_comment, trusted);
    EXPECT_TRUE(verify_file(key, *ed, file, &error)) << error;
    EXPECT_TRUE(verify_file(key, *ed_legacy, file, &error)) << error;
    EXPECT_FALSE(verify_file(key, *parse_signature(by_other, nullptr), file, &error));

    // A trusted comment changed after signing.
    Signature relabelled = *ed;
    // Changes a copy, since the intact signature is needed again below. In minisign a second
    // signature covers the trusted comment, so the edit is caught without looking at the file.
    relabelled.trusted_comment = "nolt 9.9.9 " + platform;
    EXPECT_FALSE(verify_trusted_comment(key, relabelled, &error));

    // One byte flipped, in both forms.
    std::string bytes = read_all(file);
    // Turns one 'n' into 'o' and keeps the length, so neither a size check nor a look at the start
    // of the file would notice.
    bytes[500] ^= 1;
    write_all(file, bytes);
    EXPECT_FALSE(verify_file(key, *ed, file, &error));
    EXPECT_FALSE(verify_file(key, *ed_legacy, file, &error));
}

// Serves fixed bodies by address and counts the requests.
class FakeFetcher final : public Fetcher {
public:
    std::map<std::string, std::string> bodies;
    int requests = 0;
    bool get(const std::string& url, const FetchLimits& limits,
             const std::function<bool(const char*, std::size_t)>& sink, std::string* error) override {
        // Counted before the lookup, so a request that fails counts too; tests that expect zero
        // requests rely on this.
        ++requests;
        auto it = bodies.find(url);
        if (it == bodies.end()) {
            *error = "下载失败: 服务器答 404";
            return false;
        }
        // Refused before the sink sees a byte, so a body over the limit leaves nothing half
        // delivered.
        if (it->second.size() > limits.max_bytes) {
            *error = "too big";
            return false;
        }
        // The body arrives in a single piece, and a sink that returns false makes the whole fetch
        // fail.
        return sink(it->second.data(), it->second.size());
    }
};

// Adds an installed executable and a served release to the signed fixture. The program folder and
// the cache are separate temporary folders, so leftovers can be looked for in each.
class UpdateInstall : public UpdateSigned {
protected:
    TempFolder app{"update-app"};
    TempFolder cache{"update-cache"};
    FakeFetcher fetcher;
    const std::string url = "https://updates.example/nolt-0.3.0.tar.gz";
    const std::string endpoint = "https://updates.example/prod/latest.json";
    fs::path exe = app / "nolt";

    void SetUp() override { write_all(exe, "old executable"); }

    Settings settings() {
        // The last value is the staging folder. The fixture does not create it, so if it exists
        // after a run, the updater left it behind.
        return {endpoint, keys.configured, "0.2.0", platform, exe, cache / "update"};
    }
    // Packs `entries`, signs the package for `version` and serves it with its manifest.
    void publish(const std::vector<Entry>& entries, const std::string& version = "0.3.0",
                 const KeyPair* signer = nullptr) {
        // Each call overwrites this package and both served bodies. A test that wants a different
        // manifest must therefore replace it after publish, not before.
        const fs::path package = dir / "served.tar.gz";
        write_tar_gz(package, entries);
        fetcher.bodies[url] = read_all(package);
        // Signs the finished archive, with the same version in the trusted comment as in the
        // manifest. Without a signer the fixture's own key is used, the one that settings()
        // configures.
        fetcher.bodies[endpoint] = manifest(version, sign(signer ? *signer : keys, package, "nolt " + version + " " + platform), url);
    }
    // Goes through a whole update with a new Updater: check, then download and install. When there
    // is no offer it fills the error itself, so a false result carries a text in that case too.
    bool run(std::string* error) {
        Updater updater(settings(), fetcher);
        const CheckResult checked = updater.check();
        if (checked.kind != CheckResult::Kind::Offer) {
            *error = "no offer: " + checked.error;
            return false;
        }
        return updater.download_and_install(checked.offer, error);
    }
    // Checks the state after a refusal: the old content is in place, the staging folder is gone,
    // and the executable is the only entry in its folder, so a forgotten temporary file fails the
    // test.
    void expect_untouched() {
        EXPECT_EQ(read_all(exe), "old executable");
        EXPECT_FALSE(fs::exists(cache / "update"));
        for (const auto& e : fs::directory_iterator(app.path())) EXPECT_EQ(e.path(), exe) << "left behind";
    }
};

TEST_F(UpdateInstall, GoodPackageReplacesTheExecutable) {
    // The literal is split because a hex escape takes in each hex digit that follows, and the E of
    // ELF is one.
    const std::string next = "\x7f" "ELF the new executable";
    publish({{"nolt", next}});
    std::string error;
    ASSERT_TRUE(run(&error)) << error;
    EXPECT_EQ(read_all(exe), next);
    struct stat st {};
    ASSERT_EQ(::stat(exe.c_str(), &st), 0);
    // The mask keeps the setuid, setgid and sticky bits, so they must be clear as well. The old
    // file was created by a plain stream without execute permission, so 0755 cannot have come from
    // it.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_FALSE(fs::exists(cache / "update"));
    for (const auto& e : fs::directory_iterator(app.path())) EXPECT_EQ(e.path(), exe);
}

TEST_F(UpdateInstall, RefusedPackagesChangeNothing) {
    struct Row {
        const char* what;
        std::vector<Entry> entries;
    };
    // Each package is signed with the right key and correctly announced, so a refusal can only
    // come from what is in the archive. In the rows with two entries the first one is acceptable,
    // so the install has to look past it before it replaces anything.
    const std::vector<Row> rows = {
        {"a path that climbs out", {{"../x", "evil"}}},
        {"climbing to nolt", {{"../nolt", "evil"}}},
        {"an absolute path", {{"/tmp/nolt", "evil"}}},
        {"a symbolic link", {{"nolt", "", AE_IFLNK, "/bin/sh"}}},
        {"a hard link", {{"nolt", "", AE_IFREG, "/bin/sh", true}}},
        {"two files", {{"nolt", "one"}, {"extra", "two"}}},
        {"nolt twice", {{"nolt", "one"}, {"nolt", "two"}}},
        {"a folder", {{"nolt", "", AE_IFDIR}}},
        {"another name", {{"nolt-0.3.0", "one"}}},
        {"empty", {}},
    };
    for (const Row& row : rows) {
        publish(row.entries);
        std::string error;
        EXPECT_FALSE(run(&error)) << row.what;
        EXPECT_FALSE(error.empty()) << row.what;
        // Checked after each row, because the rows share one fixture and a leftover would
        // otherwise show up under a later one.
        expect_untouched();
    }
}

TEST_F(UpdateInstall, UnverifiedPackagesAreNeverOpened) {
    const KeyPair other = make_keys(dir, "other");
    const fs::path older = dir / "older.tar.gz";
    write_tar_gz(older, {{"nolt", "the old release"}});
    struct Row {
        const char* what;
        // Sets up what the fetcher serves, called just before the row's run, since the rows
        // overwrite the same two addresses.
        std::function<void()> serve;
    };
    const std::vector<Row> before_download = {
        {"signed with another key", [&] { publish({{"nolt", "new"}}, "0.3.0", &other); }},
        {"unsigned",
         [&] {
             publish({{"nolt", "new"}});
             // Comes after publish, which would otherwise put the signed manifest back.
             fetcher.bodies[endpoint] = manifest("0.3.0", "", url);
         }},
        // A genuine older release offered as a newer one.
        {"signed for another version",
         [&] {
             fetcher.bodies[url] = read_all(older);
             // The key and the file are right and the signature is valid; what gives it away is
             // the trusted comment, which says 0.1.0 while the manifest says 0.3.0.
             fetcher.bodies[endpoint] = manifest("0.3.0", sign(keys, older, "nolt 0.1.0 " + platform), url);
         }},
        {"signed for another platform",
         [&] {
             publish({{"nolt", "new"}});
             // Signs the package that publish has just written, so the platform in the trusted
             // comment is the only thing that differs.
             fetcher.bodies[endpoint] = manifest("0.3.0", sign(keys, dir / "served.tar.gz", "nolt 0.3.0 linux-riscv64"), url);
         }},
    };
    for (const Row& row : before_download) {
        row.serve();
        // The counter runs on across rows, so it starts from zero for each.
        fetcher.requests = 0;
        std::string error;
        EXPECT_FALSE(run(&error)) << row.what;
        EXPECT_FALSE(error.empty()) << row.what;
        EXPECT_EQ(fetcher.requests, 1) << row.what << ": only the manifest is fetched";
        expect_untouched();
    }

    // The offer verifies, the served bytes were changed afterwards.
    publish({{"nolt", "new"}});
    // Flips one bit and keeps the size. The error has to speak of the signature (签名) and not of a
    // damaged archive, which shows that the check comes before unpacking.
    fetcher.bodies[url][20] ^= 0x40;
    std::string error;
    EXPECT_FALSE(run(&error));
    EXPECT_NE(error.find("签名"), std::string::npos) << error;
    expect_untouched();

    // Not there at all.
    publish({{"nolt", "new"}});
    // The manifest stays, so the check still makes an offer and the failure happens in the
    // download.
    fetcher.bodies.erase(url);
    EXPECT_FALSE(run(&error));
    expect_untouched();
}

TEST_F(UpdateInstall, ReadOnlyFolderIsRefusedBeforeDownloading) {
    publish({{"nolt", "new"}});
    // The offer is obtained with the normal settings and reused below, so the later request counts
    // belong to the install step alone.
    Updater checker(settings(), fetcher);
    const CheckResult checked = checker.check();
    ASSERT_EQ(checked.kind, CheckResult::Kind::Offer) << checked.error;

    // /proc takes no new file even from root; a folder without write permission stops others.
    std::vector<fs::path> folders = {"/proc"};
    // Root may write in spite of missing permission bits, so this folder proves something only for
    // other users.
    if (::geteuid() != 0) {
        fs::permissions(app.path(), fs::perms::owner_read | fs::perms::owner_exec);
        folders.push_back(app.path());
    }
    for (const fs::path& folder : folders) {
        Settings s = settings();
        s.executable = folder / "nolt";
        Updater updater(s, fetcher);
        fetcher.requests = 0;
        std::string error;
        EXPECT_FALSE(updater.download_and_install(checked.offer, &error)) << folder;
        EXPECT_NE(error.find("不能写入"), std::string::npos) << error;
        // The folder is tried before anything is fetched, so a user who cannot install does not
        // wait for a download first.
        EXPECT_EQ(fetcher.requests, 0) << folder;
        EXPECT_FALSE(fs::exists(cache / "update"));
    }
    // Gives write permission back, without which an ordinary user cannot delete the files in the
    // folder.
    fs::permissions(app.path(), fs::perms::owner_all);
    EXPECT_EQ(read_all(exe), "old executable");
}

TEST_F(UpdateInstall, WithoutAddressOrKeyNothingIsAsked) {
    for (int which = 0; which < 2; ++which) {
        // Starts from complete settings in each pass, so exactly one value is missing: the
        // endpoint first, then the public key.
        Settings s = settings();
        (which == 0 ? s.endpoint : s.public_key).clear();
        Updater updater(s, fetcher);
        EXPECT_EQ(updater.check().kind, CheckResult::Kind::Unavailable);
    }
    // The kind alone would not prove this, because the fetcher serves nothing here and a request
    // would fail as well.
    EXPECT_EQ(fetcher.requests, 0);
}

// A crash in the middle of an install leaves a full-size new executable beside the old one and
// the package in the staging folder; the next start takes exactly those away.
TEST_F(UpdateInstall, LeftoversOfAnInstallCutShortAreSweptAndNothingElse) {
    struct Row {
        const char* name;
        enum { File, Folder, Link } kind;
        bool swept;
    };
    // A name is swept when one of the two prefixes is followed by exactly six letters or digits:
    // a1B2c3 matches, while five, seven or a dash among them do not.
    const std::vector<Row> rows = {
        {".nolt-update-a1B2c3", Row::File, true},
        {".nolt-write-check-Zz09xy", Row::File, true},
        {".nolt-update-a1B2c", Row::File, false},    // not a name the install makes
        {".nolt-update-a1B2c3d", Row::File, false},
        {".nolt-update-a1-2c3", Row::File, false},
        {".nolt-update", Row::File, false},
        {"nolt-update-a1B2c3", Row::File, false},
        {".nolt-updateXa1B2c3", Row::File, false},
        {".nolt-update-q1w2e3", Row::Folder, false},  // only regular files are the install's
        {".nolt-update-r1t2y3", Row::Link, false},
        {"notes.txt", Row::File, false},
    };
    // The target of the link row, kept outside the program folder, to show that the sweep does not
    // follow a link.
    const fs::path outside = dir / "outside";
    write_all(outside, "kept");
    for (const Row& row : rows) {
        const fs::path p = app / row.name;
        if (row.kind == Row::Folder) fs::create_directory(p);
        else if (row.kind == Row::Link) fs::create_symlink(outside, p);
        else write_all(p, "partial executable");
    }
    // A full-size one: the new executable is written before it is renamed.
    ::truncate((app / ".nolt-update-a1B2c3").c_str(), 64 * 1024 * 1024);
    fs::create_directories(cache / "update");
    write_all(cache / "update" / "package.tar.gz", "half a download");

    const auto removed = sweep_leftovers(exe, cache / "update");
    for (const Row& row : rows) {
        // Looks at the entry itself. Following the link would report it missing if its target had
        // been deleted.
        EXPECT_EQ(fs::exists(fs::symlink_status(app / row.name)), !row.swept) << row.name;
        // The returned list must agree with the disk: a swept path appears once, a kept one not at
        // all.
        EXPECT_EQ(std::count(removed.begin(), removed.end(), app / row.name), row.swept ? 1 : 0) << row.name;
    }
    EXPECT_EQ(read_all(outside), "kept");
    EXPECT_EQ(read_all(exe), "old executable");
    EXPECT_FALSE(fs::exists(cache / "update"));
    EXPECT_EQ(std::count(removed.begin(), removed.end(), cache / "update"), 1);

    // Nothing left: a second start removes nothing, and an install after the sweep goes through.
    EXPECT_TRUE(sweep_leftovers(exe, cache / "update").empty());
    publish({{"nolt", "new"}});
    std::string error;
    ASSERT_TRUE(run(&error)) << error;
    EXPECT_EQ(read_all(exe), "new");
}

}  // namespace
}  // namespace nolt::update

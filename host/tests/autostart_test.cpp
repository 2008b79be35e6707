/*
 * Checks the desktop entry that starts the app at login: its place, the quoting of the program
 * path and the life of the file. The environment is passed in as a lookup function and the entry
 * path as an argument, so the real home folder is not touched. Enabling and disabling return an
 * empty text on success.
 */
#include "autostart.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

#include "temp_folder.hpp"

namespace {
namespace fs = std::filesystem;

// The lambda keeps its own copy of the map; a name that is not in it reads as unset, not as empty.
nolt::EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
}

TEST(Autostart, EntryLivesInTheUsersAutostartFolder) {
    EXPECT_EQ(nolt::autostart_entry_path(env_of({{"HOME", "/home/u"}})), "/home/u/.config/autostart/app.nolt.desktop");
    EXPECT_EQ(nolt::autostart_entry_path(env_of({{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}})),
              "/cfg/autostart/app.nolt.desktop");
    // A relative XDG_CONFIG_HOME is ignored, as if it were unset.
    EXPECT_EQ(nolt::autostart_entry_path(env_of({{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "rel"}})),
              "/home/u/.config/autostart/app.nolt.desktop");
}

TEST(Autostart, ExecQuotesThePathSoItStartsExactlyThatProgram) {
    // Two layers of escaping meet here: quoting puts a backslash before ", $, ` and \, then the
    // entry format doubles each backslash. One backslash in the path thus becomes four, and %
    // becomes %%.
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/nolt", R"("/usr/bin/nolt")"},
        {"/opt/my apps/nolt", R"("/opt/my apps/nolt")"},
        {"/opt/a\"b/nolt", R"("/opt/a\\"b/nolt")"},
        {"/opt/$HOME/`x`/nolt", R"("/opt/\\$HOME/\\`x\\`/nolt")"},
        {"/opt/back\\slash", R"("/opt/back\\\\slash")"},
        {"/opt/100%/nolt", R"("/opt/100%%/nolt")"},
    };
    for (auto [path, exec] : cases) {
        auto quoted = nolt::quote_exec_path(path);
        ASSERT_TRUE(quoted.ok()) << path;
        EXPECT_EQ(quoted.value(), exec) << path;
    }
    // A line break would begin a new key in the entry, so it is refused.
    EXPECT_FALSE(nolt::quote_exec_path("/opt/a\nExec=evil").ok());
}

TEST(Autostart, EnableWritesTheEntryAndDisableRemovesIt) {
    nolt::testing::TempFolder root("autostart");
    fs::path entry = root / "autostart" / "app.nolt.desktop";
    EXPECT_FALSE(nolt::autostart_enabled(entry));
    EXPECT_EQ(nolt::disable_autostart(entry), "");  // nothing to remove is fine
    ASSERT_EQ(nolt::enable_autostart(entry, "/opt/my apps/nolt"), "");
    EXPECT_TRUE(nolt::autostart_enabled(entry));
    std::stringstream content;
    content << std::ifstream(entry).rdbuf();
    EXPECT_EQ(content.str(),
              "[Desktop Entry]\nType=Application\nName=Nolt\nExec=\"/opt/my apps/nolt\"\nTerminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(nolt::enable_autostart(entry, "/usr/bin/nolt"), "");  // enabling twice rewrites
    EXPECT_FALSE(fs::exists(entry.string() + ".part"));
    EXPECT_EQ(nolt::disable_autostart(entry), "");
    EXPECT_FALSE(nolt::autostart_enabled(entry));
}

}  // namespace

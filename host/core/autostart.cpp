/*
 * Turns launch at login on or off by writing or deleting one desktop entry, whose presence on disk
 * is the only state kept. Enabling builds the text first, so a program path that cannot be quoted
 * fails before the disk is touched, then writes it beside the target and renames it into place.
 * The caller passes the same entry path to enable, disable and query.
 */
#include "autostart.hpp"

#include "app_identity.hpp"

#include <cstdio>
#include <fstream>
#include <system_error>

namespace nolt {
namespace fs = std::filesystem;

fs::path autostart_entry_path(const EnvLookup& env) {
    return xdg_base_dir(env, "XDG_CONFIG_HOME", ".config") / "autostart" / APP_IDENTIFIER;
}

Result<std::string> quote_exec_path(const std::string& program) {
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '\n' || c == '\r' || c == '\0') {
            return Result<std::string>::fail("启动项写不进:程序路径里有换行");
        }
        // Inside quotes the entry format reserves these four; a backslash is then written
        // twice more because the whole value is itself an escaped string.
        if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
        // With the character itself this makes four backslashes for one: string unescaping leaves
        // two, and unquoting leaves one.
        if (c == '\\') quoted += "\\\\\\";
        if (c == '%') quoted += '%';  // a literal percent sign is "%%"
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

Result<std::string> autostart_entry(const std::string& program) {
    auto exec = quote_exec_path(program);
    if (!exec.ok()) return exec;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Nolt\n"
           "Exec=" + exec.value() + "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::string enable_autostart(const fs::path& entry, const std::string& program) {
    auto content = autostart_entry(program);
    if (!content.ok()) return content.error();
    std::error_code ec;
    fs::create_directories(entry.parent_path(), ec);
    if (ec) return "启动项写不进: " + ec.message();
    const fs::path part = entry.string() + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << content.value();
        // Closing before the test flushes the buffer, so a full disk is caught here and not lost
        // in the destructor.
        out.close();
        if (!out) return "启动项写不进: " + part.string();
    }
    fs::rename(part, entry, ec);
    if (ec) {
        fs::remove(part, ec);
        return "启动项写不进: " + ec.message();
    }
    return "";
}

std::string disable_autostart(const fs::path& entry) {
    std::error_code ec;
    // Removing a missing file sets no error, so disabling twice succeeds.
    fs::remove(entry, ec);
    if (ec) return "启动项删不掉: " + ec.message();
    return "";
}

// Tests only that the file exists: an entry naming another program also counts as enabled.
bool autostart_enabled(const fs::path& entry) {
    std::error_code ec;
    return fs::is_regular_file(entry, ec);
}

}  // namespace nolt

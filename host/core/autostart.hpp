#pragma once
// Launch at login on this desktop: an XDG autostart entry that starts this executable.
#include <filesystem>
#include <string>

#include "app_dirs.hpp"
#include "decode.hpp"

namespace nolt {

// $XDG_CONFIG_HOME/autostart/app.nolt.desktop, with ~/.config when the variable is unset or
// relative.
std::filesystem::path autostart_entry_path(const EnvLookup& env);

// The Exec value for one program path: always in double quotes, with the characters the
// desktop-entry format reserves escaped, so any path starts exactly that program.
Result<std::string> quote_exec_path(const std::string& program);

// The whole entry for `program`.
Result<std::string> autostart_entry(const std::string& program);

// Each gives "" on success or the reason it failed.
std::string enable_autostart(const std::filesystem::path& entry, const std::string& program);
std::string disable_autostart(const std::filesystem::path& entry);
bool autostart_enabled(const std::filesystem::path& entry);

}  // namespace nolt

#pragma once
// Where the application keeps its files on this desktop.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace nolt {

struct AppDirs {
    std::filesystem::path data;   // $XDG_DATA_HOME/app.nolt.desktop  (nolt.db, attachments, local-ai)
    std::filesystem::path cache;  // $XDG_CACHE_HOME/app.nolt.desktop (opened attachment copies, web caches)
};

using EnvLookup = std::function<std::optional<std::string>(const char*)>;

// The variable from the process environment; nullopt when unset.
std::optional<std::string> process_env(const char* name);

// The variable's value when it holds an absolute path; a relative one is invalid and ignored.
std::optional<std::filesystem::path> absolute_env_path(const EnvLookup& env, const char* var);

// An XDG base folder: the variable when it holds an absolute path, else `home_suffix` under
// $HOME (or under /tmp when HOME is unset or empty).
std::filesystem::path xdg_base_dir(const EnvLookup& env, const char* var, const char* home_suffix);

// Computes both folders from the environment (XDG_DATA_HOME, XDG_CACHE_HOME, HOME); creates nothing.
AppDirs resolve_app_dirs(const EnvLookup& env);
AppDirs resolve_app_dirs();  // from the process environment

// Creates the folders with mode 0700 where missing; returns false with a reason on failure.
bool ensure_app_dirs(const AppDirs& dirs, std::string* error);

// Creates a folder of ours (attachments, local engine) and any missing parents, readable by this
// user only; an existing folder keeps its mode. On failure `cause` gets the system's reason.
bool make_private_dir(const std::filesystem::path& dir, std::string* cause);

}  // namespace nolt

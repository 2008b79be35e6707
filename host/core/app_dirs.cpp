/*
 * Works out the data and cache folders from environment variables, and creates folders on request.
 * Lookups go through a passed-in function, so the path rules never read the process environment
 * themselves; the overload without arguments binds them to it. Creating folders is a separate step
 * that reports failure as false plus a text.
 */
#include "app_dirs.hpp"

#include "app_identity.hpp"

#include <cstdlib>
#include <system_error>

#include <cerrno>

#include <sys/stat.h>

namespace nolt {

std::optional<std::string> process_env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

std::optional<std::filesystem::path> absolute_env_path(const EnvLookup& env, const char* var) {
    if (auto v = env(var); v && !v->empty() && v->front() == '/') return std::filesystem::path(*v);
    return std::nullopt;
}

std::filesystem::path xdg_base_dir(const EnvLookup& env, const char* var, const char* home_suffix) {
    if (auto v = absolute_env_path(env, var)) return *v;
    std::string home = env("HOME").value_or("");
    if (home.empty()) home = "/tmp";
    return std::filesystem::path(home) / home_suffix;
}

AppDirs resolve_app_dirs(const EnvLookup& env) {
    return AppDirs{
        xdg_base_dir(env, "XDG_DATA_HOME", ".local/share") / APP_IDENTIFIER,
        xdg_base_dir(env, "XDG_CACHE_HOME", ".cache") / APP_IDENTIFIER,
    };
}

AppDirs resolve_app_dirs() { return resolve_app_dirs(process_env); }

bool ensure_app_dirs(const AppDirs& dirs, std::string* error) {
    for (const auto& dir : {dirs.data, dirs.cache}) {
        std::error_code ec;
        bool created = std::filesystem::create_directories(dir, ec);
        if (ec) {
            if (error) *error = dir.string() + ": " + ec.message();
            return false;
        }
        // created is true only when this call made the folder, so one that was already there is
        // not given a new mode.
        if (created && ::chmod(dir.c_str(), 0700) != 0) {
            if (error) *error = dir.string() + ": chmod failed";
            return false;
        }
    }
    return true;
}

bool make_private_dir(const std::filesystem::path& dir, std::string* cause) {
    auto fail = [cause](int err) {
        *cause = std::generic_category().message(err);
        return false;
    };
    std::filesystem::path partial;
    for (const auto& part : dir) {
        partial /= part;
        // Each prefix is tried in turn, for /a/b that is /, /a and /a/b; EEXIST just means the
        // next one can be tried.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno);
    }
    // EEXIST is also what mkdir reports for a plain file of that name, so the full path is checked
    // here. stat follows links, so a link to a folder passes.
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return fail(errno);
    if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
    return true;
}

}  // namespace nolt

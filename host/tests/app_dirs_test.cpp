/*
 * Checks the data and cache directories that resolve_app_dirs works out when a plain map stands in
 * for the environment.
 */
#include "app_dirs.hpp"

#include <gtest/gtest.h>

#include <map>

namespace {

// The lookup holds its own copy of the map, so it outlives the argument. A name that is not in the
// map counts as unset, which differs from set but empty.
nolt::EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

TEST(AppDirs, FollowsXdgVariablesAndFallsBackToHome) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string data, cache;
    } cases[] = {
        {{{"HOME", "/home/u"}}, "/home/u/.local/share/app.nolt.desktop", "/home/u/.cache/app.nolt.desktop"},
        {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CACHE_HOME", "/c"}},
         "/d/app.nolt.desktop", "/c/app.nolt.desktop"},
        // A relative XDG value is invalid and ignored.
        {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "rel"}}, "/home/u/.local/share/app.nolt.desktop",
         "/home/u/.cache/app.nolt.desktop"},
    };
    // Both directories are checked in each case, so overriding one shows that the other keeps its
    // fallback.
    for (const auto& c : cases) {
        auto dirs = nolt::resolve_app_dirs(env_of(c.env));
        EXPECT_EQ(dirs.data, c.data);
        EXPECT_EQ(dirs.cache, c.cache);
    }
}

}  // namespace

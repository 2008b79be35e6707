// The UI the build embedded: every file of the built UI (the page, the entry script and each
// chunk a window loads later) is served as it was built, with a type the page accepts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "assets.hpp"

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(EmbeddedUi, EveryBuiltFileIsServedAsBuiltWithItsType) {
    const fs::path dist = NOLT_UI_DIST;
    ASSERT_TRUE(fs::is_regular_file(dist / "index.html")) << dist;
    int scripts = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dist)) {
        if (!entry.is_regular_file()) continue;
        const std::string path = "/" + fs::relative(entry.path(), dist).generic_string();
        auto asset = nolt::load_asset(nolt::embedded_assets(), path);
        ASSERT_TRUE(asset) << path << " is built but not embedded";
        EXPECT_EQ(asset->body, read_all(entry.path())) << path;
        EXPECT_NE(asset->mime_type, "application/octet-stream") << path;
        if (entry.path().extension() == ".js") {
            EXPECT_EQ(asset->mime_type, "text/javascript; charset=utf-8") << path;
            ++scripts;
        }
    }
    // The entry script and the chunks of the two windows' parts.
    EXPECT_GE(scripts, 3);
}

}  // namespace

#pragma once
// A fresh, empty folder of the test's own under the system's temp folder, removed with
// everything in it when the owner goes. Each one has a unique name, so tests that ctest runs
// side by side never share one.
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace nolt::testing {

class TempFolder {
public:
    // `label` only makes the folder easy to recognise: "sql" gives /tmp/nolt-sql-XXXXXX.
    explicit TempFolder(const std::string& label) {
        std::string pattern = (std::filesystem::temp_directory_path() / ("nolt-" + label + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    operator const std::filesystem::path&() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& rest) const { return path_ / rest; }

private:
    std::filesystem::path path_;
};

}  // namespace nolt::testing

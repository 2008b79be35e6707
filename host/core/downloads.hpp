#pragma once
// Files the user saves out of the app (the data export) land in their download folder: written
// whole to a hidden ".part" file with mode 0600, then moved to the asked name without ever
// replacing a file that is there — "name (2).ext", "name (3).ext" and so on instead.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ipc.hpp"

namespace nolt {

// A bare file name: not empty, at most 255 bytes, no "/", no leading ".", no control characters.
bool is_bare_file_name(std::string_view name);

// "name (n).ext" (the extension is what follows the last "."), "name (n)" without one.
std::string numbered_file_name(std::string_view name, int n);

// The download folder: the XDG one when it is set and is not the home folder itself, else
// ~/Downloads.
std::filesystem::path download_folder(const char* xdg_download_dir, const std::filesystem::path& home);

// Writes the bytes as a new file in `folder` (created when missing); replies its full path, or
// the reason it could not be written.
InvokeReply save_download(const std::filesystem::path& folder, std::string_view name, const Bytes& bytes);

// Writes the file's content into the open hidden file; the reason it failed, or nothing.
using DownloadWriter = std::function<std::optional<std::string>(int fd)>;

// As save_download, with the content written in pieces by `write` instead of from one buffer.
InvokeReply save_download_with(const std::filesystem::path& folder, std::string_view name, const DownloadWriter& write);

}  // namespace nolt

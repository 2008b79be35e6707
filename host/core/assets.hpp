#pragma once
// The UI's files carried inside the executable, brotli-compressed, served decompressed.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nolt {

struct EmbeddedAsset {
    const char* path;  // "/index.html", "/assets/index-abc.js"
    const unsigned char* data;
    std::size_t size;      // compressed
    std::size_t raw_size;  // after decompression
};

// Provided by the generated table (or by a test's own table).
std::span<const EmbeddedAsset> embedded_assets();

struct Asset {
    std::string body;
    std::string mime_type;
};

// Looks a request path up ("/" means "/index.html") and decompresses it; nullopt when unknown.
std::optional<Asset> load_asset(std::span<const EmbeddedAsset> table, std::string_view path);

// Media type from the file's extension, with charset for text types.
std::string mime_type_for(std::string_view path);

}  // namespace nolt

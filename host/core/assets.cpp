/*
 * Finds a file in a table held in memory and returns its decompressed bytes with a media type. The
 * request path is first stripped of query and fragment, and that cleaned path serves both the
 * table search and the type lookup.
 */
#include "assets.hpp"

#include <brotli/decode.h>

namespace nolt {

std::optional<Asset> load_asset(std::span<const EmbeddedAsset> table, std::string_view path) {
    if (auto q = path.find_first_of("?#"); q != std::string_view::npos) path = path.substr(0, q);
    // Runs after the cut, so "/?x=1" also gives the index page.
    if (path.empty() || path == "/") path = "/index.html";
    for (const auto& a : table) {
        if (!a.path || path != a.path) continue;
        std::string out(a.raw_size, '\0');
        size_t n = a.raw_size;
        // n goes in as the buffer's capacity and comes back as the bytes produced. Output shorter
        // than raw_size is refused too, or the body would end in leftover zeros.
        if (BrotliDecoderDecompress(a.size, a.data, &n, reinterpret_cast<uint8_t*>(out.data())) !=
                BROTLI_DECODER_RESULT_SUCCESS ||
            n != a.raw_size)
            return std::nullopt;
        return Asset{std::move(out), mime_type_for(path)};
    }
    return std::nullopt;
}

std::string mime_type_for(std::string_view path) {
    struct Entry {
        std::string_view ext, type;
    };
    static constexpr Entry kTypes[] = {
        {".html", "text/html; charset=utf-8"},  {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},          {".svg", "image/svg+xml"},
        {".png", "image/png"},                  {".jpg", "image/jpeg"},
        {".ico", "image/x-icon"},               {".woff2", "font/woff2"},
        {".woff", "font/woff"},                 {".wasm", "application/wasm"},
        {".txt", "text/plain; charset=utf-8"},  {".gif", "image/gif"},
        {".webp", "image/webp"},                {".ttf", "font/ttf"},
        {".otf", "font/otf"},                   {".map", "application/json"},
    };
    // Compares the path's tail, case and dot included: "/a.mjs" does not match ".js", and "/A.PNG"
    // gets the generic type.
    for (const auto& e : kTypes)
        if (path.size() >= e.ext.size() && path.substr(path.size() - e.ext.size()) == e.ext) return std::string(e.type);
    return "application/octet-stream";
}

}  // namespace nolt

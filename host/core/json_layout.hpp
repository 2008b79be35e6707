#pragma once
// Stored documents laid out as the page's JSON.stringify(value, null, 2) lays them out, without
// the page: the export writes every stored document indented inside its own, and a document the
// page wrote (compact JSON.stringify text) only needs line breaks and spaces put in. The layout
// is exact only for such text, so anything JSON.stringify would have written differently (white
// space, another spelling of a number or an escape, a repeated key, index-like keys out of
// JavaScript's order) is refused instead, and the page lays that document out itself.
#include <functional>
#include <string>
#include <string_view>

namespace nolt {

// Appends `text` laid out at nesting `depth` (two spaces a level) to `out`, calling `flush` with
// what is gathered whenever it passes about a megabyte. False when `text` is not the compact
// text JSON.stringify gives for its own parsed value; `out` then holds a part of the layout.
bool lay_out_json(std::string_view text, int depth, std::string& out,
                  const std::function<bool(std::string&)>& flush = nullptr);

}  // namespace nolt

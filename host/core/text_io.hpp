#pragma once
// Two low-level rules the host keeps once: writing a whole buffer to a descriptor, and reading
// bytes as UTF-8 text.
#include <cstddef>
#include <string>
#include <string_view>

namespace nolt {

// Writes all `size` bytes to `fd`, resuming after signals and short writes; false on any other
// failure. A socket whose peer has gone fails without SIGPIPE. Async-signal-safe (the fatal-error
// hook uses it).
bool write_all(int fd, const void* data, std::size_t size);

// Decodes the UTF-8 sequence at s[i] and stores its length in *len; a byte that does not begin a
// complete sequence stands alone as U+FFFD.
char32_t next_code_point(std::string_view s, std::size_t i, std::size_t* len);

// The text with every byte that is not part of a valid UTF-8 sequence replaced by U+FFFD, so it
// always serialises.
std::string valid_utf8(std::string_view s);

}  // namespace nolt

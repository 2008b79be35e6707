/*
 * Writes whole buffers to a descriptor and decodes UTF-8 one sequence at a time. `valid_utf8`
 * advances by the length `next_code_point` reports, which is at least 1, so its loop ends on
 * malformed input too.
 */
#include "text_io.hpp"

#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

namespace nolt {

bool write_all(int fd, const void* data, std::size_t size) {
    auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        // `send` accepts sockets only, so a pipe or file takes this path, and the checks below
        // then judge the result of `write`.
        if (n < 0 && errno == ENOTSOCK) n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

char32_t next_code_point(std::string_view s, std::size_t i, std::size_t* len) {
    auto b0 = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length: 0xE4 >> 4 is 0xE, so 3; a continuation byte such
    // as 0x80 matches nothing and gives 0.
    std::size_t n = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    *len = 1;
    if (n == 0 || i + n > s.size()) return 0xFFFD;
    char32_t cp = n == 1 ? b0 : n == 2 ? (b0 & 0x1F) : n == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (b & 0x3F);
    }
    *len = n;
    return cp;
}

std::string valid_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t len = 1;
        const char32_t cp = next_code_point(s, i, &len);
        // A real U+FFFD in the input decodes with length 3, so length 1 marks a bad byte.
        if (cp == 0xFFFD && len == 1)
            out += "\xEF\xBF\xBD";
        else
            out.append(s.substr(i, len));
        i += len;
    }
    return out;
}

}  // namespace nolt

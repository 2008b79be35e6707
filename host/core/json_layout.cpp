/*
 * Indents compact JSON in one forward pass, copying tokens unchanged and adding only line breaks,
 * indentation and the space after a colon. Layout is a recursive descent parser whose methods
 * share a read position and the output string; each consumes its own piece and returns false at
 * the first deviation, which unwinds to lay_out_json. Numbers are checked by printing them again,
 * strings by allowing one spelling of each escape, objects by key order and repeats. Output may
 * already have gone to flush when a later part is refused, so a false result voids those pieces
 * too.
 */
#include "json_layout.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace nolt {

namespace {

constexpr std::size_t kFlushAt = 1 << 20;
// Deeper than any document of ours; the page's own layout takes what is deeper.
constexpr int kMaxDepth = 512;
// Objects with more keys than this look for repeats in a hash set instead of a list.
constexpr std::size_t kLinearKeys = 16;

// ECMAScript's Number::toString for a finite double: the shortest digits that read back as it,
// placed as the standard places them.
std::string js_number(double d) {
    // Negative zero also ends here as "0", so the text "-0" fails the comparison in number().
    if (d == 0) return "0";
    std::string out;
    if (d < 0) {
        out.push_back('-');
        d = -d;
    }
    char buf[64];
    // Without a precision argument, to_chars gives the shortest digits that read back as the same
    // double.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    if (ec != std::errc()) return "";
    std::string_view sci(buf, std::size_t(end - buf));
    const auto e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits.push_back(c);
    int exponent = 0;
    // from_chars takes a minus sign but not a plus, so the plus is stepped over here.
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
    const int k = int(digits.size());
    // n is where the decimal point falls, counted from the first digit: 1500 is 1.5e+03, so the
    // digits are "15", k is 2, n is 4, and two zeros are appended.
    const int n = exponent + 1;
    if (k <= n && n <= 21) {
        out += digits;
        out.append(std::size_t(n - k), '0');
    } else if (0 < n && n <= 21) {
        // The point falls among the digits: "12345" with n = 3 becomes 123.45.
        out += digits.substr(0, std::size_t(n));
        out.push_back('.');
        out += digits.substr(std::size_t(n));
    } else if (-6 < n && n <= 0) {
        // 0.00015 has digits "15" and n = -3, so three zeros follow the point.
        out += "0.";
        out.append(std::size_t(-n), '0');
        out += digits;
    } else {
        // Exponent form takes the rest: 1e21 has n = 22 and prints "1e+21", while 1.5e-7 has n =
        // -6 and prints "1.5e-7".
        out.push_back(digits[0]);
        if (k > 1) {
            out.push_back('.');
            out += digits.substr(1);
        }
        out.push_back('e');
        out.push_back(n - 1 < 0 ? '-' : '+');
        out += std::to_string(std::abs(n - 1));
    }
    return out;
}

// A key JavaScript orders before the others, ascending: an array index in its one spelling.
bool index_key(std::string_view key, std::uint64_t* value) {
    // "0" is an index but "01" is an ordinary key. At most ten digits get through, so the sum
    // below cannot overflow 64 bits.
    if (key.empty() || key.size() > 10 || (key.size() > 1 && key[0] == '0')) return false;
    std::uint64_t v = 0;
    for (char c : key) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + std::uint64_t(c - '0');
    }
    // The largest array index is 2^32 - 2; 4294967295 is already an ordinary key.
    if (v > 4294967294ull) return false;
    *value = v;
    return true;
}

// Holds references to the output and the flush function and a view of the text, so these must
// outlive it. The read position starts at zero and is not reset, so one object serves one run.
class Layout {
public:
    Layout(std::string_view text, std::string& out, const std::function<bool(std::string&)>& flush)
        : s_(text), out_(out), flush_(flush) {}

    bool run(int depth) { return value(depth, 0) && at_ == s_.size(); }

private:
    // depth sets the indentation and may start above zero for an embedded document; nesting starts
    // at zero and bounds the recursion.
    bool value(int depth, int nesting) {
        if (at_ >= s_.size() || nesting > kMaxDepth) return false;
        switch (s_[at_]) {
            case '{': return object(depth, nesting);
            case '[': return array(depth, nesting);
            case '"': {
                std::string_view text;
                if (!string(&text)) return false;
                out_ += text;
                return true;
            }
            case 't': return literal("true");
            case 'f': return literal("false");
            case 'n': return literal("null");
            default: return number();
        }
    }

    bool literal(std::string_view word) {
        if (s_.substr(at_, word.size()) != word) return false;
        out_ += word;
        at_ += word.size();
        return true;
    }

    bool number() {
        const std::size_t start = at_;
        while (at_ < s_.size()) {
            char c = s_[at_];
            // Takes any run of characters a number can contain; the checks below decide whether it
            // is one. "1-2" fails because from_chars stops early.
            if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')) break;
            ++at_;
        }
        std::string_view token = s_.substr(start, at_ - start);
        // A character that starts no JSON value, such as a space, ends up here with an empty
        // token.
        if (token.empty()) return false;
        double d = 0;
        auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), d);
        if (ec != std::errc() || end != token.data() + token.size() || !std::isfinite(d)) return false;
        // Refuses other spellings of the same value: "1.0" prints as "1", and "1E5" as "100000".
        if (js_number(d) != token) return false;
        out_ += token;
        return true;
    }

    // A string as JSON.stringify writes it: raw UTF-8 but for '"', '\' and the control characters,
    // those escaped in their one spelling.
    bool string(std::string_view* text) {
        // The returned view includes both quotes, so callers can copy it out as it is.
        const std::size_t start = at_++;
        while (at_ < s_.size()) {
            const auto c = static_cast<unsigned char>(s_[at_]);
            if (c == '"') {
                ++at_;
                *text = s_.substr(start, at_ - start);
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                if (at_ + 1 >= s_.size()) return false;
                const char e = s_[at_ + 1];
                if (e == '"' || e == '\\' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
                    at_ += 2;
                    continue;
                }
                if (e != 'u' || at_ + 6 > s_.size()) return false;
                unsigned v = 0;
                for (std::size_t k = at_ + 2; k < at_ + 6; ++k) {
                    const char h = s_[k];
                    if (h >= '0' && h <= '9') v = v * 16 + unsigned(h - '0');
                    else if (h >= 'a' && h <= 'f') v = v * 16 + unsigned(h - 'a' + 10);
                    else return false;
                }
                if (v >= 0x20 || v == 0x08 || v == 0x09 || v == 0x0a || v == 0x0c || v == 0x0d) return false;
                at_ += 6;
                continue;
            }
            if (c < 0x80) {
                ++at_;
                continue;
            }
            if (!utf8_sequence()) return false;
        }
        return false;
    }

    // One well-formed UTF-8 sequence of two to four bytes (no overlong form, no surrogate).
    bool utf8_sequence() {
        const auto c = static_cast<unsigned char>(s_[at_]);
        std::size_t len;
        unsigned char low = 0x80, high = 0xbf;
        // Lead bytes c0 and c1 could only begin overlong forms, so the range starts at c2.
        if (c >= 0xc2 && c <= 0xdf) len = 2;
        else if (c >= 0xe0 && c <= 0xef) {
            len = 3;
            // The second byte has a narrower range after four lead bytes: e0 and f0 exclude
            // overlong forms, ed excludes surrogates, and f4 excludes values above U+10FFFF.
            if (c == 0xe0) low = 0xa0;
            if (c == 0xed) high = 0x9f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            len = 4;
            if (c == 0xf0) low = 0x90;
            if (c == 0xf4) high = 0x8f;
        } else {
            return false;
        }
        if (at_ + len > s_.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(s_[at_ + k]);
            if (k == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xbf)) return false;
        }
        at_ += len;
        return true;
    }

    void indent(int depth) {
        out_.push_back('\n');
        out_.append(std::size_t(depth) * 2, ' ');
    }

    // Called after each member's value. The size is a threshold, not a cap, since one long string
    // can pass it. If flush leaves the text in place it is called again after the next member; if
    // it returns false the layout stops.
    bool gathered() {
        if (!flush_ || out_.size() < kFlushAt) return true;
        return flush_(out_);
    }

    enum class Next { more, closed, bad };

    // After a member of an object or an array: a comma goes on to the next member; the closing
    // bracket ends the container on its own line; anything else is not JSON.
    Next after_member(char close, int depth) {
        if (at_ >= s_.size()) return Next::bad;
        if (s_[at_] == ',') {
            // A trailing comma is not caught here but by the next step: value() finds no token at
            // ']', and object() finds no opening quote at '}'.
            ++at_;
            out_.push_back(',');
            return Next::more;
        }
        if (s_[at_] != close) return Next::bad;
        ++at_;
        indent(depth);
        out_.push_back(close);
        return Next::closed;
    }

    bool object(int depth, int nesting) {
        ++at_;
        // An empty container stays on one line, so it is handled before any indent is written.
        if (at_ < s_.size() && s_[at_] == '}') {
            ++at_;
            out_ += "{}";
            return true;
        }
        out_.push_back('{');
        std::vector<std::string_view> keys;
        std::unordered_set<std::string_view> seen;
        bool named = false;  // a key that is not an index came already
        std::uint64_t last_index = 0;
        bool indexed = false;
        for (;;) {
            indent(depth + 1);
            std::string_view key;
            if (at_ >= s_.size() || s_[at_] != '"' || !string(&key)) return false;
            std::uint64_t index = 0;
            if (index_key(key.substr(1, key.size() - 2), &index)) {
                // Index keys must come first and rise: "2", "10", "a" passes, while "10", "2" and
                // "a", "1" are refused.
                if (named || (indexed && index <= last_index)) return false;
                indexed = true;
                last_index = index;
            } else {
                named = true;
            }
            // Each character has one accepted spelling, so comparing the raw key texts compares
            // the keys. The sixteenth key copies the list into the set, and from the seventeenth
            // on only the set is used.
            if (keys.size() < kLinearKeys) {
                for (auto k : keys)
                    if (k == key) return false;
                keys.push_back(key);
                if (keys.size() == kLinearKeys) seen.insert(keys.begin(), keys.end());
            } else if (!seen.insert(key).second) {
                return false;
            }
            out_ += key;
            if (at_ >= s_.size() || s_[at_] != ':') return false;
            ++at_;
            out_ += ": ";
            // A flush here can cut the output in the middle of an object, so the pieces make sense
            // only when joined in order.
            if (!value(depth + 1, nesting + 1) || !gathered()) return false;
            switch (after_member('}', depth)) {
                case Next::more: continue;
                case Next::closed: return true;
                case Next::bad: return false;
            }
        }
    }

    bool array(int depth, int nesting) {
        ++at_;
        if (at_ < s_.size() && s_[at_] == ']') {
            ++at_;
            out_ += "[]";
            return true;
        }
        out_.push_back('[');
        for (;;) {
            indent(depth + 1);
            if (!value(depth + 1, nesting + 1) || !gathered()) return false;
            switch (after_member(']', depth)) {
                case Next::more: continue;
                case Next::closed: return true;
                case Next::bad: return false;
            }
        }
    }

    // Keys in object() are views into this text, so it must stay unchanged during the run.
    std::string_view s_;
    std::size_t at_ = 0;
    std::string& out_;
    const std::function<bool(std::string&)>& flush_;
};

}  // namespace

bool lay_out_json(std::string_view text, int depth, std::string& out, const std::function<bool(std::string&)>& flush) {
    return Layout(text, out, flush).run(depth);
}

}  // namespace nolt

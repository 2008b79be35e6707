/*
 * Decodes a command's arguments by key and words each refusal in serde's style. Every reader goes
 * through lookup first, which separates a raw byte body, an absent key and a present value; the
 * reader then checks the JSON type before it converts, so a wrong type becomes an error text and
 * not an exception. Nothing is changed or cached, so readers can be called repeatedly on the same
 * request.
 */
#include "decode.hpp"

#include <limits>

namespace nolt {

std::string describe_json_value(const nlohmann::json& v) {
    switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case nlohmann::json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case nlohmann::json::value_t::number_float: {
        std::string s = v.dump();  // NaN and infinities cannot come from JSON text
        // serde writes whole floats with a fraction ("2.0"), which says why they were refused.
        if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
        return "floating point `" + s + "`";
    }
    case nlohmann::json::value_t::string:
        // dump adds the quotes and escapes; the replace handler keeps it from throwing on invalid
        // UTF-8.
        return "string " + v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
    }
}

namespace {
std::string mismatch(const nlohmann::json& v, const char* expected) {
    return "invalid type: " + describe_json_value(v) + ", expected " + expected;
}
}  // namespace

// For example: invalid args `atMs` for command `schedule_focus_toast`: invalid value: integer
// `-1`, expected u64.
std::string ArgReader::invalid(const char* key, const std::string& what) const {
    return "invalid args `" + std::string(key) + "` for command `" + req_.name + "`: " + what;
}

// The pointer leads into the request's own JSON, so it is good only while the request lives
// unchanged. A null pointer is a success meaning "absent"; each reader decides whether that is an
// error.
Result<const nlohmann::json*> ArgReader::lookup(const char* key) const {
    if (req_.has_bytes()) {
        return Result<const nlohmann::json*>::fail("command " + req_.name + " expected a value for key " + key +
                                                   " but the IPC call used a bytes payload");
    }
    const nlohmann::json& body = *req_.json();
    // A body that is not an object counts as having no keys, so required readers report a missing
    // key and optional ones give their defaults.
    if (!body.is_object()) return static_cast<const nlohmann::json*>(nullptr);
    auto it = body.find(key);
    if (it == body.end()) return static_cast<const nlohmann::json*>(nullptr);
    return &*it;
}

Result<std::string> ArgReader::text(const char* key) const {
    auto v = lookup(key);
    // The error must go through fail: a plain string returned here would convert to a successful
    // Result, because T is itself a string.
    if (!v.ok()) return Result<std::string>::fail(v.error());
    if (!v.value()) return Result<std::string>::fail("command " + req_.name + " missing required key " + key);
    const auto& j = *v.value();
    // A JSON null under a required key ends up here as a type mismatch, not as a missing key.
    if (!j.is_string()) return Result<std::string>::fail(invalid(key, mismatch(j, "a string")));
    return j.get<std::string>();
}

Result<bool> ArgReader::boolean(const char* key) const {
    auto v = lookup(key);
    if (!v.ok()) return Result<bool>::fail(v.error());
    if (!v.value()) return Result<bool>::fail("command " + req_.name + " missing required key " + key);
    const auto& j = *v.value();
    if (!j.is_boolean()) return Result<bool>::fail(invalid(key, mismatch(j, "a boolean")));
    return j.get<bool>();
}

Result<std::uint64_t> ArgReader::u64(const char* key) const {
    auto v = lookup(key);
    if (!v.ok()) return Result<std::uint64_t>::fail(v.error());
    if (!v.value()) return Result<std::uint64_t>::fail("command " + req_.name + " missing required key " + key);
    const auto& j = *v.value();
    // The JSON parser stores non-negative integers as unsigned, so this is the usual path; the
    // signed branch below also accepts non-negative values built in code.
    if (j.is_number_unsigned()) return j.get<std::uint64_t>();
    if (j.is_number_integer()) {
        if (j.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(j.get<std::int64_t>());
        return Result<std::uint64_t>::fail(invalid(key, "invalid value: " + describe_json_value(j) + ", expected u64"));
    }
    // Fractions and whole floats are both refused: 2.0 is reported as floating point `2.0`, never
    // rounded to 2.
    return Result<std::uint64_t>::fail(invalid(key, mismatch(j, "u64")));
}

Result<std::optional<std::string>> ArgReader::optional_text(const char* key) const {
    using R = Result<std::optional<std::string>>;
    auto v = lookup(key);
    if (!v.ok()) return R::fail(v.error());
    if (!v.value() || v.value()->is_null()) return std::optional<std::string>();
    const auto& j = *v.value();
    if (!j.is_string()) return R::fail(invalid(key, mismatch(j, "a string")));
    return std::optional<std::string>(j.get<std::string>());
}

Result<std::uint32_t> ArgReader::optional_u32(const char* key) const {
    using R = Result<std::uint32_t>;
    auto v = lookup(key);
    if (!v.ok()) return R::fail(v.error());
    if (!v.value() || v.value()->is_null()) return std::uint32_t{0};
    const auto& j = *v.value();
    // is_number_integer is true for signed and unsigned storage alike, so one test covers both.
    if (j.is_number_integer() && j.get<std::int64_t>() >= 0) {
        auto n = j.get<std::uint64_t>();
        // The range is checked before narrowing: 4294967295 passes, while 4294967296 is refused
        // and does not wrap to 0.
        if (n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
        return R::fail(invalid(key, "invalid value: " + describe_json_value(j) + ", expected u32"));
    }
    // Values from 2^63 up also arrive here, since the signed read above turns them negative; the
    // message still prints the unsigned number.
    if (j.is_number_integer()) {  // below zero
        return R::fail(invalid(key, "invalid value: " + describe_json_value(j) + ", expected u32"));
    }
    return R::fail(invalid(key, mismatch(j, "u32")));
}

Result<std::vector<std::string>> ArgReader::text_list(const char* key) const {
    using R = Result<std::vector<std::string>>;
    auto v = lookup(key);
    if (!v.ok()) return R::fail(v.error());
    if (!v.value()) return R::fail("command " + req_.name + " missing required key " + key);
    const auto& j = *v.value();
    if (!j.is_array()) return R::fail(invalid(key, mismatch(j, "a sequence")));
    std::vector<std::string> out;
    out.reserve(j.size());
    for (const auto& item : j) {
        // One item of the wrong type rejects the whole list, and the message names the key, not
        // the position. An empty array is a valid, empty list.
        if (!item.is_string()) return R::fail(invalid(key, mismatch(item, "a string")));
        out.push_back(item.get<std::string>());
    }
    return out;
}

}  // namespace nolt

#pragma once
// What travels between a page and the host: one request in, exactly one reply out.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace nolt {

using Bytes = std::vector<std::uint8_t>;

struct InvokeRequest {
    std::string window;  // label of the window whose page sent it: "main" or "mini"
    std::string name;    // a host command ("get_active_hotkey") or a plug-in call ("plugin:sql|load")
    std::variant<nlohmann::json, Bytes> body;     // JSON argument object, or a raw byte body
    std::map<std::string, std::string> headers;   // names lower-cased by the shell

    bool has_bytes() const { return std::holds_alternative<Bytes>(body); }
    const nlohmann::json* json() const { return std::get_if<nlohmann::json>(&body); }
    const Bytes* bytes() const { return std::get_if<Bytes>(&body); }
    const std::string* header(const std::string& lower_name) const {
        auto it = headers.find(lower_name);
        return it == headers.end() ? nullptr : &it->second;
    }
};

struct InvokeReply {
    enum class Kind { Json, Bytes, Error };
    Kind kind = Kind::Json;
    nlohmann::json value;  // Json: the value; Error: the rejection value (usually a string)
    Bytes bytes;           // Bytes: the raw body

    static InvokeReply ok(nlohmann::json v = nullptr) { return {Kind::Json, std::move(v), {}}; }
    static InvokeReply raw(Bytes b) { return {Kind::Bytes, nullptr, std::move(b)}; }
    static InvokeReply error(std::string text) { return {Kind::Error, std::move(text), {}}; }
    bool is_error() const { return kind == Kind::Error; }
};

// Answers a request exactly once. May be called from any thread; the shell marshals the
// answer back to the main loop before it touches the web view.
using ReplyFn = std::function<void(InvokeReply)>;

}  // namespace nolt

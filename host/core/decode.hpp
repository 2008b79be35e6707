#pragma once
// Reading a host command's arguments by key, with the request layer's exact error texts.
// Each reader gives the decoded value or the text the page receives as the rejection.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "ipc.hpp"

namespace nolt {

// A value or the error text that replaces it.
template <class T>
class Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    static Result fail(std::string text) { return Result(std::in_place_index<1>, std::move(text)); }

    bool ok() const { return v_.index() == 0; }
    const T& value() const { return std::get<0>(v_); }
    T& value() { return std::get<0>(v_); }
    const std::string& error() const { return std::get<1>(v_); }

private:
    template <std::size_t I, class U>
    Result(std::in_place_index_t<I> i, U&& u) : v_(i, std::forward<U>(u)) {}
    std::variant<T, std::string> v_;
};

// Reads the arguments of one command request. Readers are called in the order the command
// decodes its keys; the caller stops at the first failure.
class ArgReader {
public:
    ArgReader(const InvokeRequest& req) : req_(req) {}

    Result<std::string> text(const char* key) const;
    Result<bool> boolean(const char* key) const;
    Result<std::uint64_t> u64(const char* key) const;
    // Absent or null give nothing / 0.
    Result<std::optional<std::string>> optional_text(const char* key) const;
    Result<std::uint32_t> optional_u32(const char* key) const;
    Result<std::vector<std::string>> text_list(const char* key) const;

private:
    // The key's value; nullptr when absent. Fails for a raw byte body.
    Result<const nlohmann::json*> lookup(const char* key) const;
    std::string invalid(const char* key, const std::string& what) const;

    const InvokeRequest& req_;
};

// How serde-style messages name a JSON value that did not fit ("integer `-1`", "string \"x\"").
std::string describe_json_value(const nlohmann::json& v);

}  // namespace nolt

/*
 * Keeps a session overlay of keys and values in front of an optional keyring backend: writes and
 * deletes go into the overlay first, then to the backend, and leave the overlay once the backend
 * confirms them. Reads consult the overlay before the backend. handle() checks a page call's key
 * and value, then routes it to get, set or remove, whose callbacks answer the page. The mutex
 * guards the overlay map and is not held across backend calls or callbacks.
 */
#include "secrets.hpp"

#include <iostream>
#include <memory>
#include <regex>

namespace nolt {
namespace {

constexpr std::size_t kMaxValueBytes = 16 * 1024;

std::string string_field(const nlohmann::json& body, const char* name, bool* ok) {
    if (!body.is_object() || !body.contains(name) || !body[name].is_string()) {
        *ok = false;
        return {};
    }
    *ok = true;
    return body[name].get<std::string>();
}

}  // namespace

SecretVault::SecretVault(SecretBackend* backend, std::function<void(const std::string&)> log)
    : backend_(backend), log_(std::move(log)) {
    if (!log_) log_ = [](const std::string& line) { std::cerr << line << '\n'; };
}

bool SecretVault::valid_key(const std::string& key) {
    // A lower-case letter first, then up to 63 letters, digits or underscores: "nolt_token"
    // passes, "Token" and "" do not. The static pattern is compiled once, on first use.
    static const std::regex pattern("^[a-z][a-z0-9_]{0,63}$");
    return std::regex_match(key, pattern);
}

void SecretVault::note(const std::string& what, const SecretOutcome& outcome) {
    if (outcome.status == SecretStatus::Unavailable)
        log_("[secrets] keyring unavailable for " + what + ", keeping it for this session only: " +
             outcome.reason);
}

// The outer optional says whether the session has a word at all, the inner one what it is: an
// outer nullopt sends get() on to the keyring, while an inner nullopt means deleted and is
// answered as no value.
std::optional<std::optional<std::string>> SecretVault::session_value(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = session_.find(key);
    if (it == session_.end()) return std::nullopt;
    return it->second;
}

void SecretVault::set_session_value(const std::string& key, std::optional<std::string> value) {
    std::lock_guard lock(mutex_);
    session_[key] = std::move(value);
}

void SecretVault::forget_session_value(const std::string& key, const std::optional<std::string>& agreed) {
    std::lock_guard lock(mutex_);
    // The comparison keeps a late keyring answer from erasing newer work: if set(k, "a") is
    // confirmed after set(k, "b") has run, the entry holds "b" and stays.
    if (auto it = session_.find(key); it != session_.end() && it->second == agreed) session_.erase(it);
}

void SecretVault::get(const std::string& key, std::function<void(std::optional<std::string>)> done) {
    // A write the keyring did not take is newer than anything the keyring still holds.
    if (auto own = session_value(key)) return done(std::move(*own));
    if (!backend_) return done(std::nullopt);
    backend_->lookup(key, [this, key, done = std::move(done)](SecretOutcome outcome) {
        if (outcome.status == SecretStatus::Ok) return done(std::move(outcome.value));
        // NotFound and Unavailable both reach the caller as no value; note() logs only the latter.
        note("get " + key, outcome);
        done(std::nullopt);
    });
}

void SecretVault::set(const std::string& key, const std::string& value, std::function<void()> done) {
    // Stored before the backend is asked, so a get() made while the store is still pending already
    // sees the new value.
    set_session_value(key, value);
    if (!backend_) return done();
    backend_->store(key, value, [this, key, value, done = std::move(done)](SecretOutcome outcome) {
        if (outcome.status == SecretStatus::Ok) {
            // The keyring holds it now; the session copy has nothing more to say.
            forget_session_value(key, value);
            return done();
        }
        note("set " + key, outcome);
        // The keyring may still hold an older value that the next start would take for the
        // current one: drop it when the keyring lets us (the user then logs in again).
        if (session_value(key) == std::optional<std::optional<std::string>>(value))
            backend_->clear(key, [](SecretOutcome) {});
        done();
    });
}

void SecretVault::remove(const std::string& key, std::function<void(std::optional<std::string>)> done) {
    // Gone for this session at once, whatever the keyring says.
    set_session_value(key, std::nullopt);
    if (!backend_) return done(std::nullopt);
    backend_->clear(key, [this, key, done = std::move(done)](SecretOutcome outcome) {
        if (outcome.status == SecretStatus::Unavailable) {
            log_("[secrets] keyring refused to delete " + key + ": " + outcome.reason);
            return done(outcome.reason);
        }
        // NotFound arrives here too: a key the keyring never had counts as deleted.
        forget_session_value(key, std::nullopt);
        done(std::nullopt);
    });
}

bool SecretVault::handle(const std::string& command, const InvokeRequest& request, ReplyFn reply) {
    if (command != "get" && command != "set" && command != "delete") return false;
    const nlohmann::json* body = request.json();
    if (!body) {
        reply(InvokeReply::error("invalid args for " + command + ": expected a JSON object"));
        return true;
    }
    bool ok = false;
    const std::string key = string_field(*body, "key", &ok);
    if (!ok || !valid_key(key)) {
        reply(InvokeReply::error("invalid args `key` for " + command));
        return true;
    }
    if (command == "get") {
        get(key, [reply](std::optional<std::string> value) {
            reply(InvokeReply::ok(value ? nlohmann::json(*value) : nlohmann::json(nullptr)));
        });
    } else if (command == "set") {
        const std::string value = string_field(*body, "value", &ok);
        // The limit counts bytes, not characters: exactly 16384 passes, and an empty string is
        // accepted.
        if (!ok || value.size() > kMaxValueBytes) {
            reply(InvokeReply::error("invalid args `value` for set"));
            return true;
        }
        set(key, value, [reply] { reply(InvokeReply::ok()); });
    } else {
        remove(key, [reply, key](std::optional<std::string> refused) {
            reply(refused ? InvokeReply::error("the keyring kept " + key + ": " + *refused) : InvokeReply::ok());
        });
    }
    return true;
}

}  // namespace nolt

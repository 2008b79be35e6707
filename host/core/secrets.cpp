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
    static const std::regex pattern("^[a-z][a-z0-9_]{0,63}$");
    return std::regex_match(key, pattern);
}

void SecretVault::note(const std::string& what, const SecretOutcome& outcome) {
    if (outcome.status == SecretStatus::Unavailable)
        log_("[secrets] keyring unavailable for " + what + ", keeping it for this session only: " +
             outcome.reason);
}

std::optional<std::string> SecretVault::memory_value(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = memory_.find(key);
    if (it == memory_.end()) return std::nullopt;
    return it->second;
}

void SecretVault::get(const std::string& key, std::function<void(std::optional<std::string>)> done) {
    if (!backend_) return done(memory_value(key));
    backend_->lookup(key, [this, key, done = std::move(done)](SecretOutcome outcome) {
        if (outcome.status == SecretStatus::Ok) return done(std::move(outcome.value));
        note("get " + key, outcome);
        // Not in the keyring: a value saved while the keyring was away may still be held here.
        done(memory_value(key));
    });
}

void SecretVault::set(const std::string& key, const std::string& value, std::function<void()> done) {
    auto keep_in_memory = [this, key, value] {
        std::lock_guard lock(mutex_);
        memory_[key] = value;
    };
    if (!backend_) {
        keep_in_memory();
        return done();
    }
    backend_->store(key, value,
                    [this, key, keep_in_memory, done = std::move(done)](SecretOutcome outcome) {
                        if (outcome.status == SecretStatus::Ok) {
                            // The keyring holds it now; an older session copy must not shadow it.
                            std::lock_guard lock(mutex_);
                            memory_.erase(key);
                        } else {
                            note("set " + key, outcome);
                            keep_in_memory();
                        }
                        done();
                    });
}

void SecretVault::remove(const std::string& key, std::function<void()> done) {
    {
        std::lock_guard lock(mutex_);
        memory_.erase(key);
    }
    if (!backend_) return done();
    backend_->clear(key, [this, key, done = std::move(done)](SecretOutcome outcome) {
        note("delete " + key, outcome);
        done();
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
        if (!ok || value.size() > kMaxValueBytes) {
            reply(InvokeReply::error("invalid args `value` for set"));
            return true;
        }
        set(key, value, [reply] { reply(InvokeReply::ok()); });
    } else {
        remove(key, [reply] { reply(InvokeReply::ok()); });
    }
    return true;
}

}  // namespace nolt

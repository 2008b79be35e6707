#pragma once
// The login tokens of the cloud account, kept out of the web view's storage. They live in the
// desktop's Secret Service when one answers; when none does (a bare session, a locked keyring the
// user would not open) they are kept in this process's memory only, so the user is still logged
// in until the app quits and simply logs in again after a restart. What this session wrote last
// always wins over an older keyring copy, and a delete the keyring refused is reported to the
// page (which then keeps the user logged out and deletes again at the next start). Nothing here
// ever writes a secret's value to a log.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "ipc.hpp"

namespace nolt {

// What a keyring operation came to. `Unavailable` covers every way the keyring could not be used.
enum class SecretStatus { Ok, NotFound, Unavailable };

struct SecretOutcome {
    SecretStatus status = SecretStatus::Unavailable;
    std::string value;   // lookup only, with Ok
    std::string reason;  // with Unavailable: why, for the log (never the secret)
};

using SecretDone = std::function<void(SecretOutcome)>;

// The keyring itself (libsecret in the shell, a fake in tests). Each call answers exactly once,
// possibly later and from the main loop.
class SecretBackend {
public:
    virtual ~SecretBackend() = default;
    virtual void lookup(const std::string& key, SecretDone done) = 0;
    virtual void store(const std::string& key, const std::string& value, SecretDone done) = 0;
    virtual void clear(const std::string& key, SecretDone done) = 0;
};

// The page-facing side: "plugin:secrets|get" {key} → text or null, "|set" {key, value} → null,
// "|delete" {key} → null, or an error when the keyring kept the value. Keys are short names such
// as "nolt_token"; values are at most 16 KiB.
class SecretVault {
public:
    // `backend` may be null (no keyring support built in): memory only.
    explicit SecretVault(SecretBackend* backend, std::function<void(const std::string&)> log = {});

    void get(const std::string& key, std::function<void(std::optional<std::string>)> done);
    void set(const std::string& key, const std::string& value, std::function<void()> done);
    // `done` gets the keyring's reason when it still holds the value, or nothing when it is gone.
    void remove(const std::string& key, std::function<void(std::optional<std::string> refused)> done);

    // Decodes a plug-in call and answers it; false when `command` is none of get, set, delete.
    bool handle(const std::string& command, const InvokeRequest& request, ReplyFn reply);

    static bool valid_key(const std::string& key);

private:
    void note(const std::string& what, const SecretOutcome& outcome);
    // This session's own word on `key`, when it has one that the keyring may not reflect.
    std::optional<std::optional<std::string>> session_value(const std::string& key);
    void set_session_value(const std::string& key, std::optional<std::string> value);
    // Drops the session's word once the keyring agrees with it, unless a later call changed it.
    void forget_session_value(const std::string& key, const std::optional<std::string>& agreed);

    SecretBackend* backend_;
    std::function<void(const std::string&)> log_;
    std::mutex mutex_;
    // What this session wrote that the keyring did not take: a value, or nullopt for a delete.
    std::map<std::string, std::optional<std::string>> session_;
};

}  // namespace nolt

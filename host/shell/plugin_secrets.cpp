// "plugin:secrets|get/set/delete": the account's login tokens in the desktop keyring (the Secret
// Service, through libsecret), granted to the main window only. The keyring is asked
// asynchronously so a slow or absent service never stalls the windows; when none answers the
// tokens are kept for this session only (see secrets.hpp).
#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "app_identity.hpp"
#include "gobject_ptr.hpp"
#include "secrets.hpp"
#include "shell_plugins.hpp"

namespace nolt {
namespace {

const SecretSchema* token_schema() {
    static const std::string name = std::string(APP_IDENTIFIER) + ".Token";
    static const SecretSchema schema = {
        name.c_str(),
        SECRET_SCHEMA_NONE,
        {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

// A keyring that does not answer (a prompt to create or unlock a keyring that nobody answers, a
// hung service) must not hold up the login or the start: after this long the call counts as
// unavailable and the session copy is used.
constexpr guint kKeyringPatienceSeconds = 5;

// One call in flight: its answer, and the cancellation that ends it when the keyring is too slow.
struct Pending {
    explicit Pending(SecretDone d) : done(std::move(d)), cancellable(g_cancellable_new()) {
        timeout = g_timeout_add_seconds(
            kKeyringPatienceSeconds,
            [](gpointer self) {
                auto* pending = static_cast<Pending*>(self);
                pending->timeout = 0;
                g_cancellable_cancel(pending->cancellable.get());
                return G_SOURCE_REMOVE;
            },
            this);
    }
    ~Pending() {
        if (timeout) g_source_remove(timeout);
    }
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;

    SecretDone done;
    GObjectPtr<GCancellable> cancellable;
    guint timeout = 0;
};

// Takes back the call's state when its answer arrives; the timeout may already have fired.
std::unique_ptr<Pending> finish(gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    return pending;
}

SecretOutcome unavailable(const GErrorPtr& error) {
    return {SecretStatus::Unavailable, "", error.message("no answer")};
}

class LibsecretBackend : public SecretBackend {
public:
    void lookup(const std::string& key, SecretDone done) override {
        auto* pending = new Pending(std::move(done));
        secret_password_lookup(
            token_schema(), pending->cancellable.get(),
            [](GObject*, GAsyncResult* result, gpointer data) {
                auto pending = finish(data);
                GErrorPtr error;
                GOwned<gchar, secret_password_free> value(secret_password_lookup_finish(result, error.out()));
                if (error) return pending->done(unavailable(error));
                if (!value) return pending->done({SecretStatus::NotFound, "", ""});
                pending->done({SecretStatus::Ok, value.get(), ""});
            },
            pending, "key", key.c_str(), nullptr);
    }

    void store(const std::string& key, const std::string& value, SecretDone done) override {
        const std::string label = "Nolt " + key;
        auto* pending = new Pending(std::move(done));
        secret_password_store(
            token_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), pending->cancellable.get(),
            [](GObject*, GAsyncResult* result, gpointer data) {
                auto pending = finish(data);
                GErrorPtr error;
                if (!secret_password_store_finish(result, error.out())) return pending->done(unavailable(error));
                pending->done({SecretStatus::Ok, "", ""});
            },
            pending, "key", key.c_str(), nullptr);
    }

    void clear(const std::string& key, SecretDone done) override {
        auto* pending = new Pending(std::move(done));
        secret_password_clear(
            token_schema(), pending->cancellable.get(),
            [](GObject*, GAsyncResult* result, gpointer data) {
                auto pending = finish(data);
                GErrorPtr error;
                secret_password_clear_finish(result, error.out());
                // No Secret Service on the bus at all: nothing can be held there, so nothing is left.
                if (g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                    g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
                    return pending->done({SecretStatus::NotFound, "", ""});
                }
                if (error) return pending->done(unavailable(error));
                pending->done({SecretStatus::Ok, "", ""});
            },
            pending, "key", key.c_str(), nullptr);
    }
};

SecretVault& vault() {
    // Lives as long as the process: the session-only tokens are held here.
    static LibsecretBackend backend;
    static SecretVault instance(&backend);
    return instance;
}

}  // namespace

void add_secrets_plugin(PluginRegistry& registry) {
    for (const char* command : {"get", "set", "delete"}) {
        registry.add("secrets", command, [command = std::string(command)](const InvokeRequest& request, ReplyFn reply) {
            vault().handle(command, request, std::move(reply));
        });
    }
}

}  // namespace nolt

// The desktop keyring through libsecret, and the in-memory keyring of the tests.
#include "platform/core/keyring.hpp"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "base/i18n.hpp"

namespace keyring {

Attributes sorted(Attributes attributes) {
    std::sort(attributes.begin(), attributes.end());
    return attributes;
}

namespace {

Failure unavailable_failure() {
    return fail(
        std::string(tr("Trousseau du bureau indisponible", "No desktop keyring available")));
}

Failure keyring_failure(std::string_view detail) {
    return fail(trf("Trousseau : {}", "Keyring: {}", detail));
}

// Every entry of the program is stored under one schema; its attribute names are those of the
// entry, all texts.
constexpr const char* kSchemaName = "org.ostrale.Secret";

struct GErrorHolder {
    GError* error = nullptr;
    ~GErrorHolder() {
        if (error) g_error_free(error);
    }
    std::string text() const { return error && error->message ? error->message : "?"; }
};

// A schema naming exactly these attributes, and the attribute table for one call. The table
// points into `attributes`, which must outlive it.
class Call {
  public:
    explicit Call(const Attributes& attributes) {
        GHashTable* names = g_hash_table_new(g_str_hash, g_str_equal);
        values_ = g_hash_table_new(g_str_hash, g_str_equal);
        for (const auto& [name, value] : attributes) {
            g_hash_table_insert(names, const_cast<char*>(name.c_str()),
                                GINT_TO_POINTER(SECRET_SCHEMA_ATTRIBUTE_STRING));
            g_hash_table_insert(values_, const_cast<char*>(name.c_str()),
                                const_cast<char*>(value.c_str()));
        }
        schema_ = secret_schema_newv(kSchemaName, SECRET_SCHEMA_NONE, names);
        g_hash_table_unref(names);
    }
    ~Call() {
        g_hash_table_unref(values_);
        secret_schema_unref(schema_);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    const SecretSchema* schema() const { return schema_; }
    GHashTable* values() const { return values_; }

  private:
    SecretSchema* schema_ = nullptr;
    GHashTable* values_ = nullptr;
};

// Whether a session bus can be found without GLib falling back to starting one (its autolaunch
// needs an X display and may start programs): the address in the environment, or the bus socket
// of the user's runtime folder.
bool session_bus_known() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct stat st {};
    const std::string socket = std::string(runtime) + "/bus";
    return ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

class SystemKeyring final : public Keyring {
  public:
    bool available() override {
        if (!checked_) {
            checked_ = true;
            available_ = probe();
        }
        return available_;
    }

    Result<void> store(const Attributes& attributes, std::string_view label,
                       std::string_view secret) override {
        if (!available()) return unavailable_failure();
        const Call call(attributes);
        const std::string label_text(label), secret_text(secret);
        GErrorHolder err;
        const gboolean done = secret_password_storev_sync(
            call.schema(), call.values(), SECRET_COLLECTION_DEFAULT, label_text.c_str(),
            secret_text.c_str(), nullptr, &err.error);
        if (!done || err.error) return keyring_failure(err.text());
        return ok();
    }

    Result<std::optional<std::string>> lookup(const Attributes& attributes) override {
        if (!available()) return unavailable_failure();
        const Call call(attributes);
        GErrorHolder err;
        gchar* found =
            secret_password_lookupv_sync(call.schema(), call.values(), nullptr, &err.error);
        if (err.error) {
            if (found) secret_password_free(found);
            return keyring_failure(err.text());
        }
        if (!found) return std::optional<std::string>();
        std::optional<std::string> secret{std::string(found)};
        secret_password_free(found);
        return secret;
    }

    Result<void> erase(const Attributes& attributes) override {
        if (!available()) return unavailable_failure();
        const Call call(attributes);
        GErrorHolder err;
        // False without an error when there was nothing to remove.
        secret_password_clearv_sync(call.schema(), call.values(), nullptr, &err.error);
        if (err.error) return keyring_failure(err.text());
        return ok();
    }

  private:
    static bool probe() {
        if (!session_bus_known()) return false;
        GErrorHolder err;
        // Opening a session makes the bus start the Secret Service when it is installed but not
        // running, and fails when there is none.
        SecretService* service =
            secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err.error);
        if (!service) return false;
        g_object_unref(service);
        return err.error == nullptr;
    }

    bool checked_ = false;
    bool available_ = false;
};

}  // namespace

std::unique_ptr<Keyring> make_system_keyring() { return std::make_unique<SystemKeyring>(); }

Result<void> FakeKeyring::check() const {
    if (!available_) return unavailable_failure();
    if (failing_) return keyring_failure("refused");
    return ok();
}

Result<void> FakeKeyring::store(const Attributes& attributes, std::string_view,
                                std::string_view secret) {
    ++store_calls_;
    if (auto res = check(); !res) return res;
    entries_[sorted(attributes)] = std::string(secret);
    return ok();
}

Result<std::optional<std::string>> FakeKeyring::lookup(const Attributes& attributes) {
    if (auto res = check(); !res) return fail(res.error());
    const auto it = entries_.find(sorted(attributes));
    if (it == entries_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
}

Result<void> FakeKeyring::erase(const Attributes& attributes) {
    ++erase_calls_;
    if (auto res = check(); !res) return res;
    entries_.erase(sorted(attributes));
    return ok();
}

}  // namespace keyring

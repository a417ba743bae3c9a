// Secrets in the desktop keyring, kept in step with the settings.
#include "stockage/credentials.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "base/i18n.hpp"
#include "base/text.hpp"

namespace {

// Builds keyring identities from the settings and mirrors the secrets filed under them.
// LocationSecrets and MapTilerSecret both hand their work to a SecretSync, whose known_ map is
// filled by lookups and successful stores. Its sync compares that map with the wanted secrets,
// erases first, then stores. Reading must therefore come before saving: an entry neither looked up
// nor stored in this session is unknown to sync and is not erased.
constexpr std::string_view kApplication = "ostrale";

// The login name of the user running the program.
std::string current_user() {
    // The account database comes before the environment, so a changed USER does not move the key
    // to another entry; the numeric uid is the last resort.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) return pw->pw_name;
    for (const char* var : {"USER", "USERNAME", "LOGNAME"}) {
        if (const char* v = std::getenv(var); v && *v) return v;
    }
    return std::to_string(::getuid());
}

}  // namespace

keyring::Attributes location_secret_attributes(const Emplacement& e) {
    // The port goes in as set, not resolved: SFTP with port 0 and with port 22 are two identities,
    // although both labels end in ":22".
    return keyring::sorted({
        {"application", std::string(kApplication)},
        {"kind", "storage"},
        {"protocol", std::string(protocole_name(e.protocole))},
        {"host", e.hote},
        {"port", std::to_string(e.port)},
        {"user", e.utilisateur},
    });
}

std::string location_secret_label(const Emplacement& e) {
    std::string label = "Ostrale: " + ascii_lower(protocole_name(e.protocole)) + " ";
    if (!e.utilisateur.empty()) label += e.utilisateur + "@";
    label += e.hote + ":" + std::to_string(effective_port(e));
    return label;
}

keyring::Attributes maptiler_key_attributes() {
    return keyring::sorted({
        {"application", std::string(kApplication)},
        {"kind", "map-key"},
        {"service", "MapTiler"},
        {"user", current_user()},
    });
}

std::optional<std::string> SecretSync::lookup(const keyring::Attributes& attributes,
                                              std::optional<StatusNote>& note) {
    // Without a keyring the note stays untouched; sync is what reports that case.
    if (!keyring_->available()) return std::nullopt;
    auto found = keyring_->lookup(attributes);
    if (!found) {
        note = StatusNote{
            trf("Trousseau illisible : {}", "Cannot read the keyring: {}", found.error()), true};
        return std::nullopt;
    }
    // The outer result tells failure, the inner optional absence. Keys are sorted here and in
    // sync, so both find the same entry.
    if (*found) known_[keyring::sorted(attributes)] = **found;
    return *found;
}

std::optional<StatusNote> SecretSync::sync(const std::vector<SecretEntry>& wanted) {
    if (wanted.empty() && known_.empty()) return std::nullopt;
    const bool password = kind_ == Kind::Password;
    if (!keyring_->available()) {
        // With nothing to save, the one notice per session is not used up.
        if (wanted.empty() || told_unavailable_) return std::nullopt;
        told_unavailable_ = true;
        return StatusNote{
            std::string(password ? tr("mot de passe non enregistré : pas de trousseau",
                                      "password not saved: no keyring")
                                 : tr("clé MapTiler non enregistrée : pas de trousseau",
                                      "MapTiler key not saved: no keyring")),
            true};
    }
    // One entry per identity; a later one wins.
    std::map<keyring::Attributes, const SecretEntry*> want;
    for (const SecretEntry& e : wanted) want[keyring::sorted(e.attributes)] = &e;

    std::string failure;
    for (auto it = known_.begin(); it != known_.end();) {
        if (want.contains(it->first)) {
            ++it;
            continue;
        }
        // On failure the entry stays in known_, so the next call tries the erase again.
        if (auto done = keyring_->erase(it->first); done) {
            it = known_.erase(it);
        } else {
            if (failure.empty()) failure = done.error();
            ++it;
        }
    }
    for (const auto& [attributes, entry] : want) {
        const auto it = known_.find(attributes);
        // Only the secret is compared: an unchanged one costs no keyring write, and a new label
        // alone is not stored.
        if (it != known_.end() && it->second == entry->secret) continue;
        if (auto done = keyring_->store(attributes, entry->label, entry->secret); done) {
            // Recorded only after success, so a failed store still differs at the next call and is
            // retried.
            known_[attributes] = entry->secret;
        } else if (failure.empty()) {
            failure = done.error();
        }
    }
    if (failure.empty()) {
        last_failure_.clear();
        return std::nullopt;
    }
    // The same text twice in a row gives one note; a different text, or the same one after a
    // success, is told again.
    if (failure == last_failure_) return std::nullopt;
    last_failure_ = failure;
    return StatusNote{password ? trf("Mot de passe non enregistré dans le trousseau : {}",
                                     "Password not saved in the keyring: {}", failure)
                               : trf("Clé MapTiler non enregistrée dans le trousseau : {}",
                                     "MapTiler key not saved in the keyring: {}", failure),
                      true};
}

std::optional<StatusNote> LocationSecrets::fill(ReglagesGnss& g) {
    std::optional<StatusNote> note;
    for (Emplacement* e : {&g.rover, &g.base}) {
        if (!e->mot_de_passe.empty()) continue;
        std::optional<StatusNote> failed;
        // A failed lookup adds nothing to known_, so an entry not yet known survives the next save
        // although the password here is empty.
        if (auto found = sync_.lookup(location_secret_attributes(*e), failed)) {
            e->mot_de_passe = std::move(*found);
        }
        if (failed && !note) note = std::move(failed);
    }
    return note;
}

std::optional<StatusNote> LocationSecrets::save(const ReglagesGnss& g) {
    std::vector<SecretEntry> wanted;
    for (const Emplacement* e : {&g.rover, &g.base}) {
        // Leaving an emptied password out of the list is what makes sync erase its known entry.
        if (e->mot_de_passe.empty()) continue;
        wanted.push_back(SecretEntry{location_secret_attributes(*e), location_secret_label(*e),
                                     e->mot_de_passe});
    }
    return sync_.sync(wanted);
}

std::optional<std::string> MapTilerSecret::load(std::optional<StatusNote>& note) {
    return sync_.lookup(maptiler_key_attributes(), note);
}

std::optional<StatusNote> MapTilerSecret::save(std::string_view key) {
    std::vector<SecretEntry> wanted;
    // An empty key gives an empty list, and sync then erases the entry that load or an earlier
    // save made known.
    if (!key.empty()) {
        wanted.push_back(
            SecretEntry{maptiler_key_attributes(), "Ostrale: MapTiler", std::string(key)});
    }
    return sync_.sync(wanted);
}

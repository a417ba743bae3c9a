/*
 * Tries out a storage location for the user and reports either the number of files listed, a host
 * key to be accepted, or an error text. For SFTP the host key is settled first, through hooks
 * shared by the whole program, and the listing comes only after that. A key the user has accepted
 * comes back in a second call, which records it and then checks again. Separate helpers give the
 * key's fingerprint and warn when a password would travel unencrypted.
 */
#include "storage_probe.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <string_view>

#include "base/i18n.hpp"
#include "stockage/stockage.hpp"

// One shared instance, created on first use and returned by reference, so hooks installed through
// it are the ones run_storage_test calls.
HostKeyHooks& host_key_hooks() {
    static HostKeyHooks hooks;
    return hooks;
}

// Builds the form OpenSSH shows, for comparison by eye: "SHA256:" and the Base64 digest without
// its "=" padding, 43 characters for 32 bytes.
std::string host_key_fingerprint(std::span<const std::uint8_t> key) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(key.data(), key.size(), digest.data());
    // Base64 of 32 bytes: 44 characters with one "=" of padding, plus the final NUL.
    std::array<unsigned char, 4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1> text{};
    const int n = EVP_EncodeBlock(text.data(), digest.data(), SHA256_DIGEST_LENGTH);
    std::string out(reinterpret_cast<const char*>(text.data()), n > 0 ? std::size_t(n) : 0);
    while (!out.empty() && out.back() == '=') out.pop_back();
    return "SHA256:" + out;
}

StorageTestOutcome run_storage_test(const Emplacement& location,
                                    const std::optional<HostKeyOffer>& accepted) {
    const HostKeyHooks& hooks = host_key_hooks();
    if (location.protocole == Protocole::Sftp) {
        // Only an offer first reported as Unknown can be recorded; an offer with another status is
        // ignored here and the check below decides.
        if (accepted && accepted->status == HostKeyOffer::Status::Unknown) {
            if (!hooks.record) {
                return TestFailed{std::string(
                    tr("SFTP : clé d'hôte non enregistrée", "SFTP: host key not recorded"))};
            }
            if (auto r = hooks.record(*accepted); !r) return TestFailed{r.error()};
        }
        if (hooks.check) {
            auto offer = hooks.check(location);
            if (!offer) return TestFailed{offer.error()};
            switch (offer->status) {
                case HostKeyOffer::Status::Known:
                    break;
                case HostKeyOffer::Status::Unknown:
                    // Stops before any listing and hands the key to the caller, who may call again
                    // with it as `accepted`.
                    return std::move(*offer);
                case HostKeyOffer::Status::Changed:
                    return TestFailed{
                        trf("SFTP : la clé d'hôte de {} a changé ({}) ; connexion "
                            "refusée",
                            "SFTP: the host key of {} has changed ({}); connection "
                            "refused",
                            offer->host, host_key_fingerprint(offer->key))};
            }
        }
    }
    auto listing = storage_list(location);
    if (!listing) return TestFailed{listing.error()};
    return TestListed{listing->size()};
}

bool password_in_clear(const Emplacement& location) {
    if (location.mot_de_passe.empty()) return false;
    return location.protocole == Protocole::Ftp ||
           (location.protocole == Protocole::Webdav && !location.https);
}

// Meant for a location where password_in_clear is true: anything other than FTP gets the WebDAV
// text.
std::string password_in_clear_warning(const Emplacement& location) {
    const std::string_view how = location.protocole == Protocole::Ftp
                                     ? tr("FTP sans chiffrement", "unencrypted FTP")
                                     : tr("WebDAV sans HTTPS", "WebDAV without HTTPS");
    return trf("Le mot de passe circule en clair sur le réseau ({})",
               "The password travels in the clear over the network ({})", how);
}

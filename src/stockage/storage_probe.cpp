/*
 * Runs the connection test of a storage location and tells whether its password would travel
 * unencrypted. For SFTP the test goes through two replaceable hooks, one that looks up the
 * server's key and one that records it, kept in a single process-wide object. An unknown key ends
 * the test with an offer; the caller asks the user and calls again with that offer, which is
 * recorded before the key is checked anew. The other kinds go straight to the listing.
 */
#include "stockage/storage_probe.hpp"

#include <string_view>

#include "base/i18n.hpp"
#include "stockage/sftp.hpp"
#include "stockage/stockage.hpp"

// The object is created on first use and shared without a lock, so the hooks must be installed
// before another thread runs a test.
HostKeyHooks& host_key_hooks() {
    static HostKeyHooks hooks;
    return hooks;
}

void install_sftp_host_key_hooks() {
    HostKeyHooks& hooks = host_key_hooks();
    hooks.check = [](const Emplacement& e) -> Result<HostKeyOffer> {
        auto probe = sftp_probe_host_key(e);
        if (!probe) return fail(probe.error());
        HostKeyOffer offer;
        offer.host = e.hote;
        offer.port = effective_port(e);
        offer.fingerprint = probe->fingerprint;
        // The verdict speaks of the known-hosts file: Refused means that the server is recorded
        // there with another fingerprint, hence Changed.
        switch (probe->verdict) {
            case HostKeyVerdict::Accepted:
                offer.status = HostKeyOffer::Status::Known;
                break;
            case HostKeyVerdict::Refused:
                offer.status = HostKeyOffer::Status::Changed;
                break;
            case HostKeyVerdict::Unknown:
                offer.status = HostKeyOffer::Status::Unknown;
                break;
        }
        return offer;
    };
    hooks.record = [](const Emplacement& e, const HostKeyOffer& offer) -> Result<void> {
        // Only the fingerprint is taken from the offer; the server it is recorded for comes from
        // the location.
        return sftp_accept_host_key(e, offer.fingerprint);
    };
}

StorageTestOutcome run_storage_test(const Emplacement& location,
                                    const std::optional<HostKeyOffer>& accepted) {
    const HostKeyHooks& hooks = host_key_hooks();
    if (location.protocole == Protocole::Sftp) {
        // Only an offer marked Unknown is recorded. A Changed one passed back as accepted is
        // ignored, so this path cannot replace a recorded key.
        if (accepted && accepted->status == HostKeyOffer::Status::Unknown) {
            if (!hooks.record) {
                return TestFailed{std::string(
                    tr("SFTP : clé d'hôte non enregistrée", "SFTP: host key not recorded"))};
            }
            if (auto r = hooks.record(location, *accepted); !r) return TestFailed{r.error()};
        }
        // This follows the recording, so a key just accepted is now found as Known and the test
        // goes on. Without a check hook the listing decides, and sftp_list itself fails on a
        // server that is not recorded.
        if (hooks.check) {
            auto offer = hooks.check(location);
            if (!offer) return TestFailed{offer.error()};
            switch (offer->status) {
                case HostKeyOffer::Status::Known:
                    break;
                case HostKeyOffer::Status::Unknown:
                    return std::move(*offer);
                case HostKeyOffer::Status::Changed:
                    return TestFailed{
                        trf("SFTP : la clé d'hôte de {} a changé ({}) ; connexion "
                            "refusée",
                            "SFTP: the host key of {} has changed ({}); connection "
                            "refused",
                            offer->host, offer->fingerprint)};
            }
        }
    }
    // The key probe does not log in, so the listing is what tests the password and the folder.
    auto listing = storage_list(location);
    if (!listing) return TestFailed{listing.error()};
    return TestListed{listing->size()};
}

bool password_in_clear(const Emplacement& location) {
    // With no password nothing can leak, so even plain FTP gives false here.
    if (location.mot_de_passe.empty()) return false;
    return location.protocole == Protocole::Ftp ||
           (location.protocole == Protocole::Webdav && !location.https);
}

std::string password_in_clear_warning(const Emplacement& location) {
    // Meant for a location for which password_in_clear is true: whatever is not FTP gets the
    // WebDAV wording.
    const std::string_view how = location.protocole == Protocole::Ftp
                                     ? tr("FTP sans chiffrement", "unencrypted FTP")
                                     : tr("WebDAV sans HTTPS", "WebDAV without HTTPS");
    return trf("Le mot de passe circule en clair sur le réseau ({})",
               "The password travels in the clear over the network ({})", how);
}

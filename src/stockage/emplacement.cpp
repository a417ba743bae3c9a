// Storage locations: default ports.
#include "stockage/emplacement.hpp"

// Resolves a location's port: a nonzero one wins over the protocol, so SFTP with port 2222 gives
// 2222, not 22.
std::uint16_t effective_port(const Emplacement& e) {
    if (e.port != 0) return e.port;
    switch (e.protocole) {
        case Protocole::Ftp:
            return 21;
        case Protocole::Sftp:
            return 22;
        case Protocole::Webdav:
            return e.https ? 443 : 80;
        case Protocole::Local:
            break;
    }
    return 0;
}

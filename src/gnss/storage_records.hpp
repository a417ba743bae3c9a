// The storage records the GNSS settings hold: a storage location (`Emplacement`), a local folder
// or a folder on an FTP, SFTP or WebDAV server, as the preferences keep it, and its JSON form.
// The password travels with the location in memory but is kept between runs by the desktop
// keyring, never in the file. The storage front (stockage/) reaches the places they name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "session/record_json.hpp"

// The access kind. Written "Local", "Ftp", "Sftp", "Webdav".
enum class Protocole : std::uint8_t { Local, Ftp, Sftp, Webdav };

std::string_view protocole_name(Protocole p);

struct Emplacement {
    Protocole protocole = Protocole::Local;
    std::string hote;         // server (not used for Local)
    std::uint16_t port = 0;   // 0: the kind's default port
    std::string utilisateur;  // empty: anonymous where the kind allows it
    std::string mot_de_passe;
    std::string chemin;  // local path for Local, folder on the server otherwise
    bool https = false;  // WebDAV over TLS

    friend bool operator==(const Emplacement&, const Emplacement&) = default;
};

// True when the location names a place: a local folder whose path is not blank, or a server
// whose host is not blank.
bool location_set(const Emplacement& e);

// The object, keys in declaration order; "mot_de_passe" is always written "" (the password goes
// to the keyring).
void write_emplacement(RecordWriter& w, const Emplacement& e);

// Reads a location: every key optional (Local, empty texts, port 0, https false), unknown keys
// skipped, a key given twice refused, a "mot_de_passe" found in the file taken as the password;
// also the array of the seven values in order. A protocole that names no kind, a port that is not
// an integer within 0..65535, or a value of another JSON type is refused with the JSON reader's
// text ("struct Emplacement" in the record texts).
Result<void> read_value(const json::Value& v, Protocole& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, Emplacement& out, const json::Reader& r);

// The storage records the GNSS settings hold and the automatic correction reads: a storage
// location (`Emplacement`), a local folder or a folder on an FTP, SFTP or WebDAV server, as the
// preferences keep it, and its JSON form; one file of a listed folder (`RemoteEntry`); and the
// access to a location's files that the storage front (stockage/) gives the correction. The
// password travels with the location in memory but is kept between runs by the desktop keyring,
// never in the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// One file of a listed folder (listings never hold folders).
struct RemoteEntry {
    std::string name;                // file name within the folder, one component
    std::uint64_t size = 0;          // bytes; 0 when the server does not give it
    std::optional<double> modified;  // Unix seconds (UTC); absent when unknown or before 1970

    friend bool operator==(const RemoteEntry&, const RemoteEntry&) = default;
};

// True when `name` can only name a file inside its folder: one non-empty component, not "." or
// "..", without "/", "\" or NUL. Names a server lists or a links file holds are kept only so.
bool is_plain_file_name(std::string_view name);

// How the automatic correction lists and reads the files of a location: the storage front's
// storage_list and storage_read in the program (storage_access), blocking, from a job thread.
struct StorageAccess {
    std::function<Result<std::vector<RemoteEntry>>(const Emplacement&)> list;
    std::function<Result<std::filesystem::path>(const Emplacement&, const RemoteEntry&)> read;
};

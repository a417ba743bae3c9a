// Storage locations as the storage front reaches them: the default port of each kind. The record
// (`Emplacement`) and its JSON form are in gnss/storage_records.hpp, beside the GNSS settings that
// hold two of them.
#pragma once

#include <cstdint>

#include "gnss/storage_records.hpp"

// The port used when `port` is 0: FTP 21, SFTP 22, WebDAV 443 with HTTPS and 80 without; 0 for
// Local. A set port is returned as it is.
std::uint16_t effective_port(const Emplacement& e);

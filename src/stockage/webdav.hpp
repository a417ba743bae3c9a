// WebDAV access of storage locations: what the storage front calls for a `Protocole::Webdav`
// location. Every call blocks and opens its own connection; errors begin with "WebDAV : " /
// "WebDAV: ".
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "emplacement.hpp"
#include "stockage/stockage.hpp"

// The files of the location's folder, in the server's order.
Result<std::vector<RemoteEntry>> webdav_propfind(const Emplacement& e);
// The bytes of file `name` of the location's folder.
Result<std::vector<std::uint8_t>> webdav_get(const Emplacement& e, std::string_view name);
// Stores `bytes` as file `name` of the location's folder, replacing it.
Result<void> webdav_put(const Emplacement& e, std::string_view name,
                        std::span<const std::uint8_t> bytes);

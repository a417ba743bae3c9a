// WebDAV access of storage locations: what the storage front calls for a `Protocole::Webdav`
// location. Every call blocks and makes its own requests; errors begin with "WebDAV : " /
// "WebDAV: ". Plain HTTP is used only for a location whose `https` is off; TLS peers are always
// verified; the login goes only to the location's own origin (never across a redirect to another
// host or down to HTTP) and never into a URL or an error text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/text.hpp"
#include "stockage/emplacement.hpp"
#include "stockage/remote_shared.hpp"
#include "platform/core/http.hpp"

// The files of the location's folder, in the server's order. A 2xx answer that holds no
// multistatus element (a login page, a proxy's notice) is an error, not an empty folder.
Result<std::vector<RemoteEntry>> webdav_propfind(const Emplacement& e);
// The bytes of file `name` of the location's folder.
Result<std::vector<std::uint8_t>> webdav_get(const Emplacement& e, std::string_view name);
// Stores `bytes` as file `name` of the location's folder, replacing it: sent under a temporary
// name, then moved over `name` (MOVE with "Overwrite: T"), so that a failed upload never leaves
// a truncated file under the real name. When that move fails the upload takes the old file's
// place through replace_through_backup, with moves that never overwrite ("Overwrite: F").
Result<void> webdav_put(const Emplacement& e, std::string_view name,
                        std::span<const std::uint8_t> bytes);

// The URL of file `name` of the location's collection, or of the collection itself (ending in
// "/") when `name` is empty: scheme, host, the port unless it is the scheme's default, the
// encoded folder segments and name, doubled slashes folded.
std::string webdav_split_url(const Emplacement& e, std::string_view name);

// The files of a PROPFIND multistatus answer, in document order: collections and blocks without
// href or name left out; size 0 when absent or unreadable; modified from an RFC 2822 date.
// None when the text holds no multistatus element.
std::optional<std::vector<RemoteEntry>> webdav_parse_multistatus(std::string_view body);

namespace webdav {
// The raw text of the first element of that local name (any namespace prefix): "" for a
// self-closing one; else up to the next "</"; none when absent or unclosed. (In a namespace of
// its own: the photogrammetry metadata reader has a stricter function of that name.)
std::optional<std::string_view> xml_tag_text(std::string_view text, std::string_view local_name);
}  // namespace webdav

// Whole Unix seconds of an RFC 2822 date and time with its zone ("Tue, 05 Mar 2024 10:11:12
// GMT", "5 Mar 2024 10:11 +0100"); none when it is not one.
std::optional<std::int64_t> parse_rfc2822(std::string_view text);

// The HTTP options of the WebDAV calls: plain HTTP allowed for a location without `https`, the
// certificate authorities of webdav_set_ca_file, bodies asked for without a content encoding
// and held to remote_read_cap (counted on the decoded bytes when a server encodes anyway).
http::ClientOptions webdav_client_options(const Emplacement& e);
// A PEM file of certificate authorities that the WebDAV calls trust in place of the system's
// roots (a company's own authority, a test server's); empty for the system's roots.
void webdav_set_ca_file(std::string path);

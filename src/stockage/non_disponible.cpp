// The FTP, SFTP and WebDAV accesses before their protocols are built: every call fails with a
// text saying so, never a silent success.
#include "base/i18n.hpp"
#include "stockage/ftp.hpp"
#include "stockage/sftp.hpp"
#include "stockage/webdav.hpp"

namespace {

// "FTP : accès pas encore disponible" / "FTP: access not available yet".
Failure not_available(std::string_view protocol) {
    return fail(trf("{} : accès pas encore disponible", "{}: access not available yet", protocol));
}

}  // namespace

Result<std::vector<RemoteEntry>> ftp_list(const Emplacement&) { return not_available("FTP"); }
Result<std::vector<std::uint8_t>> ftp_download(const Emplacement&, std::string_view) {
    return not_available("FTP");
}
Result<void> ftp_upload(const Emplacement&, std::string_view, std::span<const std::uint8_t>) {
    return not_available("FTP");
}

Result<std::vector<RemoteEntry>> sftp_list(const Emplacement&) { return not_available("SFTP"); }
Result<std::vector<std::uint8_t>> sftp_read(const Emplacement&, std::string_view) {
    return not_available("SFTP");
}
Result<void> sftp_write(const Emplacement&, std::string_view, std::span<const std::uint8_t>) {
    return not_available("SFTP");
}

Result<std::vector<RemoteEntry>> webdav_propfind(const Emplacement&) {
    return not_available("WebDAV");
}
Result<std::vector<std::uint8_t>> webdav_get(const Emplacement&, std::string_view) {
    return not_available("WebDAV");
}
Result<void> webdav_put(const Emplacement&, std::string_view, std::span<const std::uint8_t>) {
    return not_available("WebDAV");
}

// The QXR readers installed by the qxr module.
#include "formats/qxr_records.hpp"

#include <utility>

#include "base/i18n.hpp"

namespace {

// Before the qxr module installs its readers (a program that never links it), a QXR file is
// refused with a text rather than read through a null pointer.
Failure not_installed() {
    return fail(std::string(tr("Les fichiers QXR ne sont pas lus par ce programme.",
                               "This program does not read QXR files.")));
}

constinit QxrReaders installed_readers{
    .read = [](const std::filesystem::path&) -> Result<QxrContents> { return not_installed(); },
    .read_meta = [](const std::filesystem::path&) -> Result<std::string> {
        return not_installed();
    },
    .remove_leftover_temp = [](const std::filesystem::path&) {},
};

}  // namespace

SessionData session_of_qxr_contents(QxrContents contents) { return std::move(contents.session); }

void install_qxr_readers(const QxrReaders& readers) { installed_readers = readers; }

const QxrReaders& qxr_readers() { return installed_readers; }

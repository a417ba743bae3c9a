// The QXR readers installed by the qxr module.
#include "formats/qxr_records.hpp"

namespace {

constinit QxrReaders installed_readers{};

}  // namespace

void install_qxr_readers(const QxrReaders& readers) { installed_readers = readers; }

const QxrReaders& qxr_readers() { return installed_readers; }

// The "Métadonnées QXR" / "QXR metadata" window: the metadata of a QXR file as a filterable
// tree or as indented text, with Open… and Copy.
#pragma once

#include <cstdint>

struct QxrMetaView;

// What the window asks of its caller in one frame.
enum class QxrMetaRequest : std::uint8_t {
    None,
    Open,  // "Ouvrir…" / "Open…": ask for a QXR file and load it into the viewer
};

// The window while `view.open`, drawing and editing the viewer; gives what its caller carries
// out after it.
[[nodiscard]] QxrMetaRequest qxr_meta_window(QxrMetaView& view);

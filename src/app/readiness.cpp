// The readiness of every owner of an entry.
#include "app/readiness.hpp"

#include "base/i18n.hpp"
#include "windows/window_kinds.hpp"

// Shared by both readiness overloads, so that an absent window and an absent plot kind read the
// same.
std::string_view not_built_text() {
    return tr("Pas encore disponible dans cette version", "Not available in this version yet");
}

// The empty braces give the defaults of Readiness: ready, with no hover text.
Readiness session_readiness(bool has_session) {
    if (has_session) return {};
    return {false, tr("Ouvrez d'abord un fichier.", "Open a file first.")};
}

// The ready owners are listed one by one with no default label, so a compiler that warns about
// unhandled enumerators points at an owner added to the enum and forgotten here. Until it is
// listed, such an owner leaves the switch and comes back greyed.
Readiness readiness(Owner owner) {
    switch (owner) {
        case Owner::ImportSettingsWindow:
        case Owner::QxrSave:
        case Owner::QxrMetadataViewer:
        case Owner::FolderBrowser:
        case Owner::LapCuts:
        case Owner::Quit:
        case Owner::MergeDialog:
        case Owner::SessionInfoWindow:
        case Owner::LapsWindow:
        case Owner::SplitMode:
        case Owner::CircuitsWindow:
        case Owner::ComputedChannels:
        case Owner::VehicleDynamics:
        case Owner::GeoreferenceWindow:
        case Owner::VirtualChannelsWindow:
        case Owner::FunctionReference:
        case Owner::GnssCorrectionWindow:
        case Owner::OptionsWindow:
        case Owner::Appearance:
        case Owner::Layout:
        case Owner::CloseSessionDialog:
        case Owner::VehicleDialog:
        case Owner::HelpMenu:
        case Owner::AliasesWindow:
        case Owner::GlossaryWindow:
        case Owner::MapWindow:
        case Owner::FolderAnalysisWindow:
        case Owner::F1Window:
        case Owner::VideoTelemetryImport:
        case Owner::FusionWindow:
        case Owner::ElevationMenu:
        case Owner::CircuitThumbnail:
        case Owner::RoverDataWindow:
        case Owner::RoverUpload:
        case Owner::VideoView:
        case Owner::EngineSpeedMenu:
        case Owner::EngineSpeedEstimator:
        case Owner::EngineSpeedEstimate:
        case Owner::VideoStudio:
        case Owner::View3d:
        case Owner::Render3d:
            return {};
        // Count is a number, not an entry; its case only keeps the switch complete and falls to
        // the not-ready answer below.
        case Owner::Count:
            break;
    }
    return {false, not_built_text()};
}

// The answer is read from the kind's own row, so a kind marked as built there becomes ready with
// no change here.
Readiness readiness(PlotKind kind) {
    if (window_kind(kind).built) return {};
    return {false, not_built_text()};
}

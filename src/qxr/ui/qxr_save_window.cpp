/*
 * Gathers what a session save needs and runs it: a proposed file name, trimmed session texts, the
 * video record, and the choice between the whole session and a copy cut to its laps.
 * save_session_qxr builds the video record itself but writes the infos as given, so
 * trimmed_session_infos has to be applied before it. infos_of and set_infos carry the same fields
 * between a file summary and an information block.
 */
#include "qxr/ui/qxr_save_window.hpp"

#include <vector>

#include "base/guard.hpp"
#include "base/text.hpp"
#include "qxr/qxr.hpp"

namespace fs = std::filesystem;

namespace {

// The last component of a path as UTF-8 text, none when it has none or it is not valid UTF-8.
std::optional<std::string> utf8_file_name(const fs::path& p) {
    std::string name = p.filename().string();
    // A path ending in a separator has an empty filename.
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return std::nullopt;
    return name;
}

std::string trimmed(std::string_view s) { return std::string(trim(s)); }

}  // namespace

std::string default_qxr_name(std::string_view source) {
    std::string stem;
    if (auto name = utf8_file_name(fs::path(std::string(source)))) {
        const std::size_t dot = name->rfind('.');
        // Only the last extension goes: "run.2.csv" gives "run.2", while ".hidden" stays whole.
        stem = dot == std::string::npos || dot == 0 ? *name : name->substr(0, dot);
    }
    if (stem.empty()) stem = "capture";
    return stem + ".qxr";
}

std::optional<Infos> trimmed_session_infos(const Infos& infos) {
    Infos out;
    out.pilote = trimmed(infos.pilote);
    out.circuit = trimmed(infos.circuit);
    out.voiture = trimmed(infos.voiture);
    out.session = trimmed(infos.session);
    out.evenement = trimmed(infos.evenement);
    out.date = trimmed(infos.date);
    out.commentaire = trimmed(infos.commentaire);
    for (const ChampLibre& c : infos.autres) {
        std::string nom = trimmed(c.nom);
        if (nom.empty()) continue;
        out.autres.push_back({std::move(nom), trimmed(c.valeur)});
    }
    // Given none, rewrite_qxr_infos erases the "infos" key instead of storing an empty block.
    if (out == Infos{}) return std::nullopt;
    return out;
}

Infos infos_of(const FileMeta& m) {
    // Values match the fields of Infos by position, so two swapped texts would still compile.
    return {m.pilote,    m.circuit, m.voiture,     m.session,
            m.evenement, m.date,    m.commentaire, m.autres};
}

void set_infos(FileMeta& m, const Infos& i) {
    m.pilote = i.pilote;
    m.circuit = i.circuit;
    m.voiture = i.voiture;
    m.session = i.session;
    m.evenement = i.evenement;
    m.date = i.date;
    m.commentaire = i.commentaire;
    m.autres = i.autres;
}

std::optional<VideoLien> build_video_link(const VideoLinkValues& link,
                                          std::optional<double> session_epoch) {
    auto name = utf8_file_name(link.path);
    if (!name) return std::nullopt;
    VideoLien v;
    v.source = "ostrale";
    v.file = std::move(*name);
    // With a video epoch of 1000, a session epoch of 990 and an offset of 2, the result is 8; if
    // either epoch is missing, it is -2.
    v.rec_time_s = link.epoch_utc && session_epoch
                       ? *link.epoch_utc - *session_epoch - link.offset_s
                       : -link.offset_s;
    v.spherical = link.spherical;
    return v;
}

Result<void> save_session_qxr(const fs::path& path, const SessionData& session,
                              const QxrSaveInput& in, std::vector<std::string>* warnings) {
    // A session of hundreds of megabytes may not find the memory its cut copy or its encoding
    // needs: that is a failed save with its text, never a stop of the program.
    return guard_allocation([&]() -> Result<void> {
        // The flag alone is not enough: with an empty lap list the whole session is written.
        if (in.laps_erased && !in.laps.empty()) {
            CutSession cut = extract_laps(session, in.laps);
            LapConfig config;
            config.min_lap_s = 0.0;
            // The first segment opens the cut session and needs no cut, so three segments give two
            // cuts.
            for (std::size_t i = 1; i < cut.segments.size(); ++i)
                config.manual.push_back(cut.segments[i].new_start);
            return write_qxr(path, cut.session, config, in.aliases, std::nullopt, in.infos,
                             warnings);
        }
        std::optional<VideoLien> video;
        // A video without a usable file name yields no link, and the save still goes ahead.
        if (in.video) video = build_video_link(*in.video, session.epoch_utc);
        return write_qxr(path, session, in.lap_config, in.aliases, video, in.infos, warnings);
    });
}

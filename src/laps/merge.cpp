// Merge of sources onto one timeline.
#include "laps/merge.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

#include "base/dates.hpp"
#include "base/guard.hpp"
#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"

// Colons become underscores because `merge` joins source and channel names with ':', so the first
// colon of a merged name ends the source part. Blank text gives "source".
std::string source_name_from_path(std::string_view text) {
    std::string out(trim(text));
    std::replace(out.begin(), out.end(), ':', '_');
    if (out.empty()) out = "source";
    return out;
}

namespace {

// Names are counted after cleaning, so "a:b" and "a_b" share one counter and give "a_b" and "a_b
// (2)". The result has one prefix per input, in input order.
std::vector<std::string> unique_prefixes(const std::vector<MergeInput>& inputs) {
    std::map<std::string, std::size_t, std::less<>> seen;
    std::vector<std::string> out;
    out.reserve(inputs.size());
    for (const MergeInput& in : inputs) {
        std::string p = source_name_from_path(in.name);
        const std::size_t n = ++seen[p];
        if (n >= 2) p += " (" + std::to_string(n) + ")";
        out.push_back(std::move(p));
    }
    return out;
}

// Consumes `inputs`: channels are renamed in place and moved out, so the caller must not use them
// afterwards.
Result<MergeResult> merge(std::vector<MergeInput>& inputs) {
    if (inputs.empty())
        return fail(std::string(tr("Aucune source à fusionner.", "No source to merge.")));
    const std::vector<std::string> prefixes = unique_prefixes(inputs);

    // Stays empty when no source has a finite clock; every source is then placed by its manual
    // offset.
    std::optional<double> t0;
    for (const MergeInput& in : inputs)
        if (in.session.epoch_utc && std::isfinite(*in.session.epoch_utc))
            t0 = t0 ? std::min(*t0, *in.session.epoch_utc) : *in.session.epoch_utc;

    MergeResult result;
    std::vector<std::string> mismatch_notes;
    std::vector<Channel> channels;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        MergeInput& in = inputs[i];
        const bool clocked = in.session.epoch_utc && std::isfinite(*in.session.epoch_utc);
        // Epochs 1000 and 1012.5 give shifts of 0 and 12.5 s. Reading `*t0` needs no check here,
        // since one clocked source is enough to set it.
        const double shift = clocked ? *in.session.epoch_utc - *t0 : in.offset;
        if (t0 && !clocked)
            result.notes.push_back(
                trf("« {} » n'a pas d'horloge UTC : placée à {} s du début "
                    "(réglable).",
                    "“{}” has no UTC clock: placed at {} s from the start "
                    "(adjustable).",
                    prefixes[i], format_fixed(shift, 3)));
        for (Channel& ch : in.session.channels) {
            // This view may refer to the channel's current time base, so the shifted copy has to
            // be complete before `ch.time` is replaced below.
            const std::span<const double> time = channel_time(in.session, ch);
            const std::size_t n = std::min(time.size(), ch.values.size());
            ch.name = prefixes[i] + ":" + ch.name;
            if (time.size() != ch.values.size()) {
                mismatch_notes.push_back(
                    trf("« {} » : {} valeurs pour {} instants, gardé sur les {} premiers.",
                        "“{}”: {} values for {} times, kept on the first {}.", ch.name,
                        ch.values.size(), time.size(), n));
                // Cuts surplus values only; surplus times are dropped because just `n` of them are
                // copied.
                ch.values.resize(n);
            }
            std::vector<double> shifted(n);
            for (std::size_t k = 0; k < n; ++k) shifted[k] = time[k] + shift;
            // Only the two end times are looked at, which relies on ascending times. An empty
            // channel yields NaN and leaves the range untouched.
            for (double t : {shifted.empty() ? std::nan("") : shifted.front(),
                             shifted.empty() ? std::nan("") : shifted.back()}) {
                if (std::isnan(t)) continue;
                lo = std::min(lo, t);
                hi = std::max(hi, t);
            }
            ch.time = TimeBase(std::move(shifted));
            // The values are kept as plain data, detached from the formula that produced them.
            ch.formula.reset();
            ch.computed = false;
            channels.push_back(std::move(ch));
        }
    }
    if (channels.empty())
        return fail(std::string(
            tr("Les sources ne contiennent aucun canal.", "The sources contain no channel.")));
    result.notes.insert(result.notes.end(), mismatch_notes.begin(), mismatch_notes.end());
    if (t0) {
        const std::string when = format_utc(*t0, "%Y-%m-%d %H:%M:%S UTC").value_or("?");
        result.notes.push_back(trf("Origine commune (UTC la plus ancienne) : {}.",
                                   "Common origin (earliest UTC): {}.", when));
    } else {
        result.notes.push_back(
            std::string(tr("Aucune horloge UTC commune : fichiers alignés au départ (décalages "
                           "manuels).",
                           "No common UTC clock: files aligned at the start (manual offsets).")));
    }

    SessionData& out = result.session;
    out.epoch_utc = t0;
    out.source = prefixes.front() + " + " + std::to_string(inputs.size() - 1) + " source(s)";
    // The common time holds just the two ends of the range, as each channel carries its own times:
    // channels over 0 to 60 and 12.5 to 80 give {0, 80}. When all channels are empty the bounds
    // stay infinite, and a tiny non-zero range is used instead.
    if (std::isfinite(lo) && std::isfinite(hi))
        out.time = TimeBase(std::vector<double>{lo, hi});
    else
        out.time = TimeBase(std::vector<double>{0.0, 1e-6});
    out.channels = std::move(channels);
    return result;
}

}  // namespace

// Taking the inputs by value gives `merge` its own sessions to empty.
Result<MergeResult> merge_sources(std::vector<MergeInput> inputs) {
    return guard_allocation([&]() { return merge(inputs); });
}

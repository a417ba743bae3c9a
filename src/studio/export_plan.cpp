// The studio export's plan: portion, shifted dates, ffmpeg argument vectors, telemetry.
#include "studio/export_plan.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include "base/dates.hpp"
#include "base/files.hpp"
#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"
#include "session/session.hpp"
#include "video/ffmpeg.hpp"

namespace fs = std::filesystem;

std::string export_empty_text() {
    return std::string(tr("Portion vide : rien à exporter.", "Empty range: nothing to export."));
}
std::string export_cancelled_text() {
    return std::string(tr("Export annulé.", "Export cancelled."));
}
std::string export_decoding_stalled_text() {
    return std::string(
        tr("Le décodage ne rend plus d'image.", "Decoding stopped delivering frames."));
}
// ffmpeg ends its messages with a newline, so the text is trimmed before it joins the one-line
// message.
std::string export_copy_failed_text(std::string_view ffmpeg_error) {
    return std::string(tr("Copie du son et de la télémétrie impossible : ",
                          "Cannot copy sound and telemetry: ")) +
           std::string(trim(ffmpeg_error));
}
std::string export_encoding_failed_text(std::string_view ffmpeg_error) {
    return std::string(tr("L'encodage a échoué : ", "Encoding failed: ")) +
           std::string(trim(ffmpeg_error));
}
std::string export_start_failed_text(std::string_view system_error) {
    return std::string(tr("Lancement de ffmpeg impossible : ", "Cannot start ffmpeg: ")) +
           std::string(system_error);
}
// A Linux file name may hold any bytes, so the path is turned into valid UTF-8 for display; the
// result is for reading, not for opening the file again.
std::string export_done_text(const fs::path& output) {
    return std::string(tr("Exporté : ", "Exported: ")) + from_utf8_lossy(output.native());
}
std::string export_no_hardware_text() {
    return std::string(tr("Pas d'encodeur matériel disponible : encodage par le processeur.",
                          "No hardware encoder available: encoding on the processor."));
}
std::string export_replaces_source_text() {
    return std::string(tr("Le fichier exporté ne peut pas remplacer la vidéo d'origine.",
                          "The export cannot replace the original video."));
}

Result<ExportPortion> export_portion(double start_s, double end_s, double duration_s, double fps,
                                     std::span<const double> telemetry_starts) {
    // Written as negated comparisons so that a NaN rate or duration is refused along with zero and
    // negative ones.
    if (!(fps > 0) || !(duration_s > 0)) return fail(export_empty_text());
    // A NaN start counts as the beginning of the source. A NaN end passes through std::min
    // unchanged and is refused by the comparison that follows.
    double t0 = std::clamp(std::isnan(start_s) ? 0.0 : start_s, 0.0, duration_s);
    const double t1 = std::min(end_s, duration_s);
    // A start at or past the end is empty before the telemetry boundary could move it back.
    if (!(t1 > t0)) return fail(export_empty_text());
    std::optional<double> boundary;
    // Keeps the greatest qualifying start, so the list needs no particular order. With t0 = 10 and
    // starts 8, 9.5 and 11 the boundary is 9.5; the end does not move, so the portion grows by 0.5
    // s.
    for (const double s : telemetry_starts) {
        if (s <= t0 + 0.000001 && (!boundary || s > *boundary)) boundary = s;
    }
    if (boundary) t0 = *boundary;
    const double dur = t1 - t0;
    // Tested again because the boundary may lie up to 1 µs after the requested start, which can
    // use up a portion shorter than that.
    if (!(dur > 0)) return fail(export_empty_text());
    return ExportPortion{t0, dur};
}

std::optional<std::string> ffmpeg_banner_value(std::string_view text, std::string_view key) {
    // Takes one line off the front of `text` on each turn. The last line may lack a newline:
    // `text` then becomes empty, which ends the loop.
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim(line);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        // Only the first colon separates key from value, so a value such as "10:00:00:00" keeps
        // its own colons. The key must match in full, case included.
        if (trim(line.substr(0, colon)) == key) return std::string(trim(line.substr(colon + 1)));
    }
    return std::nullopt;
}

namespace {

// A whole number of at most nine digits.
std::optional<std::int64_t> whole(std::string_view s) {
    // Nine digits keep the sums of hours, minutes and seconds in shifted_timecode far inside 64
    // bits. A sign is refused like any other character that is not a digit.
    if (s.empty() || s.size() > 9) return std::nullopt;
    std::int64_t v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// Pads but never cuts: a frame number of 100 or more, possible at high rates, keeps its three
// digits.
std::string two_digits(std::int64_t v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
}

}  // namespace

std::optional<std::string> shifted_timecode(std::string_view timecode, double fps, double t0) {
    // One ';' anywhere makes both characters separators on reading; on writing, ';' stands only
    // before the frames.
    const char sep = timecode.find(';') != std::string_view::npos ? ';' : ':';
    std::vector<std::int64_t> fields;
    std::size_t start = 0;
    // `<=` lets `start` reach the end of the text, and the step past it ends the loop. Empty
    // pieces are skipped rather than counted as zero, so the count of four concerns only fields
    // that hold digits.
    while (start <= timecode.size()) {
        std::size_t end = timecode.find_first_of(sep == ';' ? ":;" : ":", start);
        if (end == std::string_view::npos) end = timecode.size();
        const std::string_view piece = trim(timecode.substr(start, end - start));
        if (!piece.empty()) {
            auto v = whole(piece);
            if (!v) return std::nullopt;
            fields.push_back(*v);
        }
        start = end + 1;
    }
    if (fields.size() != 4) return std::nullopt;
    // Timecode fields count whole frames, so 29.97 is counted as 30 a second; at least 1 keeps the
    // divisions below defined.
    const auto rate = std::max<std::int64_t>(1, saturating_cast<std::int64_t>(std::round(fps)));
    const __int128 day = static_cast<__int128>(86400) * rate;
    // Everything is counted in frames, in 128 bits because the time shift may be saturated at the
    // 64-bit limit. "23:59:59:20" at 25 frames a second moved by 1 s gives 2,159,975 + 20 + 25 =
    // 2,160,020 frames; less the day's 2,160,000 that leaves 20, written "00:00:00:20".
    __int128 t = static_cast<__int128>(fields[3]) +
                 saturating_cast<std::int64_t>(std::round(fps * t0)) +
                 static_cast<__int128>(3600 * fields[0] + 60 * fields[1] + fields[2]) * rate;
    t %= day;
    // `%` keeps the sign of its left side, so a shift to before midnight is brought back into the
    // day here.
    if (t < 0) t += day;
    const auto frames = static_cast<std::int64_t>(t % rate);
    const auto secs = static_cast<std::int64_t>(t / rate);
    return two_digits(secs / 3600) + ":" + two_digits((secs / 60) % 60) + ":" +
           two_digits(secs % 60) + sep + two_digits(frames);
}

std::optional<std::string> shifted_creation_time(std::string_view text, double t0) {
    auto instant = parse_rfc3339(trim(text));
    if (!instant) return std::nullopt;
    std::int64_t micros = 0;
    // The shift is rounded to whole microseconds; a sum that does not fit 64 bits gives no date
    // rather than a wrapped one.
    if (__builtin_add_overflow(instant->micros(),
                               saturating_cast<std::int64_t>(std::round(t0 * 1e6)), &micros)) {
        return std::nullopt;
    }
    std::int64_t secs = micros / 1'000'000;
    std::int64_t frac = micros % 1'000'000;
    // Division rounds towards zero, so an instant before 1970 leaves a negative remainder. For −1
    // µs, 0 s and −1 become −1 s and 999,999, which format_utc and the padding below can write.
    if (frac < 0) frac += 1'000'000, --secs;
    auto date = format_utc(secs, "%Y-%m-%dT%H:%M:%S");
    if (!date) return std::nullopt;
    std::string f = std::to_string(frac);
    // The fraction is padded on the left to six digits: 5,000 µs must read ".005000", not ".5000".
    return *date + "." + std::string(6 - f.size(), '0') + f + "Z";
}

std::string frame_rate_text(double fps) {
    struct Rate {
        double value;
        std::string_view text;
    };
    static const Rate kRates[] = {
        {24000.0 / 1001, "24000/1001"},   {24, "24"},   {25, "25"},
        {30000.0 / 1001, "30000/1001"},   {30, "30"},   {50, "50"},
        {60000.0 / 1001, "60000/1001"},   {60, "60"},   {100, "100"},
        {120000.0 / 1001, "120000/1001"}, {120, "120"}, {240, "240"},
    };
    for (const Rate& r : kRates) {
        // The tolerance is relative and tight enough to tell 30000/1001 from 30, which differ by
        // about 0.1 %: 29.97 matches the former. The exact fraction spares ffmpeg a rounded
        // decimal rate that would drift over a long video.
        if (std::abs(fps / r.value - 1) < 0.0005) return std::string(r.text);
    }
    return seconds_text(fps);
}

std::string seconds_text(double s) { return rfmt("{:.6}", s); }

// "ride.v2.mp4" gives "ride.v2." plus the extension, and "ride" gives "ride." plus it. The file
// stays in the output's folder, so that commit() can rename it within one file system. Outputs
// differing only in their last extension share these names, and their exports cannot run at the
// same time.
fs::path export_temp_path(const fs::path& output, std::string_view extension) {
    const std::string name = output.filename().string();
    const std::size_t dot = name.rfind('.');
    const std::string base = dot == std::string::npos ? name + "." : name.substr(0, dot + 1);
    return output.parent_path() / (base + std::string(extension));
}

Result<ExportFiles> export_files(const fs::path& output) {
    std::error_code ec;
    // Absolute paths keep naming the same files if the working directory changes during the
    // export.
    const fs::path out = fs::absolute(output, ec);
    if (ec) return fail(system_error_text(ec.value()));
    return ExportFiles{out, export_temp_path(out, "donnees.tmp.mov"),
                       export_temp_path(out, "gpmf.tmp.mp4"),
                       export_temp_path(out, "encodage.tmp.mp4")};
}

namespace {

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    // Compares the files themselves, not the spelling of the paths, so a link to the source counts
    // as the source. A path that does not exist yet raises an error in `ec` and counts as
    // different.
    return fs::equivalent(a, b, ec) && !ec;
}

// Whether the name still names the file open on `fd` (the name itself, a link not followed).
bool names_held_file(int fd, const fs::path& path) {
    // Device and inode together identify a file. False when the name has gone or now belongs to
    // another file, which is what both the making and the removal of the temporary files must
    // know.
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

std::string temp_exists_text(const fs::path& p) {
    return trf("Le fichier temporaire {} existe déjà.", "The temporary file {} already exists.",
               from_utf8_lossy(p.native()));
}

}  // namespace

// An object that was moved from has an empty list and removes nothing. After commit() the
// encoder's file is no longer in the list, so only the other two are deleted.
ExportTemps::~ExportTemps() {
    for (const Held& h : held_) {
        // Removed while still held, and only while the name is still this file.
        if (names_held_file(h.fd, h.path)) ::unlink(h.path.c_str());
        ::close(h.fd);
    }
}

Result<ExportTemps> ExportTemps::create(const fs::path& source, const ExportFiles& files) {
    // This must come before the loop below, which may delete what it finds under the temporary
    // names.
    for (const fs::path* p : {&files.output, &files.data_copy, &files.telemetry, &files.encoded}) {
        if (same_file(source, *p)) return fail(export_replaces_source_text());
    }
    // Holds each file as soon as it is made, so an early return further down removes those already
    // made.
    ExportTemps temps;
    temps.files_ = files;
    for (const fs::path* p : {&files.data_copy, &files.telemetry, &files.encoded}) {
        // What an export that died left: a file nobody holds.
        remove_leftover_temp(*p);
        // Made new, then locked: a remover of another export may take it away in between,
        // when it is made again.
        bool made = false;
        for (int attempt = 0; attempt < 3 && !made; ++attempt) {
            // O_EXCL makes the call fail on any existing name, a dangling link included, so the
            // file opened here is always a new one.
            const int fd =
                ::open(p->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) {
                const int err = errno;
                if (err == EEXIST) return fail(temp_exists_text(*p));
                return fail(system_error_text(err));
            }
            // Between open and flock another process may lock the new file and unlink it, and the
            // lock would then succeed on a file without a name. Checking the name once the lock is
            // held closes that gap. LOCK_NB gives up at once instead of waiting for the other
            // holder.
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && names_held_file(fd, *p)) {
                temps.held_.push_back({*p, fd});
                made = true;
            } else {
                ::close(fd);
            }
        }
        if (!made) return fail(temp_exists_text(*p));
    }
    return temps;
}

// Writes through the held descriptor, not by name, so the bytes reach the locked file even if the
// name has changed meanwhile.
Result<void> ExportTemps::write_telemetry(std::span<const std::uint8_t> bytes) {
    for (const Held& h : held_) {
        if (h.path != files_.telemetry) continue;
        // Emptied first so that a shorter second write leaves no tail of the earlier one.
        if (::ftruncate(h.fd, 0) != 0) return fail(system_error_text(errno));
        std::size_t done = 0;
        // pwrite may accept only part of the bytes or be interrupted by a signal. Each turn
        // resumes at `done`, and the explicit offset makes the descriptor's own position
        // irrelevant. With no bytes the file is left empty.
        while (done < bytes.size()) {
            const ssize_t n =
                ::pwrite(h.fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (n < 0) {
                if (errno == EINTR) continue;
                return fail(system_error_text(errno));
            }
            done += static_cast<std::size_t>(n);
        }
        return ok();
    }
    // Reached when this object holds no telemetry file, as one built by default does.
    return fail(system_error_text(EBADF));
}

unsigned user_file_mode() {
    // umask() itself can only be read by setting it, which races with other threads making
    // files: the kernel reports it in the process status.
    unsigned mask = 022;
    if (auto text = read_text_file("/proc/self/status")) {
        const std::size_t at = text->find("\nUmask:");
        if (at != std::string::npos) {
            unsigned v = 0;
            bool digits = false;
            // The 7 skips the newline and "Umask:". The digits are octal: "0022" gives 022 and a
            // mode of 0644, "0077" gives 0600.
            for (std::size_t i = at + 7; i < text->size() && (*text)[i] != '\n'; ++i) {
                const char c = (*text)[i];
                if (c >= '0' && c <= '7') {
                    v = v * 8 + static_cast<unsigned>(c - '0');
                    digits = true;
                } else if (c != ' ' && c != '\t') {
                    // An unexpected character discards the whole value, and the usual mask 022
                    // stays.
                    digits = false;
                    break;
                }
            }
            if (digits) mask = v & 0777;
        }
    }
    return 0666 & ~mask;
}

Result<void> ExportTemps::commit() {
    {
        // The temporary file was made private while it filled; the finished video takes the
        // mode the user's other new files get.
        const int fd = ::open(files_.encoded.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        // The mode is set before the rename, so the output never appears under its chosen name
        // with the private mode. O_NOFOLLOW refuses a link put in the file's place.
        if (fd < 0) return fail(system_error_text(errno));
        const int err = ::fchmod(fd, user_file_mode()) == 0 ? 0 : errno;
        ::close(fd);
        if (err != 0) return fail(system_error_text(err));
    }
    std::error_code ec;
    // rename replaces an existing output in one step: a reader sees the old file or the complete
    // new one. If it fails, the old output stays and the encoded file is still held, so the
    // destructor removes it.
    fs::rename(files_.encoded, files_.output, ec);
    if (ec) return fail(system_error_text(ec.value()));
    // The file is the output now: let go of it without removing it.
    std::erase_if(held_, [&](const Held& h) {
        // The copy and the telemetry file stay in the list, for the destructor to delete.
        if (h.path != files_.encoded) return false;
        ::close(h.fd);
        return true;
    });
    return ok();
}

Result<std::vector<std::string>> probe_run_args(const fs::path& source) {
    auto input = ffmpeg_input(source);
    if (!input) return fail(input.error());
    // Given no output file, ffmpeg prints the description of its input and exits with an error
    // status, so that status does not tell whether the source was readable.
    return std::vector<std::string>{"-hide_banner", "-i", *input};
}

Result<std::vector<std::string>> copy_run_args(const fs::path& source, const ExportPortion& portion,
                                               bool has_sound,
                                               std::optional<std::size_t> telemetry_track,
                                               const fs::path& data_copy) {
    auto input = ffmpeg_input(source);
    if (!input) return fail(input.error());
    auto out = ffmpeg_input(data_copy);
    if (!out) return fail(out.error());
    // "-ss" after "-i" applies to the output: ffmpeg reads from the start and drops what comes
    // before t0 instead of seeking in the input. "-y" is needed because ExportTemps::create has
    // already made the data copy, empty.
    std::vector<std::string> a{"-hide_banner", "-loglevel",
                               "error",        "-y",
                               "-i",           *input,
                               "-ss",          seconds_text(portion.t0),
                               "-t",           seconds_text(portion.dur)};
    // One explicit "-map" turns off ffmpeg's automatic choice of streams, which keeps the video
    // out of the copy. The caller needs sound or a telemetry track: with neither, no "-map" is
    // written and ffmpeg chooses by itself.
    if (has_sound) a.insert(a.end(), {"-map", "0:a"});
    if (telemetry_track) a.insert(a.end(), {"-map", "0:" + std::to_string(*telemetry_track)});
    // Telemetry is a data stream whose codec ffmpeg may not know; "-copy_unknown" lets it through.
    a.insert(a.end(), {"-c", "copy", "-copy_unknown", "-f", "mov", *out});
    return a;
}

std::vector<std::string> encoder_codec_args(Codec codec, Encodeur encodeur) {
    if (codec == Codec::hevc) {
        if (encodeur == Encodeur::processeur) {
            return {"-c:v",     "libx265", "-preset", "medium",
                    "-pix_fmt", "yuv420p", "-tag:v",  "hvc1"};
        }
        // The "_mf" encoders are ffmpeg's Media Foundation ones, which exist on Windows;
        // encoder_run_args takes the VAAPI arguments instead when the run asks for them. The
        // "hvc1" tag replaces ffmpeg's default "hev1", which Apple's players do not open.
        return {"-c:v", "hevc_mf", "-hw_encoding", "1", "-pix_fmt", "nv12", "-tag:v", "hvc1"};
    }
    if (encodeur == Encodeur::processeur) {
        return {"-c:v", "libx264", "-preset", "medium", "-pix_fmt", "yuv420p"};
    }
    return {"-c:v", "h264_mf", "-hw_encoding", "1", "-pix_fmt", "nv12"};
}

std::vector<std::string> vaapi_codec_args(Codec codec, const std::optional<std::string>& device) {
    std::vector<std::string> a;
    // The device is left out when the caller has already named it, as vaapi_probe_args does ahead
    // of its input.
    if (device) a.insert(a.end(), {"-vaapi_device", *device});
    // The frames arrive in ordinary memory, while VAAPI encoders take surfaces on the card: the
    // filter converts to NV12, then uploads.
    a.insert(a.end(), {"-vf", "format=nv12,hwupload", "-c:v"});
    if (codec == Codec::hevc) {
        a.insert(a.end(), {"hevc_vaapi", "-tag:v", "hvc1"});
    } else {
        a.push_back("h264_vaapi");
    }
    return a;
}

std::vector<std::string> vaapi_probe_args(Codec codec, const std::string& device) {
    // 0.1 s at 30 frames a second would generate three frames; "-frames:v 1" stops after the
    // first. "-nostdin" keeps the trial from reading the program's own input.
    std::vector<std::string> a{
        "-hide_banner", "-loglevel", "error", "-nostdin", "-vaapi_device",
        device,         "-f",        "lavfi", "-i",       "color=c=black:s=256x144:r=30:d=0.1",
        "-frames:v",    "1"};
    const auto codec_args = vaapi_codec_args(codec, std::nullopt);
    a.insert(a.end(), codec_args.begin(), codec_args.end());
    a.insert(a.end(), {"-f", "null", "-"});
    return a;
}

namespace {

// ffmpeg's name of a colour matrix.
const char* colorspace_name(YuvMatrix matrix) {
    switch (matrix) {
        case YuvMatrix::Bt601:
            return "smpte170m";
        case YuvMatrix::Bt2020:
            return "bt2020nc";
        case YuvMatrix::Bt709:
            break;
    }
    return "bt709";
}

}  // namespace

Result<std::vector<std::string>> encoder_run_args(const EncoderRun& run, const ExportFiles& files) {
    const DefinitionInfo def = definition_info(run.settings.definition);
    // A rate of 0 in the settings stands for the default of the chosen definition.
    const std::uint64_t b = run.settings.debit_mbps ? run.settings.debit_mbps : def.default_mbps;
    // Raw video has no header, so the format, size and rate must come before "-i" and match
    // exactly the frames written to the pipe. ffmpeg numbers its inputs in order: the pipe is 0,
    // the data copy 1 if there is one, and the telemetry file takes the next number.
    std::vector<std::string> a{
        "-hide_banner", "-loglevel",
        "error",        "-y",
        "-f",           "rawvideo",
        "-pix_fmt",     "yuv420p",
        "-s",           std::to_string(def.width) + "x" + std::to_string(def.height),
        "-r",           frame_rate_text(run.fps),
        "-i",           "pipe:0"};
    if (run.data_copy) {
        auto in = ffmpeg_input(files.data_copy);
        if (!in) return fail(in.error());
        a.insert(a.end(), {"-i", *in});
    }
    if (run.telemetry) {
        auto in = ffmpeg_input(files.telemetry);
        if (!in) return fail(in.error());
        a.insert(a.end(), {"-i", *in});
    }
    a.insert(a.end(), {"-map", "0:v"});
    // The "?" makes the sound optional, since a data copy may hold telemetry alone. Only its sound
    // is taken: the telemetry written out comes from the separate telemetry file.
    if (run.data_copy) a.insert(a.end(), {"-map", "1:a?", "-c:a", "copy"});
    if (run.telemetry) {
        a.insert(a.end(), {"-map", std::string(run.data_copy ? "2" : "1") + ":d", "-c:d", "copy",
                           "-tag:d", "gpmd", "-copy_unknown"});
    }
    // The processor choice keeps its software encoder even when VAAPI is available.
    const auto codec = run.vaapi && run.settings.encodeur == Encodeur::carte
                           ? vaapi_codec_args(run.settings.codec, run.vaapi_device)
                           : encoder_codec_args(run.settings.codec, run.settings.encodeur);
    a.insert(a.end(), codec.begin(), codec.end());
    a.insert(a.end(), {"-colorspace", colorspace_name(run.matrix), "-color_range", "tv"});
    // The peak is one and a half times the rate, in whole megabits, and the buffer twice the rate:
    // 25 gives "37M" and "50M".
    a.insert(a.end(), {"-b:v", std::to_string(b) + "M", "-maxrate", std::to_string(3 * b / 2) + "M",
                       "-bufsize", std::to_string(2 * b) + "M"});
    if (run.timecode) a.insert(a.end(), {"-timecode", *run.timecode});
    if (run.creation_time) a.insert(a.end(), {"-metadata", "creation_time=" + *run.creation_time});
    auto out = ffmpeg_input(files.encoded);
    if (!out) return fail(out.error());
    // "+faststart" moves the index to the front of the file once encoding ends, so playback can
    // begin before the whole file is read.
    a.insert(a.end(), {"-movflags", "+faststart", *out});
    return a;
}

DecoderSize decoder_scaling(bool spherical, std::uint32_t source_width, std::uint32_t source_height,
                            std::uint32_t output_width) {
    // A flat source is never enlarged here, and a 360 source keeps its full size whatever the
    // output's width.
    if (spherical || source_width <= output_width || source_width == 0) {
        return {false, source_width, source_height};
    }
    // The product is taken in 64 bits to avoid overflow. 2704 × 1520 towards a width of 1920 gives
    // 1079 after division, then 1078: yuv420p halves the chroma rows, so the height must be even.
    const std::uint64_t h = std::uint64_t{output_width} * source_height / source_width;
    return {true, output_width, static_cast<std::uint32_t>(h & ~std::uint64_t{1})};
}

GpmfChannelList collect_gpmf_channels(const SessionData* session,
                                      std::span<const std::string> names,
                                      std::optional<double> video_epoch_utc, double video_offset_s,
                                      const ExportPortion& portion) {
    GpmfChannelList list;
    if (!session) return list;
    std::vector<GpmfChannel>& out = list.channels;
    // `shift` takes a session time to an export time. With an offset of 0.5, t0 = 12, a session
    // epoch of 1000 and a video epoch of 990, it is 0.5 − 12 + 10 = −1.5, so a sample at 5 s lands
    // at 3.5 s.
    double shift = video_offset_s - portion.t0;
    if (session->epoch_utc && video_epoch_utc) shift += *session->epoch_utc - *video_epoch_utc;
    std::size_t left_out = 0;
    for (const std::string& name : names) {
        const auto index = find_channel(*session, name);
        if (!index) continue;
        // Tested after the lookup, so the warning counts only channels the session really has.
        if (out.size() == kGpmfMaxChannels) {
            ++left_out;
            continue;
        }
        const Channel& ch = session->channels[*index];
        const auto times = channel_time(*session, ch);
        const std::size_t n = std::min(times.size(), ch.values.size());
        GpmfChannel g;
        g.name = ch.name;
        if (ch.cal) g.unit = ch.cal->unit;
        for (std::size_t i = 0; i < n; ++i) {
            const double t = times[i] + shift;
            // The negated form also drops a NaN time. The end is excluded, so a sample exactly at
            // `dur` is not exported.
            if (!(t >= 0 && t < portion.dur)) continue;
            const double v = ch.cal ? ch.values[i] * ch.cal->scale + ch.cal->offset : ch.values[i];
            g.times.push_back(t);
            g.values.push_back(static_cast<float>(v));
        }
        // A channel with no sample in the portion is still added, with empty lists, and counts
        // towards the maximum.
        out.push_back(std::move(g));
    }
    if (left_out > 0) {
        list.warnings.push_back(
            trf("{} canaux au plus dans la télémétrie : les {} suivants ne sont pas exportés.",
                "At most {} channels in the telemetry: the next {} are not exported.",
                kGpmfMaxChannels, left_out));
    }
    return list;
}

Result<std::vector<GpmfTrackSample>> retimed_source_telemetry(
    std::vector<SourceTelemetrySample> samples, std::uint32_t timescale, double t0,
    std::span<const GpmfChannel> channels, std::span<std::uint32_t> counters) {
    // A zero timescale is replaced by 1 to avoid dividing by zero.
    const double scale = timescale ? static_cast<double>(timescale) : 1.0;
    const auto shift = saturating_cast<std::uint64_t>(std::round(t0 * 1e6));
    // Done before anything is appended: the added streams already carry export times and would
    // otherwise be lowered by t0 as well. STMP counts microseconds, so t0 = 2.5 lowers it by
    // 2,500,000.
    for (SourceTelemetrySample& s : samples) gpmf_shift_stmp(s.payload, shift);
    std::vector<GpmfTrackSample> out;
    out.reserve(samples.size());
    for (SourceTelemetrySample& s : samples) {
        // The sample's span in seconds selects the added data: at a timescale of 1000, a decode
        // time of 2002 and a duration of 1001 give 2.002 to 3.003.
        const double a = static_cast<double>(s.decode_time) / scale;
        const double b = static_cast<double>(s.decode_time + s.duration) / scale;
        auto devc = gpmf_encode(channels, counters, 0, a, b);
        if (!devc) return fail(devc.error());
        if (*devc) s.payload.insert(s.payload.end(), (*devc)->begin(), (*devc)->end());
        // The duration is kept in the source's own units, so the track written from these samples
        // needs the same timescale.
        out.push_back({std::move(s.payload), s.duration});
    }
    return out;
}

Result<std::vector<GpmfTrackSample>> new_telemetry(std::span<const GpmfChannel> channels,
                                                   std::span<std::uint32_t> counters, double dur) {
    // Rounded up so that the last, partial second has its sample: 2.3 s gives three samples and
    // 0.4 s gives one.
    const auto seconds = std::max<std::int64_t>(1, saturating_cast<std::int64_t>(std::ceil(dur)));
    return gpmf_track_samples(channels, counters, 0, seconds);
}

// Throughput of the GNSS readers, each beside a plain pass over the same bytes: the RTCM 3 scan
// of a 100 MB file next to one memchr pass, the bit-by-bit CRC-24Q next to a 256-entry table, the
// RINEX observation reader next to a line count, gzip_bytes next to `gzip -dc`, Compact RINEX 3
// decoding (MB/s of output) next to a memcpy of its output, and the RTCM search beside an opened
// file with 20 base files of 20 MB. Inputs are generated in a private temporary folder that is
// removed at exit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "bench_support.hpp"
#include "gnss/rinex.hpp"
#include "gnss/rtcm.hpp"

// Inputs come from generators with fixed seeds and formulas, so each run measures the same bytes.
// Function-local statics build them on first use and share them: the RTCM scans and the memchr
// pass use one recording, while the RINEX reader, the line count and both gzip runs start from one
// text. Files go into one scratch folder, and a fixture whose write failed keeps an empty path
// that the benchmarks needing the file test first. Rates are counted on the bytes a reader takes
// in, except for decompression and Compact RINEX, which count the bytes produced.
extern char** environ;

namespace fs = std::filesystem;

namespace {

using Buffer = std::vector<std::uint8_t>;

// 2024-05-12T09:30:15Z and its time of week in GPS milliseconds.
constexpr double kRef = 1715506215.0;
// The day is a Sunday, so the GPS week has just begun: 09:30:15 is 34215 s, and the 18 leap
// seconds between UTC and GPS time make 34233 s.
constexpr std::uint64_t kTowMs = 34233000;

bench_support::Scratch& scratch() {
    static bench_support::Scratch s("bench_gnss_");
    return s;
}

// Writes the low `width` bits of v, highest first, at the cursor `bit`, which the caller carries
// from field to field. Only ones are written, so the function relies on new bytes starting at
// zero. For 1077 (0x435) in 12 bits the bytes are 0x43 and 0x50, and the next field starts in the
// low half of the second.
void put_bits(Buffer& p, std::size_t& bit, std::uint64_t v, unsigned width) {
    for (unsigned k = width; k-- > 0; ++bit) {
        if (bit / 8 >= p.size()) p.push_back(0);
        if ((v >> k) & 1u) p[bit / 8] |= static_cast<std::uint8_t>(0x80u >> (bit % 8));
    }
}

// RTCM 3 framing: preamble, six zero bits and a ten-bit length, payload, then a 24-bit CRC. The
// payload must stay within 1023 bytes or its length would spill into the zero bits; 300 is written
// as 1 and 44. A frame is six bytes longer than its payload.
void append_frame(Buffer& out, const Buffer& payload) {
    const std::size_t start = out.size();
    out.push_back(211);
    out.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    // The CRC covers the preamble and length as well as the payload, but not what earlier frames
    // left in `out`. It must be computed before its own bytes are appended.
    const std::uint32_t crc = crc24q_table(std::span(out).subspan(start));
    out.push_back(static_cast<std::uint8_t>(crc >> 16));
    out.push_back(static_cast<std::uint8_t>(crc >> 8));
    out.push_back(static_cast<std::uint8_t>(crc));
}

// A base recording: per second one 1077 and one 1097 frame of 300 payload bytes (random
// observations after the header), a 1005 every 10 s.
Buffer rtcm_recording(std::size_t target) {
    Buffer out;
    // The loop tests the size once per second of recording, and one second adds at most 2 * 306 +
    // 25 = 637 bytes, so the spare room rules out a last reallocation.
    out.reserve(target + 2048);
    std::uint32_t noise = 12345;
    for (std::uint64_t s = 0; out.size() < target; ++s) {
        for (unsigned msg : {1077u, 1097u}) {
            Buffer p;
            std::size_t bit = 0;
            put_bits(p, bit, msg, 12);
            put_bits(p, bit, 7, 12);
            // Time of week in milliseconds, wrapped at one week. The largest value, 604799999,
            // fits the 30 bits.
            put_bits(p, bit, (kTowMs + 1000 * s) % 604800000, 30);
            // The three fields take 54 bits, so the noise starts at the eighth byte. Random bytes
            // equal the preamble about once in 256, so most frames also hold a false start that a
            // scan has to deal with.
            while (p.size() < 300) {
                noise = noise * 1664525u + 1013904223u;
                // The top byte is taken because the low bits of such a generator repeat after
                // short periods.
                p.push_back(static_cast<std::uint8_t>(noise >> 24));
            }
            append_frame(out, p);
        }
        if (s % 10 == 0) {
            Buffer p;
            std::size_t bit = 0;
            put_bits(p, bit, 1005, 12);
            put_bits(p, bit, 7, 12);
            put_bits(p, bit, 0, 10);
            // The fields so far take 34 bits, and this 38-bit X coordinate ends at bit 72, that is
            // after 9 bytes. The resize below fills up to the 19 bytes of a 1005 payload, leaving
            // Y and Z at zero.
            put_bits(p, bit, 38692975138u, 38);
            p.resize(19);
            append_frame(out, p);
        }
    }
    return out;
}

struct RtcmFixture {
    Buffer bytes;
    fs::path file;
    RtcmFixture() : bytes(rtcm_recording(100u << 20)) {
        file = scratch().dir / "big.rtcm";
        // An empty path records the failed write; the benchmarks that read `bytes` from memory
        // still run.
        if (!replace_file(file, bytes)) file.clear();
    }
};
RtcmFixture& rtcm_fixture() {
    static RtcmFixture f;
    return f;
}

void BM_ScanRtcmFile(benchmark::State& state) {
    RtcmFixture& f = rtcm_fixture();
    if (f.file.empty()) return state.SkipWithError("cannot write the RTCM file");
    for (auto _ : state) benchmark::DoNotOptimize(scan_rtcm_file(f.file, kRef));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
}
BENCHMARK(BM_ScanRtcmFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScanRtcmBytes(benchmark::State& state) {
    RtcmFixture& f = rtcm_fixture();
    for (auto _ : state) benchmark::DoNotOptimize(scan_rtcm_bytes(f.bytes, kRef));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
}
BENCHMARK(BM_ScanRtcmBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: one memchr pass over the same buffer, finding every preamble byte.
void BM_MemchrPreambles(benchmark::State& state) {
    RtcmFixture& f = rtcm_fixture();
    for (auto _ : state) {
        std::size_t found = 0;
        const std::uint8_t* p = f.bytes.data();
        const std::uint8_t* end = p + f.bytes.size();
        while (p < end) {
            // The search restarts one byte after each hit and looks at no length or CRC, so it
            // also counts the preamble values inside payloads.
            const void* hit = std::memchr(p, 211, static_cast<std::size_t>(end - p));
            if (!hit) break;
            ++found;
            p = static_cast<const std::uint8_t*>(hit) + 1;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
}
BENCHMARK(BM_MemchrPreambles)->Unit(benchmark::kMillisecond)->UseRealTime();

// The seed is fixed, so the bitwise and the table CRC work on identical buffers of 1 MiB.
Buffer random_buffer(std::size_t n) {
    Buffer b(n);
    std::uint32_t x = 99;
    for (auto& v : b) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<std::uint8_t>(x >> 24);
    }
    return b;
}

void BM_Crc24qBitwise(benchmark::State& state) {
    static const Buffer b = random_buffer(1u << 20);
    for (auto _ : state) benchmark::DoNotOptimize(crc24q(b));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.size()));
}
BENCHMARK(BM_Crc24qBitwise);

void BM_Crc24qTable(benchmark::State& state) {
    static const Buffer b = random_buffer(1u << 20);
    for (auto _ : state) benchmark::DoNotOptimize(crc24q_table(b));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.size()));
}
BENCHMARK(BM_Crc24qTable);

// RINEX header lines keep the content in columns 1 to 60 and the label from column 61. The resize
// pads short content with blanks and would cut longer content.
std::string rec(std::string content, const char* label) {
    content.resize(60, ' ');
    return content + label + "\n";
}

// A RINEX 3 observation text of about `target` bytes: 12 GPS satellites of 8 types at 1 Hz.
std::string rinex3_text(std::size_t target) {
    std::string t = rec("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE") +
                    rec("G    8 C1C L1C D1C S1C C2W L2W D2W S2W", "SYS / # / OBS TYPES") +
                    rec("", "END OF HEADER");
    t.reserve(target + 4096);
    char buf[160];
    for (int s = 0; t.size() < target; ++s) {
        // An epoch takes 1620 bytes, so 64 MiB holds about 41,400 of them, some 11.5 hours. The
        // clock does not wrap and the date can stay fixed.
        const int h = s / 3600 % 24, m = s / 60 % 60, sec = s % 60;
        std::snprintf(buf, sizeof buf, "> 2020 05 15 %02d %02d %2d.0000000  0 12\n", h, m, sec);
        t += buf;
        for (int k = 1; k <= 12; ++k) {
            t += k < 10 ? "G0" : "G";
            t += std::to_string(k);
            for (int o = 0; o < 8; ++o) {
                // Each observation fills 16 columns: 14 for the value, a blank loss-of-lock flag,
                // and 7 as signal strength. Values stay near 2.1e7, so 14 columns are enough and
                // the fields don't shift.
                std::snprintf(buf, sizeof buf, "%14.3f 7",
                              2.0e7 + k * 1e5 + s * 0.731 + o * 11.123);
                t += buf;
            }
            t += '\n';
        }
    }
    return t;
}

const std::string& rinex_text() {
    static const std::string t = rinex3_text(64u << 20);
    return t;
}

void BM_ReadRinexObs(benchmark::State& state) {
    const std::string& t = rinex_text();
    for (auto _ : state) benchmark::DoNotOptimize(read_rinex_obs(t, -1e300, 1e300));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BM_ReadRinexObs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CountLines(benchmark::State& state) {
    const std::string& t = rinex_text();
    for (auto _ : state) {
        std::size_t lines = 0;
        // After the final newline p stands at the end of the text, the remaining length is 0 and
        // memchr returns null, which ends the loop.
        for (const char* p = t.data();
             (p = static_cast<const char*>(std::memchr(p, '\n', t.data() + t.size() - p))); ++p)
            ++lines;
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BM_CountLines)->Unit(benchmark::kMillisecond)->UseRealTime();

struct GzipFixture {
    Buffer gz;
    fs::path file;
    std::size_t plain = 0;
    GzipFixture() {
        const std::string& t = rinex_text();
        plain = t.size();
        // A gzip stream (windowBits 31), as the archives are published.
        z_stream zs{};
        deflateInit2(&zs, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
        // The bound depends on the settings above, so it is asked for after the init. With that
        // much room a single deflate call with Z_FINISH completes the stream, and total_out then
        // gives the real size.
        gz.resize(deflateBound(&zs, t.size()));
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(t.data()));
        zs.avail_in = static_cast<uInt>(t.size());
        zs.next_out = gz.data();
        zs.avail_out = static_cast<uInt>(gz.size());
        deflate(&zs, Z_FINISH);
        gz.resize(zs.total_out);
        deflateEnd(&zs);
        file = scratch().dir / "obs.rnx.gz";
        if (!replace_file(file, gz)) file.clear();
    }
};
GzipFixture& gzip_fixture() {
    static GzipFixture f;
    return f;
}

void BM_GunzipBytes(benchmark::State& state) {
    GzipFixture& f = gzip_fixture();
    for (auto _ : state) benchmark::DoNotOptimize(gunzip_bytes(f.gz));
    // Counted in decompressed bytes, as for the gzip program, so the two rates compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.plain));
}
BENCHMARK(BM_GunzipBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// `gzip -dc` of the same stream into /dev/null (the process start included).
void BM_GzipProgram(benchmark::State& state) {
    GzipFixture& f = gzip_fixture();
    if (f.file.empty()) return state.SkipWithError("cannot write the gzip file");
    const std::string path = f.file.string();
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The output is thrown away by the child itself, so no pipe has to be drained here.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        char arg0[] = "gzip", arg1[] = "-dc";
        char* argv[] = {arg0, arg1, const_cast<char*>(path.c_str()), nullptr};
        pid_t pid = 0;
        const int rc = posix_spawnp(&pid, "gzip", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return state.SkipWithError("gzip did not start");
        int status = 0;
        waitpid(pid, &status, 0);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.plain));
}
// Wall time is needed: the work happens in a child process, whose CPU time is not counted for this
// thread.
BENCHMARK(BM_GzipProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

// A Compact RINEX 3 text: 12 GPS satellites of 8 types, arcs of order 3, a one-character
// epoch difference each second.
std::string crinex3_text(std::size_t target) {
    std::string t = rec("3.0                 COMPACT RINEX FORMAT", "CRINEX VERS   / TYPE") +
                    rec("RNX2CRX ver.4.0.8", "CRINEX PROG / DATE") +
                    rec("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE") +
                    rec("G    8 C1C L1C D1C S1C C2W L2W D2W S2W", "SYS / # / OBS TYPES") +
                    rec("", "END OF HEADER");
    t.reserve(target + 4096);
    std::string ids;
    for (int k = 1; k <= 12; ++k) ids += (k < 10 ? "G0" : "G") + std::to_string(k);
    for (int s = 0; t.size() < target; ++s) {
        // Each minute starts afresh with a full epoch line and new arcs, "3&" giving the
        // difference order and the first value. Values are in thousandths: satellite 1, type 0
        // starts at 20000001000, that is 20000001.000. The empty line after the epoch is the
        // receiver clock record.
        if (s % 60 == 0) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "> 2020 05 15 00 %02d  0.0000000  0 12      ",
                          s / 60 % 60);
            t += buf + ids + "\n\n";
            for (int k = 1; k <= 12; ++k) {
                for (int o = 0; o < 8; ++o)
                    t += "3&" + std::to_string(20000000000LL + k * 1000 + o) + " ";
                // The flags text has two characters for each of the 8 types, a blank and a 1.
                // Later lines of the arc leave it out, which means unchanged.
                t += " 1 1 1 1 1 1 1 1\n";
            }
            continue;
        }
        // The seconds' digits sit in columns 19 and 20 of the epoch line.
        std::string diff(21, ' ');
        // A blank in a difference line keeps the character above it. At second 10 both digits are
        // written, '1' and '0'; below 10 the tens column stays blank, as in the full epoch line.
        diff[20] = static_cast<char>('0' + s % 10);
        if (s % 60 >= 10) diff[19] = static_cast<char>('0' + s % 60 / 10);
        t += diff + "\n\n";
        for (int k = 1; k <= 12; ++k) {
            // Differences run from -1000 to 1000: at s = 1, k = 1, o = 0 the sum is 10, which
            // gives -990.
            for (int o = 0; o < 8; ++o)
                t += std::to_string((s * 7 + k * 3 + o) % 2001 - 1000) + " ";
            t += '\n';
        }
    }
    return t;
}

void BM_DecodeCrinex3(benchmark::State& state) {
    static const std::string crx = crinex3_text(24u << 20);
    std::size_t out = 0;
    for (auto _ : state) {
        auto r = decode_crinex3(crx);
        // A failed decode counts as 0 bytes, so it shows as a zero rate and a zero output_MB.
        out = r ? r->size() : 0;
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out));
    state.counters["output_MB"] = static_cast<double>(out) / 1e6;
}
BENCHMARK(BM_DecodeCrinex3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpyCrinex3Output(benchmark::State& state) {
    static const std::string crx = crinex3_text(24u << 20);
    static const std::string decoded = decode_crinex3(crx).value_or(std::string());
    // Allocated at full size before the loop, so the loop times the copy alone.
    std::string copy(decoded.size(), '\0');
    for (auto _ : state) {
        std::memcpy(copy.data(), decoded.data(), decoded.size());
        benchmark::DoNotOptimize(copy.data());
        // Makes the compiler treat the copied bytes as read, so that the memcpy is not dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * decoded.size()));
}
BENCHMARK(BM_MemcpyCrinex3Output)->Unit(benchmark::kMillisecond)->UseRealTime();

// The search the open road ran on the UI thread: 20 base files of 20 MB, all dated before the
// session and covering it, beside a session file.
void BM_FindRtcmFiles20Bases(benchmark::State& state) {
    const fs::path folder = scratch().dir / "beside";
    // Static, so the 400 MB of files are written only once even if the function is called again,
    // and a failure is remembered.
    static bool made = [&] {
        std::error_code ec;
        fs::create_directories(folder, ec);
        const Buffer base = rtcm_recording(20u << 20);
        for (int k = 0; k < 20; ++k) {
            char name[64];
            // The names run from 09:00:00 to 09:19:00, all before the session's 09:30:15. Each
            // recording starts at that same instant and lasts about 9.5 hours, far beyond the 600
            // s searched.
            std::snprintf(name, sizeof name, "base_20240512_09%02d00Z.rtcm", k);
            if (!replace_file(folder / name, base)) return false;
        }
        return static_cast<bool>(replace_file(folder / "session.qxr", std::string_view()));
    }();
    if (!made) return state.SkipWithError("cannot write the base files");
    std::size_t bases = 0;
    for (auto _ : state) {
        const RtcmFiles found = find_rtcm_files(folder / "session.qxr", kRef, kRef + 600);
        bases = found.bases.size();
        benchmark::DoNotOptimize(bases);
    }
    // Reports how many bases the last search kept, so a time obtained by finding fewer files can
    // be told apart.
    state.counters["bases"] = static_cast<double>(bases);
}
BENCHMARK(BM_FindRtcmFiles20Bases)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

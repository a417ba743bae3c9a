// Throughput of the ZIP member extraction (a 200 MB deflated member, beside `gzip -dc` of the same
// deflate stream and a plain streaming zlib inflate), of the MAT reader (a 200 MB export, plain
// and compressed), and the file summary of a WinTAX archive bomb (three 400 KB header members that
// each inflate to 400 MiB), as the folder browser reads it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/bytes.hpp"
#include "base/files.hpp"
#include "formats/filemeta.hpp"
#include "formats/mat.hpp"
#include "formats/zip.hpp"
#include "tests/support/zip_test_builder.hpp"

// Builds large in-memory inputs once and times readers over them, with reference decoders running
// on the same bytes. A function-local static holds each fixture, so its cost falls on the first
// benchmark that asks for it, before the timed loop begins. The ZIP fixture serves three
// benchmarks from one deflate stream, wrapped once as an archive and once as a gzip file. The MAT
// fixture holds the same channels twice, as plain and as compressed elements. The ZIP and MAT
// throughputs count uncompressed bytes, which makes the figures comparable. Fixtures that write to
// disk signal failure with an empty path, and their benchmarks then skip.
extern char** environ;

namespace {

using Buffer = std::vector<std::uint8_t>;
// 200 << 20 is 209,715,200 bytes. It divides evenly into 26,214,400 doubles for the ZIP member and
// into 262,144 samples for each of the 50 MAT channels.
constexpr std::size_t kTarget = 200u << 20;

// Logger-like samples: a 1 kHz time column beside a slow signal quantised to 0.1.
std::vector<double> telemetry(std::size_t n, std::size_t seed) {
    std::vector<double> v(n);
    // The generator runs on wrapping 32-bit arithmetic, so a given seed yields the same samples in
    // every run and the deflated sizes stay comparable.
    std::uint32_t noise = static_cast<std::uint32_t>(seed * 2654435761u + 1);
    for (std::size_t i = 0; i < n; ++i) {
        noise = noise * 1664525u + 1013904223u;
        // The seed picks one of seven frequencies: seeds 1 and 8 both give a factor of 2 and
        // differ only in their noise. The top four bits of the noise add a whole number from 0 to
        // 15.
        const double x =
            800 * std::sin(static_cast<double>(i) * 1e-3 * (1 + seed % 7)) + (noise >> 28);
        v[i] = std::round(x * 10) / 10;
    }
    return v;
}

// Compresses the whole input in one call. With zlib_header the result carries the zlib wrapper
// that MAT elements use; without it, it is the bare deflate stream that ZIP and gzip wrap
// themselves. Sizes go through zlib's 32-bit uInt, so the input must stay below 4 GiB.
Buffer deflate_stream(const Buffer& in, bool zlib_header, int level) {
    z_stream zs{};
    if (deflateInit2(&zs, level, Z_DEFLATED, zlib_header ? MAX_WBITS : -MAX_WBITS, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    // deflateBound gives the worst-case size for these settings, which is what lets a single
    // Z_FINISH call reach Z_STREAM_END. The buffer is cut to the bytes really written afterwards.
    Buffer out(deflateBound(&zs, in.size()));
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Low byte first, whatever the host's byte order. put_u32 builds on it, so 0x04034B50 comes out as
// 50 4B 03 04, the "PK" signature of a local file header.
void put_u16(Buffer& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_u32(Buffer& b, std::uint32_t v) {
    put_u16(b, static_cast<std::uint16_t>(v));
    put_u16(b, static_cast<std::uint16_t>(v >> 16));
}

struct ZipFixture {
    Buffer member;    // the uncompressed member
    Buffer deflated;  // its raw deflate stream
    Buffer archive;   // a one-member archive around it
    ZipEntry entry;
    std::filesystem::path gz;  // the same stream in a gzip file

    ZipFixture() {
        const std::vector<double> v = telemetry(kTarget / 8, 1);
        member.resize(v.size() * 8);
        std::memcpy(member.data(), v.data(), member.size());
        deflated = deflate_stream(member, false, 6);
        const std::string name = "channel.sar";
        // The headers need 30 + 11 bytes for the local one, 46 + 11 for the central one and 22 for
        // the end record, 120 in all with the 11-character name, so the archive is filled without
        // a reallocation.
        archive.reserve(deflated.size() + 200);
        put_u32(archive, 0x04034B50);
        // Version needed and flags are 0, then method 8, deflate. The next two words are the time
        // and date pair and the CRC field, all left at 0.
        for (int i = 0; i < 3; ++i) put_u16(archive, i == 2 ? 8 : 0);
        put_u32(archive, 0);
        put_u32(archive, 0);
        put_u32(archive, static_cast<std::uint32_t>(deflated.size()));
        put_u32(archive, static_cast<std::uint32_t>(member.size()));
        put_u16(archive, static_cast<std::uint16_t>(name.size()));
        put_u16(archive, 0);
        archive.insert(archive.end(), name.begin(), name.end());
        archive.insert(archive.end(), deflated.begin(), deflated.end());
        // The end record needs the directory's offset, so it is noted before the directory is
        // appended; its size is taken the same way once the directory is complete.
        const auto cd = static_cast<std::uint32_t>(archive.size());
        put_u32(archive, 0x02014B50);
        for (int i = 0; i < 4; ++i) put_u16(archive, i == 3 ? 8 : 0);
        put_u32(archive, 0);
        put_u32(archive, 0);
        put_u32(archive, static_cast<std::uint32_t>(deflated.size()));
        put_u32(archive, static_cast<std::uint32_t>(member.size()));
        put_u16(archive, static_cast<std::uint16_t>(name.size()));
        for (int i = 0; i < 4; ++i) put_u16(archive, 0);
        put_u32(archive, 0);
        // Offset of the local header: the member starts the archive, hence 0.
        put_u32(archive, 0);
        archive.insert(archive.end(), name.begin(), name.end());
        const auto cd_size = static_cast<std::uint32_t>(archive.size() - cd);
        put_u32(archive, 0x06054B50);
        put_u32(archive, 0);
        put_u16(archive, 1);
        put_u16(archive, 1);
        put_u32(archive, cd_size);
        put_u32(archive, cd);
        put_u16(archive, 0);
        // The entry comes from the program's own directory reader, so the extraction benchmark
        // starts from what that reader returns for these hand-written headers.
        entry = zip_read_directory(archive).value().at(0);

        Buffer gzip = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};
        gzip.insert(gzip.end(), deflated.begin(), deflated.end());
        // gzip ends with the CRC-32 and the length of the uncompressed data. `gzip -dc` checks
        // both and exits with an error on a mismatch, which BM_GzipDc would report.
        put_u32(gzip, static_cast<std::uint32_t>(
                          crc32(0, member.data(), static_cast<uInt>(member.size()))));
        put_u32(gzip, static_cast<std::uint32_t>(member.size()));
        auto dir = private_temp_dir();
        if (dir) {
            // The process id keeps two runs at the same time from sharing a file.
            gz = *dir / ("bench_zip_mat_" + std::to_string(::getpid()) + ".gz");
            if (!replace_file(gz, Bytes(gzip))) gz.clear();
        }
    }
    ~ZipFixture() {
        // The error_code overload reports a failed removal without throwing, which a destructor
        // must not do.
        std::error_code ec;
        if (!gz.empty()) std::filesystem::remove(gz, ec);
    }
};

ZipFixture& zip_fixture() {
    static ZipFixture f;
    return f;
}

void BM_ZipExtractDeflated(benchmark::State& state) {
    ZipFixture& f = zip_fixture();
    for (auto _ : state) {
        auto out = zip_extract_entry(f.archive, f.entry);
        if (!out || out->size() != f.member.size()) state.SkipWithError("extraction failed");
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.member.size()));
    // Uncompressed size over deflated size, so a higher figure means a more compressible member.
    state.counters["ratio"] =
        static_cast<double>(f.member.size()) / static_cast<double>(f.deflated.size());
}
BENCHMARK(BM_ZipExtractDeflated)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// zlib alone, inflating into a 256 KiB window that is thrown away (what `gzip -dc > /dev/null`
// does with its output).
void BM_ZlibInflateStreaming(benchmark::State& state) {
    ZipFixture& f = zip_fixture();
    Buffer window(256 << 10);
    for (auto _ : state) {
        z_stream zs{};
        // Negative window bits select a raw stream with no zlib header, matching how the fixture
        // deflated the member.
        inflateInit2(&zs, -MAX_WBITS);
        zs.next_in = f.deflated.data();
        zs.avail_in = static_cast<uInt>(f.deflated.size());
        int ret;
        // Each round overwrites the same window, so a 200 MiB member takes about 800 rounds of 256
        // KiB. Z_OK means there is more to come; the end of the stream or an error leaves the
        // loop, and the check below tells them apart.
        do {
            zs.next_out = window.data();
            zs.avail_out = static_cast<uInt>(window.size());
            ret = inflate(&zs, Z_NO_FLUSH);
        } while (ret == Z_OK);
        if (ret != Z_STREAM_END || zs.total_out != f.member.size())
            state.SkipWithError("inflate failed");
        inflateEnd(&zs);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.member.size()));
}
BENCHMARK(BM_ZlibInflateStreaming)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// `gzip -dc` of the same stream, its output sent to /dev/null (start-up of the process included).
void BM_GzipDc(benchmark::State& state) {
    ZipFixture& f = zip_fixture();
    if (f.gz.empty()) {
        state.SkipWithError("cannot write the gzip file");
        return;
    }
    const std::string path = f.gz.string();
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        char arg0[] = "gzip", arg1[] = "-dc";
        std::string arg2 = path;
        // The argument vector takes mutable char pointers, hence the local arrays and the string
        // copy, and it must end with a null pointer.
        char* argv[] = {arg0, arg1, arg2.data(), nullptr};
        pid_t pid = 0;
        const int err = posix_spawnp(&pid, "gzip", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        // The order matters: pid is waited for only when the spawn succeeded, and the exit status
        // is read only after a normal exit.
        if (err != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("gzip -dc failed (is gzip on PATH?)");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.member.size()));
}
// The decompression runs in a child process, so wall-clock time is what captures it; the CPU time
// of this process would not.
BENCHMARK(BM_GzipDc)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// A Pi Toolbox-like export: 50 channels of N x 2 doubles (time, value), about 200 MB in all.
struct MatFixture {
    Buffer plain;
    Buffer compressed;

    // The fixed 128-byte MAT header: 116 bytes of text padded with spaces, 8 zero bytes, then the
    // version and the "IM" mark that tells a reader the file is little-endian.
    static void header(Buffer& b) {
        std::string text = "MATLAB 5.0 MAT-file, Platform: bench";
        text.resize(116, ' ');
        b.insert(b.end(), text.begin(), text.end());
        b.resize(124, 0);
        for (std::uint8_t c : {0x00, 0x01, 0x49, 0x4D}) b.push_back(c);
    }
    // Builds one n x 2 double matrix element from tagged parts: flags, dimensions, name, data. The
    // two vectors must have the same length, since the data area is sized from t alone.
    static Buffer matrix(const std::string& name, const std::vector<double>& t,
                         const std::vector<double>& v) {
        Buffer d;
        put_u32(d, 6), put_u32(d, 8), put_u32(d, 6), put_u32(d, 0);  // array flags: double
        put_u32(d, 5), put_u32(d, 8), put_u32(d, static_cast<std::uint32_t>(t.size())),
            put_u32(d, 2);
        // The tag holds the name's true length, while the bytes after it are padded to a multiple
        // of 8. "Channel_0" has length 9 and ends at byte 49, so 7 zeros bring the data tag to
        // byte 56.
        put_u32(d, 1), put_u32(d, static_cast<std::uint32_t>(name.size()));
        d.insert(d.end(), name.begin(), name.end());
        while (d.size() % 8) d.push_back(0);
        put_u32(d, 9), put_u32(d, static_cast<std::uint32_t>(16 * t.size()));
        const std::size_t at = d.size();
        d.resize(at + 16 * t.size());
        // MAT matrices are stored column by column, so all the times come first and all the values
        // after them.
        std::memcpy(d.data() + at, t.data(), 8 * t.size());
        std::memcpy(d.data() + at + 8 * t.size(), v.data(), 8 * v.size());
        Buffer e;
        put_u32(e, 14), put_u32(e, static_cast<std::uint32_t>(d.size()));
        e.insert(e.end(), d.begin(), d.end());
        return e;
    }

    MatFixture() {
        constexpr std::size_t kChannels = 50;
        const std::size_t n = kTarget / kChannels / 16;
        header(plain);
        header(compressed);
        std::vector<double> t(n);
        for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<double>(i) * 1e-3;
        for (std::size_t c = 0; c < kChannels; ++c) {
            const Buffer e = matrix("Channel_" + std::to_string(c), t, telemetry(n, c));
            plain.insert(plain.end(), e.begin(), e.end());
            // The whole element, its own tag included, goes into the zlib stream, which then
            // becomes the payload of a type 15 element. Compressed elements are not padded to 8
            // bytes.
            const Buffer z = deflate_stream(e, true, 6);
            put_u32(compressed, 15), put_u32(compressed, static_cast<std::uint32_t>(z.size()));
            compressed.insert(compressed.end(), z.begin(), z.end());
        }
    }
};

MatFixture& mat_fixture() {
    static MatFixture f;
    return f;
}

// `counted` is the number of bytes credited per iteration, apart from the file's own size, so the
// compressed read can be credited with the plain size. The 50 channels expected must match
// kChannels in MatFixture.
void run_mat(benchmark::State& state, const Buffer& file, std::size_t counted) {
    for (auto _ : state) {
        auto s = read_mat_file(Bytes(file), "bench.mat");
        if (!s || s->channels.size() != 50) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * counted));
}

void BM_MatReadPlain(benchmark::State& state) {
    const MatFixture& f = mat_fixture();
    run_mat(state, f.plain, f.plain.size());
}
BENCHMARK(BM_MatReadPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// Counted in uncompressed bytes, so the figure compares with the plain read.
void BM_MatReadCompressed(benchmark::State& state) {
    const MatFixture& f = mat_fixture();
    state.counters["file_MB"] = static_cast<double>(f.compressed.size()) / 1e6;
    run_mat(state, f.compressed, f.plain.size());
}
BENCHMARK(BM_MatReadCompressed)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The archive bomb on disk: RunLapHeader.xml, Session.xml and Car.xml of about 400 KB each, each
// inflating to 400 MiB of zeros after a few tags (some 1.2 MB of archive).
struct BombFixture {
    std::filesystem::path path;
    std::size_t bytes = 0;

    BombFixture() {
        // The member is deflated once and the same bytes are stored under all three names.
        const Buffer member = ziptest::deflate_text_and_zeros(
            "<Name>Run</Name><Data>7</Data><Track>Bomb</Track>", std::size_t{400} << 20);
        ziptest::ZipBuilder z;
        for (const char* name : {"Run/RunLapHeader.xml", "Run/Session.xml", "Run/Car.xml"}) {
            z.raw(name, member, 8, 0xFFFFFFFFu);
        }
        const Buffer archive = z.build();
        bytes = archive.size();
        auto dir = private_temp_dir();
        if (!dir) return;
        path = *dir / ("bench_zip_bomb_" + std::to_string(::getpid()) + ".zip");
        if (!replace_file(path, Bytes(archive))) path.clear();
    }
    ~BombFixture() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove(path, ec);
    }
};

void BM_FileMetaOfAnArchiveBomb(benchmark::State& state) {
    // Only this benchmark uses the fixture, so it is built when the benchmark first runs and its
    // file is removed at normal exit.
    static BombFixture f;
    if (f.path.empty()) {
        state.SkipWithError("no private temporary folder");
        return;
    }
    for (auto _ : state) {
        FileMeta m = read_file_meta(f.path.string());
        if (m.format != "WinTAX") state.SkipWithError("not read as a WinTAX run");
        benchmark::DoNotOptimize(m);
    }
    state.counters["archive_bytes"] = static_cast<double>(f.bytes);
}
BENCHMARK(BM_FileMetaOfAnArchiveBomb)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

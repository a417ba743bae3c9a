// Finding the ffmpeg executable and telling architectures apart.
#include "video/ffmpeg.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "base/bytes.hpp"
#include "base/files.hpp"
#include "base/text.hpp"

namespace fs = std::filesystem;

namespace {

// Finds an ffmpeg executable by trying a fixed list of places, and reads the header of an
// executable to name the processor it was built for. The find_ffmpeg without arguments gathers the
// environment and the program's own path into an FfmpegSearch; the overload taking that struct
// does the searching. ffmpeg_path and the ffmpeg_architecture without arguments each keep their
// first answer in a function-local static. PE and ELF machines are both turned into PE values, so
// one comparison with program_machine and one naming function serve both formats.
constexpr std::string_view kExe = "ffmpeg";
constexpr std::size_t kPeHead = 1024;

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    // Absent and empty stay apart: a variable set to nothing comes back as an empty string.
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

bool is_file(const fs::path& p) {
    // The error_code form turns a missing file or an unreadable folder into false instead of an
    // exception.
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Owned by root or by us, and writable by no one else.
bool trusted(const fs::path& p) {
    struct stat st {};
    // stat follows links, so the owner and mode judged are those of the target.
    if (::stat(p.c_str(), &st) != 0) return false;
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) return false;
    // Mode 0755 passes; 0775 does not, because its group write bit is set.
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The candidate `ancestor / rel`, when it and every folder from `ancestor` down to it are
// trusted: a vendor tree climbed into from below may lie in folders others can write.
bool trusted_below(const fs::path& ancestor, const fs::path& rel) {
    // For ancestor /opt/app and rel vendor/ffmpeg/ffmpeg this checks /opt/app, /opt/app/vendor,
    // /opt/app/vendor/ffmpeg and last the file itself.
    fs::path p = ancestor;
    if (!trusted(p)) return false;
    for (const fs::path& part : rel) {
        p /= part;
        if (!trusted(p)) return false;
    }
    return true;
}

}  // namespace

std::string_view pe_machine_name(std::uint16_t machine) {
    switch (machine) {
        case 0x014C:
            return "x86";
        case 0x8664:
            return "x64";
        case 0xAA64:
            return "ARM64";
        default:
            return "?";
    }
}

namespace {

constexpr std::uint16_t program_machine() {
#if defined(__x86_64__) || defined(_M_X64)
    return 0x8664;
#elif defined(__aarch64__) || defined(_M_ARM64)
    return 0xAA64;
#elif defined(__i386__) || defined(_M_IX86)
    return 0x014C;
#else
    // 0 is no machine that pe_machine_name knows, so such a build is named "?".
    return 0;
#endif
}

}  // namespace

std::string_view program_architecture() { return pe_machine_name(program_machine()); }

std::optional<fs::path> find_ffmpeg(const FfmpegSearch& search) {
    for (const auto& var : {search.xelo_ffmpeg, search.vorl_ffmpeg}) {
        // A variable that names no regular file does not end the search; the next place is tried.
        if (var && is_file(*var)) return fs::path(*var);
    }
    if (search.program && search.program->has_parent_path()) {
        const fs::path folder = search.program->parent_path();
        // "ffmpeg" may be a folder or the executable itself: is_file turns the folder down, so the
        // last entry matches only a file.
        for (const char* rel : {"ffmpeg/ffmpeg", "ffmpeg/bin/ffmpeg", "ffmpeg"}) {
            fs::path p = folder / rel;
            if (is_file(p)) return p;
        }
        const std::string arch = ascii_lower(program_architecture());
        const fs::path templates[] = {fs::path("vendor") / "ffmpeg" / arch / kExe,
                                      fs::path("vendor") / "ffmpeg" / kExe};
        for (const fs::path& ancestor : folder_and_ancestors(folder, 4)) {
            for (const fs::path& rel : templates) {
                fs::path p = ancestor / rel;
                // Ownership is looked at only for a candidate that exists; one that fails it is
                // passed over and the climb goes on.
                if (is_file(p) && trusted_below(ancestor, rel)) return p;
            }
        }
    }
    if (search.path) {
        for (const std::string& dir : search_path_entries(*search.path)) {
            fs::path p = fs::path(dir) / kExe;
            if (is_file(p)) return p;
        }
    }
    if (search.localappdata) {
        // This is the last place, so its answer is returned even when it is absent.
        return search_ffmpeg_in_dir(
            fs::path(*search.localappdata) / "Microsoft" / "WinGet" / "Packages", kExe, 4);
    }
    return std::nullopt;
}

std::optional<fs::path> find_ffmpeg() {
    FfmpegSearch s;
    s.xelo_ffmpeg = env("XELO_FFMPEG");
    s.vorl_ffmpeg = env("VORL_FFMPEG");
    std::error_code ec;
    // On Linux this link leads to the running executable. When it cannot be read, program stays
    // unset and the search skips both the program folder and the vendor trees.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && !exe.empty()) s.program = std::move(exe);
    s.path = env("PATH");
    s.localappdata = env("LOCALAPPDATA");
    return find_ffmpeg(s);
}

const std::optional<fs::path>& ffmpeg_path() {
    static const std::optional<fs::path> path = [] {
        // An exception leaving the initializer would leave the static unset and repeat the search
        // at the next call; catching it makes "none" the stored answer.
        try {
            return find_ffmpeg();
        } catch (...) {
            // Out of memory while searching: no ffmpeg for this run rather than a failed start.
            return std::optional<fs::path>{};
        }
    }();
    return path;
}

std::optional<fs::path> search_ffmpeg_in_dir(const fs::path& folder, std::string_view name,
                                             int depth) {
    if (depth <= 0) return std::nullopt;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    // Sub-folders wait until the listing is finished, so a match directly in this folder wins over
    // a deeper one.
    std::vector<fs::path> folders;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code kind_ec;
        const fs::file_status st = it->status(kind_ec);
        // One entry whose status cannot be read is skipped without ending the listing.
        if (kind_ec) continue;
        if (fs::is_regular_file(st) && it->path().filename().native() == name) return it->path();
        if (fs::is_directory(st)) folders.push_back(it->path());
    }
    for (const fs::path& sub : folders) {
        // With depth 4 the files of the starting folder and of three levels below it are seen. The
        // falling depth also ends a walk through linked folders that lead back to themselves.
        if (auto found = search_ffmpeg_in_dir(sub, name, depth - 1)) return found;
    }
    return std::nullopt;
}

std::optional<std::uint16_t> pe_machine_of(std::span<const std::uint8_t> head) {
    // The cut to 1024 bytes gives a longer span the same answer as the prefix read from a file.
    ByteReader r(head.first(std::min(head.size(), kPeHead)));
    const std::uint64_t n = r.size();
    if (n < 64 || r.u8() != 'M' || r.u8() != 'Z') return std::nullopt;
    r.seek(60);
    // 64-bit: an offset near 2³² must not wrap round to a small value.
    const std::uint64_t o = r.u32_le();
    // Byte o + 5 is the last one of the machine value. With n = 1024, o = 1018 is accepted and
    // reads up to byte 1023, while 1019 is refused.
    if (!(o + 5 < n)) return std::nullopt;
    r.seek(static_cast<std::size_t>(o));
    if (r.fourcc() != 0x50450000u) return std::nullopt;  // "PE\0\0"
    const std::uint16_t machine = r.u16_le();
    if (!r.ok()) return std::nullopt;
    return machine;
}

std::optional<std::uint16_t> pe_machine_of(const fs::path& path) {
    auto head = read_file_prefix(path, kPeHead);
    if (!head) return std::nullopt;
    return pe_machine_of(std::span<const std::uint8_t>(*head));
}

std::optional<std::uint16_t> elf_machine_of(std::span<const std::uint8_t> head) {
    // The length test comes first because the indexing below, up to byte 19, relies on it.
    if (head.size() < 20 || head[0] != 0x7F || head[1] != 'E' || head[2] != 'L' ||
        head[3] != 'F')
        return std::nullopt;
    if (head[4] != 1 && head[4] != 2) return std::nullopt;
    std::uint16_t machine = 0;
    if (head[5] == 1)
        machine = load_le<std::uint16_t>(head.data() + 18);
    else if (head[5] == 2)
        machine = load_be<std::uint16_t>(head.data() + 18);
    else
        return std::nullopt;
    switch (machine) {
        case 3:
            return 0x014C;
        case 62:
            return 0x8664;
        case 183:
            return 0xAA64;
        default:
            // 0 instead of absent keeps an ELF file for another processor, reported as "?", apart
            // from a file that is no readable ELF at all.
            return 0;
    }
}

std::optional<std::uint16_t> executable_machine_of(const fs::path& path) {
    auto head = read_file_prefix(path, kPeHead);
    if (!head) return std::nullopt;
    const std::span<const std::uint8_t> bytes(*head);
    if (auto pe = pe_machine_of(bytes)) return pe;
    return elf_machine_of(bytes);
}

std::optional<std::string> ffmpeg_architecture(const std::optional<fs::path>& ffmpeg) {
    if (!ffmpeg) return std::nullopt;
    const auto machine = executable_machine_of(*ffmpeg);
    // An x64 build with an ARM64 ffmpeg gives "ARM64"; with an x64 ffmpeg it gives absent.
    if (!machine || *machine == program_machine()) return std::nullopt;
    return std::string(pe_machine_name(*machine));
}

std::optional<std::string> ffmpeg_architecture() {
    // The process finds one ffmpeg: its file is read once, not on every frame that asks.
    static const std::optional<std::string> arch = [] {
        try {
            return ffmpeg_architecture(ffmpeg_path());
        } catch (...) {
            return std::optional<std::string>{};
        }
    }();
    return arch;
}

std::optional<std::string> machine_architecture() {
    auto usable = [](const char* name) -> std::optional<std::string> {
        auto v = env(name);
        if (!v || v->empty() || !is_valid_utf8(*v)) return std::nullopt;
        return ascii_upper(*v);
    };
    const std::string arch = usable("PROCESSOR_ARCHITECTURE").value_or("");
    auto wow = usable("PROCESSOR_ARCHITEW6432");
    // "x86" beside "amd64" gives "AMD64". Both sides are upper-cased first, so a difference in
    // case alone does not count.
    if (wow && *wow != arch) return wow;
    return std::nullopt;
}

ArchitectureReport architecture_report(const std::optional<fs::path>& ffmpeg) {
    ArchitectureReport r;
    r.host = machine_architecture();
    r.ffmpeg = ffmpeg;
    r.program = std::string(program_architecture());
    if (ffmpeg) {
        if (auto machine = executable_machine_of(*ffmpeg))
            r.ffmpeg_arch = std::string(pe_machine_name(*machine));
    }
    return r;
}

ArchitectureReport architecture_report() { return architecture_report(ffmpeg_path()); }

Result<std::string> ffmpeg_input(const fs::path& path) {
    std::error_code ec;
    const fs::path abs = fs::absolute(path, ec);
    if (ec) return fail(system_error_text(ec.value()));
    // With /tmp as the current folder, "-a.mp4" becomes "file:/tmp/-a.mp4".
    return "file:" + abs.native();
}

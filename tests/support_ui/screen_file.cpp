/*
 * Runs an Xvfb whose screen is a file, maps that file read-only and works on its raw pixel bytes.
 * open starts the server and waits on a pipe for its display number, which also tells that it
 * takes clients; then map checks the picture's header and sets offset_ and stride_. The readers
 * work from base_, offset_ and stride_, so they need an object that open has returned. watch
 * builds on copy and equals to turn repeated looks at the live picture into a list of changes.
 */
#include "tests/support_ui/screen_file.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <thread>

namespace test_ui {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Joins the bytes most significant first, whatever the machine's own order: 00 00 01 02 gives 258.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

}  // namespace

std::unique_ptr<ScreenFile> ScreenFile::open(int width, int height,
                                             const std::filesystem::path& folder,
                                             std::string* why) {
    auto fail = [&](const std::string& reason) {
        if (why) *why = reason;
        return std::unique_ptr<ScreenFile>();
    };
    std::unique_ptr<ScreenFile> s(new ScreenFile);
    s->width_ = width;
    s->height_ = height;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return fail("no pipe");
    const std::string size = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // Xvfb picks a free display number and writes it to descriptor 3 once it takes clients.
    s->server_ =
        ChildProcess::start({"Xvfb", "-displayfd", "3", "-screen", "0", size, "-fbdir",
                             folder.string(), "-br", "-nocursor", "-nolisten", "tcp", "-noreset"},
                            {}, {}, fds[1]);
    // With a write end left open in this process, read would not report end of file when the
    // server exits without writing a number.
    close(fds[1]);
    if (!s->server_.started()) {
        close(fds[0]);
        return fail("Xvfb cannot be run (package xvfb)");
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // The number may arrive in pieces, so reading goes on until its newline. Each poll waits up to
    // 15 seconds; a timeout, end of file or a read error ends the loop with whatever has come.
    while (number.find('\n') == std::string::npos && poll(&p, 1, 15000) > 0) {
        char buf[32];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    if (number.empty()) return fail("Xvfb gave no display number");
    s->display_ = ":" + number;
    if (!s->map(folder / "Xvfb_screen0", why)) return nullptr;
    return s;
}

ScreenFile::~ScreenFile() {
    if (base_ != nullptr) munmap(const_cast<std::uint8_t*>(base_), mapped_);
}

// The screen file is an XWD picture: a header (its length first), a colour map of 12-byte
// entries, then the pixels.
bool ScreenFile::map(const std::filesystem::path& file, std::string* why) {
    auto fail = [&](const char* reason) {
        if (why) *why = reason;
        return false;
    };
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail("no screen file (Xvfb -fbdir)");
    struct stat st {};
    fstat(fd, &st);
    mapped_ = static_cast<std::size_t>(st.st_size);
    void* m = mmap(nullptr, mapped_, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (m == MAP_FAILED) return fail("the screen file cannot be mapped");
    // Set before the checks below, so that the destructor unmaps the file when one of them fails.
    base_ = static_cast<const std::uint8_t*>(m);
    if (mapped_ < 100) return fail("the screen file is too short");
    const std::uint32_t header = be32(base_);
    const std::uint32_t bits_per_pixel = be32(base_ + 44);
    const std::uint32_t bytes_per_line = be32(base_ + 48);
    const std::uint32_t colours = be32(base_ + 76);
    // The pixels follow the colour map: a header of 160 bytes and 256 colours put them at 160 +
    // 256 * 12 = 3232.
    offset_ = header + static_cast<std::size_t>(colours) * 12;
    stride_ = bytes_per_line;
    // The readers do no bounds checks of their own and rely on this one. Rows may be longer than
    // the pixels need, but not shorter: at 800 by 600 a stride of 3200 needs 1920000 bytes after
    // offset_.
    if (bits_per_pixel != 32 || stride_ < static_cast<std::size_t>(width_) * 4 ||
        offset_ + stride_ * static_cast<std::size_t>(height_) > mapped_)
        return fail("the screen file is not the picture asked for");
    return true;
}

std::vector<std::uint8_t> ScreenFile::copy() const {
    const std::uint8_t* p = base_ + offset_;
    return {p, p + stride_ * static_cast<std::size_t>(height_)};
}

bool ScreenFile::equals(const std::vector<std::uint8_t>& picture) const {
    // The size is compared first, so memcmp does not run past a shorter picture; one of another
    // size is simply unequal.
    return picture.size() == stride_ * static_cast<std::size_t>(height_) &&
           std::memcmp(base_ + offset_, picture.data(), picture.size()) == 0;
}

bool ScreenFile::black() const {
    const std::uint8_t* p = base_ + offset_;
    const std::size_t n = stride_ * static_cast<std::size_t>(height_);
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

std::size_t ScreenFile::differing(const std::vector<std::uint8_t>& a,
                                  const std::vector<std::uint8_t>& b) const {
    std::size_t n = 0;
    for (int y = 0; y < height_; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * stride_;
        for (int x = 0; x < width_; ++x) {
            const std::size_t at = row + static_cast<std::size_t>(x) * 4;
            // Both pictures must be full copies of this screen, as their sizes are not checked.
            // Three bytes are compared, so a difference in the fourth alone does not count here,
            // though equals does see it.
            if (std::memcmp(a.data() + at, b.data() + at, 3) != 0) ++n;
        }
    }
    return n;
}

std::vector<ScreenFile::Change> ScreenFile::watch(Clock::time_point since, double quiet_s,
                                                  double timeout_s,
                                                  const std::function<bool()>& alive) const {
    constexpr std::size_t kKept = 16;
    std::vector<Change> changes;
    // The picture changes are measured against; anything drawn before this copy is not reported.
    std::vector<std::uint8_t> last = copy();
    // Negative until the first change, so that a screen still waiting for its first drawing does
    // not count as quiet.
    double last_change = -1.0;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double t = seconds_since(since);
        if (!equals(last)) {
            // Seen as the server starts to draw it; its picture is read once the server has
            // finished (the screen unchanged for a millisecond).
            last_change = t;
            for (last = copy();; last = copy()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (equals(last) || seconds_since(since) > timeout_s) break;
            }
            // The newest change takes the last place once 16 are held: after 20 changes the list
            // has numbers 1 to 15 and number 20.
            if (changes.size() >= kKept) changes.pop_back();
            changes.push_back({t, last});
        }
        if (last_change >= 0.0 && t - last_change >= quiet_s) break;
        if (t > timeout_s || !alive()) break;
    }
    return changes;
}

}  // namespace test_ui

// Decoding diagnostics: the tools' readers on text samples, the processor load over a fake probe
// and over this machine's procfs with an ffmpeg child, a fake sysfs tree, the monitor job, the
// report of a window without decoder and the verdict's boundaries.
#include "video/video_monitor.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <map>
#include <thread>

#include "tests/support/ffmpeg_test_support.hpp"
#include "video_window/video_window_state.hpp"

namespace {

namespace fs = std::filesystem;
using fftest::TempDir;
using std::chrono::milliseconds;

TEST(VideoMonitor, ToolOutputsAreRead) {
    // tasklist: one process, then the tool's message when nothing matches.
    const std::string tasklist =
        "\"ffmpeg.exe\",\"4321\",\"Console\",\"1\",\"123 456 K\"\r\n"
        "INFO: No tasks are running which match the specified criteria.\r\n";
    // The id is the second quoted field of a row. The INFO line has no quoted fields, so it adds
    // nothing and is not an error.
    EXPECT_EQ(tasklist_process_ids(tasklist), std::vector<std::uint32_t>{4321});
    const ProcessMemory m = tasklist_memory_of(tasklist);
    EXPECT_EQ(m.count, 1u);
    // The grouping space inside the number is dropped and kilobytes are divided by 1024: 123456 /
    // 1024 = 120.5625.
    EXPECT_NEAR(m.megabytes, 120.5625, 1e-9);
    EXPECT_EQ(tasklist_memory_of("INFO: No tasks are running.\r\n").count, 0u);

    struct IdCase {
        const char* name;
        const char* text;
        std::vector<std::uint32_t> ids;
    };
    // An id may have a plus sign or blanks around it, but it must fit 32 bits: 4294967296 is one
    // past the largest value and is skipped, as is -1. A bad row is left out without giving up on
    // the rows around it.
    const IdCase ids[] = {
        {"two processes, a plus sign", "\"a.exe\",\"+7\",\"C\"\n\"a.exe\",\" 9 \",\"C\"\n", {7, 9}},
        {"overflow and words are skipped",
         "\"a.exe\",\"4294967296\",\"C\"\n\"a.exe\",\"x\",\"C\"\n\"a.exe\",\"-1\",\"C\"\n",
         {}},
        {"a line without a quote first", "a.exe\",\"12\",\"C\"\n", {}},
    };
    for (const IdCase& c : ids) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tasklist_process_ids(c.text), c.ids);
    }

    // typeperf: the time stamp does not read as a number; the header line is not data.
    const std::string header =
        "\r\n\"(PDH-CSV 4.0)\",\"\\\\PC\\GPU Engine(pid_1_engtype_VideoDecode)\\Utilization\"\r\n";
    // The load is the sum of the counters on the data line, 12.5 + 3.0 = 15.5. The time stamp
    // column must stay out of that sum.
    EXPECT_EQ(typeperf_engine_load(header + "\"12/27/2026 13:00:00.000\",\"12.5\",\"3.0\"\r\n"
                                            "Exiting, please wait...\r\n"),
              15.5);
    // No data line means no measurement, hence nullopt. A data line whose only counter is blank
    // still counts as a measurement and gives 0.0, so callers can tell the two apart.
    EXPECT_EQ(typeperf_engine_load(header), std::nullopt);
    EXPECT_EQ(typeperf_engine_load(header + "\"12/27/2026 13:00:00.000\",\" \"\r\n"), 0.0);
}

TEST(VideoMonitor, ProbeLinesGiveAdapters) {
    struct Case {
        const char* name;
        const char* line;
        std::optional<GpuAdapter> adapter;
    };
    // A line yields an adapter only if it has a hexadecimal vendor id of at most 16 bits, a colon,
    // and a name in parentheses that is not blank once trimmed. The name may itself hold
    // parentheses, as in Intel(R) Iris(R) Xe, so it does not stop at the first closing one. 110de
    // needs 17 bits or more and is refused rather than cut down to 10de.
    const Case cases[] = {
        {"NVIDIA", "[AVHWDeviceContext @ 0x1] Using device 10de:2684 (NVIDIA GeForce RTX 4090).",
         GpuAdapter{"NVIDIA GeForce RTX 4090", 0x10DE}},
        {"a plus sign and spaces", "Using device  +8086 :46a6 ( Intel Iris Xe ) x",
         std::nullopt},  // the space after "device" leaves no id before the first space
        {"a plus sign", "Using device +8086:46a6 ( Intel(R) Iris(R) Xe ).",
         GpuAdapter{"Intel(R) Iris(R) Xe", 0x8086}},
        {"a minus sign", "Using device -10de:2684 (Card).", std::nullopt},
        {"more than 16 bits", "Using device 110de:2684 (Card).", std::nullopt},
        {"not hexadecimal", "Using device 10dg:2684 (Card).", std::nullopt},
        {"no colon", "Using device 10de (Card).", std::nullopt},
        {"no space", "Using device 10de:2684", std::nullopt},
        {"an empty name", "Using device 10de:2684 (  ).", std::nullopt},
        {"no parentheses", "Using device 10de:2684 Card", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_using_device_line(c.line), c.adapter);
    }
    // The first line that parses wins; a trailing carriage return goes.
    EXPECT_EQ(adapter_of_probe_output("Using device x (y)\r\n"
                                      "Using device 1002:73bf (AMD Radeon RX 6800)\r\n"
                                      "Using device 10de:1 (Other)\r\n"),
              (GpuAdapter{"AMD Radeon RX 6800", 0x1002}));
    EXPECT_EQ(adapter_of_probe_output("Failed to create device\n"), std::nullopt);

    const process::Command probe = adapter_probe_command("/opt/ffmpeg", 2);
    EXPECT_EQ(probe.args, (std::vector<std::string>{"-nostdin", "-v", "verbose", "-init_hw_device",
                                                    "d3d11va=d:2", "-f", "lavfi", "-i", "nullsrc",
                                                    "-frames:v", "0", "-f", "null", "-"}));
    EXPECT_EQ(tasklist_command("ffmpeg.exe").args,
              (std::vector<std::string>{"/FI", "IMAGENAME eq ffmpeg.exe", "/FO", "CSV", "/NH"}));
}

TEST(VideoMonitor, VendorNamesAndDevicesOfAWay) {
    // Two ids map to AMD, and an id outside the table gets a generic text instead of an empty one.
    const std::pair<std::uint16_t, const char*> names[] = {
        {0x10DE, "NVIDIA"},   {0x1002, "AMD"}, {0x1022, "AMD"},      {0x8086, "Intel"},
        {0x5143, "Qualcomm"}, {0x13B5, "ARM"}, {0x1414, "logiciel"}, {0x1234, "carte inconnue"}};
    for (const auto& [id, name] : names) EXPECT_EQ(vendor_name(id), name) << id;

    MonitorSnapshot s;
    EXPECT_EQ(acceleration_device(s, "Direct3D 11"), std::nullopt);
    // The Intel card is put first on purpose. Direct3D 11 takes the first adapter, while NVDEC has
    // to pass over it to reach the NVIDIA card in second place.
    s.adapters = {{"Iris", 0x8086}, {"RTX", 0x10DE}};
    EXPECT_EQ(acceleration_device(s, "Direct3D 11")->name, "Iris");
    EXPECT_EQ(acceleration_device(s, "NVDEC")->name, "RTX");
    EXPECT_EQ(acceleration_device(s, "Intel Quick Sync")->name, "Iris");
    EXPECT_EQ(acceleration_device(s, "processeur"), std::nullopt);
    s.adapters = {{"RTX", 0x10DE}};
    // A way tied to one vendor gives no device when that vendor's card is absent; it does not fall
    // back to the card that is there.
    EXPECT_EQ(acceleration_device(s, "Intel Quick Sync"), std::nullopt);
}

// A probe whose processor times and clock the test sets.
class FakeProbe final : public SystemProbe {
  public:
    MonitorInstant now() override {
        std::lock_guard lock(mutex);
        return clock;
    }
    unsigned logical_processors() override { return processors; }
    std::vector<GpuAdapter> adapters() override { return adapter_list; }
    // Each reading takes the next queued total, but the last one stays in the queue and repeats,
    // so a queue of one value models a process that uses no more processor time. The clock moves
    // by step after a successful reading only; an unknown image or an empty queue returns nullopt
    // and leaves the time alone.
    std::optional<double> cpu_seconds(std::string_view image) override {
        std::lock_guard lock(mutex);
        auto it = seconds.find(std::string(image));
        if (it == seconds.end() || it->second.empty()) return std::nullopt;
        const double v = it->second.front();
        if (it->second.size() > 1) it->second.pop_front();
        clock += step;
        return v;
    }
    ProcessMemory memory(std::string_view) override { return {2, 300.0}; }
    std::optional<double> decode_engine_load() override { return engine; }

    std::mutex mutex;
    MonitorInstant clock{};
    MonitorClock::duration step{};  // the clock moves this much at each reading
    unsigned processors = 8;
    std::vector<GpuAdapter> adapter_list;
    std::map<std::string, std::deque<double>> seconds;
    std::optional<double> engine;
};

TEST(VideoMonitor, ProcessorLoadNeedsTwoMeasurements) {
    FakeProbe probe;
    CpuTimeMemory memory;
    // The step stays zero in this test, so time passes only where the test adds to the clock. The
    // four totals are consumed in order by the four ffmpeg measurements below.
    probe.seconds["ffmpeg.exe"] = {100.0, 110.0, 109.0, 120.0};
    // The first measurement of a name never gives a load.
    EXPECT_EQ(process_cpu_load(memory, probe, "ffmpeg.exe"), std::nullopt);
    // Two cores busy for 5 s: 10 processor seconds.
    probe.clock += std::chrono::seconds(5);
    // The load is in percent of one core, so it can go above 100: (110 - 100) / 5 s = 2 cores =
    // 200 %.
    EXPECT_NEAR(*process_cpu_load(memory, probe, "ffmpeg.exe"), 200.0, 1e-9);
    // The total went down (another process): no load, the memory moves on.
    probe.clock += std::chrono::seconds(5);
    EXPECT_EQ(process_cpu_load(memory, probe, "ffmpeg.exe"), std::nullopt);
    // The stored total is now 109, not 110, so the next difference starts from the lower value
    // instead of staying negative until the old total is passed.
    EXPECT_EQ(memory.at("ffmpeg.exe").first, 109.0);
    // Less than 0.05 s later: no load.
    probe.clock += milliseconds(40);
    // The total does rise here, from 109 to 120, so the short interval alone is what refuses the
    // load. Dividing 11 s by 0.04 s would give 27500 %.
    EXPECT_EQ(process_cpu_load(memory, probe, "ffmpeg.exe"), std::nullopt);
    // No process measured: absent, the memory is left as it was.
    EXPECT_EQ(process_cpu_load(memory, probe, "Ostrale.exe"), std::nullopt);
    EXPECT_EQ(memory.count("Ostrale.exe"), 0u);
}

void write(const fs::path& p, const std::string& text) {
    fftest::write_file(p, text, fs::perms::owner_read | fs::perms::owner_write);
}

// A stat line with utime and stime at fields 14 and 15.
std::string stat_line(int pid, const std::string& comm, int utime, int stime) {
    // After the state letter come ten numbers, fields 4 to 13, which puts utime and stime at 14
    // and 15. The name is written in parentheses and may itself contain spaces and parentheses, so
    // a reader cannot find the fields by splitting the whole line on blanks.
    return std::to_string(pid) + " (" + comm + ") S 1 1 1 0 -1 0 0 0 0 0 " + std::to_string(utime) +
           " " + std::to_string(stime) + " 0 0 20 0 1 0 1 1 1\n";
}

TEST(VideoMonitor, LinuxProbeReadsAFakeTree) {
    TempDir dir;
    const fs::path root = dir.path();
    // The list mixes ranges and single numbers: 0-5 is six, 8 is one and 10-11 is two, which makes
    // the 9 expected below.
    write(root / "sys/devices/system/cpu/online", "0-5,8,10-11\n");
    // Two cards with their drivers, a connector and a card without vendor.
    for (auto [card, vendor, driver] :
         {std::tuple{"card1", "0x8086\n", "i915"}, std::tuple{"card0", "0x10de\n", "nvidia"}}) {
        // card1 is created before card0, yet the adapters are expected with card0 first, so the
        // order must come from the card names and not from the directory's order. The adapter's
        // name is that of the driver directory the link points to.
        write(root / "sys/class/drm" / card / "device/vendor", vendor);
        fs::create_directories(root / "sys/bus/pci/drivers" / driver);
        fs::create_symlink(root / "sys/bus/pci/drivers" / driver,
                           root / "sys/class/drm" / card / "device/driver");
    }
    // This connector has a vendor file as well, so only its name sets it apart from a card.
    // Counting it would list the NVIDIA card twice.
    write(root / "sys/class/drm/card0-HDMI-A-1/device/vendor", "0x10de\n");
    fs::create_directories(root / "sys/class/drm/card2/device");
    // Two ffmpeg processes of ours, one of another user, and this program.
    const auto process = [&](int pid, const std::string& comm, int utime, int stime, int uid,
                             int rss_kb) {
        const fs::path p = root / "proc" / std::to_string(pid);
        write(p / "stat", stat_line(pid, comm, utime, stime));
        write(p / "comm", comm + "\n");
        write(p / "status", "Name:\t" + comm + "\nUid:\t" + std::to_string(uid) + "\t" +
                                std::to_string(uid) + "\t0\t0\nVmRSS:\t  " +
                                std::to_string(rss_kb) + " kB\n");
    };
    // Processes 10 and 11 are the two that count: (300 + 100 + 50 + 50) ticks at 100 per second is
    // 5 s, and 2048 + 1024 kB is 3 MB. Process 12 belongs to uid 0 and would add 90 s. Process 13
    // only has ffmpeg inside its name, so a substring match would wrongly take it.
    process(10, "ffmpeg", 300, 100, 1000, 2048);
    process(11, "ffmpeg", 50, 50, 1000, 1024);
    process(12, "ffmpeg", 9000, 0, 0, 4096);
    process(13, "a (ffmpeg) b", 1, 1, 1000, 1);
    process(20, "ostrale", 1000, 200, 1000, 10240);

    LinuxProbe::Options o;
    o.root = root;
    // With self set to 20, the program's own figures come from that process: 1200 ticks are 12 s
    // and 10240 kB are 10 MB.
    o.self = 20;
    o.uid = 1000;
    o.ticks = 100;
    LinuxProbe probe(o);
    EXPECT_EQ(probe.logical_processors(), 9u);
    EXPECT_EQ(probe.adapters(), (std::vector<GpuAdapter>{{"nvidia", 0x10DE}, {"i915", 0x8086}}));
    EXPECT_DOUBLE_EQ(*probe.cpu_seconds(kFfmpegImage), 5.0);
    EXPECT_DOUBLE_EQ(*probe.cpu_seconds(kAppImage), 12.0);
    // No matching process gives nullopt rather than 0 s, which would look like a process that is
    // running but idle.
    EXPECT_EQ(probe.cpu_seconds("rtklib.exe"), std::nullopt);
    const ProcessMemory f = probe.memory(kFfmpegImage);
    EXPECT_EQ(f.count, 2u);
    EXPECT_DOUBLE_EQ(f.megabytes, 3.0);
    EXPECT_DOUBLE_EQ(probe.memory(kAppImage).megabytes, 10.0);
    EXPECT_EQ(probe.decode_engine_load(), std::nullopt);

    // A tree without the files (sysfs not mounted): the processor count the system gives, none
    // when it gives none either; no adapter.
    o.root = root / "empty";
    o.online = [] { return 7L; };
    LinuxProbe bare(o);
    EXPECT_EQ(bare.logical_processors(), 7u);
    EXPECT_TRUE(bare.adapters().empty());
    // A negative count from the system must become 0, meaning unknown. Converted straight to
    // unsigned, -1 would turn into a huge number of processors.
    o.online = [] { return -1L; };
    EXPECT_EQ(LinuxProbe(o).logical_processors(), 0u);
}

TEST(VideoMonitor, AnFfmpegChildShowsItsLoadFromTheSecondSample) {
    const auto& exe = ffmpeg_path();
    ASSERT_TRUE(exe) << "ffmpeg is not installed";
    // Decoding a generated source as fast as it can: one core busy.
    process::Command c{*exe,
                       {"-hide_banner", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                        "testsrc2=size=640x360:rate=30", "-t", "30", "-f", "null", "-"},
                       process::Output::Discard,
                       process::Output::Discard};
    auto child = process::spawn(c);
    ASSERT_TRUE(child) << child.error();
    LinuxProbe probe;
    CpuTimeMemory memory;
    // Even with the child already running, the first reading only fills the memory, because a load
    // needs an earlier total to compare with.
    EXPECT_EQ(process_cpu_load(memory, probe, kFfmpegImage), std::nullopt);
    EXPECT_GE(probe.memory(kFfmpegImage).count, 1u);
    // On a busy machine the child may get no processor time for a while: read again, bounded.
    std::optional<double> load;
    // At most 50 rounds of 200 ms, about 10 s. Each pause is well above the 0.05 s minimum between
    // measurements, and a load of exactly 0 keeps the loop going, since it only means the child
    // has not been scheduled yet.
    for (int i = 0; i < 50 && !(load && *load > 0.0); ++i) {
        std::this_thread::sleep_for(milliseconds(200));
        load = process_cpu_load(memory, probe, kFfmpegImage);
    }
    ASSERT_TRUE(load.has_value());
    EXPECT_GT(*load, 0.0);
    // The program itself is measured too.
    EXPECT_TRUE(probe.cpu_seconds(kAppImage).has_value());
    EXPECT_GT(probe.memory(kAppImage).megabytes, 0.0);
    EXPECT_GE(probe.logical_processors(), 1u);
    // Ends the child without letting it run through its 30 s source, and waits so that no process
    // is left behind for later tests.
    child->kill_and_wait();
}

TEST(VideoMonitor, TheJobSamplesWhileAskedAndStopsOnRequest) {
    auto probe = std::make_shared<FakeProbe>();
    probe->adapter_list = {{"RTX", 0x10DE}};
    // Five processor seconds between two readings, whichever sample is looked at.
    for (int i = 0; i < 1000; ++i) probe->seconds["ffmpeg.exe"].push_back(1.0 + 5.0 * i);
    // One value that repeats: the program's total never moves, which gives the 0 % load checked
    // further down.
    probe->seconds["Ostrale.exe"] = {2.0};
    probe->engine = 40.0;
    // A sample reads the processor time of two images, ffmpeg and the program, and the clock moves
    // 2.5 s at each. Two ffmpeg readings are therefore 5 s and 5 processor seconds apart, which is
    // 100 % whichever pair of neighbouring samples the test happens to see.
    probe->step = std::chrono::milliseconds(2500);  // 5 s between two ffmpeg readings
    MonitorTiming t;
    t.sample_every = milliseconds(5);
    t.idle_after = std::chrono::hours(1);
    t.idle_poll = milliseconds(5);
    VideoMonitor monitor(probe, t);
    // Nothing has been requested yet, so there is no sample and its age is absent rather than
    // zero.
    EXPECT_EQ(monitor.snapshot().sample_age, std::nullopt);
    monitor.request();
    // Wait (bounded) for the second sample, which brings the first load.
    std::optional<double> load;
    // The loop polls because the job runs on its own schedule; the limit of 10000 short sleeps
    // turns a job that never samples into a failure instead of a hang.
    for (int i = 0; i < 10000 && !load; ++i) {
        std::this_thread::sleep_for(milliseconds(2));
        load = monitor.snapshot().ffmpeg_load;
    }
    ASSERT_TRUE(load);
    EXPECT_NEAR(*load, 100.0, 1e-9);
    const MonitorSnapshot s = monitor.snapshot();
    EXPECT_EQ(s.processors, 8u);
    EXPECT_EQ(s.adapters, probe->adapter_list);
    EXPECT_EQ(s.decode_engine_load, 40.0);
    EXPECT_TRUE(s.sample_age.has_value());
    // The program's time did not move: 0 % once measured twice.
    EXPECT_EQ(s.app_load, 0.0);
    monitor.stop();  // returns once the job has ended
    // A request after stop() must neither crash nor block, and the last snapshot stays readable.
    monitor.request();
    EXPECT_EQ(monitor.snapshot().processors, 8u);
}

TEST(VideoMonitor, AStopEndsTheIdleSleep) {
    auto probe = std::make_shared<FakeProbe>();
    MonitorTiming t;
    t.idle_after = milliseconds(0);
    // Both waits last an hour, so whichever one the job is in, only being woken can let stop()
    // return within the test.
    t.idle_poll = std::chrono::hours(1);
    t.sample_every = std::chrono::hours(1);
    VideoMonitor monitor(probe, t);
    probe->clock += std::chrono::seconds(1);  // the request is older than idle_after at once
    monitor.request();
    probe->clock += std::chrono::seconds(1);
    // A processor count of 0 marks a snapshot that has not been filled yet. Waiting for it to
    // change makes sure the job has really run before it is stopped.
    for (int i = 0; i < 10000 && monitor.snapshot().processors == 0; ++i)
        std::this_thread::sleep_for(milliseconds(2));
    EXPECT_EQ(monitor.snapshot().processors, 8u);
    monitor.stop();  // would wait an hour if the sleep ignored the request
}

TEST(VideoMonitor, ToolProbeRunsTheToolsBounded) {
    TempDir dir;
    fftest::write_script(dir.path() / "tasklist",
                         "printf '\"ffmpeg.exe\",\"4321\",\"Console\",\"1\",\"123 456 K\"\\r\\n'\n"
                         "printf '\"ffmpeg.exe\",\"99\",\"Console\",\"1\",\"1 024 K\"\\r\\n'");
    fftest::write_script(dir.path() / "typeperf",
                         "printf '\"(PDH-CSV 4.0)\",\"x\"\\r\\n\"t\",\"12.5\",\"3.0\"\\r\\n'");
    // The script answers on stderr, where ffmpeg writes its log, and only for devices 0 and 1. The
    // silence for any other index is what bounds the list to two adapters.
    fftest::write_script(dir.path() / "ffmpeg",
                         "case \"$5\" in *d:0) echo 'Using device 10de:2684 (RTX).' >&2;; "
                         "*d:1) echo 'Using device 8086:46a6 (Iris).' >&2;; esac");
    ToolProbe::Options o;
    o.tools = dir.path();
    o.ffmpeg = dir.path() / "ffmpeg";
    // Process 99 has no readable time, as when a process ends between the listing and the reading.
    // It is left out of the sum, which stays 3.5, while the memory count still includes it because
    // that comes from the listing alone.
    o.times = [](std::uint32_t pid) -> std::optional<double> {
        if (pid == 4321) return 3.5;
        return std::nullopt;
    };
    ToolProbe probe(o);
    EXPECT_EQ(probe.adapters(), (std::vector<GpuAdapter>{{"RTX", 0x10DE}, {"Iris", 0x8086}}));
    EXPECT_EQ(probe.cpu_seconds(kFfmpegImage), 3.5);
    EXPECT_EQ(probe.memory(kFfmpegImage).count, 2u);
    EXPECT_EQ(probe.decode_engine_load(), 15.5);

    // A tool that hangs is cut off and reads as no output.
    fftest::write_script(dir.path() / "typeperf", "sleep 30");
    // The script sleeps for 30 s, far beyond the 200 ms limit, so a probe that waited for it would
    // stall the caller.
    o.limit = milliseconds(200);
    ToolProbe hung(o);
    EXPECT_EQ(hung.decode_engine_load(), std::nullopt);
    // Missing tools: nothing measured.
    o.tools = dir.path() / "none";
    ToolProbe missing(o);
    // A tool that cannot be started gives the same result as one that finds no process: no time
    // and a count of 0.
    EXPECT_EQ(missing.cpu_seconds(kFfmpegImage), std::nullopt);
    EXPECT_EQ(missing.memory(kFfmpegImage).count, 0u);
}

TEST(VideoMonitor, ReportOfAWindowWithoutDecoder) {
    const VideoInstant opened{};
    VideoWindow w = new_video_window(VideoSource{std::nullopt, "/films/a.mp4", 0.0, false}, opened);
    // Both instants are passed in, so the elapsed time does not depend on a real clock: 12400 ms
    // appears in the report as 12 s.
    const DecodeReportInputs in = decode_report_inputs(w, opened + milliseconds(12400));
    ArchitectureReport arch;
    arch.program = "x64";
    // The whole text is compared, which fixes the order of the lines, their labels and their
    // spacing. With an empty snapshot, figures not yet sampled must say so in words instead of
    // showing a zero that looks measured.
    const std::string report = decode_report_text(in, MonitorSnapshot{}, arch, {}, {});
    EXPECT_EQ(report,
              "Ostrale v0311\n"
              "machine        : x64\n"
              "application    : x64\n"
              "ffmpeg         : ? — introuvable\n"
              "film           : /films/a.mp4\n"
              "vue calculée   : processeur\n"
              "accélération   : aucune\n"
              "matériel       : pas encore relevé\n"
              "finesse        : 4096 px\n"
              "réduction      : aucune (taille d'origine)\n"
              "images à l'écran : 0 par seconde (film à 0.00)\n"
              "images sautées : 0\n"
              "réserve d'images : 0.0 sur 0\n"
              "angle figé      : non\n"
              "interface       : 0.0 ms entre deux affichages\n"
              "transfert carte : 0.00 ms par image\n"
              "ffmpeg en cours : 0 processus, 0 Mo\n"
              "mémoire appli  : 0 Mo\n"
              "charge ffmpeg  : pas encore relevée\n"
              "moteur vidéo   : compteur indisponible\n"
              "CE QUI BRIDE   : le décodeur n'a pas encore rendu d'image\n"
              "vidéo ouverte depuis : 12 s, décodeur ouvert 0 fois\n"
              "vues ouvertes  : 1 (100° de champ sur 1280×720 px)\n"
              "cadres comparés : 0\n");
}

TEST(VideoMonitor, ReportInputsOfADecoder) {
    const VideoInstant opened{};
    VideoWindow w = new_video_window(VideoSource{std::nullopt, "/films/a.mp4", 0.0, false}, opened);
    LaneDecoder& d = w.decoder.emplace();
    d.fps = 29.97;
    d.skipped = 3;
    d.decode_size = PictureSize{2048, 1024};
    // One track out of two is shown, so the report must keep the decoded tracks (1) apart from the
    // number of flags (2).
    d.shown_tracks = {true, false};
    d.status->value.label = "NVDEC";
    d.status->value.error = "arrêt";
    w.reserve_fill = 5.5f;
    w.open_count = 2;
    // This reference is used only before the second emplace_back, which may move the first lane to
    // new storage.
    VideoLane& lane = w.lanes.emplace_back();
    lane.decoder.emplace();
    lane.lrv_companion = {true, fs::path("/films/a.LRV")};
    // The lane counts as being on its LRV file because the open path is the companion found for
    // it. The second lane has neither, hence 1 of 2 below.
    lane.open_path = "/films/a.LRV";
    w.lanes.emplace_back();
    const DecodeReportInputs in = decode_report_inputs(w, opened + std::chrono::seconds(3));
    EXPECT_TRUE(in.has_decoder);
    EXPECT_EQ(in.playback.way, "NVDEC");
    EXPECT_EQ(in.error, "arrêt");
    EXPECT_TRUE(in.scaled);
    EXPECT_EQ(in.playback.capacity, 8u);
    EXPECT_EQ(in.playback.tracks_decoded, 1u);
    EXPECT_EQ(in.track_flags, 2u);
    EXPECT_EQ(in.skipped, 3u);
    EXPECT_EQ(in.lanes, 2u);
    EXPECT_EQ(in.lanes_on_lrv, 1u);
    EXPECT_EQ(in.lane_detail, "Auto");
    EXPECT_DOUBLE_EQ(in.open_seconds, 3.0);
    // Fill 5.5 of 8 is above 0.6 × 8: display-bound.
    EXPECT_EQ(playback_limit_verdict(in.playback, MonitorSnapshot{}).substr(0, 13),
              "l'affichage :");
}

TEST(VideoMonitor, ReportLinesOfADecodingWindow) {
    DecodeReportInputs in;
    in.film = "/films/b.360";
    in.has_decoder = true;
    in.playback.way = "Direct3D 11";
    in.error = "ffmpeg s'est arrêté";
    in.scaled = true;
    in.half_cadence = true;
    in.decode_width = 2048;
    in.playback.capacity = 8;
    in.playback.tracks_decoded = 2;
    in.track_flags = 2;
    in.lanes = 3;
    in.lanes_on_lrv = 2;
    in.lane_detail = "Light";
    in.playback.film_fps = 29.97;
    in.playback.display_fps = 12.4f;
    // A fill of 1.0 out of 8 is below a quarter, so the verdict looks at the decoding side. The
    // load of 130.4 is far below 600 for 8 threads, which points at the card's decoder, and the
    // two decoded tracks add the last sentence.
    in.playback.reserve_fill = 1.0f;
    MonitorSnapshot s;
    s.adapters = {{"NVIDIA GeForce RTX 4090", 0x10DE}, {"Microsoft Basic Render Driver", 0x1414}};
    s.ffmpeg_load = 130.4;
    s.processors = 8;
    s.decode_engine_load = 77.0;
    ArchitectureReport arch;
    arch.host = "ARM64";
    arch.program = "x64";
    arch.ffmpeg = "/usr/bin/ffmpeg";
    arch.ffmpeg_arch = "x64";
    const std::string r = decode_report_text(in, s, arch, {3, 250.2}, {1, 812.6});
    // Lines are searched one at a time, so this test checks their content and rounding, such as
    // 812.6 shown as 813, but not their order.
    for (const char* line : {
             "machine        : ARM64\n",
             "application    : x64\n",
             "ffmpeg         : x64 — /usr/bin/ffmpeg\n",
             "matériel       : NVIDIA GeForce RTX 4090 (NVIDIA, 10de)\n",
             "cartes vues    : 0: NVIDIA GeForce RTX 4090 (NVIDIA) · 1: Microsoft Basic Render "
             "Driver (logiciel)\n",
             "finesse        : 2048 px · demi-cadence\n",
             "réduction      : par le processeur, après le transfert\n",
             "images à l'écran : 12 par seconde (film à 29.97)\n",
             "pistes décodées : 2 sur 2\n",
             "comparaison     : 3 piste(s), 2 en .LRV (Light)\n",
             "ffmpeg en cours : 3 processus, 250 Mo\n",
             "mémoire appli  : 813 Mo\n",
             "charge ffmpeg  : 130 % d'un cœur, sur 8 fils\n",
             "moteur vidéo   : 77 % d'occupation\n",
             "CE QUI BRIDE   : le décodeur de la carte : les `ffmpeg` ne prennent que 130 % d'un "
             "cœur sur 8 fils, et les images manquent quand même. Deux pistes se partagent un "
             "seul décodeur matériel : aucun fil de plus ne le dédouble.\n",
             "cadres comparés : 3\n",
             "erreur         : ffmpeg s'est arrêté\n",
         })
        EXPECT_NE(r.find(line), std::string::npos) << line;
    // With these two ways the picture is reduced on the card, before the transfer; the Direct3D 11
    // report above has the processor do it afterwards.
    EXPECT_EQ(scale_stage_label("NVDEC", true), "sur la carte, avant le transfert");
    EXPECT_EQ(scale_stage_label("Intel Quick Sync", true), "sur la carte, avant le transfert");
    in.playback.way = "processeur";
    EXPECT_NE(decode_report_text(in, MonitorSnapshot{}, arch, {}, {})
                  .find("matériel       : aucun : décodage logiciel\n"),
              std::string::npos);
}

TEST(VideoMonitor, VerdictBoundaries) {
    const std::string display_bound =
        "l'affichage : la réserve d'images est pleine et l'écran n'en montre pas autant. Décoder "
        "plus vite n'y changerait rien.";
    struct Case {
        const char* name;
        float fill;
        std::optional<std::string> way;
        double film, shown;
        std::optional<double> load;
        std::uint32_t tracks;
        std::string verdict;
    };
    const std::string nvdec = "NVDEC";
    // The rows follow the order of the checks, and the first that applies wins. No way yet beats
    // even a full rate; then 90 % of the film rate, 27.0 of 30, is enough; then a fill of 0.6 × 8
    // = 4.8 blames the display. Above 0.25 × 8 = 2.0 neither side is blamed. At or below it the
    // decoding side is, and the load decides between processor and card at 75 % of 8 threads, or
    // 600 %.
    const Case cases[] = {
        {"no way yet", 8.0f, std::nullopt, 30.0, 30.0, 600.0, 1,
         "le décodeur n'a pas encore rendu d'image"},
        {"27.0 at 30 fps", 0.0f, nvdec, 30.0, 27.0, std::nullopt, 1,
         "rien ne bride : l'écran reçoit la cadence du film"},
        {"26.9 at 30 fps, fill 4.8", 4.8f, nvdec, 30.0, double{26.9f}, std::nullopt, 1,
         display_bound},
        {"no film rate, fill 4.8", 4.8f, nvdec, 0.0, 0.0, std::nullopt, 1, display_bound},
        {"fill 2.1", 2.1f, nvdec, 30.0, 10.0, std::nullopt, 1,
         "ni l'un ni l'autre franchement : la réserve tient à 2,1 sur 8, les deux bouts de la "
         "chaîne sont au plus juste"},
        {"fill 2.0, processor", 2.0f, std::string("processeur"), 30.0, 10.0, std::nullopt, 1,
         "le décodage, faute d'accélération : aucune carte n'a pris le relais et le processeur "
         "porte tout (charge inconnue)"},
        {"600 on 8 processors", 2.0f, nvdec, 30.0, 10.0, 600.0, 1,
         "le processeur : les `ffmpeg` prennent 600 % d'un cœur sur 8 fils, l'accélération ne "
         "leur retire qu'une partie du travail"},
        {"599 on 8 processors", 2.0f, nvdec, 30.0, 10.0, 599.0, 1,
         "le décodeur de la carte : les `ffmpeg` ne prennent que 599 % d'un cœur sur 8 fils, et "
         "les images manquent quand même."},
        {"no load yet", 0.0f, nvdec, 30.0, 10.0, std::nullopt, 2,
         "le décodage — la charge des `ffmpeg` n'est pas encore relevée"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VerdictInputs in{c.fill, 8, c.way, c.tracks, c.film, c.shown};
        MonitorSnapshot s;
        s.ffmpeg_load = c.load;
        s.processors = 8;
        EXPECT_EQ(playback_limit_verdict(in, s), c.verdict);
    }
    MonitorSnapshot s;
    EXPECT_EQ(ffmpeg_load_text(s), "charge inconnue");
    s.ffmpeg_load = 42.6;
    // The snapshot has no processor count here, so the text leaves out the number of threads
    // instead of saying 0.
    EXPECT_EQ(ffmpeg_load_text(s), "43 % d'un cœur");
}

}  // namespace

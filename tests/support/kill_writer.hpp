// Kills a writer of the program half-way: a child process writes through the real function and
// is killed at each step of the file write (the hook of base/files), then by signals at random
// moments of the write; after each kill the file must hold the previous bytes or the new ones
// whole, and once the program has opened it again no temporary file may be left in its folder.
// Each child runs in a session of its own, and the programs it started (the children of a
// writer that runs other programs) must have ended by themselves before the file is looked at.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kill_test {

struct Writer {
    std::filesystem::path file;  // the file the writer replaces
    // Puts the previous file in place (called in this process before every child; may remove the
    // file when the writer makes a new one).
    std::function<void()> reset;
    // The real writer, run in the child; it should end its write (a failure is a test failure).
    std::function<void()> write;
    // The program's next open of the file, in this process, checking what it found with the
    // test's own expectations.
    std::function<void()> open;
    // Children killed after random delays within the time one write takes.
    int timed_kills = 24;
    // The write goes through base/files' replacement, whose steps the children are killed at;
    // false for a writer whose files other programs write (only the timed kills then).
    bool hook_steps = true;
    // Whether bytes found at the file are a whole new write, for a writer whose new bytes differ
    // from one write to the next; none: they must be the bytes of the first whole write.
    std::function<bool(const std::vector<char>&)> whole;
};

struct Report {
    int steps = 0;        // hook steps of one whole write
    int step_kills = 0;   // children killed at a hook step
    int timed_kills = 0;  // children killed by a signal at a random moment
    int completed = 0;    // timed children that ended their write first
};

// Runs the kills; every fault is reported as a test failure naming the kill.
Report kill_while_writing(const Writer& w);

}  // namespace kill_test

// Child processes: a program started from an argument vector (never a shell line), standard
// input connected to nothing or to a pipe we write to, standard output and error piped to us or
// discarded; the child is always waited for, so none is left behind as a zombie.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace process {

// Where a child's standard output or error goes.
enum class Output : std::uint8_t {
    Pipe,     // a pipe we read from
    Discard,  // /dev/null
};

// Where a child's standard input comes from.
enum class Input : std::uint8_t {
    Null,  // /dev/null
    Pipe,  // a pipe we write to (Child::in())
};

// A ready child-process description: the executable (used as given, not looked up on PATH), its
// arguments after the program name, where its input comes from and where its two outputs go.
struct Command {
    std::filesystem::path program;
    std::vector<std::string> args;
    Output out = Output::Pipe;
    Output err = Output::Pipe;
    Input in = Input::Null;
    // The child leads a process group of its own, and killing it kills the group: the programs
    // it started itself (the real program behind a wrapper script) end with it, instead of
    // writing on into pipes nobody reads any more.
    bool own_group = false;
};

class Child;

// Lets the readers of a child's pipes leave them: raised by raise() (when the child is stopped)
// and, once it watches the child, by the child's end. A program the child started and that left
// its group can hold the child's pipes open, or write on into them, after the child is gone; a
// reader that waits on the wake as well as on its pipe is never held there. Readers on other
// threads may outlive the Child: share the wake with them (std::shared_ptr).
class Wake {
  public:
    Wake();
    Wake(const Wake&) = delete;
    Wake& operator=(const Wake&) = delete;
    ~Wake();

    // Whether raise() works (the system gave its event).
    bool valid() const { return event_ >= 0; }
    // From now on the child's end raises it too. False when the system cannot watch the child
    // (then only raise() does).
    bool watch(const Child& child);
    void raise() const;
    // The descriptors that become readable once it is raised (-1 for one it has not).
    int event_fd() const { return event_; }
    int end_fd() const { return end_; }

  private:
    int event_ = -1;
    int end_ = -1;
};

// What a read that waits on a wake does once the wake is raised: leave at once, or first take
// what the pipe holds at that moment (the last words of a child that has ended).
enum class OnWake : std::uint8_t { Leave, Drain };

// The reading end of a pipe from a child; closed when destroyed.
class Pipe {
  public:
    Pipe() = default;
    explicit Pipe(int fd) : fd_(fd) {}
    Pipe(Pipe&& o) noexcept : fd_(o.fd_), drain_left_(o.drain_left_) { o.fd_ = -1; }
    Pipe& operator=(Pipe&& o) noexcept;
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() { close(); }

    bool is_open() const { return fd_ >= 0; }
    // The descriptor, for poll(); -1 when closed. Still owned by the pipe.
    int fd() const { return fd_; }
    // Asks the system to let the pipe hold `bytes` (rounded up by it, capped at its limit), so a
    // fast writer runs ahead of its reader instead of waiting for it at every 64 KiB. False when
    // refused; the pipe then keeps its size.
    bool set_capacity(std::size_t bytes);
    // Reads up to buf.size() bytes, waiting for at least one; 0 at end of file (or on a closed
    // pipe). Error: the system's description.
    Result<std::size_t> read(std::span<std::uint8_t> buf);
    // The same while `wake` is not raised, waiting on the wake as well as on the pipe. Once it is
    // raised: with Leave, 0 at once, as at end of file; with Drain, what the pipe held when the
    // raise was first seen here (over as many reads as it takes), then 0. So no program holding
    // the pipe open, nor one writing on into it, keeps the reader.
    Result<std::size_t> read(std::span<std::uint8_t> buf, const Wake& wake, OnWake on_wake);
    void close();

  private:
    int fd_ = -1;
    std::size_t drain_left_ = kNotDraining;
    static constexpr std::size_t kNotDraining = static_cast<std::size_t>(-1);
};

// The writing end of a pipe to a child's standard input; closed when destroyed (the child then
// reads end of file).
class WritePipe {
  public:
    WritePipe() = default;
    explicit WritePipe(int fd) : fd_(fd) {}
    WritePipe(WritePipe&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    WritePipe& operator=(WritePipe&& o) noexcept;
    WritePipe(const WritePipe&) = delete;
    WritePipe& operator=(const WritePipe&) = delete;
    ~WritePipe() { close(); }

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // As Pipe::set_capacity.
    bool set_capacity(std::size_t bytes);
    // Writes every byte, waiting while the pipe is full. A reader that has gone gives the
    // system's description of the broken pipe, never a SIGPIPE: the signal is held back on the
    // calling thread for the write and a pending one is taken away. Error on a closed pipe too.
    Result<void> write_all(std::span<const std::uint8_t> bytes);
    void close();

  private:
    int fd_ = -1;
};

// A started child. Destroying it while the child may still run kills it (SIGKILL) and waits for
// it, so its end is always collected. A child started with `own_group` is killed with its group.
class Child {
  public:
    Child() = default;
    Child(Child&& o) noexcept;
    Child& operator=(Child&& o) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { kill_and_wait(); }

    pid_t pid() const { return pid_; }
    // The pipes of the outputs set to Output::Pipe (closed otherwise). Either may be moved out,
    // to be read on another thread.
    Pipe& out() { return out_; }
    Pipe& err() { return err_; }
    // The pipe to its standard input with Input::Pipe (closed otherwise).
    WritePipe& in() { return in_; }

    // Waits for the child to end (no time limit) and gives its exit code; a child ended by a
    // signal gives 128 + the signal number. Once the child has been collected, later calls give
    // the same code. With `own_group`, the programs it leaves in its group are killed when it
    // has ended, before it is collected (until then the group cannot be anyone else's). Error:
    // the system's description.
    Result<int> wait();
    // The exit code as `wait` gives it when the child has ended (its group killed as there),
    // none while it still runs; never blocks. Error: the system's description.
    Result<std::optional<int>> try_wait();
    // Sends SIGKILL unless the child has already been collected (to its whole group with
    // `own_group`: the group cannot belong to anyone else while its leader is not collected).
    void kill();
    // Kills the child unless it has been collected, then waits for it; the three pipes are
    // closed.
    void kill_and_wait();

  private:
    friend Result<Child> spawn(const Command& command);
    // Collects the child with waitpid's `flags` (0 or WNOHANG); none when it still runs.
    Result<std::optional<int>> reap(int flags);
    pid_t pid_ = -1;
    bool collected_ = false;
    bool group_ = false;
    int exit_code_ = -1;
    Pipe out_, err_;
    WritePipe in_;
};

// What a child run to its end left: its exit code (128 + the signal number when a signal ended
// it) and the last bytes of its two outputs.
struct Finished {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Starts the command with its input from /dev/null and both outputs piped (whatever it says), reads
// the two pipes together with poll() until both close, so a child that fills one while we wait on
// the other never blocks, then waits for it. With `own_group` the child's end also ends the
// reading: what the pipes hold then is read, the programs left in its group are killed, and a
// program outside it that still holds the pipes cannot hold the run. Each output keeps its last
// `keep_bytes` bytes. Error: the system's description (of the start, a read or the wait).
Result<Finished> run(Command command, std::size_t keep_bytes = std::size_t{1} << 20);
// The same, bounded in time: a child still running (or still holding its outputs open) when
// `limit` has passed is killed and collected, and the run fails with "{program} n'a pas fini à
// temps." / "{program} did not finish in time.". No limit: as run().
Result<Finished> run_for(Command command, std::optional<std::chrono::milliseconds> limit,
                         std::size_t keep_bytes = std::size_t{1} << 20);

// Starts the command. Every descriptor of ours except the child's 0, 1 and 2 is closed in the
// child, and its signal mask and dispositions are reset; with `own_group` it leads a new process
// group. Error: the system's description (the executable missing or not executable included).
Result<Child> spawn(const Command& command);

}  // namespace process

// Starts a program as a child process in a chosen situation and collects
// what it wrote, so tests can treat the program as a user would.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <linux/filter.h>
#include <optional>
#include <string>
#include <vector>

namespace run {

enum class In {
    DevNull,    // /dev/null
    Closed,     // descriptor 0 not open
    Data,       // a pipe holding Options::input, then end of file
    OpenEmpty,  // a pipe whose writer stays open and never writes
    Terminal,   // a pseudo-terminal in raw mode, nothing typed
};

enum class Out {
    Pipe,        // captured
    Terminal,    // the same pseudo-terminal as standard input, captured
    Full,        // /dev/full: every write fails with ENOSPC
    Closed,      // descriptor 1 not open
    ReaderGone,  // a pipe whose reader has already quit
    Packets,     // a socket that keeps each write a message of its own, captured
    File,        // a regular file, read back once the child is done
};

enum class Err {
    Pipe,     // captured
    Packets,  // as Out::Packets: opened for reading and writing, captured
};

// For Options::fail_writes_below: every write to standard output fails.
constexpr std::uint64_t AllWrites = UINT64_MAX;

struct Options {
    std::vector<std::string> args{};                // after argv[0]
    std::optional<std::vector<std::string>> env{};  // unset: ours, less LD_PRELOAD
    In in = In::DevNull;
    std::string input{};  // fed while the child runs, so any size will do
    Out out = Out::Pipe;
    Err err = Err::Pipe;
    bool ignore_sigpipe = false;  // as a parent that ignores it would pass on
    // Real faults on descriptor 1, from seccomp filters set up before exec:
    // the chosen calls fail with fault_errno and are never made.
    int fault_errno = EIO;
    bool fail_close = false;  // close(1)
    // The calls that can put bytes on descriptor 1 (faulted_calls()), when
    // given fewer than this many; those whose count or descriptor a filter
    // cannot read fail outright. A copy of the descriptor (dup,
    // /proc/self/fd/1) is not faulted.
    std::uint64_t fail_writes_below = 0;
    std::chrono::milliseconds limit{10000};
};

struct Result {
    std::string out;
    std::vector<std::size_t> out_reads;  // the size of each read that gathered out
    std::string err;
    std::vector<std::size_t> err_reads;
    int exit_code = -1;  // -1 unless it exited
    int signal = 0;      // the signal that ended it, if any
    bool timed_out = false;
};

// Why the faults these options ask for cannot be made here, or "" when
// they can (or none are asked for): a kernel that refuses seccomp filters,
// as under qemu-user. Tests skip on it. On a machine the filters were not
// written for, run() throws instead.
std::string why_no_faults(const Options &options);

// The seccomp filters that run() sets for these options, one for each call
// it faults, as this machine's kernel would be given them. Nothing is asked
// of the kernel, so they can be judged where it refuses them. Throws, as
// run() does, on a machine the filters were not written for.
std::vector<std::vector<sock_filter>> fault_filters(const Options &options);

// The one list of the calls that fail_writes_below faults on this machine,
// each by its name (socketcall's sends as socketcall_send and the like);
// run.cpp says of each which of its arguments the filter reads, and why.
std::vector<std::string> faulted_calls();

// Throws std::runtime_error, saying why, when the program cannot be started.
Result run(const std::string &program, const Options &options);

// Our environment, less LD_PRELOAD, with LC_ALL=C: for a program whose
// messages a test reads, which would otherwise speak the builder's language.
std::vector<std::string> c_locale();

// A program to test: its path, and the emulator that starts it (with that
// emulator's own arguments) when it was built for another machine.
struct Target {
    std::string path;
    std::vector<std::string> emulator;
};

// The given build's program, unless AGS_TEST_PROGRAM names another; the
// words of AGS_TEST_EMULATOR, if set (the emulator's full path first), start it.
Target target(const std::string &built);

Result run(const Target &target, const Options &options);

// The whole contents of a file, as bytes.
std::string slurp(const std::string &path);

// The machine an ELF file was built for (its e_machine, such as EM_X86_64).
unsigned elf_machine(const std::string &path);

}  // namespace run

// Starts a program as a child process in a chosen situation and collects
// what it wrote, so tests can treat the program as a user would.
#pragma once

#include <chrono>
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
};

struct Options {
    std::vector<std::string> args;                // after argv[0]
    std::optional<std::vector<std::string>> env;  // unset: inherit ours
    In in = In::DevNull;
    std::string input;
    Out out = Out::Pipe;
    bool ignore_sigpipe = false;  // as a parent that ignores it would pass on
    std::chrono::milliseconds limit{10000};
};

struct Result {
    std::string out;
    std::string err;
    int exit_code = -1;  // -1 unless it exited
    int signal = 0;      // the signal that ended it, if any
    bool timed_out = false;
};

Result run(const std::string &program, const Options &options);

// The whole contents of a file, as bytes.
std::string slurp(const std::string &path);

}  // namespace run

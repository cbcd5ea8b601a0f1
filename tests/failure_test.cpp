// What a user sees from ags when standard output cannot take the report:
// one line on standard error, and status 1.

#include "run.hpp"
#include "table.hpp"

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const run::Target Ags = run::target(AGS_PROGRAM);

// The failure line on a full disk, as tests/expected.err holds it; the
// program's words are all of it up to the reason, the C library's.
const std::string FullDisk = run::slurp(AGS_EXPECTED_ERR);
const std::string Prefix = FullDisk.substr(0, FullDisk.rfind(": ") + 2);
const std::string FullDiskReason =
    FullDisk.substr(Prefix.size(), FullDisk.size() - Prefix.size() - 1);

using table::operator<<;

// Standard output that cannot take the report.
struct WriteFailure {
    const char *name;
    run::Options options;
    std::string message;
};

// Below the kernel's largest errno, 4095, and far above glibc's.
constexpr int UnknownErrno = 4000;

std::vector<WriteFailure> write_failures()
{
    using run::Err;
    using run::Out;
    const std::uint64_t all = run::AllWrites;
    return {
        {"disk_full", {.out = Out::Full}, FullDiskReason},
        {"stdout_closed", {.out = Out::Closed}, "Bad file descriptor"},
        {"reader_gone_sigpipe_ignored",
         {.out = Out::ReaderGone, .ignore_sigpipe = true},
         "Broken pipe"},
        {"write_io_error", {.fail_writes_below = all}, "Input/output error"},
        // Every byte was written; only the close said that it did not land.
        {"close_io_error", {.fail_close = true}, "Input/output error"},
        // Standard error open for reading and writing, as a terminal is, and
        // showing each write as a message of its own. The message must not go
        // through a copy of stderr that lands on the closed 1.
        {"write_io_error_stderr_read_write",
         {.err = Err::Packets, .fail_writes_below = all},
         "Input/output error"},
        {"disk_full_stderr_read_write", {.out = Out::Full, .err = Err::Packets}, FullDiskReason},
        // A number the C library has no text for gets strerror's words,
        // which the test, in the C locale, asks it for.
        {"close_unknown_errno",
         {.fault_errno = UnknownErrno, .fail_close = true},
         std::strerror(UnknownErrno)},
    };
}

class LostReport : public ::testing::TestWithParam<WriteFailure> {};

TEST_P(LostReport, FailsWithOneLineOnStderr)
{
    if (const std::string why = run::why_no_faults(GetParam().options); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const run::Result r = run::run(Ags, GetParam().options);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 1);
    const std::string message = Prefix + GetParam().message + "\n";
    EXPECT_EQ(r.err, message);
    if (GetParam().options.err == run::Err::Packets) {
        EXPECT_EQ(r.err_reads, std::vector<std::size_t>{message.size()}) << "not in one write";
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, LostReport, ::testing::ValuesIn(write_failures()),
                         table::Name{});

TEST(LostReport, ReaderGoneEndsItBySigpipeLikeAnyFilter)
{
    const run::Result r = run::run(Ags, {.out = run::Out::ReaderGone});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, SIGPIPE);
    EXPECT_EQ(r.err, "");
}

}  // namespace

// ags allocates nothing on the heap, whether the report lands or is lost:
// stdout's buffer is its own, and the failure message is formatted on the stack.

#include "run.hpp"
#include "table.hpp"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using table::operator<<;

struct Case {
    const char *name;
    run::Options options;
    int exit_code;
};

std::vector<Case> cases()
{
    return {
        {"report_written", {}, 0},
        // Standard error open for reading and writing, as a terminal is.
        {"report_lost_stderr_read_write", {.out = run::Out::Full, .err = run::Err::Packets}, 1},
    };
}

class Heap : public ::testing::TestWithParam<Case> {};

TEST_P(Heap, NothingAllocated)
{
    const std::string valgrind = AGS_VALGRIND;
    const run::Target ags = run::target(AGS_PROGRAM);
    if (valgrind.empty()) {
        GTEST_SKIP() << "needs valgrind (Debian: valgrind)";
    }
    if (!ags.emulator.empty()) {
        GTEST_SKIP() << "valgrind runs only programs built for this machine";
    }
    // valgrind reports to a file of its own, so the program keeps stderr.
    std::string log = (std::filesystem::temp_directory_path() / "ags-valgrind-XXXXXX").string();
    const int fd = ::mkstemp(log.data());
    ASSERT_GE(fd, 0);
    ::close(fd);
    run::Options o = GetParam().options;
    o.args = {"--error-exitcode=99", "--log-file=" + log, ags.path};
    o.limit = std::chrono::seconds(60);
    const run::Result r = run::run(valgrind, o);
    const std::string report = run::slurp(log);
    std::filesystem::remove(log);
    EXPECT_EQ(r.exit_code, GetParam().exit_code) << report;
    if (GetParam().exit_code == 0) {
        EXPECT_EQ(r.out, run::slurp(AGS_EXPECTED));
    }
    EXPECT_NE(report.find("total heap usage: 0 allocs, 0 frees, 0 bytes allocated"),
              std::string::npos)
        << report;
}

INSTANTIATE_TEST_SUITE_P(Runs, Heap, ::testing::ValuesIn(cases()), table::Name{});

}  // namespace

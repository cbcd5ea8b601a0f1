// ags allocates nothing on the heap: stdout's buffer is its own.

#include "run.hpp"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(Heap, NothingAllocated)
{
    const std::string valgrind = AGS_VALGRIND;
    const run::Target ags = run::target(AGS_PROGRAM);
    if (valgrind.empty()) {
        GTEST_SKIP() << "needs valgrind (Debian: valgrind)";
    }
    if (!ags.emulator.empty()) {
        GTEST_SKIP() << "valgrind runs only programs built for this machine";
    }
    run::Options o;
    o.args = {"--error-exitcode=99", ags.path};
    o.limit = std::chrono::seconds(60);
    const run::Result r = run::run(valgrind, o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, run::slurp(AGS_EXPECTED));
    EXPECT_NE(r.err.find("total heap usage: 0 allocs, 0 frees, 0 bytes allocated"),
              std::string::npos)
        << r.err;
}

}  // namespace

// The test helper itself, tried on programs that are not ags: each fault it
// makes must bite, and it must say why when it cannot start a program.

#include "run.hpp"

#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Fault {
    const char *name;
    std::string program;
    run::Options options;
    int exit_code;
    const char *out;
    const char *err;  // what the program says of the fault, if it fails
};

void PrintTo(const Fault &f, std::ostream *os)
{
    *os << f.name;
}

run::Options faulted(std::vector<std::string> args, std::size_t writes_below, bool close = false)
{
    run::Options o;
    o.args = std::move(args);
    o.fail_writes_below = writes_below;
    o.fail_close = close;
    return o;
}

std::vector<Fault> faults()
{
    const std::string printf = "/usr/bin/printf";
    const std::string echo = "/usr/bin/echo";
    const std::size_t beyond_32_bits = (std::size_t{1} << 32U) + 1;
    const char *io_error = "Input/output error";
    return {
        {"one_byte_write_below_two", printf, faulted({"a"}, 2), 1, "", io_error},
        {"two_byte_write_below_two", printf, faulted({"ab"}, 2), 0, "ab", ""},
        {"two_one_byte_writes_below_two", "/bin/sh", faulted({"-c", "printf a; printf b"}, 2), 1,
         "", "I/O error"},
        {"count_compared_past_32_bits", printf, faulted({"ab"}, beyond_32_bits), 1, "", io_error},
        {"all_writes_let_no_byte_through", printf, faulted({"abc"}, run::AllWrites), 1, "",
         io_error},
        {"close_checked_by_echo", echo, faulted({"hi"}, 0, true), 1, "hi\n", io_error},
        {"no_fault", echo, faulted({"hi"}, 0), 0, "hi\n", ""},
    };
}

class Faults : public ::testing::TestWithParam<Fault> {};

TEST_P(Faults, BiteOnAKnownProgram)
{
    const run::Result r = run::run(GetParam().program, GetParam().options);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, GetParam().exit_code) << r.err;
    EXPECT_EQ(r.out, GetParam().out);
    EXPECT_NE(r.err.find(GetParam().err), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Helper, Faults, ::testing::ValuesIn(faults()),
                         [](const auto &row) { return std::string(row.param.name); });

// Each call that can put bytes on standard output, on an output it works on.
struct Call {
    const char *name;
    run::Out out;
    bool counted;  // the filter can read its byte count
};

void PrintTo(const Call &c, std::ostream *os)
{
    *os << c.name;
}

class EveryWriteCall : public ::testing::TestWithParam<Call> {};

TEST_P(EveryWriteCall, IsFaulted)
{
    const std::string text = "abc";
    const auto write_with = [&](std::size_t below) {
        run::Options o;
        o.args = {GetParam().name, text};
        o.out = GetParam().out;
        o.fail_writes_below = below;
        return run::run(AGS_WRITE_WITH, o);
    };
    // Unfaulted, the call must work on this output; at exactly the bound, a
    // count the filter reads passes, and a vector fails outright.
    const std::vector<std::pair<std::size_t, bool>> runs{{0, false},
                                                         {run::AllWrites, true},
                                                         {text.size() + 1, true},
                                                         {text.size(), !GetParam().counted}};
    for (const auto &[below, fails] : runs) {
        SCOPED_TRACE("writes below " + std::to_string(below));
        const run::Result r = write_with(below);
        EXPECT_EQ(r.exit_code, fails ? 1 : 0) << r.err;
        EXPECT_EQ(r.out, fails ? "" : text);
        EXPECT_EQ(r.err.find("Input/output error") != std::string::npos, fails) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Helper, EveryWriteCall,
                         ::testing::Values(Call{"write", run::Out::Pipe, true},
                                           Call{"pwrite64", run::Out::File, true},
                                           Call{"sendto", run::Out::Packets, true},
                                           Call{"writev", run::Out::Pipe, false},
                                           Call{"pwritev", run::Out::File, false},
                                           Call{"pwritev2", run::Out::File, false},
                                           Call{"sendmsg", run::Out::Packets, false},
                                           Call{"sendmmsg", run::Out::Packets, false}),
                         [](const auto &row) { return std::string(row.param.name); });

std::string start_error(const run::Target &t)
{
    try {
        (void)run::run(t, run::Options{});
    } catch (const std::runtime_error &e) {
        return e.what();
    }
    return "started";
}

TEST(Helper, SaysWhyItCannotStartAProgram)
{
    EXPECT_EQ(start_error({"/nonexistent/ags", {}}),
              "cannot start /nonexistent/ags: No such file or directory");
    EXPECT_EQ(start_error({AGS_EXPECTED, {}}),
              std::string("cannot start ") + AGS_EXPECTED + ": Permission denied");
    EXPECT_EQ(start_error({"/nonexistent/ags", {"/bin/true"}}),
              "cannot start /nonexistent/ags: No such file or directory");
    EXPECT_EQ(start_error({"/bin/true", {"/nonexistent/qemu", "-L", "/"}}),
              "cannot start /nonexistent/qemu: No such file or directory");
}

TEST(Helper, FeedsInputLargerThanAPipeHolds)
{
    run::Options o;
    o.in = run::In::Data;
    for (std::size_t i = 0; o.input.size() < (std::size_t{1} << 20U); ++i) {
        o.input += std::to_string(i) + '\n';
    }
    const run::Result r = run::run("/bin/cat", o);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.out == o.input) << "cat gave back " << r.out.size() << " of " << o.input.size();
}

}  // namespace

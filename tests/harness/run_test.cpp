// The test helper itself, tried on programs that are not ags: each fault it
// makes must bite, each situation must be what it says, and it must say why
// when it cannot start a program.

#include "run.hpp"
#include "table.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using table::operator<<;

struct Fault {
    const char *name;
    std::string program;
    run::Options options;
    int exit_code;
    const char *out;
    const char *err;  // what the program says of the fault, if it fails
};

std::vector<Fault> faults()
{
    const std::string printf = "/usr/bin/printf";
    const std::string echo = "/usr/bin/echo";
    const std::uint64_t beyond_32_bits = (std::uint64_t{1} << 32U) + 1;
    const char *io_error = "Input/output error";
    return {
        {"one_byte_write_below_two",
         printf,
         {.args = {"a"}, .fail_writes_below = 2},
         1,
         "",
         io_error},
        {"two_byte_write_below_two", printf, {.args = {"ab"}, .fail_writes_below = 2}, 0, "ab", ""},
        {"two_one_byte_writes_below_two",
         "/bin/sh",
         {.args = {"-c", "printf a; printf b"}, .fail_writes_below = 2},
         1,
         "",
         "I/O error"},
        {"count_compared_past_32_bits",
         printf,
         {.args = {"ab"}, .fail_writes_below = beyond_32_bits},
         1,
         "",
         io_error},
        {"all_writes_let_no_byte_through",
         printf,
         {.args = {"abc"}, .fail_writes_below = run::AllWrites},
         1,
         "",
         io_error},
        {"close_checked_by_echo", echo, {.args = {"hi"}, .fail_close = true}, 1, "hi\n", io_error},
        {"no_fault", echo, {.args = {"hi"}}, 0, "hi\n", ""},
    };
}

class Faults : public ::testing::TestWithParam<Fault> {};

TEST_P(Faults, BiteOnAKnownProgram)
{
    if (const std::string why = run::why_no_faults(GetParam().options); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const run::Result r = run::run(GetParam().program, GetParam().options);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, GetParam().exit_code) << r.err;
    EXPECT_EQ(r.out, GetParam().out);
    EXPECT_NE(r.err.find(GetParam().err), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Helper, Faults, ::testing::ValuesIn(faults()), table::Name{});

// Each call that can put bytes on standard output, on an output it works on.
struct Call {
    const char *name;
    run::Out out;
    bool counted;  // the filter can read its byte count
};

class EveryWriteCall : public ::testing::TestWithParam<Call> {};

TEST_P(EveryWriteCall, IsFaulted)
{
    const std::string text = "abc";
    if (const std::string why = run::why_no_faults({.fail_writes_below = run::AllWrites});
        !why.empty()) {
        GTEST_SKIP() << why;
    }
    const auto write_with = [&](std::uint64_t below) {
        return run::run(
            AGS_WRITE_WITH,
            {.args = {GetParam().name, text}, .out = GetParam().out, .fail_writes_below = below});
    };
    if (std::string(GetParam().name).rfind("io_uring", 0) == 0) {
        const run::Result r = write_with(0);
        if (r.err.find("Function not implemented") != std::string::npos ||
            r.err.find("Operation not permitted") != std::string::npos) {
            GTEST_SKIP() << "io_uring is not available here: " << r.err;
        }
    }
    // Unfaulted, the call must work on this output; at exactly the bound, a
    // count the filter reads passes, and one it cannot read fails outright.
    const std::vector<std::pair<std::uint64_t, bool>> runs{{0, false},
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

// Every call of the helper's table, on the machine the tests are built for.
std::vector<Call> write_calls()
{
    using run::Out;
    std::vector<Call> calls{
        {"write", Out::Pipe, true},           {"pwrite64", Out::File, true},
        {"sendto", Out::Packets, true},       {"sendfile", Out::Pipe, true},
        {"splice", Out::Pipe, true},          {"tee", Out::Pipe, true},
        {"copy_file_range", Out::File, true}, {"writev", Out::Pipe, false},
        {"pwritev", Out::File, false},        {"pwritev2", Out::File, false},
        {"sendmsg", Out::Packets, false},     {"sendmmsg", Out::Packets, false},
        {"vmsplice", Out::Pipe, false},       {"io_submit", Out::File, false},
        {"io_uring", Out::File, false},       {"io_uring_polled", Out::File, false},
    };
#if defined(SYS_mmap) && !defined(__s390x__)
    calls.push_back({"mmap", Out::File, false});  // s390x: see run::Options
#endif
#ifdef SYS_mmap2
    calls.push_back({"mmap2", Out::File, false});
#endif
#ifdef SYS_send
    calls.push_back({"send", Out::Packets, true});
#endif
#ifdef SYS_sendfile64
    calls.push_back({"sendfile64", Out::Pipe, true});
#endif
#ifdef SYS_socketcall
    for (const char *name :
         {"socketcall_send", "socketcall_sendto", "socketcall_sendmsg", "socketcall_sendmmsg"}) {
        calls.push_back({name, Out::Packets, false});
    }
#endif
    return calls;
}

INSTANTIATE_TEST_SUITE_P(Helper, EveryWriteCall, ::testing::ValuesIn(write_calls()), table::Name{});

// The situations the helper promises, each seen from a known program.
TEST(Helper, ChildInheritsOurEnvironmentWhenGivenNone)
{
    ASSERT_EQ(::setenv("AGS_HELPER_PROBE", "inherited", 1), 0);
    const run::Result r = run::run("/usr/bin/printenv", {.args = {"AGS_HELPER_PROBE"}});
    ::unsetenv("AGS_HELPER_PROBE");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "inherited\n");
    const run::Result empty = run::run("/usr/bin/printenv", {.env = std::vector<std::string>{}});
    EXPECT_EQ(empty.out, "");
}

// The loader splits LD_PRELOAD at spaces and colons, which a build folder
// may hold: a link to TARGET in a new temporary folder, whose path has none.
std::string preloadable(const std::string &target)
{
    std::string dir = (std::filesystem::temp_directory_path() / "ags-preload-XXXXXX").string();
    if (dir.find_first_of(" :") != std::string::npos) {
        throw std::runtime_error(dir + ": LD_PRELOAD cannot name it; set TMPDIR");
    }
    if (::mkdtemp(dir.data()) == nullptr) {
        throw std::runtime_error("cannot make " + dir);
    }
    std::string link = dir + "/probe.so";
    if (::symlink(target.c_str(), link.c_str()) != 0) {
        throw std::runtime_error("cannot make " + link);
    }
    return link;
}

TEST(Helper, OurPreloadNeverReachesTheChild)
{
    // The probe says so when it is loaded: first see it work, given outright.
    if (run::elf_machine(AGS_PRELOAD_PROBE) != run::elf_machine("/bin/true")) {
        GTEST_SKIP() << "the probe is built for another machine than /bin/true";
    }
    const std::string probe = preloadable(AGS_PRELOAD_PROBE);
    const run::Result given =
        run::run("/bin/true", {.env = std::vector<std::string>{"LD_PRELOAD=" + probe}});
    EXPECT_EQ(given.err, "preloaded\n");
    ASSERT_EQ(::setenv("LD_PRELOAD", probe.c_str(), 1), 0);
    const run::Result r = run::run("/bin/true", {});
    ::unsetenv("LD_PRELOAD");
    std::filesystem::remove_all(std::filesystem::path(probe).parent_path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "") << "the builder's preload reached the child";
}

TEST(Helper, ClosedStdinIsNotOpen)
{
    // /dev/null would read as empty and let cat succeed.
    const run::Result r = run::run("/bin/sh", {.args = {"-c", "cat <&0"}, .in = run::In::Closed});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find("Bad file descriptor"), std::string::npos) << r.err;
}

TEST(Helper, StderrAsPacketsKeepsEachWriteAMessage)
{
    const run::Result r = run::run(
        "/bin/sh", {.args = {"-c", "printf a >&2; printf b >&2"}, .err = run::Err::Packets});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "ab");
    EXPECT_EQ(r.err_reads, (std::vector<std::size_t>{1, 1}));
}

TEST(Helper, EndsAChildThatOutlivesTheLimit)
{
    const run::Result r =
        run::run("/bin/sleep", {.args = {"30"}, .limit = std::chrono::milliseconds(200)});
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.signal, SIGKILL);
}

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
    run::Options o{.in = run::In::Data};
    for (std::size_t i = 0; o.input.size() < (std::size_t{1} << 20U); ++i) {
        o.input += std::to_string(i) + '\n';
    }
    const run::Result r = run::run("/bin/cat", o);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.out == o.input) << "cat gave back " << r.out.size() << " of " << o.input.size();
}

}  // namespace

// The test helper itself, tried on programs that are not ags: each fault it
// makes must bite, each situation must be what it says, and it must say why
// when it cannot start a program.

#include "run.hpp"
#include "table.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/seccomp.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>
#ifdef SYS_socketcall
#include <linux/net.h>
#endif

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

// The known programs speak the C locale, so that their words are the ones
// looked for whatever the builder's language.
std::vector<Fault> faults()
{
    const std::string printf = "/usr/bin/printf";
    const std::string echo = "/usr/bin/echo";
    const std::uint64_t beyond_32_bits = (std::uint64_t{1} << 32U) + 1;
    const char *io_error = "Input/output error";
    const std::vector<std::string> c = run::c_locale();
    return {
        {"one_byte_write_below_two",
         printf,
         {.args = {"a"}, .env = c, .fail_writes_below = 2},
         1,
         "",
         io_error},
        {"two_byte_write_below_two",
         printf,
         {.args = {"ab"}, .env = c, .fail_writes_below = 2},
         0,
         "ab",
         ""},
        {"two_one_byte_writes_below_two",
         "/bin/sh",
         {.args = {"-c", "printf a; printf b"}, .env = c, .fail_writes_below = 2},
         1,
         "",
         "I/O error"},
        {"count_compared_past_32_bits",
         printf,
         {.args = {"ab"}, .env = c, .fail_writes_below = beyond_32_bits},
         1,
         "",
         io_error},
        {"all_writes_let_no_byte_through",
         printf,
         {.args = {"abc"}, .env = c, .fail_writes_below = run::AllWrites},
         1,
         "",
         io_error},
        {"close_checked_by_echo",
         echo,
         {.args = {"hi"}, .env = c, .fail_close = true},
         1,
         "hi\n",
         io_error},
        {"close_fails_with_a_chosen_errno",
         echo,
         {.args = {"hi"}, .env = c, .fault_errno = 4000, .fail_close = true},
         1,
         "hi\n",
         "Unknown error 4000"},
        {"no_fault", echo, {.args = {"hi"}, .env = c}, 0, "hi\n", ""},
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

INSTANTIATE_TEST_SUITE_P(Known, Faults, ::testing::ValuesIn(faults()), table::Name{});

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

INSTANTIATE_TEST_SUITE_P(Calls, EveryWriteCall, ::testing::ValuesIn(write_calls()), table::Name{});

// The filters judged as this machine's kernel would judge them, so that
// they are proven where the kernel refuses them (under an emulator): each
// is run on what seccomp shows of a call, in this machine's own layout and
// byte order, against what the machine's ABI says that call does.

// A filter's verdict, as the kernel's interpreter reaches it. Only what our
// filters use is known; anything else fails the test rather than guessing.
std::uint32_t verdict(const std::vector<sock_filter> &filter, const seccomp_data &data)
{
    std::uint32_t a = 0;
    for (std::size_t pc = 0; pc < filter.size(); ++pc) {
        const sock_filter &in = filter[pc];
        const auto jump = [&](bool taken) { pc += taken ? in.jt : in.jf; };
        switch (in.code) {
        case BPF_LD | BPF_W | BPF_ABS:
            if (in.k % 4 != 0 || in.k > sizeof data - 4) {
                throw std::runtime_error("a load outside seccomp_data: " + std::to_string(in.k));
            }
            std::memcpy(&a, reinterpret_cast<const unsigned char *>(&data) + in.k, sizeof a);
            break;
        case BPF_JMP | BPF_JEQ | BPF_K:
            jump(a == in.k);
            break;
        case BPF_JMP | BPF_JGT | BPF_K:
            jump(a > in.k);
            break;
        case BPF_JMP | BPF_JGE | BPF_K:
            jump(a >= in.k);
            break;
        case BPF_RET | BPF_K:
            return in.k;
        default:
            throw std::runtime_error("an instruction this judge does not know: " +
                                     std::to_string(in.code));
        }
    }
    throw std::runtime_error("the filter runs past its end");
}

// Of all the filters, the verdict that wins: the kernel takes the one whose
// action ranks first, read as a signed number.
std::uint32_t verdict(const std::vector<std::vector<sock_filter>> &filters,
                      const seccomp_data &data)
{
    const auto rank = [](std::uint32_t v) {
        return static_cast<std::int32_t>(v & SECCOMP_RET_ACTION_FULL);
    };
    std::uint32_t won = SECCOMP_RET_ALLOW;
    for (const std::vector<sock_filter> &filter : filters) {
        if (const std::uint32_t v = verdict(filter, data); rank(v) < rank(won)) {
            won = v;
        }
    }
    return won;
}

constexpr std::uint32_t Faulted = SECCOMP_RET_ERRNO | EIO;
const char *said(std::uint32_t v)
{
    return v == Faulted ? "faulted" : v == SECCOMP_RET_ALLOW ? "allowed" : "something else";
}

// The architecture that seccomp reports on this machine, as Linux derives it
// from the machine's ELF header: its e_machine, marked 64-bit and
// little-endian where the header says so. Read from this test's own file.
struct Machine {
    std::uint32_t arch;
    bool wide;  // 64-bit: an argument has a high word of its own
};

Machine this_machine()
{
    const std::string elf = run::slurp("/proc/self/exe").substr(0, sizeof(Elf32_Ehdr));
    if (elf.size() < sizeof(Elf32_Ehdr) || elf.compare(0, SELFMAG, ELFMAG) != 0) {
        throw std::runtime_error("/proc/self/exe: not an ELF file");
    }
    const bool wide = elf[EI_CLASS] == ELFCLASS64;
    const bool little = elf[EI_DATA] == ELFDATA2LSB;
    const auto byte = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(elf[i]));
    };
    const std::size_t at = offsetof(Elf32_Ehdr, e_machine);
    const std::uint32_t machine =
        little ? byte(at) | byte(at + 1) << 8U : byte(at) << 8U | byte(at + 1);
    return {machine | (wide ? __AUDIT_ARCH_64BIT : 0U) | (little ? __AUDIT_ARCH_LE : 0U), wide};
}

// A call as seccomp shows it: its number on this machine, the arguments
// that hold its output descriptor and its byte count, as its Linux
// signature places them (none where they sit in memory), and for a call that
// multiplexes others, the first argument that picks a send.
struct Seen {
    const char *name;
    long nr;
    std::optional<unsigned> fd;
    std::optional<unsigned> count;
    std::optional<std::uint64_t> picks{};
    bool faulted = true;
};

std::vector<Seen> seen_calls()
{
    const std::optional<unsigned> none;
    std::vector<Seen> calls{
        {"write", SYS_write, 0U, 2U},
        {"pwrite64", SYS_pwrite64, 0U, 2U},
        {"sendto", SYS_sendto, 0U, 2U},
        {"sendfile", SYS_sendfile, 0U, 3U},
        {"splice", SYS_splice, 2U, 4U},
        {"tee", SYS_tee, 1U, 2U},
        {"copy_file_range", SYS_copy_file_range, 2U, 4U},
        {"writev", SYS_writev, 0U, none},
        {"pwritev", SYS_pwritev, 0U, none},
        {"pwritev2", SYS_pwritev2, 0U, none},
        {"sendmsg", SYS_sendmsg, 0U, none},
        {"sendmmsg", SYS_sendmmsg, 0U, none},
        {"vmsplice", SYS_vmsplice, 0U, none},
        {"io_submit", SYS_io_submit, none, none},
        {"io_uring_setup", SYS_io_uring_setup, none, none},
        {"io_uring_enter", SYS_io_uring_enter, none, none},
    };
#ifdef SYS_send
    calls.push_back({"send", SYS_send, 0U, 2U});
#endif
#ifdef SYS_sendfile64
    calls.push_back({"sendfile64", SYS_sendfile64, 0U, 3U});
#endif
    // i386's mmap takes its arguments in memory; s390x's too, and there it
    // is left alone (see run::Options); elsewhere the descriptor is the fifth.
#if defined(SYS_mmap) && defined(__i386__)
    calls.push_back({"mmap", SYS_mmap, none, none});
#elif defined(SYS_mmap) && defined(__s390x__)
    calls.push_back({"mmap", SYS_mmap, none, none, {}, false});
#elif defined(SYS_mmap)
    calls.push_back({"mmap", SYS_mmap, 4U, none});
#endif
#ifdef SYS_mmap2
    calls.push_back({"mmap2", SYS_mmap2, 4U, none});
#endif
#ifdef SYS_socketcall
    calls.push_back({"socketcall_send", SYS_socketcall, none, none, SYS_SEND});
    calls.push_back({"socketcall_sendto", SYS_socketcall, none, none, SYS_SENDTO});
    calls.push_back({"socketcall_sendmsg", SYS_socketcall, none, none, SYS_SENDMSG});
    calls.push_back({"socketcall_sendmmsg", SYS_socketcall, none, none, SYS_SENDMMSG});
#endif
    return calls;
}

// The calls above are written from each machine's ABI, apart from the
// helper's own list: they must name the same calls, so that no call is
// faulted unjudged and none judged is left out; and the helper sets one
// filter for each.
TEST(Helper, FaultsTheCallsItsFiltersAreJudgedFor)
{
    std::vector<std::string> judged;
    for (const Seen &call : seen_calls()) {
        if (call.faulted) {
            judged.emplace_back(call.name);
        }
    }
    std::vector<std::string> faulted = run::faulted_calls();
    std::sort(judged.begin(), judged.end());
    std::sort(faulted.begin(), faulted.end());
    EXPECT_EQ(faulted, judged);
    EXPECT_EQ(run::fault_filters({.fail_writes_below = 4}).size(), run::faulted_calls().size());
}

class Filters : public ::testing::TestWithParam<Seen> {};

TEST_P(Filters, JudgeTheCallAsThisMachinesKernelShowsIt)
{
    const Seen &call = GetParam();
    const Machine machine = this_machine();
    const std::uint64_t below = 4;  // so 3 bytes fail and 4 pass
    const std::vector<std::vector<sock_filter>> filters =
        run::fault_filters({.fail_writes_below = below});
    // Each case: what seccomp shows, changed from the call on descriptor 1
    // with 3 bytes, and what the filters must make of it.
    const auto shown = [&](const std::function<void(seccomp_data &)> &change) {
        seccomp_data d{};
        d.nr = static_cast<int>(call.nr);
        d.arch = machine.arch;
        if (call.picks) {
            d.args[0] = *call.picks;
        }
        if (call.fd) {
            d.args[*call.fd] = 1;
        }
        if (call.count) {
            d.args[*call.count] = below - 1;
        }
        change(d);
        return verdict(filters, d);
    };
    const std::uint32_t on_output = call.faulted ? Faulted : SECCOMP_RET_ALLOW;
    const std::uint64_t high = std::uint64_t{1} << 32U;
    struct Case {
        const char *what;
        std::function<void(seccomp_data &)> change;
        std::uint32_t want;
    };
    std::vector<Case> cases{
        {"on descriptor 1", [](seccomp_data &) {}, on_output},
        {"from another ABI's table", [](seccomp_data &d) { d.arch ^= __AUDIT_ARCH_LE; },
         SECCOMP_RET_ALLOW},
    };
    if (call.fd) {
        cases.push_back(
            {"on descriptor 2", [&](seccomp_data &d) { d.args[*call.fd] = 2; }, SECCOMP_RET_ALLOW});
        if (machine.wide) {  // the kernel reads a descriptor as an int
            cases.push_back({"on descriptor 1, the high word set",
                             [&](seccomp_data &d) { d.args[*call.fd] |= high * 0xffffffffU; },
                             on_output});
        }
    }
    if (call.count) {
        cases.push_back({"of 4 bytes", [&](seccomp_data &d) { d.args[*call.count] = below; },
                         SECCOMP_RET_ALLOW});
        if (machine.wide) {
            cases.push_back({"of 2^32 + 3 bytes",
                             [&](seccomp_data &d) { d.args[*call.count] = high + below - 1; },
                             SECCOMP_RET_ALLOW});
        }
    }
#ifdef SYS_socketcall
    if (call.picks) {
        cases.push_back({"picking a receive", [](seccomp_data &d) { d.args[0] = SYS_RECV; },
                         SECCOMP_RET_ALLOW});
    }
#endif
    for (const Case &c : cases) {
        EXPECT_STREQ(said(shown(c.change)), said(c.want)) << call.name << " " << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Seen, Filters, ::testing::ValuesIn(seen_calls()), table::Name{});

// Closing descriptor 1 fails; other calls, and closing another, do not.
TEST(Helper, CloseFilterFaultsOnlyTheOutput)
{
    const std::vector<std::vector<sock_filter>> filters = run::fault_filters({.fail_close = true});
    seccomp_data d{};
    d.arch = this_machine().arch;
    d.nr = SYS_close;
    d.args[0] = 1;
    EXPECT_STREQ(said(verdict(filters, d)), "faulted");
    d.args[0] = 2;
    EXPECT_STREQ(said(verdict(filters, d)), "allowed");
    d.nr = SYS_write;
    d.args[0] = 1;
    EXPECT_STREQ(said(verdict(filters, d)), "allowed");
}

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
    const run::Result r = run::run(
        "/bin/sh", {.args = {"-c", "cat <&0"}, .env = run::c_locale(), .in = run::In::Closed});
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

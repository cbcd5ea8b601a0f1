#include "run.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#ifdef SYS_socketcall
#include <linux/net.h>
#endif

namespace run {
namespace {

constexpr int SetupFailed = 127;  // as a shell reports a command it could not run

[[noreturn]] void fail(const std::string &what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// An owned file descriptor.
struct Fd {
    int fd = -1;
    Fd() = default;
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    Fd(Fd &&) = delete;
    Fd &operator=(Fd &&) = delete;
    ~Fd() { reset(); }
    void reset()
    {
        if (fd >= 0) {
            ::close(fd);
        }
        fd = -1;
    }
};

void make_pipe(Fd &read_end, Fd &write_end)
{
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        fail("pipe2");
    }
    read_end.fd = fds[0];
    write_end.fd = fds[1];
}

void open_file(Fd &into, const char *path, int flags)
{
    into.fd = ::open(path, flags | O_CLOEXEC);
    if (into.fd < 0) {
        fail(path);
    }
}

// Every descriptor the child's standard streams come from, and our ends.
struct Plumbing {
    Fd master;      // pseudo-terminal, ours
    Fd slave;       // pseudo-terminal, the child's
    Fd in;          // the child's standard input
    Fd in_writer;   // held open so that input never ends
    Fd out;         // the child's standard output
    Fd out_reader;  // where we read it
    Fd err;         // the child's standard error
    Fd err_reader;
    Fd status;          // the child's, closed by a successful exec
    Fd status_reader;   // where we learn why it failed
    int child_in = -1;  // what the child gets; -1 leaves it closed
    int child_out = -1;
};

void make_packet_pair(Fd &ours, Fd &theirs)
{
    int fds[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
        fail("socketpair");
    }
    ours.fd = fds[0];
    theirs.fd = fds[1];
}

void plumb_terminal(Plumbing &p)
{
    termios raw{};
    ::cfmakeraw(&raw);  // no newline translation, so bytes arrive as written
    if (::openpty(&p.master.fd, &p.slave.fd, nullptr, &raw, nullptr) != 0) {
        fail("openpty");
    }
    if (::fcntl(p.master.fd, F_SETFD, FD_CLOEXEC) != 0 ||
        ::fcntl(p.slave.fd, F_SETFD, FD_CLOEXEC) != 0) {
        fail("fcntl");
    }
}

void plumb_stdin(const Options &o, Plumbing &p)
{
    switch (o.in) {
    case In::DevNull:
        open_file(p.in, "/dev/null", O_RDONLY);
        p.child_in = p.in.fd;
        break;
    case In::Closed:
        break;
    case In::Data:
        make_pipe(p.in, p.in_writer);
        // Written while the child runs, never blocking on a full pipe.
        if (::fcntl(p.in_writer.fd, F_SETFL, O_NONBLOCK) != 0) {
            fail("fcntl");
        }
        p.child_in = p.in.fd;
        break;
    case In::OpenEmpty:
        make_pipe(p.in, p.in_writer);
        p.child_in = p.in.fd;
        break;
    case In::Terminal:
        p.child_in = p.slave.fd;
        break;
    }
}

void plumb_stdout(const Options &o, Plumbing &p)
{
    switch (o.out) {
    case Out::Pipe:
        make_pipe(p.out_reader, p.out);
        p.child_out = p.out.fd;
        break;
    case Out::ReaderGone:
        make_pipe(p.out_reader, p.out);
        p.out_reader.reset();
        p.child_out = p.out.fd;
        break;
    case Out::Terminal:
        p.child_out = p.slave.fd;
        break;
    case Out::Full:
        open_file(p.out, "/dev/full", O_WRONLY);
        p.child_out = p.out.fd;
        break;
    case Out::Packets:
        make_packet_pair(p.out_reader, p.out);
        p.child_out = p.out.fd;
        break;
    case Out::File: {
        std::string path = (std::filesystem::temp_directory_path() / "ags-out-XXXXXX").string();
        p.out.fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (p.out.fd < 0) {
            fail("mkostemp");
        }
        ::unlink(path.c_str());
        p.child_out = p.out.fd;
        break;
    }
    case Out::Closed:
        break;
    }
}

// The filters check the architecture, since a call's number means nothing
// without it: the machine's own, as its kernel reports it to seccomp, which
// its row of the table of machines names (tests/harness/CMakeLists.txt).
#ifdef AGS_AUDIT_ARCH
constexpr std::uint32_t Arch = AGS_AUDIT_ARCH;
#else
constexpr std::uint32_t Arch = 0;  // no faults on this machine
#endif

// Where a filter reads the low and high 32 bits of a call's argument.
constexpr auto ArgsAt = static_cast<std::uint32_t>(offsetof(seccomp_data, args));
constexpr bool LittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
constexpr std::uint32_t low(std::uint32_t arg)
{
    return ArgsAt + 8U * arg + (LittleEndian ? 0U : 4U);
}
constexpr std::uint32_t high(std::uint32_t arg)
{
    return ArgsAt + 8U * arg + (LittleEndian ? 4U : 0U);
}

// A call that can put bytes on descriptor 1, as a filter can see it: the
// argument that names its output descriptor, and the one that counts its
// bytes. Where the descriptor is not an argument (it sits in memory, as
// with asynchronous I/O), the call is faulted whatever it writes to; where
// the count is not (it sits behind a vector), whatever it counts.
// A call that multiplexes others (socketcall) is told apart by the argument
// that picks the one made.
struct WriteCall {
    const char *name;
    long nr;
    std::optional<std::uint32_t> fd_arg;
    std::optional<std::uint32_t> count_arg;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> picks{};  // argument, value
};

// A seccomp filter that fails the call with error when its descriptor is 1
// and, for a counted call with a count_below, when it counts fewer bytes.
std::vector<sock_filter> fault_filter(const WriteCall &call,
                                      std::optional<std::uint64_t> count_below, int error)
{
    // Jump targets stand in until the two returns at the end are placed.
    constexpr std::uint8_t ToFail = 0xff;
    constexpr std::uint8_t ToAllow = 0xfe;
    std::vector<sock_filter> f;
    const auto load = [&f](std::uint32_t at) {
        f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, at));
    };
    const auto jump = [&f](std::uint16_t op, std::uint64_t k, std::uint8_t yes, std::uint8_t no) {
        f.push_back(BPF_JUMP(BPF_JMP | op | BPF_K, static_cast<std::uint32_t>(k), yes, no));
    };
    load(offsetof(seccomp_data, arch));
    jump(BPF_JEQ, Arch, 0, ToAllow);
    load(offsetof(seccomp_data, nr));
    jump(BPF_JEQ, static_cast<std::uint64_t>(call.nr), 0, ToAllow);
    if (call.picks) {
        load(low(call.picks->first));
        jump(BPF_JEQ, call.picks->second, 0, ToAllow);
    }
    if (call.fd_arg) {
        load(low(*call.fd_arg));
        jump(BPF_JEQ, 1, 0, ToAllow);
    }
    if (call.count_arg && count_below) {
        // Unsigned 64-bit count < n, a word at a time.
        const std::uint64_t n = *count_below;  // 32-bit machines: the high word is 0
        load(high(*call.count_arg));
        jump(BPF_JGT, n >> 32U, ToAllow, 0);
        jump(BPF_JEQ, n >> 32U, 0, ToFail);
        load(low(*call.count_arg));
        jump(BPF_JGE, n & 0xffffffffU, ToAllow, ToFail);
    }
    const std::size_t fail_at = f.size();
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) &
                                                               SECCOMP_RET_DATA)));
    const std::size_t allow_at = f.size();
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    for (std::size_t i = 0; i < fail_at; ++i) {
        for (std::uint8_t *to : {&f[i].jt, &f[i].jf}) {
            if (*to == ToFail || *to == ToAllow) {
                *to = static_cast<std::uint8_t>((*to == ToFail ? fail_at : allow_at) - i - 1);
            }
        }
    }
    return f;
}

std::vector<char *> pointers(std::vector<std::string> &strings)
{
    std::vector<char *> out;
    out.reserve(strings.size() + 1);
    for (std::string &s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

// What the child tells us when it cannot become the program.
enum class Step : int { Streams, Signals, Faults, Exec };

struct Failure {
    Step step;
    int error;
};

const char *describe(Step step)
{
    switch (step) {
    case Step::Streams:
        return "standard streams";
    case Step::Signals:
        return "signals";
    case Step::Faults:
        return "seccomp faults";
    case Step::Exec:
        break;
    }
    return "exec";
}

// Tells the parent through status, if it is open, why the child gives up.
[[noreturn]] void give_up(int status, Step step)
{
    const Failure f{step, errno};
    if (status >= 0) {
        [[maybe_unused]] const ssize_t told = ::write(status, &f, sizeof f);
    }
    ::_exit(SetupFailed);
}

// Runs in the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void become_child(const Options &o, const Plumbing &p,
                               std::vector<std::vector<sock_filter>> &filters, char *const argv[],
                               char *const envp[])
{
    // Lift every source above 2 first: when our own standard streams are
    // closed, a source may sit on a descriptor another stream is about to take.
    const int status = ::fcntl(p.status.fd, F_DUPFD_CLOEXEC, 3);
    if (status < 0) {
        give_up(status, Step::Streams);
    }
    if (p.slave.fd >= 0) {
        ::setsid();
        ::ioctl(p.slave.fd, TIOCSCTTY, 0);
    }
    int wanted[] = {p.child_in, p.child_out, p.err.fd};
    for (int &fd : wanted) {
        if (fd >= 0 && (fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3)) < 0) {
            give_up(status, Step::Streams);
        }
    }
    for (int target = 0; target < 3; ++target) {
        if (wanted[target] < 0) {
            ::close(target);
        } else if (::dup2(wanted[target], target) < 0) {
            give_up(status, Step::Streams);
        }
    }
    sigset_t none;
    ::sigemptyset(&none);
    if (::signal(SIGPIPE, o.ignore_sigpipe ? SIG_IGN : SIG_DFL) == SIG_ERR ||
        ::sigprocmask(SIG_SETMASK, &none, nullptr) != 0) {
        give_up(status, Step::Signals);
    }
    // Last, so that only the program feels the faults. They outlive exec.
    if (!filters.empty() && ::prctl(PR_SET_NO_NEW_PRIVS, 1L, 0L, 0L, 0L) != 0) {
        give_up(status, Step::Faults);
    }
    for (std::vector<sock_filter> &filter : filters) {
        sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
        if (::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0U, &program) != 0) {
            give_up(status, Step::Faults);
        }
    }
    ::execve(argv[0], argv, envp);
    give_up(status, Step::Exec);
}

using Clock = std::chrono::steady_clock;

// Our environment but for a preload: a builder's LD_PRELOAD (faketime,
// eatmydata) would allocate and take descriptors in the child, and the
// tests judge the program, not the builder.
std::vector<std::string> inherited()
{
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        if (std::string_view(*e).rfind("LD_PRELOAD=", 0) != 0) {
            env.emplace_back(*e);
        }
    }
    return env;
}

}  // namespace

std::vector<std::string> c_locale()
{
    std::vector<std::string> env;
    for (std::string &e : inherited()) {
        if (e.rfind("LC_ALL=", 0) != 0) {
            env.push_back(std::move(e));
        }
    }
    env.emplace_back("LC_ALL=C");
    return env;
}

namespace {

int ms_left(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<decltype(left)>(0, left));
}

// Waits until the child has become the program; throws if it could not.
// A status pipe that stays open past exec would hold us, so wait no longer
// than the deadline.
void check_started(const std::string &program, Plumbing &p, Clock::time_point deadline)
{
    p.status.reset();
    Failure f{};
    ssize_t n = 0;
    do {
        pollfd ready{p.status_reader.fd, POLLIN, 0};
        if (::poll(&ready, 1, ms_left(deadline)) == 0) {
            throw std::runtime_error("cannot start " + program +
                                     ": no word from the child within the limit");
        }
        n = ::read(p.status_reader.fd, &f, sizeof f);
    } while (n < 0 && errno == EINTR);
    if (n == 0) {
        return;  // exec closed the child's end
    }
    if (n != static_cast<ssize_t>(sizeof f)) {
        throw std::runtime_error("cannot start " + program + ": lost word from the child");
    }
    const std::string reason = std::strerror(f.error);
    if (f.step == Step::Exec) {
        throw std::runtime_error("cannot start " + program + ": " + reason);
    }
    throw std::runtime_error("cannot start " + program + ": " + describe(f.step) + ": " + reason);
}

struct Source {
    int fd;
    std::string *into;
    std::vector<std::size_t> *reads = nullptr;
};

// What is still to be written to the child's standard input.
struct Sink {
    Fd *fd;
    std::string_view left;
};

// Writes what the pipe takes now; closes it when done or when the child
// stopped reading (EPIPE: SIGPIPE is blocked meanwhile).
void feed(Sink &sink)
{
    const ssize_t n = ::write(sink.fd->fd, sink.left.data(), sink.left.size());
    if (n > 0) {
        sink.left.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EPIPE) {
        fail("write to standard input");
    }
    if (sink.left.empty() || (n < 0 && errno == EPIPE)) {
        sink.fd->reset();
    }
}

// Reads what a source has; false once it has ended.
bool drain(const Source &s)
{
    std::array<char, 4096> buf{};
    const ssize_t n = ::read(s.fd, buf.data(), buf.size());
    if (n > 0) {
        s.into->append(buf.data(), static_cast<std::size_t>(n));
        if (s.reads != nullptr) {
            s.reads->push_back(static_cast<std::size_t>(n));
        }
        return true;
    }
    // A pseudo-terminal reports EIO once the other side is closed.
    return n < 0 && errno == EINTR;
}

// Feeds the sink and reads every source to its end, or until the deadline.
bool collect(std::vector<Source> sources, Sink sink, Clock::time_point deadline)
{
    while (!sources.empty() || sink.fd->fd >= 0) {
        // Checked on every turn: a source or sink that is always ready
        // (an error it keeps reporting) must not hold us past the limit.
        if (ms_left(deadline) == 0) {
            return false;
        }
        std::vector<pollfd> fds;
        fds.reserve(sources.size() + 1);
        for (const Source &s : sources) {
            fds.push_back({s.fd, POLLIN, 0});
        }
        if (sink.fd->fd >= 0) {
            fds.push_back({sink.fd->fd, POLLOUT, 0});
        }
        const int ready = ::poll(fds.data(), fds.size(), ms_left(deadline));
        if (ready < 0 && errno != EINTR) {
            fail("poll");
        }
        if (ready == 0) {
            return false;
        }
        if (sink.fd->fd >= 0 && fds.back().revents != 0) {
            feed(sink);
        }
        for (std::size_t i = sources.size(); i-- > 0;) {
            if (fds[i].revents != 0 && !drain(sources[i])) {
                sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    return true;
}

// As collect, with SIGPIPE held: a write to a child that has quit reading
// must fail with EPIPE, not end us.
bool collect_guarded(const std::vector<Source> &sources, Sink sink, Clock::time_point deadline)
{
    sigset_t pipe_signal;
    sigset_t before;
    ::sigemptyset(&pipe_signal);
    ::sigaddset(&pipe_signal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
    bool done = false;
    try {
        done = collect(sources, sink, deadline);
    } catch (...) {
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        throw;
    }
    const timespec now{0, 0};
    while (::sigtimedwait(&pipe_signal, nullptr, &now) == SIGPIPE) {
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return done;
}

// Every call on descriptor 1 that can put bytes on what it names, on the
// machine the tests are built for: its own numbers, and only the calls it
// has. A copy of the descriptor (dup, /proc/self/fd/1) is another
// descriptor, not faulted.
std::vector<WriteCall> write_calls()
{
    const std::optional<std::uint32_t> none;
    std::vector<WriteCall> calls{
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
        {"io_uring_setup", SYS_io_uring_setup, none, none},  // a polled ring submits without a call
        {"io_uring_enter", SYS_io_uring_enter, none, none},
    };
#ifdef SYS_send
    calls.push_back({"send", SYS_send, 0U, 2U});
#endif
#ifdef SYS_sendfile64
    calls.push_back({"sendfile64", SYS_sendfile64, 0U, 3U});
#endif
    // A shared writable mapping writes without a call. Where mmap takes its
    // arguments in memory (i386's old mmap, which the C library no longer
    // uses), every such call fails; s390x has only that kind, and the
    // loader maps with it, so there it cannot be faulted.
#if defined(SYS_mmap) && defined(__i386__)
    calls.push_back({"mmap", SYS_mmap, none, none});
#elif defined(SYS_mmap) && !defined(__s390x__)
    calls.push_back({"mmap", SYS_mmap, 4U, none});
#endif
#ifdef SYS_mmap2
    calls.push_back({"mmap2", SYS_mmap2, 4U, none});
#endif
#ifdef SYS_socketcall
    // Its first argument picks the call; the rest sit in memory.
    const std::pair<const char *, std::uint32_t> sends[]{{"socketcall_send", SYS_SEND},
                                                         {"socketcall_sendto", SYS_SENDTO},
                                                         {"socketcall_sendmsg", SYS_SENDMSG},
                                                         {"socketcall_sendmmsg", SYS_SENDMMSG}};
    for (const auto &[name, send] : sends) {
        calls.push_back({name, SYS_socketcall, none, none, std::pair{0U, send}});
    }
#endif
    return calls;
}

// Why this machine cannot make faults, or nothing when it can: a kernel
// may refuse seccomp filters (qemu-user does), so one is tried in a child.
std::string refusal()
{
    const pid_t pid = ::fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        sock_filter allow = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
        sock_fprog program{1, &allow};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1L, 0L, 0L, 0L) != 0 ||
            ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0U, &program) != 0) {
            ::_exit(errno & 0xff);
        }
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            fail("waitpid");
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return "";
    }
    const int error = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    return std::string("this kernel refuses seccomp filters (") + std::strerror(error) +
           "), as an emulator's does";
}

bool asks_for_faults(const Options &o)
{
    return o.fail_close || o.fail_writes_below > 0;
}

// The seccomp filters that make the faults asked for, where the kernel
// takes them.
std::vector<std::vector<sock_filter>> faults(const Options &o)
{
    if (const std::string why = why_no_faults(o); !why.empty()) {
        throw std::runtime_error("cannot make faults: " + why);
    }
    return fault_filters(o);
}

// All that a file holds, from its start.
std::string read_back(int fd)
{
    std::string out;
    std::array<char, 4096> buf{};
    ssize_t n = 0;
    for (off_t at = 0; (n = ::pread(fd, buf.data(), buf.size(), at)) > 0; at += n) {
        out.append(buf.data(), static_cast<std::size_t>(n));
    }
    if (n < 0) {
        fail("read back standard output");
    }
    return out;
}

// Waits for the child, killing it at the deadline; returns its wait status.
int reap(pid_t pid, Clock::time_point deadline, bool &timed_out)
{
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return status;
        }
        if (done < 0 && errno != EINTR) {
            fail("waitpid");
        }
        if (timed_out || ms_left(deadline) == 0) {
            timed_out = true;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return status;
        }
        ::usleep(1000);
    }
}

}  // namespace

std::vector<std::string> faulted_calls()
{
    std::vector<std::string> names;
    for (const WriteCall &call : write_calls()) {
        names.emplace_back(call.name);
    }
    return names;
}

std::vector<std::vector<sock_filter>> fault_filters(const Options &o)
{
    std::vector<std::vector<sock_filter>> filters;
    if (!asks_for_faults(o)) {
        return filters;
    }
    // A machine the filters were not written for fails, rather than skips:
    // its calls' numbers and arguments are unknown.
    if (Arch == 0) {
        throw std::runtime_error("cannot make faults: no seccomp table for this machine");
    }
    if (o.fail_close) {
        filters.push_back(
            fault_filter({"close", SYS_close, 0U, std::nullopt}, std::nullopt, o.fault_errno));
    }
    if (o.fail_writes_below > 0) {
        for (const WriteCall &call : write_calls()) {
            filters.push_back(fault_filter(call, o.fail_writes_below, o.fault_errno));
        }
    }
    return filters;
}

std::string why_no_faults(const Options &o)
{
    if (!asks_for_faults(o)) {
        return "";
    }
    static const std::string Why = refusal();
    return Why;
}

Result run(const std::string &program, const Options &o)
{
    std::vector<std::string> args{program};
    args.insert(args.end(), o.args.begin(), o.args.end());
    std::vector<char *> argv = pointers(args);
    std::vector<std::string> env = o.env ? *o.env : inherited();
    std::vector<char *> envp = pointers(env);

    Plumbing p;
    if (o.in == In::Terminal || o.out == Out::Terminal) {
        plumb_terminal(p);
    }
    plumb_stdin(o, p);
    plumb_stdout(o, p);
    if (o.err == Err::Packets) {
        make_packet_pair(p.err_reader, p.err);
    } else {
        make_pipe(p.err_reader, p.err);
    }
    make_pipe(p.status_reader, p.status);
    // Built here, since the child may not allocate.
    std::vector<std::vector<sock_filter>> filters = faults(o);

    const pid_t pid = ::fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        become_child(o, p, filters, argv.data(), envp.data());
    }

    // Keep only our own ends, so that end of file means the child is done,
    // and a child that quits reading its input gives EPIPE.
    p.in.reset();
    p.err.reset();
    p.slave.reset();
    if (o.out != Out::File) {
        p.out.reset();
    }
    const Clock::time_point deadline = Clock::now() + o.limit;
    try {
        check_started(args.front(), p, deadline);
    } catch (...) {
        ::kill(pid, SIGKILL);
        int ignored = 0;
        ::waitpid(pid, &ignored, 0);
        throw;
    }

    Result r;
    std::vector<Source> sources{{p.err_reader.fd, &r.err, &r.err_reads}};
    if (o.out == Out::Pipe || o.out == Out::Packets) {
        sources.push_back({p.out_reader.fd, &r.out, &r.out_reads});
    } else if (o.out == Out::Terminal) {
        sources.push_back({p.master.fd, &r.out, &r.out_reads});
    }
    Fd no_input;
    Sink input{o.in == In::Data ? &p.in_writer : &no_input, o.input};
    if (input.left.empty()) {
        input.fd->reset();  // nothing to feed: end of file at once
    }
    r.timed_out = !collect_guarded(sources, input, deadline);
    const int status = reap(pid, deadline, r.timed_out);
    if (o.out == Out::File) {
        r.out = read_back(p.out.fd);
    }
    if (WIFEXITED(status)) {
        r.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.signal = WTERMSIG(status);
    }
    return r;
}

Target target(const std::string &built)
{
    Target t{built, {}};
    if (const char *path = std::getenv("AGS_TEST_PROGRAM"); path != nullptr && *path != '\0') {
        t.path = path;
    }
    if (const char *emulator = std::getenv("AGS_TEST_EMULATOR"); emulator != nullptr) {
        std::istringstream words(emulator);
        for (std::string w; words >> w;) {
            t.emulator.push_back(w);
        }
    }
    return t;
}

Result run(const Target &t, const Options &o)
{
    if (t.emulator.empty()) {
        return run(t.path, o);
    }
    // The emulator would only say so in its own words, with an exit code.
    if (::access(t.path.c_str(), R_OK) != 0) {
        throw std::runtime_error("cannot start " + t.path + ": " + std::strerror(errno));
    }
    Options through = o;
    through.args.assign(t.emulator.begin() + 1, t.emulator.end());
    through.args.push_back(t.path);
    through.args.insert(through.args.end(), o.args.begin(), o.args.end());
    return run(t.emulator.front(), through);
}

std::string slurp(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

unsigned elf_machine(const std::string &path)
{
    // e_machine sits at the same place in 32- and 64-bit headers, in the file's byte order.
    const std::string bytes = slurp(path);
    const std::size_t at = offsetof(Elf64_Ehdr, e_machine);
    if (bytes.size() < at + 2 || bytes.compare(0, SELFMAG, ELFMAG) != 0) {
        throw std::runtime_error(path + " is not an ELF file");
    }
    const unsigned first = static_cast<unsigned char>(bytes[at]);
    const unsigned second = static_cast<unsigned char>(bytes[at + 1]);
    return bytes[EI_DATA] == ELFDATA2MSB ? (first << 8U | second) : (second << 8U | first);
}

}  // namespace run

#include "run.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace run {
namespace {

constexpr int ExecFailed = 127;  // as a shell reports a command it could not run
constexpr int SetupFailed = 126;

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
    int child_in = -1;  // what the child gets; -1 leaves it closed
    int child_out = -1;
};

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
        // Small enough to sit in the pipe before the child runs.
        if (::write(p.in_writer.fd, o.input.data(), o.input.size()) !=
            static_cast<ssize_t>(o.input.size())) {
            fail("write to standard input");
        }
        p.in_writer.reset();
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
    case Out::Closed:
        break;
    }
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

// Runs in the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void become_child(const Options &o, const Plumbing &p, char *const argv[],
                               char *const envp[])
{
    if (p.slave.fd >= 0) {
        ::setsid();
        ::ioctl(p.slave.fd, TIOCSCTTY, 0);
    }
    // Lift every source above 2 first: when our own standard streams are
    // closed, a source may sit on a descriptor another stream is about to take.
    int wanted[] = {p.child_in, p.child_out, p.err.fd};
    for (int &fd : wanted) {
        if (fd >= 0 && (fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3)) < 0) {
            ::_exit(SetupFailed);
        }
    }
    for (int target = 0; target < 3; ++target) {
        if (wanted[target] < 0) {
            ::close(target);
        } else if (::dup2(wanted[target], target) < 0) {
            ::_exit(SetupFailed);
        }
    }
    sigset_t none;
    ::sigemptyset(&none);
    if (::signal(SIGPIPE, o.ignore_sigpipe ? SIG_IGN : SIG_DFL) == SIG_ERR ||
        ::sigprocmask(SIG_SETMASK, &none, nullptr) != 0) {
        ::_exit(SetupFailed);
    }
    if (envp != nullptr) {
        ::execve(argv[0], argv, envp);
    } else {
        ::execv(argv[0], argv);
    }
    ::_exit(ExecFailed);
}

using Clock = std::chrono::steady_clock;

int ms_left(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<decltype(left)>(0, left));
}

struct Source {
    int fd;
    std::string *into;
};

// Reads every source to its end, or until the deadline.
bool collect(std::vector<Source> sources, Clock::time_point deadline)
{
    while (!sources.empty()) {
        std::vector<pollfd> fds;
        fds.reserve(sources.size());
        for (const Source &s : sources) {
            fds.push_back({s.fd, POLLIN, 0});
        }
        const int ready = ::poll(fds.data(), fds.size(), ms_left(deadline));
        if (ready < 0 && errno != EINTR) {
            fail("poll");
        }
        if (ready == 0) {
            return false;
        }
        for (std::size_t i = fds.size(); i-- > 0;) {
            if (fds[i].revents == 0) {
                continue;
            }
            std::array<char, 4096> buf{};
            const ssize_t n = ::read(fds[i].fd, buf.data(), buf.size());
            if (n > 0) {
                sources[i].into->append(buf.data(), static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // A pseudo-terminal reports EIO once the other side is closed.
                sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    return true;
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

Result run(const std::string &program, const Options &o)
{
    std::vector<std::string> args{program};
    args.insert(args.end(), o.args.begin(), o.args.end());
    std::vector<char *> argv = pointers(args);
    std::vector<std::string> env = o.env.value_or(std::vector<std::string>{});
    std::vector<char *> envp = pointers(env);

    Plumbing p;
    if (o.in == In::Terminal || o.out == Out::Terminal) {
        plumb_terminal(p);
    }
    plumb_stdin(o, p);
    plumb_stdout(o, p);
    make_pipe(p.err_reader, p.err);

    const pid_t pid = ::fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        become_child(o, p, argv.data(), o.env ? envp.data() : nullptr);
    }

    // Keep only our own ends, so that end of file means the child is done.
    p.out.reset();
    p.err.reset();
    p.slave.reset();

    Result r;
    std::vector<Source> sources{{p.err_reader.fd, &r.err}};
    if (o.out == Out::Pipe) {
        sources.push_back({p.out_reader.fd, &r.out});
    } else if (o.out == Out::Terminal) {
        sources.push_back({p.master.fd, &r.out});
    }
    const Clock::time_point deadline = Clock::now() + o.limit;
    r.timed_out = !collect(sources, deadline);
    const int status = reap(pid, deadline, r.timed_out);
    if (WIFEXITED(status)) {
        r.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.signal = WTERMSIG(status);
    }
    return r;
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

}  // namespace run

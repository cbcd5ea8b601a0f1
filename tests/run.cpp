#include "run.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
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

[[noreturn]] void fail(const std::string &what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int raw) : fd(raw) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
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
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        fail("pipe2");
    }
    read_end.fd = fds[0];
    write_end.fd = fds[1];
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
[[noreturn]] void become_child(const Options &o, char *const argv[], char *const envp[],
                               int in_fd, int out_fd, int err_fd, int tty)
{
    if (tty >= 0) {
        ::setsid();
        ::ioctl(tty, TIOCSCTTY, 0);
    }
    if (o.in == In::Closed) {
        ::close(0);
    } else if (::dup2(in_fd, 0) < 0) {
        ::_exit(126);
    }
    if (o.out == Out::Closed) {
        ::close(1);
    } else if (::dup2(out_fd, 1) < 0) {
        ::_exit(126);
    }
    if (::dup2(err_fd, 2) < 0) {
        ::_exit(126);
    }
    ::signal(SIGPIPE, o.ignore_sigpipe ? SIG_IGN : SIG_DFL);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (envp != nullptr) {
        ::execve(argv[0], argv, envp);
    } else {
        ::execv(argv[0], argv);
    }
    ::_exit(127);
}

}  // namespace

Result run(const std::string &program, const Options &o)
{
    std::vector<std::string> args{program};
    args.insert(args.end(), o.args.begin(), o.args.end());
    std::vector<char *> argv = pointers(args);
    std::vector<std::string> env = o.env.value_or(std::vector<std::string>{});
    std::vector<char *> envp = pointers(env);

    Fd in_r, in_w, out_r, out_w, err_r, err_w, master, slave, null_in, full;
    make_pipe(err_r, err_w);

    const bool want_tty = o.in == In::Terminal || o.out == Out::Terminal;
    if (want_tty) {
        termios raw{};
        ::cfmakeraw(&raw);  // no newline translation, so bytes arrive as written
        if (::openpty(&master.fd, &slave.fd, nullptr, &raw, nullptr) != 0) {
            fail("openpty");
        }
        ::fcntl(master.fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave.fd, F_SETFD, FD_CLOEXEC);
    }

    int in_fd = -1;
    switch (o.in) {
    case In::DevNull:
        null_in.fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null_in.fd < 0) {
            fail("/dev/null");
        }
        in_fd = null_in.fd;
        break;
    case In::Closed:
        break;
    case In::Data:
    case In::OpenEmpty:
        make_pipe(in_r, in_w);
        if (o.in == In::Data) {
            // Small enough to sit in the pipe; the reader need not be running.
            if (::write(in_w.fd, o.input.data(), o.input.size()) !=
                static_cast<ssize_t>(o.input.size())) {
                fail("write to stdin pipe");
            }
            in_w.reset();
        }
        in_fd = in_r.fd;
        break;
    case In::Terminal:
        in_fd = slave.fd;
        break;
    }

    int out_fd = -1;
    switch (o.out) {
    case Out::Pipe:
    case Out::ReaderGone:
        make_pipe(out_r, out_w);
        out_fd = out_w.fd;
        if (o.out == Out::ReaderGone) {
            out_r.reset();
        }
        break;
    case Out::Terminal:
        out_fd = slave.fd;
        break;
    case Out::Full:
        full.fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (full.fd < 0) {
            fail("/dev/full");
        }
        out_fd = full.fd;
        break;
    case Out::Closed:
        break;
    }

    const pid_t pid = ::fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        become_child(o, argv.data(), o.env ? envp.data() : nullptr, in_fd, out_fd, err_w.fd,
                     want_tty ? slave.fd : -1);
    }

    // Keep only our own ends, so end of file means the child is done.
    out_w.reset();
    err_w.reset();
    slave.reset();

    Result r;
    const auto deadline = std::chrono::steady_clock::now() + o.limit;
    auto left_ms = [&deadline] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<long long>(0, left.count()));
    };

    struct Source {
        int fd;
        std::string *into;
    };
    std::vector<Source> sources{{err_r.fd, &r.err}};
    if (o.out == Out::Pipe) {
        sources.push_back({out_r.fd, &r.out});
    } else if (o.out == Out::Terminal) {
        sources.push_back({master.fd, &r.out});
    }

    while (!sources.empty() && !r.timed_out) {
        std::vector<pollfd> fds;
        for (const Source &s : sources) {
            fds.push_back({s.fd, POLLIN, 0});
        }
        const int ready = ::poll(fds.data(), fds.size(), left_ms());
        if (ready < 0 && errno != EINTR) {
            fail("poll");
        }
        if (ready == 0) {
            r.timed_out = true;
            break;
        }
        for (std::size_t i = fds.size(); i-- > 0;) {
            if (fds[i].revents == 0) {
                continue;
            }
            char buf[4096];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sources[i].into->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // A pseudo-terminal reports EIO once the other side is closed.
                sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }

    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            fail("waitpid");
        }
        if (r.timed_out || left_ms() == 0) {
            r.timed_out = true;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        ::usleep(1000);
    }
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

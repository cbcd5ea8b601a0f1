// Test fixture: writes TEXT to standard output with the one system call
// named, so the test helper's faults can be tried on each way to write.
// Usage: write_with CALL TEXT. Exits 1, saying why, unless all of TEXT went.

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    if (argc != 3) {
        (void)std::fputs("usage: write_with CALL TEXT\n", stderr);
        return 2;
    }
    const std::string call = argv[1];
    char *text = argv[2];
    const std::size_t n = std::strlen(text);
    iovec iov{text, n};
    msghdr message{};
    message.msg_iov = &iov;
    message.msg_iovlen = 1;
    mmsghdr messages{message, 0};

    // Raw calls, so that the C library cannot pick another one for us.
    long done = -1;
    if (call == "write") {
        done = syscall(SYS_write, 1, text, n);
    } else if (call == "pwrite64") {
        done = syscall(SYS_pwrite64, 1, text, n, 0L);
    } else if (call == "sendto") {
        done = syscall(SYS_sendto, 1, text, n, 0, nullptr, 0);
    } else if (call == "writev") {
        done = syscall(SYS_writev, 1, &iov, 1);
    } else if (call == "pwritev") {
        done = syscall(SYS_pwritev, 1, &iov, 1, 0L, 0L);
    } else if (call == "pwritev2") {
        done = syscall(SYS_pwritev2, 1, &iov, 1, 0L, 0L, 0);
    } else if (call == "sendmsg") {
        done = syscall(SYS_sendmsg, 1, &message, 0);
    } else if (call == "sendmmsg") {
        const long sent = syscall(SYS_sendmmsg, 1, &messages, 1, 0);
        done = sent == 1 ? static_cast<long>(messages.msg_len) : sent;
    } else {
        (void)std::fprintf(stderr, "write_with: unknown call %s\n", argv[1]);
        return 2;
    }
    if (done < 0) {
        std::perror(argv[1]);
        return 1;
    }
    if (static_cast<std::size_t>(done) != n) {
        (void)std::fprintf(stderr, "%s: wrote %ld of %zu bytes\n", argv[1], done, n);
        return 1;
    }
    return 0;
}

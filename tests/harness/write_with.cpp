// Test fixture: writes TEXT to standard output with the one system call
// named, so the test helper's faults can be tried on each way to write.
// Usage: write_with CALL TEXT. Exits 1, saying why, unless all of TEXT went.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/aio_abi.h>
#include <linux/io_uring.h>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>
#ifdef SYS_socketcall
#include <linux/net.h>
#endif

namespace {

// A file holding the text, read from its start: the source for the calls
// that copy between descriptors.
int source_file(const char *text, std::size_t n)
{
    std::FILE *f = std::tmpfile();
    if (f == nullptr || std::fwrite(text, 1, n, f) != n || std::fflush(f) != 0) {
        return -1;
    }
    const int fd = ::fileno(f);
    return ::lseek(fd, 0, SEEK_SET) == 0 ? fd : -1;
}

// A pipe holding the text, for tee, which copies only from pipe to pipe.
int source_pipe(const char *text, std::size_t n)
{
    int fds[2] = {-1, -1};
    if (::pipe(fds) != 0 || ::write(fds[1], text, n) != static_cast<ssize_t>(n)) {
        return -1;
    }
    return fds[0];
}

// Writes through Linux's asynchronous I/O: the descriptor is in memory.
long aio_write(const char *text, std::size_t n)
{
    aio_context_t ctx = 0;
    if (syscall(SYS_io_setup, 1, &ctx) != 0) {
        return -1;
    }
    iocb cb{};
    cb.aio_lio_opcode = IOCB_CMD_PWRITE;
    cb.aio_fildes = 1;
    cb.aio_buf = reinterpret_cast<std::uintptr_t>(text);
    cb.aio_nbytes = n;
    iocb *cbs[] = {&cb};
    io_event event{};
    if (syscall(SYS_io_submit, ctx, 1, cbs) != 1 ||
        syscall(SYS_io_getevents, ctx, 1, 1, &event, nullptr) != 1) {
        return -1;
    }
    return static_cast<long>(event.res);
}

// Writes through an io_uring: the descriptor is in shared memory. A polled
// ring's kernel thread takes the entry itself, so that no call submits it;
// when that thread has gone to sleep first (it can, under load), only a
// call would wake it, so the ring is dropped and *asleep set.
long uring_write_once(const char *text, std::size_t n, bool polled, bool *asleep)
{
    io_uring_params p{};
    if (polled) {
        p.flags = IORING_SETUP_SQPOLL;
        p.sq_thread_idle = 8000;  // milliseconds awake, longer than we wait
    }
    const long ring = syscall(SYS_io_uring_setup, 1, &p);
    if (ring < 0) {
        return -1;
    }
    const int fd = static_cast<int>(ring);
    const std::size_t sq_size = p.sq_off.array + p.sq_entries * sizeof(unsigned);
    const std::size_t cq_size = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
    void *sq = ::mmap(nullptr, sq_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd,
                      IORING_OFF_SQ_RING);
    void *cq = ::mmap(nullptr, cq_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd,
                      IORING_OFF_CQ_RING);
    void *sqes = ::mmap(nullptr, p.sq_entries * sizeof(io_uring_sqe), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_POPULATE, fd, IORING_OFF_SQES);
    if (sq == MAP_FAILED || cq == MAP_FAILED || sqes == MAP_FAILED) {
        return -1;
    }
    auto *sqe = static_cast<io_uring_sqe *>(sqes);
    *sqe = io_uring_sqe{};
    sqe->opcode = IORING_OP_WRITE;
    sqe->fd = 1;
    sqe->addr = reinterpret_cast<std::uintptr_t>(text);
    sqe->len = static_cast<unsigned>(n);
    // At the start, as pwrite64 writes: a dropped ring whose entry was taken
    // late after all then writes the same bytes over the new ring's.
    sqe->off = 0;
    char *sq_ring = static_cast<char *>(sq);
    auto *tail = reinterpret_cast<unsigned *>(sq_ring + p.sq_off.tail);
    auto *mask = reinterpret_cast<unsigned *>(sq_ring + p.sq_off.ring_mask);
    reinterpret_cast<unsigned *>(sq_ring + p.sq_off.array)[*tail & *mask] = 0;
    __atomic_store_n(tail, *tail + 1, __ATOMIC_RELEASE);
    char *cq_ring = static_cast<char *>(cq);
    auto *cq_head = reinterpret_cast<unsigned *>(cq_ring + p.cq_off.head);
    auto *cq_tail = reinterpret_cast<unsigned *>(cq_ring + p.cq_off.tail);
    if (!polled) {
        if (syscall(SYS_io_uring_enter, fd, 1, 1, IORING_ENTER_GETEVENTS, nullptr, 0) != 1) {
            return -1;
        }
    } else {
        // Wait for the completion by looking, not by a call; give up after 5 s.
        auto *flags = reinterpret_cast<unsigned *>(sq_ring + p.sq_off.flags);
        auto *sq_head = reinterpret_cast<unsigned *>(sq_ring + p.sq_off.head);
        const timespec tick{0, 1000000};
        int asleep_for = 0;  // ticks; the thread sets the flag just before its last look
        for (int i = 0; __atomic_load_n(cq_tail, __ATOMIC_ACQUIRE) == *cq_head; ++i) {
            const bool sleeping =
                (__atomic_load_n(flags, __ATOMIC_ACQUIRE) & IORING_SQ_NEED_WAKEUP) != 0 &&
                __atomic_load_n(sq_head, __ATOMIC_ACQUIRE) != *tail;
            asleep_for = sleeping ? asleep_for + 1 : 0;
            if (asleep_for == 200) {
                *asleep = true;
                ::close(fd);
                return -1;
            }
            if (i == 5000) {
                errno = ETIMEDOUT;
                return -1;
            }
            ::nanosleep(&tick, nullptr);
        }
    }
    const unsigned cq_mask = *reinterpret_cast<unsigned *>(cq_ring + p.cq_off.ring_mask);
    const io_uring_cqe &cqe =
        reinterpret_cast<io_uring_cqe *>(cq_ring + p.cq_off.cqes)[*cq_head & cq_mask];
    if (cqe.res < 0) {
        errno = -cqe.res;
        return -1;
    }
    return cqe.res;
}

// Standard output's size, which a write that landed after all has grown.
off_t output_size()
{
    struct stat st {};
    return ::fstat(1, &st) == 0 ? st.st_size : -1;
}

long uring_write(const char *text, std::size_t n, bool polled)
{
    const off_t before = output_size();
    for (int attempt = 0; attempt < 20; ++attempt) {
        bool asleep = false;
        const long done = uring_write_once(text, n, polled, &asleep);
        if (!asleep) {
            return done;
        }
        // A dropped ring's entry must not have been taken after all.
        const timespec settle{0, 50000000};
        ::nanosleep(&settle, nullptr);
        if (output_size() != before) {
            return static_cast<long>(output_size() - before);
        }
    }
    errno = EAGAIN;
    return -1;
}

// Maps standard output with the named call: a flag other than MAP_SHARED
// alone, so that a filter that reads the flags where the descriptor belongs
// sees something other than 1.
// The raw calls return the address as a number, hence the casts.
void *map_stdout([[maybe_unused]] const std::string &call, std::size_t n)
{
    constexpr int prot = PROT_READ | PROT_WRITE;
    constexpr int flags = MAP_SHARED | MAP_NORESERVE;
#ifdef SYS_mmap2
    if (call == "mmap2") {
        return reinterpret_cast<void *>(  // NOLINT(performance-no-int-to-ptr)
            syscall(SYS_mmap2, nullptr, n, prot, flags, 1, 0L));
    }
#endif
#if defined(__i386__)
    // The old mmap, which takes its arguments from memory.
    unsigned long args[] = {0, n, prot, flags, 1, 0};
    return reinterpret_cast<void *>(syscall(SYS_mmap, args));  // NOLINT(performance-no-int-to-ptr)
#elif defined(SYS_mmap)
    return reinterpret_cast<void *>(  // NOLINT(performance-no-int-to-ptr)
        syscall(SYS_mmap, nullptr, n, prot, flags, 1, 0L));
#else
    return MAP_FAILED;  // not on this machine: the test has no such row
#endif
}

// Writes through a shared writable mapping of standard output, a regular
// file open for reading and writing.
long mapped_write(const std::string &call, const char *text, std::size_t n)
{
    // Mapped before the file is grown to fit, so that a refused mapping
    // leaves the file empty.
    void *at = map_stdout(call, n);
    if (at == MAP_FAILED || ::ftruncate(1, static_cast<off_t>(n)) != 0) {
        return -1;
    }
    std::memcpy(at, text, n);
    if (::msync(at, n, MS_SYNC) != 0) {
        return -1;
    }
    return static_cast<long>(n);
}

}  // namespace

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
        // Zeros for every word a 32-bit machine splits the offset into.
        done = syscall(SYS_pwrite64, 1, text, n, 0L, 0L, 0L);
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
    } else if (call == "sendfile") {
        done = syscall(SYS_sendfile, 1, source_file(text, n), nullptr, n);
    } else if (call == "splice") {
        done = syscall(SYS_splice, source_file(text, n), nullptr, 1, nullptr, n, 0U);
    } else if (call == "tee") {
        done = syscall(SYS_tee, source_pipe(text, n), 1, n, 0U);
    } else if (call == "copy_file_range") {
        done = syscall(SYS_copy_file_range, source_file(text, n), nullptr, 1, nullptr, n, 0U);
    } else if (call == "vmsplice") {
        done = syscall(SYS_vmsplice, 1, &iov, 1, 0U);
    } else if (call == "io_submit") {
        done = aio_write(text, n);
    } else if (call == "io_uring" || call == "io_uring_polled") {
        done = uring_write(text, n, call == "io_uring_polled");
    } else if (call == "mmap" || call == "mmap2") {
        done = mapped_write(call, text, n);
#ifdef SYS_send
    } else if (call == "send") {
        done = syscall(SYS_send, 1, text, n, 0);
#endif
#ifdef SYS_sendfile64
    } else if (call == "sendfile64") {
        done = syscall(SYS_sendfile64, 1, source_file(text, n), nullptr, n);
#endif
#ifdef SYS_socketcall
    } else if (call == "socketcall_send") {
        unsigned long args[] = {1, reinterpret_cast<unsigned long>(text), n, 0};
        done = syscall(SYS_socketcall, SYS_SEND, args);
    } else if (call == "socketcall_sendto") {
        unsigned long args[] = {1, reinterpret_cast<unsigned long>(text), n, 0, 0, 0};
        done = syscall(SYS_socketcall, SYS_SENDTO, args);
    } else if (call == "socketcall_sendmsg") {
        unsigned long args[] = {1, reinterpret_cast<unsigned long>(&message), 0};
        done = syscall(SYS_socketcall, SYS_SENDMSG, args);
    } else if (call == "socketcall_sendmmsg") {
        unsigned long args[] = {1, reinterpret_cast<unsigned long>(&messages), 1, 0};
        const long sent = syscall(SYS_socketcall, SYS_SENDMMSG, args);
        done = sent == 1 ? static_cast<long>(messages.msg_len) : sent;
#endif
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

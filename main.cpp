// ags: the set-up step of a simple binary-coded genetic algorithm.
// Prints the banner and the number of bits that x and y need to be
// resolved to four decimal places.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main([[maybe_unused]] int argc, [[maybe_unused]] char *argv[])
{
    // Exact doubles for the two interval widths; y's is one unit in the
    // last place above the double nearest 1.7, which changes no result.
    const double Wx = 0x1.e333333333333p+3;  // 15.1
    const double Wy = 0x1.b333333333334p+0;  // 1.7000000000000002
    const int Base = 10;
    const int Places = 4;
    const int Acute_o = 0xA2;  // o with acute accent in code pages 437 and 850

#ifdef _WIN32
    // Text mode would write each LF as CR LF and re-encode the 0xA2 byte.
    (void)_setmode(_fileno(stdout), _O_BINARY);
#endif
    // The report goes out in one write, from a buffer of our own so that
    // nothing is allocated. Should setvbuf refuse, stdio keeps its own.
    static char Buffer[BUFSIZ];
    (void)std::setvbuf(stdout, Buffer, _IOFBF, sizeof Buffer);
    errno = 0;
    std::puts("**************************************");
    std::puts("*******ALGORITMO GENETICO SIMPLE******");
    std::puts("**************************************");
    std::printf("Elabor%c: Dervok52q\n", Acute_o);
    std::puts("Fecha: 1/julio/2013\n");

    const double Steps = std::pow(static_cast<double>(Base), static_cast<double>(Places));
    const double Tx = std::log2(Steps * Wx);
    std::printf("Tx = %lf\n", std::ceil(Tx));
    const double Ty = std::log2(Steps * Wy);
    std::printf("Ty = %lf\n", std::ceil(Ty));

    // A report that never reached its reader must not end in success. Flush
    // and close the stream ourselves: some file systems report a failed write
    // only at close, and some C libraries' fclose forget a failed flush.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || std::fclose(stdout) != 0) {
        const int Error = errno != 0 ? errno : EIO;  // the stream failed without saying why
        // Not perror: it may allocate, and can write through a copy of the
        // descriptor that lands on the closed 1. Unbuffered stderr formats on
        // the stack and writes the line once.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
        // glibc's strerror looks its text up in the message catalogue, which
        // in newer releases (2.41) allocates even in the C locale;
        // strerrordesc_np gives the same English text from a table. A number
        // it has no text for gets strerror's words here, without strerror's
        // import, which would cost every run a binding at start-up.
        const char *Reason = strerrordesc_np(Error);
        const int Unknown = Reason == nullptr ? Error : 0;
        if (Reason == nullptr) {
            Reason = "Unknown error ";
        }
#else
        const char *Reason = std::strerror(Error);
        const int Unknown = 0;
#endif
        // "%.0d" prints the unknown number, and nothing for a 0.
        (void)std::fprintf(stderr, "ags: error de escritura: %s%.0d\n", Reason, Unknown);
        return 1;
    }
    return 0;
}

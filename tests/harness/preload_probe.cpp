// A library that says so on standard error when it is preloaded, so that the
// helper's tests can see whether a preload reached a child.

#include <unistd.h>

namespace {

__attribute__((constructor)) void loaded()
{
    const char Said[] = "preloaded\n";
    [[maybe_unused]] const ssize_t n = ::write(2, Said, sizeof Said - 1);
}

}  // namespace

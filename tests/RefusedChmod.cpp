/*
 * Replaces fchmod() for the whole test process. While a RefusedChmod has set a nonzero errno
 * value, each call fails with that value and is counted. Otherwise the call goes on to the next
 * fchmod() after this one, looked up once with RTLD_NEXT.
 */
#include "tests/RefusedChmod.h"

#include <atomic>
#include <dlfcn.h>
#include <sys/stat.h>

namespace
{
std::atomic<int> refusedWith{0};
std::atomic<int> refusedCalls{0};
} // namespace

extern "C" int fchmod (int fd, mode_t mode) noexcept
{
    if (const int error = refusedWith.load(); error != 0)
    {
        ++refusedCalls;
        errno = error;
        return -1;
    }
    using Fchmod = int (*) (int, mode_t);
    static const auto real = reinterpret_cast<Fchmod> (::dlsym (RTLD_NEXT, "fchmod"));
    return real (fd, mode);
}

namespace vrix::osmere::test
{
RefusedChmod::RefusedChmod (int error)
{
    refusedCalls = 0;
    refusedWith = error;
}

RefusedChmod::~RefusedChmod()
{
    refusedWith = 0;
}

int RefusedChmod::refusals() const
{
    return refusedCalls.load();
}
} // namespace vrix::osmere::test

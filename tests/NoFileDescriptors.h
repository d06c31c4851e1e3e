#pragma once

#include <sys/resource.h>
#include <unistd.h>

namespace vrix::osmere::test
{
// A process at its limit of open files, as a large session reaches it: while one lives, every
// open fails with EMFILE. The limit is put back afterwards, since every test runs in this one
// process. Open nothing else while one lives.
class NoFileDescriptors
{
public:
    NoFileDescriptors()
    {
        ::getrlimit (RLIMIT_NOFILE, &previousLimit);
        // The lowest free descriptor, which the next open would take.
        const int lowestFree = ::dup (0);
        ::close (lowestFree);
        auto limit = previousLimit;
        limit.rlim_cur = (rlim_t) lowestFree;
        ::setrlimit (RLIMIT_NOFILE, &limit);
    }

    ~NoFileDescriptors() { ::setrlimit (RLIMIT_NOFILE, &previousLimit); }

    NoFileDescriptors (const NoFileDescriptors&) = delete;
    NoFileDescriptors& operator= (const NoFileDescriptors&) = delete;

private:
    struct rlimit previousLimit
    {
    };
};
} // namespace vrix::osmere::test

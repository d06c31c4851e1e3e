#pragma once

#include <csignal>
#include <sys/resource.h>

namespace vrix::osmere::test
{
// A full disk without root: while one lives, no file of this process grows past `bytes`, and a
// write that would fails instead (SIGXFSZ is ignored, so the process is not killed). Both are put
// back afterwards, since every test runs in this one process. Nothing should print while one
// lives: a log redirected to a file would lose the lines.
class FullDisk
{
public:
    explicit FullDisk (rlim_t bytes = 0)
    {
        struct sigaction ignore
        {
        };
        ignore.sa_handler = SIG_IGN;
        ::sigaction (SIGXFSZ, &ignore, &previousAction);
        ::getrlimit (RLIMIT_FSIZE, &previousLimit);
        auto limit = previousLimit;
        limit.rlim_cur = bytes;
        ::setrlimit (RLIMIT_FSIZE, &limit);
    }

    ~FullDisk()
    {
        ::setrlimit (RLIMIT_FSIZE, &previousLimit);
        ::sigaction (SIGXFSZ, &previousAction, nullptr);
    }

    FullDisk (const FullDisk&) = delete;
    FullDisk& operator= (const FullDisk&) = delete;

private:
    struct rlimit previousLimit
    {
    };
    struct sigaction previousAction
    {
    };
};
} // namespace vrix::osmere::test

#pragma once

#include <cerrno>

namespace vrix::osmere::test
{
// A file system that will not change a file's mode, as some network and FUSE mounts refuse it:
// while one lives, every fchmod() of this process fails with `error`. The test executable defines
// fchmod() itself, in front of the C library's, so the shared code's calls come here.
class RefusedChmod
{
public:
    explicit RefusedChmod (int error = EPERM);
    ~RefusedChmod();

    RefusedChmod (const RefusedChmod&) = delete;
    RefusedChmod& operator= (const RefusedChmod&) = delete;

    // How many calls were refused: a test sees from it that the calls really came here.
    int refusals() const;
};
} // namespace vrix::osmere::test

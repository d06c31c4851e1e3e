#pragma once

// Counting replacements of the global allocation functions, for tests of the rules that some
// code allocates nothing (the audio block, the editor's tick). They count only on a thread that
// has armed them, around the measured calls. The address sanitiser brings its own allocator, so
// under it nothing is counted.

#if defined(__SANITIZE_ADDRESS__)
#define OSMERE_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSMERE_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef OSMERE_COUNT_ALLOCATIONS
#define OSMERE_COUNT_ALLOCATIONS 1
#endif

namespace vrix::osmere::test
{
namespace allocation
{
extern thread_local bool armed;
extern thread_local long count;
} // namespace allocation

// Counts the allocations made on this thread while alive.
struct AllocationCounter
{
    AllocationCounter()
    {
        allocation::count = 0;
        allocation::armed = true;
    }
    ~AllocationCounter() { allocation::armed = false; }
    long count() const { return allocation::count; }
};
} // namespace vrix::osmere::test

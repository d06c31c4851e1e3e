/*
 * Replaces the C allocation functions and every global operator new and delete, so that each
 * allocation on an armed thread adds one to that thread's count. Each replacement counts and then
 * calls glibc's __libc_ entry points directly. A replacement therefore never calls another one or
 * itself, and one request is counted once. Frees pass through uncounted, and none of the
 * replacements exist unless OSMERE_COUNT_ALLOCATIONS is on.
 */
#include "tests/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace vrix::osmere::test::allocation
{
// Both are per thread, so allocations on other threads are never counted and need no arming.
thread_local bool armed = false;
thread_local long count = 0;
} // namespace vrix::osmere::test::allocation

namespace
{
inline void noteAllocation() noexcept
{
    using namespace vrix::osmere::test::allocation;
    if (armed)
        ++count;
}
} // namespace

#if OSMERE_COUNT_ALLOCATIONS
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    // The C allocator too: JUCE's heap blocks allocate with malloc, not new.
    void* malloc (size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }
    void* calloc (size_t n, size_t size)
    {
        noteAllocation();
        return __libc_calloc (n, size);
    }
    void* realloc (void* p, size_t size)
    {
        // realloc counts on every call, a shrink or a null pointer included.
        noteAllocation();
        return __libc_realloc (p, size);
    }
    void* memalign (size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }
    void* aligned_alloc (size_t alignment, size_t size)
    {
        // aligned_alloc takes the same memalign path, so free releases its block like any other.
        noteAllocation();
        return __libc_memalign (alignment, size);
    }
    int posix_memalign (void** out, size_t alignment, size_t size)
    {
        noteAllocation();
        *out = __libc_memalign (alignment, size);
        // posix_memalign reports failure by its return value, not through errno.
        return *out == nullptr ? 12 /* ENOMEM */ : 0;
    }
    void free (void* p)
    {
        __libc_free (p);
    }
}

void* operator new (std::size_t size)
{
    noteAllocation();
    // A zero-byte request is made one byte, so each new still returns its own non-null pointer.
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t size)
{
    // The array forms forward to the scalar ones, so one array allocation counts once.
    return operator new (size);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    // Returns null on failure instead of throwing.
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t& t) noexcept
{
    return operator new (size, t);
}
void* operator new (std::size_t size, std::align_val_t a)
{
    noteAllocation();
    if (void* p = __libc_memalign ((size_t) a, size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t size, std::align_val_t a)
{
    return operator new (size, a);
}
void operator delete (void* p) noexcept
{
    // Every block, aligned or not, comes from the __libc_ allocator, so every delete form ends in
    // __libc_free and needs no size or alignment.
    __libc_free (p);
}
void operator delete[] (void* p) noexcept
{
    __libc_free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    __libc_free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    __libc_free (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    __libc_free (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    __libc_free (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    __libc_free (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    __libc_free (p);
}
#endif

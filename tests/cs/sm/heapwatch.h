/*
 * heapwatch.h - a counting allocator for the storage-manager tests.
 *
 * The test program is linked with the linker's --wrap of malloc, calloc,
 * realloc and free, so every call of those made by the test and by the
 * static libraries linked into it passes through heapwatch.cpp. While a
 * HeapWatch lives, each block allocated is recorded; free() of a recorded
 * block marks it freed, and free() of a block already marked is counted as
 * a double free (and not passed on). Blocks that were allocated before the
 * watch, or inside the C library (strdup), pass through untouched.
 */
#ifndef QEL_HEAPWATCH_H
#define QEL_HEAPWATCH_H

#include <cstddef>

class HeapWatch
{
  public:
    HeapWatch();
    ~HeapWatch();
    HeapWatch(const HeapWatch &) = delete;
    HeapWatch &operator=(const HeapWatch &) = delete;

    /* Blocks allocated during the watch and not freed yet. */
    size_t Live() const;
    /* free() calls of blocks already freed during the watch. */
    size_t DoubleFrees() const;
    /* Blocks allocated during the watch in all. */
    size_t Allocations() const;
    /* The table of blocks overflowed: the counts are incomplete. */
    bool Overflowed() const;
};

#endif

/*
 * heapwatch.cpp - the counting allocator of heapwatch.h.
 *
 * The wrappers carry the symbol names that the linker's --wrap option
 * gives them (through asm labels); the table of blocks is a fixed array
 * of open addressing, so that recording a block never allocates.
 */
#include "heapwatch.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>

extern "C" {
void *heapwatch_real_malloc(size_t size) asm("__real_malloc");
void *heapwatch_real_calloc(size_t n, size_t size) asm("__real_calloc");
void *heapwatch_real_realloc(void *p, size_t size) asm("__real_realloc");
void  heapwatch_real_free(void *p) asm("__real_free");
void *heapwatch_malloc(size_t size) asm("__wrap_malloc");
void *heapwatch_calloc(size_t n, size_t size) asm("__wrap_calloc");
void *heapwatch_realloc(void *p, size_t size) asm("__wrap_realloc");
void  heapwatch_free(void *p) asm("__wrap_free");
}

namespace
{

enum SlotState : uint8_t { SLOT_EMPTY = 0, SLOT_LIVE = 1, SLOT_FREED = 2 };

struct Slot {
    void     *ptr;
    SlotState state;
};

constexpr size_t kSlots = size_t{1} << 18;

Slot       hw_table[kSlots];
std::mutex hw_mutex;
int        hw_active = 0;
size_t     hw_live = 0;
size_t     hw_double = 0;
size_t     hw_allocs = 0;
bool       hw_overflow = false;

size_t hw_Hash(const void *p)
{
    uintptr_t v = reinterpret_cast<uintptr_t>(p) >> 4;
    return (v * 0x9E3779B97F4A7C15ull) & (kSlots - 1);
}

/* The slot of p, or the first empty one where it would go (null: full). */
Slot *hw_Find(const void *p)
{
    for (size_t i = hw_Hash(p), n = 0; n < kSlots; i = (i + 1) & (kSlots - 1), ++n) {
        if (hw_table[i].state == SLOT_EMPTY || hw_table[i].ptr == p)
            return &hw_table[i];
    }
    return nullptr;
}

void hw_Allocated(void *p)
{
    if (p == nullptr)
        return;
    std::lock_guard<std::mutex> lock(hw_mutex);
    if (hw_active == 0)
        return;
    Slot *s = hw_Find(p);
    if (s == nullptr) {
        hw_overflow = true;
        return;
    }
    s->ptr = p;
    s->state = SLOT_LIVE;
    ++hw_live;
    ++hw_allocs;
}

/* False when p was freed before during the watch: the call must not reach
 * the real free. */
bool hw_Freed(void *p)
{
    if (p == nullptr)
        return true;
    std::lock_guard<std::mutex> lock(hw_mutex);
    if (hw_active == 0)
        return true;
    Slot *s = hw_Find(p);
    if (s == nullptr || s->state == SLOT_EMPTY)
        return true;
    if (s->state == SLOT_FREED) {
        ++hw_double;
        return false;
    }
    s->state = SLOT_FREED;
    --hw_live;
    return true;
}

} // namespace

void *heapwatch_malloc(size_t size)
{
    void *p = heapwatch_real_malloc(size);
    hw_Allocated(p);
    return p;
}

void *heapwatch_calloc(size_t n, size_t size)
{
    void *p = heapwatch_real_calloc(n, size);
    hw_Allocated(p);
    return p;
}

void *heapwatch_realloc(void *p, size_t size)
{
    if (p == nullptr)
        return heapwatch_malloc(size);
    void *q = heapwatch_real_realloc(p, size);
    if (q != nullptr) {
        (void)hw_Freed(p);
        hw_Allocated(q);
    }
    return q;
}

void heapwatch_free(void *p)
{
    if (hw_Freed(p))
        heapwatch_real_free(p);
}

HeapWatch::HeapWatch()
{
    std::lock_guard<std::mutex> lock(hw_mutex);
    if (hw_active++ == 0) {
        for (Slot &s : hw_table)
            s = Slot{nullptr, SLOT_EMPTY};
        hw_live = hw_double = hw_allocs = 0;
        hw_overflow = false;
    }
}

HeapWatch::~HeapWatch()
{
    std::lock_guard<std::mutex> lock(hw_mutex);
    --hw_active;
}

size_t HeapWatch::Live() const
{
    std::lock_guard<std::mutex> lock(hw_mutex);
    return hw_live;
}

size_t HeapWatch::DoubleFrees() const
{
    std::lock_guard<std::mutex> lock(hw_mutex);
    return hw_double;
}

size_t HeapWatch::Allocations() const
{
    std::lock_guard<std::mutex> lock(hw_mutex);
    return hw_allocs;
}

bool HeapWatch::Overflowed() const
{
    std::lock_guard<std::mutex> lock(hw_mutex);
    return hw_overflow;
}

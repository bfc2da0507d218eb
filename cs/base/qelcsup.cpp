/*
 * qelcsup.cpp - the table of API calls that the local server makes
 * (inc/qelcsup.h). Written once by the API before its first local step and
 * read by the local server; the copy is published with a release store so
 * that a reader on another thread sees either nothing or the whole table.
 */
#include "inc/qelcsup.h"

#include <atomic>

namespace
{

ArcCSUpcalls                      qelcsup_table;
std::atomic<const ArcCSUpcalls *> qelcsup_current{nullptr};
const ArcCSUpcalls                qelcsup_empty = {};

} // namespace

void ArcCSUP_Register(const ArcCSUpcalls *calls)
{
    if (calls == nullptr)
        return;
    /* Registration is one table written once per process (the API's frame
     * registers the same table every time); a second write of the same
     * values cannot tear what a reader sees. */
    if (qelcsup_current.load(std::memory_order_acquire) == &qelcsup_table)
        return;
    qelcsup_table = *calls;
    qelcsup_current.store(&qelcsup_table, std::memory_order_release);
}

const ArcCSUpcalls *ArcCSUP_Get(void)
{
    const ArcCSUpcalls *t = qelcsup_current.load(std::memory_order_acquire);
    return t != nullptr ? t : &qelcsup_empty;
}

/*
 * qelcscomprc.cpp - compression results as client/server result codes.
 *
 * The compression front end answers its own result codes: 0 success, 1 to 3
 * working states, 4 and above failures, 5 among them a memory shortage. Only
 * those two values matter here, so they are named locally rather than taken
 * from the compression header.
 */
#include "inc/qelcs.h"

namespace
{
constexpr int kCompRcOkay = 0;   /* success */
constexpr int kCompRcMemory = 5; /* out of memory */
} // namespace

ArcCS ArcCS_ConvertCompRC(int comp_rc)
{
    switch (comp_rc) {
    case kCompRcOkay:
        return ARCCS_OKAY;
    case kCompRcMemory:
        return ARCCS_MEMORY;
    default:
        return ARCCS_FAILED;
    }
}

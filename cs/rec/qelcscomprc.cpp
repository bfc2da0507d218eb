/*
 * qelcscomprc.cpp - compression results as client/server result codes.
 *
 * The compression front end's working states and failures all become
 * ARCCS_FAILED here, except success and a memory shortage.
 */
#include "inc/qelcs.h"

ArcCS ArcCS_ConvertCompRC(ArcCompRC comp_rc)
{
    switch (comp_rc) {
    case ARC_COMP_RC_OKAY:
        return ARCCS_OKAY;
    case ARC_COMP_RC_MEMORY:
        return ARCCS_MEMORY;
    default:
        return ARCCS_FAILED;
    }
}

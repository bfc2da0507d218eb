/*
 * qelcssrv.cpp - the cancel test of a connection.
 */
#include "inc/qelcs.h"

int ArcCS_IsCancelled(ArcServer *srvr)
{
    if (srvr == nullptr)
        return 0;
    /* The front end's yield hook runs until it has nothing more to do. */
    if (srvr->msg_hndlr != nullptr)
        while (srvr->msg_hndlr() != 0) {
        }
    return (ArcCS_Flags1Get(srvr) & ARC_FLAGS1_CANCEL) != 0;
}

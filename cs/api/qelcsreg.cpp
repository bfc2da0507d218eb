/*
 * qelcsreg.cpp - the API's registrations for the layers below it: the
 * table of API calls that the local server makes (inc/qelcsup.h) and the
 * system log's message handler (cs/rec/qelcsmsg.h). The frame runs it before
 * every call; the work is done once per process.
 */
#include "cs/api/qelcsann.h"
#include "cs/api/qelcsget.h"
#include "cs/api/qelcsid.h"
#include "cs/api/qelcsp.h"
#include "cs/api/qelcssto.h"
#include "cs/api/qelmsg.h"
#include "inc/qelcsup.h"

#include <mutex>

namespace
{

std::once_flag qelcsreg_once;

void qelcsreg_Register()
{
    ArcCSUpcalls calls = {};
    /* Each API module that the local server calls back fills its member
     * here as it is built. */
    calls.HandleMsgv = ArcCS_HandleMsgv;
    calls.StorageSetGetInfo = ArcCSP_StorageSetGetInfoAll;
    calls.StorageSetFree = ArcCS_StorageSetFree;
    calls.SMRetrieve = ArcCS_SMRetrieve;
    calls.SMStore = ArcCS_SMStore;
    calls.AnnQuery = ArcCS_AnnQuery;
    calls.DocGet = ArcCS_DocGet;
    calls.ResHandleGetInfo = ArcCS_ResHandleGetInfo;
    calls.ResGet = ArcCS_ResGet;
    calls.ResGetNode = ArcCSP_ResGet;
    calls.StorageSetGetNodes = ArcCS_StorageSetGetNodes;
    calls.DocHandleSegmentInfo = ArcCS_DocHandleSegmentInfo;
    calls.DocHandleCmp = ArcCS_DocHandleCmp;
    ArcCSUP_Register(&calls);
    /* Messages of every layer reach the system log from the first call on. */
    ArcMSGP_RegisterHandler();
}

} // namespace

void ArcCSP_RegisterUpcalls(void)
{
    std::call_once(qelcsreg_once, qelcsreg_Register);
}

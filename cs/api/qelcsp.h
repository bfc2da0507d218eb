/*
 * qelcsp.h - private helpers of the client/server API's modules.
 *
 * ArcCSP_Op runs one operation in its frame: ArcCS_Startup, then either the
 * local road (between ArcDB_Init and ArcDB_Term, as every catalogue step of
 * the local server must run) or the network road (usually one
 * ArcXPORT_ClientRequest), then ArcCS_Shutdown. ArcCSP_OpNoDB is the same
 * without the database step, for operations whose local road is the
 * storage manager or other API calls. The roads are callables taking the
 * session and answering an ArcCS code, so an operation is written as
 *
 *     return ArcCSP_Op(srvr,
 *         [&](ArcServer *s) { ... ArcDB_* calls ...; return rc; },
 *         [&](ArcServer *s) { return ArcXPORT_ClientRequest(s, XPORT_..., ...); });
 *
 * Layer: qel_csapi only (not installed for other layers).
 */
#ifndef QELCSP_H
#define QELCSP_H

#include "cs/api/qelcsfrm.h"
#include "inc/qelarcdb.h"
#include "inc/qelcs.h"

#include <mutex>

/* True for a connection served by the local server. */
static inline bool ArcCSP_IsLocal(const ArcServer *srvr)
{
    return srvr->con_info.type == ARC_CONNECT_TYPE_LOCAL;
}

/* Registers the API's calls that the local server makes (inc/qelcsup.h)
 * and the system log's message handler; run by the frame, idempotent. */
void ArcCSP_RegisterUpcalls(void);

/* The process-wide lock that the frame holds from the outermost local start
 * to its end; the system log takes it too around its process-wide state. */
std::recursive_mutex &ArcCSP_LocalMutex(void);

template <class Local, class Net>
ArcCS ArcCSP_Op(ArcServer *srvr, Local &&local, Net &&net)
{
    ArcCS rc = ArcCS_Startup(srvr);
    if (rc != ARCCS_OKAY)
        return rc;
    if (ArcCSP_IsLocal(srvr)) {
        rc = ArcDB_Init(srvr);
        if (rc == ARCCS_OKAY)
            rc = local(srvr);
        rc = ArcDB_Term(srvr, rc);
    } else {
        rc = net(srvr);
    }
    return ArcCS_Shutdown(srvr, rc);
}

template <class Local, class Net>
ArcCS ArcCSP_OpNoDB(ArcServer *srvr, Local &&local, Net &&net)
{
    ArcCS rc = ArcCS_Startup(srvr);
    if (rc != ARCCS_OKAY)
        return rc;
    rc = ArcCSP_IsLocal(srvr) ? local(srvr) : net(srvr);
    return ArcCS_Shutdown(srvr, rc);
}

#endif /* QELCSP_H */

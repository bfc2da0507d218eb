/*
 * qelxportsrvh.cpp - serving one connection: the request loop a host runs
 * over a set-up connection, with the host functions of the server half's
 * own choosing (acknowledgements awaited with ArcXPORT_ServerAckWait,
 * responses sent with ArcXPORT_ServerResponseSend).
 */
#include <string.h>

#include "cs/xport/qelxport.h"
#include "cs/srv/qelxportsrv.h"
#include "cs/srv/qelxportsrvp.h"

namespace
{

int srvh_Send(ArcServer *srvr, void *)
{
    return ArcXPORT_ServerResponseSend(srvr);
}

/* A request that could not be read: the client is told, and the
 * connection ends. The answer names the request's code when it is one
 * this side speaks. */
void srvh_Refuse(ArcServer *srvr, ArcXPortPri *p)
{
    int32_t f = p->req.func;
    bool    known = f >= 0 && f <= XPORT_FUNC_MAX && f != XPORT_INSTALL && f != XPORT_INSTALL1;
    ArcXPORTP_SrvFreeRequest(&p->req);
    ArcXPORTP_SrvBlank(&p->resp, known ? f : XPORT_ACK);
    p->resp.rc = ARCCS_FAILED;
    p->out_resp = &p->resp;
    p->resp_skip = -2;
    p->resp_init = 1;
    p->resp_failed = 0;
    p->srvr_msg[0] = '\0';
    ArcXPORT_ServerResponseFlags(srvr, XPORT_RESP_FLAG_DISCONNECT);
    (void)ArcXPORT_ServerResponseSend(srvr);
    memset(&p->resp, 0, sizeof p->resp);
}

} // namespace

void ArcXPORT_ServerLogonStore(ArcServer *srvr, const ArcXPortLogonStore *store)
{
    ArcXPortPri *p = ArcXPORT_ServerPri(srvr);
    if (p == nullptr)
        return;
    if (store != nullptr)
        p->store = *store;
    else
        memset(&p->store, 0, sizeof p->store);
}

ArcCS ArcXPORT_ServerServe(ArcServer *srvr, const ArcXPortServeOptions *opts)
{
    ArcXPortPri *p = ArcXPORT_ServerPri(srvr);
    if (p == nullptr)
        return ARCCS_FAILED;
    p->max_level = opts != nullptr ? opts->max_level : 0;
    bool disconnect = opts != nullptr && opts->disconnect;
    ArcXPORT_ServerRequestInit(srvr);
    for (;;) {
        ArcXPORT_ServerFlags(srvr);
        ArcCS rc = ArcXPORT_ServerRequestGet(srvr);
        if (rc != ARCCS_OKAY) {
            srvh_Refuse(srvr, p);
            return rc;
        }
        int done = 0;
        ArcXPORT_ServerResponseFlags(srvr, disconnect ? XPORT_RESP_FLAG_DISCONNECT : 0);
        rc = ArcXPORT_ServerRequestProcess(srvr, nullptr, 0, ArcXPORT_ServerAckWait, nullptr,
                                           srvh_Send, &done);
        if (done)
            ArcXPORT_ServerResponseFlags(srvr, XPORT_RESP_FLAG_DISCONNECT);
        ArcCS src = ArcXPORT_ServerResponseSend(srvr);
        ArcXPORT_ResponseFree(srvr);
        ArcXPORT_RequestFree(srvr);
        if (rc != ARCCS_OKAY)
            return rc;
        if (src != ARCCS_OKAY)
            return src;
        if (done || disconnect)
            return ARCCS_OKAY;
    }
}

/*
 * commod_module.cpp - a tiny communication module for the binding tests.
 *
 * Built in several forms (tests/cs/xport/CMakeLists.txt):
 *   COMMOD_GETFUNCS     0 no "ArcCOM_GetFuncs"; 1 it fills three slots;
 *                       2 it fills all sixteen
 *   COMMOD_NO_EXPORTS   export no ArcCOM_* entry point but the filler
 *   COMMOD_LACK_OPTIONS export every entry point but "ArcCOM_Options"
 *   COMMOD_VERSION      what version() answers (default 6)
 * host_info writes "module:<name>" so a test can tell it from the built-in
 * module; the slots the filler sets answer other codes than the exports.
 */
#include "cs/xport/qelxport.h"

#include <cstdio>

#ifndef COMMOD_VERSION
#define COMMOD_VERSION 6
#endif

#define COMMOD_EXPORT extern "C" __attribute__((visibility("default")))

/* Each form uses only some of the module's functions. */
#pragma GCC diagnostic ignored "-Wunused-function"

namespace
{

ArcCS mod_Connect(void **, ArcConnectInfo *, ArcMsgHandler)
{
    return ARCCS_EXISTS;
}
ArcCS mod_Disconnect(void *)
{
    return ARCCS_OKAY;
}
ArcCS mod_SrvrInit(void **, ArcConnectInfo *)
{
    return ARCCS_OKAY;
}
ArcCS mod_SrvrTerm(void *)
{
    return ARCCS_OKAY;
}
ArcCS mod_SrvrConnect(void *, char *)
{
    return ARCCS_OKAY;
}
ArcCS mod_SrvrDisconnect(void *, int)
{
    return ARCCS_OKAY;
}
size_t mod_Recv(void *, char *, size_t)
{
    return 0;
}
size_t mod_Send(void *, const char *, size_t)
{
    return 0;
}
ArcCS mod_Cancel(void *)
{
    return ARCCS_OKAY;
}
ArcCS mod_Flags(void *, ArcConnectFlags1, ArcConnectFlags2, ArcMsgHandler)
{
    return ARCCS_OKAY;
}
ArcCS mod_Info(void **, int *, char *, int)
{
    return ARCCS_OKAY;
}
int mod_Version()
{
    return COMMOD_VERSION;
}
int mod_Init()
{
    return 0;
}
int mod_Term()
{
    return 0;
}
ArcCS mod_HostInfo(ArcConnectInfo *, char *name, char *)
{
    snprintf(name, ARCCOM_HOST_NAME_SIZE, "module:%s", COMMOD_NAME);
    return ARCCS_OKAY;
}
ArcCS mod_Options(void *, int)
{
    return ARCCS_OKAY;
}

} // namespace

#if COMMOD_GETFUNCS
COMMOD_EXPORT int ArcCOM_GetFuncs(ArcComFuncs *funcs)
{
    funcs->clnt_connect = mod_Connect;
    funcs->version = mod_Version;
    funcs->host_info = mod_HostInfo;
#if COMMOD_GETFUNCS == 2
    funcs->clnt_disconnect = mod_Disconnect;
    funcs->srvr_init = mod_SrvrInit;
    funcs->srvr_term = mod_SrvrTerm;
    funcs->srvr_connect = mod_SrvrConnect;
    funcs->srvr_disconnect = mod_SrvrDisconnect;
    funcs->recv = mod_Recv;
    funcs->send = mod_Send;
    funcs->cancel = mod_Cancel;
    funcs->flags = mod_Flags;
    funcs->info = mod_Info;
    funcs->init = mod_Init;
    funcs->term = mod_Term;
    funcs->options = mod_Options;
#endif
    return 0;
}
#endif

#ifndef COMMOD_NO_EXPORTS
/* The exported connect answers another code than the filler's, so a test
 * sees which one the binding kept. */
COMMOD_EXPORT ArcCS ArcCOM_ClientConnect(void **, ArcConnectInfo *, ArcMsgHandler)
{
    return ARCCS_READ_ONLY;
}
COMMOD_EXPORT ArcCS ArcCOM_ClientDisconnect(void *c)
{
    return mod_Disconnect(c);
}
COMMOD_EXPORT ArcCS ArcCOM_ServerInit(void **c, ArcConnectInfo *i)
{
    return mod_SrvrInit(c, i);
}
COMMOD_EXPORT ArcCS ArcCOM_ServerTerm(void *c)
{
    return mod_SrvrTerm(c);
}
COMMOD_EXPORT ArcCS ArcCOM_ServerConnect(void *c, char *id)
{
    return mod_SrvrConnect(c, id);
}
COMMOD_EXPORT ArcCS ArcCOM_ServerDisconnect(void *c, int n)
{
    return mod_SrvrDisconnect(c, n);
}
COMMOD_EXPORT size_t ArcCOM_Recv(void *c, char *b, size_t n)
{
    return mod_Recv(c, b, n);
}
COMMOD_EXPORT size_t ArcCOM_Send(void *c, const char *b, size_t n)
{
    return mod_Send(c, b, n);
}
COMMOD_EXPORT ArcCS ArcCOM_Cancel(void *c)
{
    return mod_Cancel(c);
}
COMMOD_EXPORT ArcCS ArcCOM_Flags(void *c, ArcConnectFlags1 f1, ArcConnectFlags2 f2, ArcMsgHandler h)
{
    return mod_Flags(c, f1, f2, h);
}
COMMOD_EXPORT ArcCS ArcCOM_Info(void **c, int *fd, char *id, int g)
{
    return mod_Info(c, fd, id, g);
}
COMMOD_EXPORT int ArcCOM_Version()
{
    return mod_Version();
}
COMMOD_EXPORT int ArcCOM_Init()
{
    return mod_Init();
}
COMMOD_EXPORT int ArcCOM_Term()
{
    return mod_Term();
}
COMMOD_EXPORT ArcCS ArcCOM_HostInfo(ArcConnectInfo *i, char *n, char *a)
{
    return mod_HostInfo(i, n, a);
}
#ifndef COMMOD_LACK_OPTIONS
COMMOD_EXPORT ArcCS ArcCOM_Options(void *c, int s)
{
    return mod_Options(c, s);
}
#endif
#endif

/*
 * qelcom.h - the communication module interface: the table of functions
 * through which the transport reaches a network, and the sizes of the
 * texts a module writes.
 *
 * The built-in TCP/IP module (cs/xport/qelsock.h) implements it and a named
 * module exports it; the transport's binding (cs/xport/qelxport.h) calls it. The
 * module sees only this header of the transport, never the transport's own.
 */
#ifndef QELCOM_H
#define QELCOM_H

#include <stddef.h>
#include <stdint.h>

#include "inc/qelcs.h"

/* ---- the communication module ---------------------------------------------------- */

/* The interface version that every module must answer from version(). */
#define ARCCOM_VERSION 6

/* Sizes of the texts a module writes: a client's name ("host address"),
 * a host name and an address text. */
#define ARCCOM_CLNT_ID_SIZE 286
#define ARCCOM_HOST_NAME_SIZE 257
#define ARCCOM_ADDR_SIZE 46

/*
 * The module's function table, slots in order. com is the module's
 * connection handle (opaque). Transfer functions answer the bytes moved;
 * anything short of len is a failure. The others answer an ArcCS code.
 *
 *   pri              the loaded library (ArcLLibHandle *), set by the binding
 *   clnt_connect     "ArcCOM_ClientConnect"    connect, fill *com
 *   clnt_disconnect  "ArcCOM_ClientDisconnect" close, free com
 *   srvr_init        "ArcCOM_ServerInit"       start listening
 *   srvr_term        "ArcCOM_ServerTerm"       stop listening
 *   srvr_connect     "ArcCOM_ServerConnect"    accept one client, name it
 *   srvr_disconnect  "ArcCOM_ServerDisconnect" drop a client (or the listener)
 *   recv, send       "ArcCOM_Recv", "ArcCOM_Send"
 *   cancel           "ArcCOM_Cancel"           break a transfer, any thread
 *   flags            "ArcCOM_Flags"            told before every request
 *   info             "ArcCOM_Info"             socket of / handle for a client
 *   version          "ArcCOM_Version"          must answer ARCCOM_VERSION
 *   init, term       "ArcCOM_Init", "ArcCOM_Term"
 *   host_info        "ArcCOM_HostInfo"         this host's name and address
 *   options          "ArcCOM_Options"          around a served document query
 *
 * A module must also export "ArcCOM_GetFuncs" (ArcComGetFuncsFunc), which
 * may fill any slots itself; every slot it leaves empty is looked up by the
 * name above.
 */
typedef struct ArcComFuncs {
    void *pri;
    ArcCS (*clnt_connect)(void **com, ArcConnectInfo *info, ArcMsgHandler msg_hndlr);
    ArcCS (*clnt_disconnect)(void *com);
    ArcCS (*srvr_init)(void **com, ArcConnectInfo *info);
    ArcCS (*srvr_term)(void *com);
    ArcCS (*srvr_connect)(void *com, char *clnt_id);
    ArcCS (*srvr_disconnect)(void *com, int clnt);
    size_t (*recv)(void *com, char *buf, size_t len);
    size_t (*send)(void *com, const char *buf, size_t len);
    ArcCS (*cancel)(void *com);
    ArcCS (*flags)(void *com, ArcConnectFlags1 flags1, ArcConnectFlags2 flags2,
                   ArcMsgHandler msg_hndlr);
    ArcCS (*info)(void **com, int *fd, char *clnt_id, int get_info);
    int (*version)(void);
    int (*init)(void);
    int (*term)(void);
    ArcCS (*host_info)(ArcConnectInfo *info, char *name, char *name_addr);
    ArcCS (*options)(void *com, int set);
} ArcComFuncs;

typedef int (*ArcComGetFuncsFunc)(ArcComFuncs *funcs);

#endif /* QELCOM_H */

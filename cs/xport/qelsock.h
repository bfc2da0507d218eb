/*
 * qelsock.h - the built-in TCP/IP communication module.
 *
 * TCP/IP over sockets for both ends of the archive protocol, reached only
 * through the ArcComFuncs table (cs/xport/qelxport.h). The client side connects,
 * sends and receives in one-second steps (calling the caller's yield hook
 * and watching a cancel counter in every idle second) and disconnects with
 * an orderly shutdown; the server side listens, accepts clients and names
 * them.
 *
 * Port: the configured port when nonzero; else the service entry "kestrova"
 * for "tcp"; else 1445. Only connection type 2 is served. A listening socket
 * binds all local addresses, or the one address in u.local.net.u.tcpip.in_addr
 * (network order) when that is nonzero.
 *
 * Socket options come from environment variables read at the first
 * ArcCOM_Flags of a handle (a variable counts when set and not empty; its
 * value is a decimal number):
 *
 *   QELSOCK_RECV_CLNT_SHUTDOWN  1   client disconnect waits for the server's close
 *   QELSOCK_RECV_SRVR_SHUTDOWN  1   the same when the server drops a client
 *   QELSOCK_NO_BLOCK_CLNT       0   connected client socket non-blocking
 *   QELSOCK_NO_BLOCK_SRVR       0   listening socket non-blocking
 *   QELSOCK_NO_LINGER           1   set linger on the client socket ...
 *   QELSOCK_LINGER_VAL          0   ... on for that many seconds; below 0 off
 *   QELSOCK_NO_LINGER_SRVR      0   the same on accepted sockets ...
 *   QELSOCK_LINGER_VAL_SRVR     0   ... with this value
 *   QELSOCK_SHUTDOWN_CLIENT     1   shut the sending side before closing a client
 *   QELSOCK_SHUTDOWN_SERVER     0   the same on the server side
 *   QELSOCK_SNDBUF_SIZE        -1   0 or more: send-buffer size
 *   QELSOCK_RCVBUF_SIZE        -1   0 or more: receive-buffer size
 *   QELSOCK_TCP_NODELAY        -1   0 or more: no-delay fixed to it
 *   QELSOCK_TCP_RFC1323        -1   read, no effect
 *   QELSOCK_SOMAXCONN         128   listen backlog, at most 128
 *   QELSOCK_RESOLVE_CLIENT_NAME 1   name accepted clients by reverse lookup
 *
 * Files: severe problems are appended to "qelsock.err" in the directory of
 * QEL_TMP (its whole value), else TEMP, else TMP, else "/tmp". With the
 * variable QELSOCK set, or flags1 bit 0x00040000, debug lines are appended to
 * the file QELSOCK names, else "QELSOCK.DBG" in the current directory. Both
 * are opened per line with O_APPEND|O_NOFOLLOW and mode 0600, and only a
 * regular file found at the name takes the line; a line reads
 * "<ctime>: Kestrova(<step number>) -> <step> rc = <errno>".
 *
 * Waits use poll(), so descriptors of any number are served; the log keeps
 * the step name "select" for a failed wait.
 *
 * Concurrency: ArcCOM_Cancel is the only call made from another thread while
 * a transfer runs; it only increments the handle's counter (atomic), which
 * the transfer reads once per second. The yield hook runs on the
 * transferring thread.
 */
#ifndef QELSOCK_H
#define QELSOCK_H

#include <stddef.h>
#include <stdint.h>

#include "cs/xport/qelcom.h"
#include "inc/qelcs.h"

/* The service entry consulted when no port is configured, and the port
 * used without one. */
#define ARCCOM_SERVICE_NAME "kestrova"
#define ARCCOM_SERVICE_PROTO "tcp"
#define ARCCOM_DEFAULT_PORT 1445

#ifdef __cplusplus
extern "C" {
#endif

/* Clears funcs and fills its 16 function slots with the ArcCOM_* functions
 * below, in slot order; answers 0. */
int ArcCOM_GetFuncs(ArcComFuncs *funcs);

ArcCS ArcCOM_ClientConnect(void **com, ArcConnectInfo *info, ArcMsgHandler msg_hndlr);
ArcCS ArcCOM_ClientDisconnect(void *com);
ArcCS ArcCOM_ServerInit(void **com, ArcConnectInfo *info);
ArcCS ArcCOM_ServerTerm(void *com);
/* Waits for and accepts the next client; its name goes into clnt_id
 * (ARCCOM_CLNT_ID_SIZE bytes) when given. */
ArcCS ArcCOM_ServerConnect(void *com, char *clnt_id);
/* clnt 0 closes the listening socket; above 0 ends the accepted client with
 * the server-side shutdown steps; -2 only forgets the client socket; any
 * other negative value closes it without the shutdown steps. */
ArcCS  ArcCOM_ServerDisconnect(void *com, int clnt);
size_t ArcCOM_Recv(void *com, char *buf, size_t len);
size_t ArcCOM_Send(void *com, const char *buf, size_t len);
ArcCS  ArcCOM_Cancel(void *com);
ArcCS  ArcCOM_Flags(void *com, ArcConnectFlags1 flags1, ArcConnectFlags2 flags2,
                    ArcMsgHandler msg_hndlr);
/* get_info nonzero: *fd = the handle's client socket. Otherwise wraps the
 * connected socket *fd in a new handle *com (freed by ArcCOM_ServerDisconnect
 * and ArcCOM_ServerTerm). clnt_id (ARCCOM_CLNT_ID_SIZE bytes), when given,
 * receives the peer's name. */
ArcCS ArcCOM_Info(void **com, int *fd, char *clnt_id, int get_info);
int   ArcCOM_Version(void);
int   ArcCOM_Init(void);
int   ArcCOM_Term(void);
/* name (ARCCOM_HOST_NAME_SIZE bytes), name_addr (ARCCOM_ADDR_SIZE bytes). */
ArcCS ArcCOM_HostInfo(ArcConnectInfo *info, char *name, char *name_addr);
ArcCS ArcCOM_Options(void *com, int set);

/* ---- module internals that hosts and tests reach ------------------------------------ */

/* The service lookup of the port rule: 1 with *net_port (network order) when
 * the service is known, else 0. The default asks the system's service
 * database; ArcCOMP_SetServiceLookup(null) restores it. */
typedef int (*ArcComServiceLookup)(const char *name, const char *proto, uint16_t *net_port);
void ArcCOMP_SetServiceLookup(ArcComServiceLookup lookup);
/* The port rule: a nonzero configured port (host order), else the service
 * entry, else 1445; answered in network order. */
uint16_t ArcCOMP_NetPort(uint16_t port);
/* The port (host order) a listening endpoint is bound to; 0 without one. */
uint16_t ArcCOMP_ListenPort(void *com);

/* Address texts of the other network kind (a 4-byte network number and a
 * 6-byte node number give 20 digits): bytes as upper-case hexadecimal pairs
 * (text holds 2 * len + 1 bytes), and back; a pair holding a digit that is
 * not hexadecimal reads as 0xFF. */
void ArcCOMP_BytesToHex(const unsigned char *bytes, size_t len, char *text);
void ArcCOMP_HexToBytes(const char *text, unsigned char *bytes, size_t len);

#ifdef __cplusplus
}
#endif

#endif /* QELSOCK_H */

/*
 * qelcsseg.h - segments, printers, printer options and system parameters.
 *
 * The catalogue calls for the index segments of application groups, the
 * server's printers with their permission entries, saved printer-option sets
 * and the system parameters. On a network server each is one request; on a
 * local server a short catalogue step. Local printer and system changes need
 * administrator bit 0x4 (ARCCS_PERMISSIONS otherwise); printer options are
 * not checked. The local store keeps no printers and no option sets: its
 * queries list none, its changes answer ARCCS_FAILED and its deletes
 * ARCCS_NOT_EXIST.
 *
 * A successful system update (on either road) copies the new values into the
 * session's own system record, so the new log masks and time-out apply to
 * the next call without a new logon.
 *
 * Queries hand each record to func(srvr->pri_cb, record): nonzero gives the
 * record back to the API, 0 lets the callback keep it (freed later with
 * ArcCS_SegmentFree, ArcCS_PrinterFree or ArcCS_PrinterOptionsFree). The
 * printer-id query hands ids, which are not records.
 *
 * Layer: qel_csapi.
 */
#ifndef QELCSSEG_H
#define QELCSSEG_H

#include "inc/qelcs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*ArcSegmentQueryFunc)(void *pri_cb, ArcSegment *seg);
typedef int (*ArcPrinterQueryFunc)(void *pri_cb, ArcPrinter *prt);
typedef int (*ArcPrinterOptionsQueryFunc)(void *pri_cb, ArcPrinterOptions *opts);
typedef void (*ArcPrinterIdQueryFunc)(void *pri_cb, ArcId id);

/* The segments that the condition text sql selects (a local server lists
 * every segment it records under group 0); runs on migr_srvr's session when
 * given and clears the caller's cancel state at the end. */
ArcCS ArcCS_SegmentQuery(ArcServer *srvr, ArcMigrServer *migr_srvr, const char *sql,
                         ArcSegmentQueryFunc func);

ArcCS ArcCS_PrinterAdd(ArcServer *srvr, ArcPrinter *prt);
ArcCS ArcCS_PrinterDelete(ArcServer *srvr, ArcPrinter *prt);
ArcCS ArcCS_PrinterUpdate(ArcServer *srvr, ArcPrinter *prt);
/* The printers the caller may use (an administrator: all). */
ArcCS ArcCS_PrinterQuery(ArcServer *srvr, ArcPrinterQueryFunc func);

/* The printer's permission entry of the user when given, else the group,
 * else everybody (id 0). */
ArcCS ArcCS_PrinterIdAdd(ArcServer *srvr, ArcPrinter *prt, ArcUser *user, ArcGroup *group);
ArcCS ArcCS_PrinterIdDelete(ArcServer *srvr, ArcPrinter *prt, ArcUser *user, ArcGroup *group);
/* The ids of the printer's entries that the caller sees. */
ArcCS ArcCS_PrinterIdQuery(ArcServer *srvr, ArcPrinter *prt, ArcPrinterIdQueryFunc func);

ArcCS ArcCS_PrinterOptionsAdd(ArcServer *srvr, ArcPrinterOptions *opts);
ArcCS ArcCS_PrinterOptionsDelete(ArcServer *srvr, ArcPrinterOptions *opts);
ArcCS ArcCS_PrinterOptionsUpdate(ArcServer *srvr, ArcPrinterOptions *opts);
/* The option sets the caller sees (an administrator: all). */
ArcCS ArcCS_PrinterOptionsQuery(ArcServer *srvr, ArcPrinterOptionsQueryFunc func);

/* Stores the system parameters (upd_userid and upd_date are stamped). */
ArcCS ArcCS_SystemUpdate(ArcServer *srvr, ArcSystem *system);
/* A new record with the system parameters in *system_ptr (freed with
 * ArcCS_SystemFree); null on failure. */
ArcCS ArcCS_SystemGetInfo(ArcServer *srvr, ArcSystem **system_ptr);

#ifdef __cplusplus
}
#endif

#endif /* QELCSSEG_H */

/*
 * qelcsmsg.h - system-log messages: the one call through which the
 * client/server layer, the local server and the reading of connection
 * settings report an event.
 *
 * ArcCS_Msg names a row of the built-in message table (msgs/qelmsgs.h) and
 * passes up to nine typed inserts, each a type letter followed by its value:
 *
 *   'B'  a 64-bit integer (int64_t), printed "%lld"
 *   'D'  a double, printed "%.3f"
 *   'I'  a long, passed as int, printed "%ld"
 *   'N'  a short, passed as int, printed "%hd"
 *   'S'  a text pointer (null counts as empty)
 *   'V'  ends the list (no value follows)
 *
 * Every caller passes its source file name ('S') and line ('I') as its last
 * two inserts. An unknown letter ends the call with ARCCS_FAILED and nothing
 * is reported; after nine inserts the rest of the list is not read.
 *
 * The calls live in the lowest cs/ library (qel_csrec) so that every layer
 * can report through them; the system-log facility, which lies higher,
 * registers its handler with ArcCS_MsgSetHandler. Until it has, the row's
 * formatted text goes to standard error.
 */
#ifndef QELCSMSG_H
#define QELCSMSG_H

#include <stdarg.h>

#include "inc/qelcs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* srvr may be null; msg is a message-table row; then type letters and
 * values as above, ending with 'V'. */
ArcCS ArcCS_Msg(ArcServer *srvr, int msg, int type, ...);
ArcCS ArcCS_Msgv(ArcServer *srvr, int msg, int type, va_list va_ptr);

/* The system-log facility's handler of every message; null restores the
 * standard-error form. The handler reads the inserts from va_ptr. */
typedef ArcCS (*ArcCSMsgvHandler)(ArcServer *srvr, int msg, int type, va_list va_ptr);
void ArcCS_MsgSetHandler(ArcCSMsgvHandler handler);

#ifdef __cplusplus
}
#endif

#endif /* QELCSMSG_H */

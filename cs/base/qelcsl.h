/*
 * qelcsl.h - load locks: loading rows into an application group's index
 * segments, and unloading them, never interleave for one group, neither
 * between threads of this process nor between processes that share the
 * lock descriptors (those forked after ArcCSL_LockInit).
 *
 * Six slots: 0 to 4 shared by the groups by agid % 5 (a negative id by its
 * magnitude), 5 for the System Log group and for agid 0. Each slot is a
 * mutex (threads) and an exclusive fcntl lock on the whole of an open,
 * unlinked lock file (processes); the owning thread may take its slot again
 * (nesting) and the slot is free after as many give-backs.
 *
 * Lock files: "qell<n>.lck" (n from 0 to 5) made with O_CREAT|O_EXCL|
 * O_NOFOLLOW, mode 0600, in a private directory (mode 0700, made with
 * mkdtemp) below the temporary directory; the names and the directory are
 * removed as soon as the files are open, so only this process and its
 * children hold them.
 *
 * QEL_LOAD_LOCK: unset or empty switches locking on; otherwise its decimal
 * value, 0 (or text that is no number) switching it off. While off (before
 * ArcCSL_LockInit, after ArcCSL_LockTerm, or with QEL_LOAD_LOCK 0) every
 * take answers ARCCS_FAILED and every give-back 0, and the document load
 * goes on without the lock.
 *
 * Layer: qel_csbase.
 */
#ifndef QELCSL_H
#define QELCSL_H

#include "inc/qelcs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sets up the six slots; 0, or ARCCS_FAILED when a lock file cannot be
 * made (then no slot is set up). Called by the start-up of each
 * deliverable. */
ArcCS ArcCSL_LockInit(void);
/* lock 1 takes the slot of agid (system_log nonzero: the System Log group,
 * whose id is remembered for later requests), lock 0 gives it back. */
ArcCS ArcCSL_Lock(int lock, ArcAgid agid, int system_log);
/* Tears the slots down; ARCCS_FAILED when a lock file fails to close. */
ArcCS ArcCSL_LockTerm(void);

/* The slot of a request (0 to 5), as ArcCSL_Lock chooses it. */
int ArcCSL_LockSlot(ArcAgid agid, int system_log);

#ifdef __cplusplus
}
#endif

#endif /* QELCSL_H */

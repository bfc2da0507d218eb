/*
 * qelcsfree.h - the free call of each client/server record.
 *
 * A record made by a query or get-info call of the API (or filled by the
 * local server) is released with its type's free call: the record's codec
 * runs in free mode (cs/rec/qelxdrcs.h), which releases every text and array
 * the record owns, and then the record itself is freed. A null record is
 * allowed; every call answers 0. Lists are walked iteratively.
 *
 * Documents are freed with ArcCS_DocFree (inc/qelcs.h), storage sets with
 * ArcCS_StorageSetFree (which also ends the node sessions the set owns) and
 * large-object descriptors with ArcCS_LargeObjectFree; those live with their
 * own modules.
 *
 * Layer: qel_csrec, so that the local server and every layer above can free
 * what the API hands them.
 */
#ifndef QELCSFREE_H
#define QELCSFREE_H

#include "inc/qelcs.h"

#ifdef __cplusplus
extern "C" {
#endif

int ArcCS_UserFree(ArcUser *user);
int ArcCS_GroupFree(ArcGroup *group);
int ArcCS_UserGroupIdFree(ArcUsrGrpId *ugid);
int ArcCS_PrinterFree(ArcPrinter *prt);
int ArcCS_PrinterOptionsFree(ArcPrinterOptions *opts);
int ArcCS_FolderFree(ArcFolder *folder);
int ArcCS_FolderIdFree(ArcIdFolder *id_info);
int ArcCS_ApplGroupFree(ArcApplGroup *appl_grp);
int ArcCS_ApplGroupIdFree(ArcIdApplGroup *id_info);
int ArcCS_ApplFree(ArcAppl *appl);
int ArcCS_ApplIdFree(ArcIdAppl *id_info);
int ArcCS_SegmentFree(ArcSegment *seg);
int ArcCS_ResHandleFree(ArcResHandle *hndl);
int ArcCS_DocHandleFree(ArcDocHandle *hndl);
int ArcCS_AnnFree(ArcAnn *ann);
int ArcCS_NamedQueryFree(ArcNamedQuery *nq);
int ArcCS_LoadFree(ArcLoad *load);
int ArcCS_SystemFree(ArcSystem *system);

/* Lists: every element and every list cell. */
int ArcCS_GroupListFree(ArcGroupList *list);
int ArcCS_PrinterListFree(ArcPrinterList *list);
/* A segment list: its segment array and the list record. */
int ArcCS_SegListFree(ArcSegmentList *list);
/* Documents of a group in a list or an array, and the list or array. */
int ArcCS_DocListFree(ArcApplGroup *appl_grp, ArcDocList *list);
int ArcCS_DocArrayFree(ArcApplGroup *appl_grp, ArcDocArray *array);

#ifdef __cplusplus
}
#endif

#endif /* QELCSFREE_H */

/*
 * qelcsfree.cpp - the free call of each client/server record
 * (cs/rec/qelcsfree.h): the record's codec in free mode, then the record.
 */
#include "cs/rec/qelcsfree.h"

#include "cs/rec/qelxdrcs.h"

#include <cstdlib>

namespace
{

// The void pointer drops the type check, so each caller must pair the codec with its own record
// type. The record must be a separate block that free() accepts, not an array element or a member
// of another record.
int qelcsfree_Record(arcxdr_proc_t codec, void *rec)
{
    if (rec != nullptr) {
        // The contents go first, because the codec finds the owned blocks through pointers stored
        // in the record itself.
        ArcXDR_Free(codec, rec);
        free(rec);
    }
    return 0;
}

} // namespace

int ArcCS_UserFree(ArcUser *user)
{
    return qelcsfree_Record(ArcXDR_ArcUser, user);
}
int ArcCS_GroupFree(ArcGroup *group)
{
    return qelcsfree_Record(ArcXDR_ArcGroup, group);
}
int ArcCS_UserGroupIdFree(ArcUsrGrpId *ugid)
{
    return qelcsfree_Record(ArcXDR_ArcUsrGrpId, ugid);
}
int ArcCS_PrinterFree(ArcPrinter *prt)
{
    return qelcsfree_Record(ArcXDR_ArcPrinter, prt);
}
int ArcCS_PrinterOptionsFree(ArcPrinterOptions *opts)
{
    return qelcsfree_Record(ArcXDR_ArcPrinterOptions, opts);
}
int ArcCS_FolderFree(ArcFolder *folder)
{
    return qelcsfree_Record(ArcXDR_ArcFolder, folder);
}
int ArcCS_FolderIdFree(ArcIdFolder *id_info)
{
    return qelcsfree_Record(ArcXDR_ArcIdFolder, id_info);
}
int ArcCS_ApplGroupFree(ArcApplGroup *appl_grp)
{
    return qelcsfree_Record(ArcXDR_ArcApplGroup, appl_grp);
}
int ArcCS_ApplGroupIdFree(ArcIdApplGroup *id_info)
{
    return qelcsfree_Record(ArcXDR_ArcIdApplGroup, id_info);
}
int ArcCS_ApplFree(ArcAppl *appl)
{
    return qelcsfree_Record(ArcXDR_ArcAppl, appl);
}
int ArcCS_ApplIdFree(ArcIdAppl *id_info)
{
    return qelcsfree_Record(ArcXDR_ArcIdAppl, id_info);
}
int ArcCS_SegmentFree(ArcSegment *seg)
{
    return qelcsfree_Record(ArcXDR_ArcSegment, seg);
}
int ArcCS_ResHandleFree(ArcResHandle *hndl)
{
    return qelcsfree_Record(ArcXDR_ArcResHandle, hndl);
}
int ArcCS_DocHandleFree(ArcDocHandle *hndl)
{
    return qelcsfree_Record(ArcXDR_ArcDocHandle, hndl);
}
int ArcCS_AnnFree(ArcAnn *ann)
{
    return qelcsfree_Record(ArcXDR_ArcAnn, ann);
}
int ArcCS_NamedQueryFree(ArcNamedQuery *nq)
{
    return qelcsfree_Record(ArcXDR_ArcNamedQuery, nq);
}
int ArcCS_LoadFree(ArcLoad *load)
{
    return qelcsfree_Record(ArcXDR_ArcLoad, load);
}
int ArcCS_SystemFree(ArcSystem *system)
{
    return qelcsfree_Record(ArcXDR_ArcSystem, system);
}

// A cell whose group is null is fine, as the per-record call skips null; the cell itself is still
// freed.
int ArcCS_GroupListFree(ArcGroupList *list)
{
    while (list != nullptr) {
        // The link is read before the cell is freed, since list is no longer readable after that.
        ArcGroupList *next = list->next;
        ArcCS_GroupFree(list->group);
        free(list);
        list = next;
    }
    return 0;
}

int ArcCS_PrinterListFree(ArcPrinterList *list)
{
    while (list != nullptr) {
        ArcPrinterList *next = list->next;
        ArcCS_PrinterFree(list->prt);
        free(list);
        list = next;
    }
    return 0;
}

// The segments lie side by side in one array, so only their contents are released one by one.
// Calling ArcCS_SegmentFree on an element would pass free() a pointer into the middle of the
// array, or free the array too early.
int ArcCS_SegListFree(ArcSegmentList *list)
{
    if (list != nullptr) {
        // With a null array the loop does not run, whatever seg_num says, and the list record is
        // still freed.
        for (unsigned i = 0; list->segs != nullptr && i < list->seg_num; ++i)
            ArcXDR_Free(ArcXDR_ArcSegment, &list->segs[i]);
        free(list->segs);
        free(list);
    }
    return 0;
}

int ArcCS_DocListFree(ArcApplGroup *appl_grp, ArcDocList *list)
{
    ArcXDR_FreeDocList(appl_grp, list);
    return 0;
}

int ArcCS_DocArrayFree(ArcApplGroup *appl_grp, ArcDocArray *array)
{
    ArcXDR_FreeDocArray(appl_grp, array);
    return 0;
}

/*
 * qeltabstub.cpp - what a local archive does not keep: load records,
 * server printers and their options, and user and group permission ids
 * (inc/qelarcdb.h). Nothing is read or written; the records stay as the
 * caller passed them.
 *
 * Answers: a list is empty (11) and its next row fails (6); removing what is
 * not there is "does not exist" (11); adding or changing fails (6), except
 * that a load record is accepted and dropped (0), as the API's load steps
 * expect. The permission-id changes fail too: a change that keeps nothing
 * must not look done.
 */
#include "inc/qelarcdb.h"

/* ---- loads ----------------------------------------------------------------------------- */

ArcCS ArcDB_LoadAdd(ArcServer *, ArcLoad *)
{
    return ARCCS_OKAY;
}

ArcCS ArcDB_LoadDelete(ArcServer *, ArcLoad *)
{
    return ARCCS_OKAY;
}

ArcCS ArcDB_LoadQuery(ArcServer *, ArcAgid, ArcDateType, ArcLoad *)
{
    return ARCCS_NOT_EXIST;
}

ArcCS ArcDB_LoadQueryNext(ArcServer *, ArcLoad *)
{
    return ARCCS_FAILED;
}

/* ---- printers and printer options --------------------------------------------------------- */

ArcCS ArcDB_PrinterAdd(ArcServer *, ArcPrinter *)
{
    return ARCCS_FAILED;
}

ArcCS ArcDB_PrinterUpdate(ArcServer *, ArcPrinter *)
{
    return ARCCS_FAILED;
}

ArcCS ArcDB_PrinterDelete(ArcServer *, ArcPid)
{
    return ARCCS_NOT_EXIST;
}

ArcCS ArcDB_PrinterQuery(ArcServer *, ArcPrinter *)
{
    return ARCCS_NOT_EXIST;
}

ArcCS ArcDB_PrinterQueryNext(ArcServer *, ArcPrinter *)
{
    return ARCCS_FAILED;
}

ArcCS ArcDB_PrinterIdAdd(ArcServer *, ArcPrinter *, ArcId)
{
    return ARCCS_FAILED;
}

ArcCS ArcDB_PrinterIdDelete(ArcServer *, ArcPrinter *, ArcId)
{
    return ARCCS_NOT_EXIST;
}

ArcCS ArcDB_PrinterIdQuery(ArcServer *, ArcPrinter *, char *, ArcId *)
{
    return ARCCS_NOT_EXIST;
}

ArcCS ArcDB_PrinterIdQueryNext(ArcServer *, ArcPrinter *, ArcId *)
{
    return ARCCS_FAILED;
}

ArcCS ArcDB_PrinterOptionsAdd(ArcServer *, ArcPrinterOptions *)
{
    return ARCCS_FAILED;
}

ArcCS ArcDB_PrinterOptionsUpdate(ArcServer *, ArcPrinterOptions *)
{
    return ARCCS_FAILED;
}

ArcCS ArcDB_PrinterOptionsDelete(ArcServer *, ArcId, ArcPrinterOptions *)
{
    return ARCCS_NOT_EXIST;
}

ArcCS ArcDB_PrinterOptionsQuery(ArcServer *, char *, ArcPrinterOptions *)
{
    return ARCCS_NOT_EXIST;
}

ArcCS ArcDB_PrinterOptionsQueryNext(ArcServer *, ArcPrinterOptions *)
{
    return ARCCS_FAILED;
}

/* No printer is kept, so no user and no application names one. */
ArcCS ArcDB_UserDeletePrinter(ArcServer *, ArcPid)
{
    return ARCCS_FAILED;
}

ArcCS ArcDB_ApplDeletePrinter(ArcServer *, ArcPid)
{
    return ARCCS_NOT_EXIST;
}

/* ---- user and group permission ids ------------------------------------------------------------
 */

ArcCS ArcDB_UserGroupIdAdd(ArcServer *, ArcUsrGrpId *)
{
    return ARCCS_FAILED;
}

ArcCS ArcDB_UserGroupIdUpdate(ArcServer *, ArcUsrGrpId *)
{
    return ARCCS_FAILED;
}

ArcCS ArcDB_UserGroupIdDelete(ArcServer *, ArcUsrGrpId *)
{
    return ARCCS_FAILED;
}

ArcCS ArcDB_UserGroupIdQuery(ArcServer *, ArcId, char *, ArcUsrGrpId *)
{
    return ARCCS_NOT_EXIST;
}

ArcCS ArcDB_UserGroupIdQueryNext(ArcServer *, ArcUsrGrpId *)
{
    return ARCCS_NOT_EXIST;
}

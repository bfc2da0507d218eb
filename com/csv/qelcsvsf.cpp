/*
 * qelcsvsf.cpp - a folder made on the fly from one application group, so
 * that an administration client can search a group that no folder names.
 *
 * The definition has one field per group field, mapped one to one, every
 * operator and the field type's whole range (so the value checks refuse no
 * real value), ISO dates for date fields; the CsvFolder is then built as a
 * folder open builds it. The group list of the definition is the caller's:
 * the record is marked ResetApplGrpInfo so a freeing close detaches it.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"
#include "cs/rec/qelcsfree.h"

using namespace qelcsv;

namespace
{

CsvRtn sf_Failed(CommonServerInternalServer *pS, CsvMsgID id)
{
    CsvRtn r = CsOkay(pS);
    r.RC = CSV_RC_MISC_ERROR;
    r.Msg.ID = id;
    return r;
}

CommonServerInternalFolder *sf_Find(CommonServerInternalServer *pS, ArcAgid agid)
{
    for (CommonServerInternalFolder *f = pS->pFolderFirst; f != nullptr; f = f->pNext)
        if (f->pArcFolderOrig != nullptr && f->pArcFolderOrig->fid == static_cast<ArcFid>(agid))
            return f;
    return nullptr;
}

const char kIsoDate[] = "%Y-%m-%d";

/* Folder field i from group field g. */
void sf_Field(ArcFieldInfo *fld, const ArcFieldFixedInfo &g, int i)
{
    CsCopyCut(fld->name, sizeof fld->name, g.db_name);
    fld->type = g.type;
    fld->qual = g.qual;
    fld->map_type = 1;
    ArcFieldIdInfo &id = fld->id_info;
    id.query_order = id.dspl_order = id.sort_order = static_cast<ArcIndex>(i + 1);
    id.sort_type = 'A';
    id.def_op = CSV_OP_EQUAL;
    id.ops = 0xFFFF;
    bool date = (g.type == 'B' || g.type == 'I' || g.type == 'N') && CsIsDateQual(g.qual);
    if (date)
        id.ops &= static_cast<ArcOps>(~(CSV_OP_IN | CSV_OP_NOT_IN | CSV_OP_LIKE | CSV_OP_NOT_LIKE));
    switch (g.type) {
    case 'B':
        id.info.b.min = date ? 0 : INT64_MIN;
        id.info.b.max = INT64_MAX;
        break;
    case 'I':
        id.info.i.min = date ? 0 : INT32_MIN;
        id.info.i.max = INT32_MAX;
        break;
    case 'N':
        id.info.n.min = date ? 0 : INT16_MIN;
        id.info.n.max = INT16_MAX;
        break;
    case 'D':
        id.info.d.min = -1000000000.0;
        id.info.d.max = 1000000000.0;
        id.info.d.right = 2;
        break;
    case 'S':
        id.info.str.wild = 'N';
        break;
    default:
        break;
    }
    if (date) {
        ArcFieldDateInfo *di = g.type == 'B' ? &id.info.b.qual.date : &id.info.i.qual.date;
        CsCopyCut(di->def_fmt, sizeof di->def_fmt, kIsoDate);
        CsCopyCut(di->dspl_fmt, sizeof di->dspl_fmt, kIsoDate);
    }
}

/* The definition of the group's folder (heap records, as a read leaves
 * them, except the group list, which is the caller's); null without
 * memory. */
ArcFolder *sf_Definition(ArcApplGroup *ag)
{
    ArcFolder *d = static_cast<ArcFolder *>(calloc(1, sizeof(ArcFolder)));
    if (d == nullptr)
        return nullptr;
    d->fid = static_cast<ArcFid>(ag->agid);
    CsCopyCut(d->name, sizeof d->name, ag->name);
    CsCopyCut(d->desc, sizeof d->desc, ag->desc);
    d->search_type = static_cast<ArcSearchType>(d->search_type & ~0x10);
    d->appl_grp_num = 1;
    d->appl_grps = ag;
    d->id_info.hits = -1;
    int n = ag->flds != nullptr && ag->flds_num > 0 ? ag->flds_num : 0;
    d->flds_num = static_cast<ArcIndex>(n);
    d->appl_flds = static_cast<ArcFolAgFld **>(calloc(1, sizeof(ArcFolAgFld *)));
    size_t count = n > 0 ? static_cast<size_t>(n) : 1;
    d->flds = static_cast<ArcFieldInfo *>(calloc(count, sizeof(ArcFieldInfo)));
    if (d->appl_flds != nullptr)
        d->appl_flds[0] = static_cast<ArcFolAgFld *>(calloc(count, sizeof(ArcFolAgFld)));
    if (d->flds == nullptr || d->appl_flds == nullptr || d->appl_flds[0] == nullptr) {
        if (d->appl_flds != nullptr)
            free(d->appl_flds[0]);
        free(d->appl_flds);
        free(d->flds);
        free(d);
        return nullptr;
    }
    for (int i = 0; i < n; ++i) {
        sf_Field(&d->flds[i], ag->flds[i], i);
        d->appl_flds[0][i].first = static_cast<ArcIndex>(i);
        d->appl_flds[0][i].second = 0xFFFF;
    }
    return d;
}

/* Frees a definition of sf_Definition, leaving the caller's group. */
void sf_FreeDefinition(ArcFolder *d)
{
    if (d == nullptr)
        return;
    if (d->appl_flds != nullptr)
        free(d->appl_flds[0]);
    free(d->appl_flds);
    d->appl_flds = nullptr;
    d->appl_grps = nullptr;
    d->appl_grp_num = 0;
    ArcCS_FolderFree(d);
}

} // namespace

CsvRtn CsvOpenSpecialFolder(CsvServer *pCsvServer, void *pVoid, CsvFolder **ppCsvFolder)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    if (ppCsvFolder != nullptr)
        *ppCsvFolder = nullptr;
    if (pS == nullptr || !CsLoggedOn(pS))
        return CsNotLoggedOn();
    ArcApplGroup *ag = static_cast<ArcApplGroup *>(pVoid);
    if (ag == nullptr || ppCsvFolder == nullptr)
        return sf_Failed(pS, CSV_MSG_INVALID_FOLDER_NAME);
    CsvRtn rc = CsvFolderQuery(pCsvServer);
    if (rc.RC != CSV_RC_OKAY)
        return rc;
    CommonServerInternalFolder *f = sf_Find(pS, ag->agid);
    if (f == nullptr) {
        (void)CsvSpecialFolderQuery(pCsvServer, ag);
        f = sf_Find(pS, ag->agid);
    }
    if (f == nullptr)
        return sf_Failed(pS, CSV_MSG_INVALID_FOLDER_NAME);

    if (f->pCsvFolder != nullptr) {
        if (!f->Open && AddToOpenFolders(pS, f) != 0)
            return sf_Failed(pS, CSV_MSG_NOT_ENOUGH_MEMORY);
        CsDestroyHits(pS, f);
        *ppCsvFolder = f->pCsvFolder;
        return rc;
    }

    /* A definition left by a close without free is rebuilt: its group may
     * have changed since. */
    if (f->pArcFolder != nullptr && f->pArcFolder != f->pArcFolderOrig) {
        if (f->ResetApplGrpInfo)
            sf_FreeDefinition(f->pArcFolder);
        else
            ArcCS_FolderFree(f->pArcFolder);
    }
    f->pArcFolder = sf_Definition(ag);
    if (f->pArcFolder == nullptr)
        return sf_Failed(pS, CSV_MSG_NOT_ENOUGH_MEMORY);
    f->ResetApplGrpInfo = 1;
    rc = CsBuildFolder(pS, f);
    if (rc.RC != CSV_RC_OKAY) {
        sf_FreeDefinition(f->pArcFolder);
        f->pArcFolder = nullptr;
        f->ResetApplGrpInfo = 0;
        return rc;
    }
    if (AddToOpenFolders(pS, f) != 0)
        return sf_Failed(pS, CSV_MSG_NOT_ENOUGH_MEMORY);
    *ppCsvFolder = f->pCsvFolder;
    return rc;
}

CsvRtn CsvBuildFolderFromApplGrp(CsvServer *pCsvServer, CsvApplGroup *pCsvApplGrp,
                                 CsvFolder **ppCsvFolder)
{
    CommonServerInternalApplGroup *g = CsApplGroupRecord(pCsvApplGrp);
    return CsvOpenSpecialFolder(pCsvServer, g != nullptr ? g->pArcApplGroup : nullptr, ppCsvFolder);
}

/*
 * qelcsvfa.cpp - the folder readers that the front ends call: the folder
 * list (count and names), criterion names, and the fields, groups and
 * field maps of an open folder's definition.
 *
 * Every index that a caller passes is checked against the array it names;
 * out of range answers the documented empty value (null, 0, -1), never a
 * read past the definition.
 */
#include <cstring>

#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"

using namespace qelcsv;

namespace
{

// Answers null both when the handle gives no record and when the record holds no definition, so
// the readers below need one test.
const ArcFolder *fa_Def(CsvFolder *cf)
{
    CommonServerInternalFolder *f = CsFolderRecord(cf);
    return f != nullptr ? f->pArcFolder : nullptr;
}

const ArcFieldInfo *fa_Field(CsvFolder *cf, CsvNum n)
{
    const ArcFolder *d = fa_Def(cf);
    if (d == nullptr || d->flds == nullptr || n < 0 || n >= d->flds_num)
        return nullptr;
    // The address lies inside the definition itself, so it lasts no longer than that definition
    // does.
    return &d->flds[n];
}

/* The definition a field read of a permission entry uses: the entry's own
 * when it has one and names an id other than 0, else the folder's. */
const ArcFieldInfo *fa_FieldFor(CsvFolder *cf, CsvFolderPerms *perms, CsvNum n)
{
    CommonServerInternalFolderPerms *p =
        perms != nullptr ? static_cast<CommonServerInternalFolderPerms *>(perms->Reserved)
                         : nullptr;
    if (p != nullptr && p->pId_Info != nullptr && p->pId_Info->id != 0 &&
        p->pArcFolder != nullptr) {
        const ArcFolder *d = p->pArcFolder;
        // Once the entry's own definition is chosen, an n outside it answers null; it does not
        // fall back to the folder's field n.
        return d->flds != nullptr && n >= 0 && n < d->flds_num ? &d->flds[n] : nullptr;
    }
    return fa_Field(cf, n);
}

} // namespace

CsvNum CsvGetNumFolders(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    if (pS == nullptr)
        return 0;
    (void)CsvFolderQuery(pCsvServer);
    // The query's result is dropped, so after a failed query this is whatever count the record
    // holds.
    return pS->NumFolders;
}

CsvNum CsvGetNumFoldersNoQuery(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    return pS != nullptr ? pS->NumFolders : 0;
}

// Answers the number of names filled in, not the number of folders: with 25 folders and a Capacity
// of 10 it answers 10.
CsvNum CsvGetAllFolderNames(CsvServer *pCsvServer, CsvFolderName *pNames, CsvNum Capacity)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    if (pS == nullptr || pNames == nullptr || Capacity <= 0)
        return 0;
    (void)CsvFolderQuery(pCsvServer);
    CsvNum n = 0;
    for (CommonServerInternalFolder *f = pS->pFolderFirst; f != nullptr && n < Capacity;
         f = f->pNext, ++n) {
        // The entries point at text inside the folder records and are not copies, so they must not
        // outlive the list.
        pNames[n].pName = f->Name[0] != '\0' ? f->Name : f->pArcFolderOrig->name;
        pNames[n].pDesc = f->pArcFolderOrig->desc;
        pNames[n].Secondary = (f->pArcFolderOrig->id_info.id_perms & 0x100) != 0 ? 1 : 0;
    }
    return n;
}

// Criterion numbers are field indexes of the folder's definition. The text returned is the
// definition's own, so callers must not write to it.
char *CsvGetCritName(CsvFolder *pCsvFolder, CsvNum CritNum)
{
    const ArcFieldInfo *f = fa_Field(pCsvFolder, CritNum);
    return f != nullptr ? const_cast<char *>(f->name) : nullptr;
}

CsvBool CsvDocLocationShouldBeShown(CsvFolder *pCsvFolder)
{
    const ArcFolder *d = fa_Def(pCsvFolder);
    // Tests the stored bit alone; CsvUseLocation also takes HitListLocationSupported into account.
    return d != nullptr && (d->search_type & 0x10) != 0 ? 1 : 0;
}

CsvNum CsvGetNumApplGroupsInFolder(CsvFolder *pCsvFolder)
{
    const ArcFolder *d = fa_Def(pCsvFolder);
    // A missing group array counts as 0 groups, so a loop up to this count never reaches a null
    // array.
    return d != nullptr && d->appl_grps != nullptr ? d->appl_grp_num : 0;
}

char *CsvGetApplGroupNameFromFolder(CsvFolder *pCsvFolder, CsvNum n)
{
    const ArcFolder *d = fa_Def(pCsvFolder);
    if (d == nullptr || d->appl_grps == nullptr || n < 0 || n >= d->appl_grp_num)
        return nullptr;
    return const_cast<char *>(d->appl_grps[n].name);
}

// Maps a folder field to a field index within group AGNum. Each map entry holds two targets, and
// index picks the first (0) or the second (1). With a first target of 4 in a group of 6 fields the
// answer is 4; in a group of 4 fields it is -1.
long CsvFolderApplGrpFieldIndex(CsvFolder *pCsvFolder, CsvNum AGNum, CsvNum fieldnum, CsvNum index)
{
    const ArcFolder *d = fa_Def(pCsvFolder);
    if (d == nullptr || d->appl_flds == nullptr || d->appl_grps == nullptr || AGNum < 0 ||
        AGNum >= d->appl_grp_num || fieldnum < 0 || fieldnum >= d->flds_num ||
        (index != 0 && index != 1) || d->appl_flds[AGNum] == nullptr)
        return -1;
    const ArcFolAgFld &m = d->appl_flds[AGNum][fieldnum];
    ArcIndex           k = index == 0 ? m.first : m.second;
    if (!CsFieldIsUsed(k) || k >= d->appl_grps[AGNum].flds_num)
        return -1;
    return k;
}

CsvBool CsvFolderApplGrpFieldsMapped(CsvFolder *pCsvFolder, CsvNum AGNum, CsvNum fieldnum,
                                     CsvNum index)
{
    // 0 is a valid field index, so mapped means 0 or more, not nonzero.
    return CsvFolderApplGrpFieldIndex(pCsvFolder, AGNum, fieldnum, index) >= 0 ? 1 : 0;
}

char *CsvGetFolderFldDBName(CsvFolder *pCsvFolder, CsvNum AGNum, CsvNum fieldnum, CsvNum index)
{
    long k = CsvFolderApplGrpFieldIndex(pCsvFolder, AGNum, fieldnum, index);
    // An index of 0 or more proves that the definition and the group exist, so only the group's
    // field array still needs a test.
    if (k < 0 || fa_Def(pCsvFolder)->appl_grps[AGNum].flds == nullptr)
        return nullptr;
    return fa_Def(pCsvFolder)->appl_grps[AGNum].flds[k].db_name;
}

char CsvGetFolderFieldType(CsvFolder *pCsvFolder, CsvNum n)
{
    const ArcFieldInfo *f = fa_Field(pCsvFolder, n);
    if (f == nullptr)
        return 'A';
    // strchr also finds the terminating null, so an empty type must be ruled out first. An
    // unlisted type such as 'X' reads as 'A'.
    return f->type != '\0' && strchr("BCDGINRST", f->type) != nullptr ? f->type : 'A';
}

char CsvGetFolderFieldQual(CsvFolder *pCsvFolder, CsvNum n)
{
    const ArcFieldInfo *f = fa_Field(pCsvFolder, n);
    if (f == nullptr)
        return 'B';
    // Same guard against the terminating null; an unlisted qualifier reads as 'B'.
    return f->qual != '\0' && strchr("CDTZ", f->qual) != nullptr ? f->qual : 'B';
}

CsvNum CsvGetFolderFieldMask(CsvFolder *pCsvFolder, CsvFolderPerms *perms, CsvNum n)
{
    const ArcFieldInfo *f = fa_FieldFor(pCsvFolder, perms, n);
    // Keeps the low five bits: a stored 0x3F answers 0x1F.
    return f != nullptr ? (f->id_info.mask & 0x1F) : 0;
}

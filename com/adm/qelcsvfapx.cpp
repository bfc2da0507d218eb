/*
 * qelcsvfapx.cpp - the export of one folder permission entry to a folder
 * of a server: it needs the id of the same user or group there, so it sits
 * with user and group administration.
 */
#include "com/adm/qelcsvadm.h"
#include "cs/api/qelcsfol.h"

using namespace qelcsvadm;

CsvRtn CsvFolderPermsExport(CsvServer *pCsvServer, CsvFolder *pCsvFolder,
                            CsvFolderPerms *pCsvFolderPerms)
{
    CommonServerInternalServer *pS = Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    CommonServerInternalFolder      *f = CsFolderRecord(pCsvFolder);
    CommonServerInternalFolderPerms *e =
        pCsvFolderPerms != nullptr
            ? static_cast<CommonServerInternalFolderPerms *>(pCsvFolderPerms->Reserved)
            : nullptr;
    if (f == nullptr || f->pArcFolder == nullptr || e == nullptr || e->pId_Info == nullptr)
        return Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
    /* Group ids count from 80001; a group id comes through group
     * administration, a user id through user administration. */
    long id;
    if (pCsvFolderPerms->Id > 80000) {
        if (pCsvFolderPerms->pCsvGroup == nullptr || CsvGetGroupGID == nullptr)
            return Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
        id = CsvGetGroupGID(pCsvFolderPerms->pCsvGroup);
    } else {
        if (pCsvFolderPerms->pCsvUser == nullptr)
            return Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
        id = CsvGetUserUID(pCsvFolderPerms->pCsvUser);
    }
    if (id <= 0)
        return Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
    /* The entry's own definition when it has one, else a record with only
     * the folder's name; the call reads it and keeps nothing. */
    ArcFolder rec{};
    if (e->pArcFolder != nullptr && e->pId_Info->id != 0)
        rec = *e->pArcFolder;
    else
        CsCopyCut(rec.name, sizeof rec.name, f->pArcFolder->name);
    rec.fid = f->pArcFolder->fid;
    rec.id_info = *e->pId_Info;
    rec.id_info.id = static_cast<ArcId>(id);
    rec.migr_srvr = nullptr;
    return CsConvertReturnCode(pS, ArcCS_FolderIdAdd(&pS->Server, &rec, static_cast<ArcId>(id)),
                               ACTIVITY_FOLDER_ID_ADD);
}

/*
 * qelpend.cpp - placeholders for the local-server calls that are not built
 * yet.
 *
 * Every call of inc/qelarcdb.h is
 * defined here as a weak symbol that answers ARCCS_FAILED (the start and
 * stop of the storage manager answer success, the end of a step its rc, so
 * that the database's own calls run without it). This library is
 * linked after the local database, the storage manager and the API, so a
 * call that one of them defines for real always wins; a placeholder is only
 * reached for a call that nothing defines yet. The library is removed once
 * every call is built.
 */
#include "inc/qelarcdb.h"

// Marks a definition as weak, a GCC and Clang attribute. In a static link an ordinary definition
// of the same name replaces the weak one with no duplicate-symbol error. The choice is made symbol
// by symbol, so one real function can run beside weak neighbours. A weak definition already
// satisfies a reference, so the linker does not go on to search later archives for a stronger one;
// with this library placed ahead of the real ones, calls could quietly stay here. Leave the mark
// off one function and its real counterpart clashes at link time.
#define QEL_PENDING __attribute__((weak))

extern "C" {

// Reports success without starting anything, so a caller that gives up on a failed start can carry
// on. Success here does not mean storage works: ArcCSSM_ObjectStore and ArcCSSM_ObjectRetrieve
// below still fail. The parameter has no name because it is not read, which also avoids
// unused-parameter warnings; the server may therefore be null here.
QEL_PENDING ArcCS ArcCSSM_Startup(ArcServer *)
{
    return ARCCS_OKAY;
}

// Pairs with ArcCSSM_Startup: since that call acquired nothing, there is nothing to release and
// success is the true answer. A failure here would make a shutdown look broken although no work
// was left undone. It may be called twice, or without a start.
QEL_PENDING ArcCS ArcCSSM_Shutdown(ArcServer *)
{
    return ARCCS_OKAY;
}

// Has no result to report through, so a cancel request ends here silently. With no storage manager
// work running behind these definitions there is nothing to interrupt.
QEL_PENDING void ArcCSSM_Cancel(ArcServer *, int) {}

// The unsigned long behind the last pointer is not written. A caller has to test the answer before
// reading it, or set it beforehand; otherwise it reads whatever the variable held before the call.
QEL_PENDING ArcCS ArcCSSM_Delete(ArcServer *, ArcApplGroup *, ArcStorageNode *, const char *,
                                 unsigned long *)
{
    return ARCCS_FAILED;
}

// Fails before the function argument is ever called, so the caller sees no partial run: either a
// real definition does the work or nothing has happened.
QEL_PENDING ArcCS ArcCSSM_DocBulkPrint(ArcServer *, int, ArcPrinter *, char *, char *,
                                       ArcDocPrinterFunc)
{
    return ARCCS_FAILED;
}

// None of the four function arguments is called. Cleanup that a caller does inside one of them
// does not run on this path, so resources taken before the call must be released after looking at
// the answer.
QEL_PENDING ArcCS ArcCSSM_DocBulkProcess(ArcServer *, int, int, char *, ArcDocFunc, ArcHandleFunc,
                                         ArcCompressFunc, ArcDataRetrieveFunc)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcCSSM_DocBulkSearch(ArcServer *, int, ArcTextSearch *, ArcDocSearchFunc,
                                        ArcDocSearchFoundFunc)
{
    return ARCCS_FAILED;
}

// No data reaches the retrieve function, and the document, resource and mask arguments are left as
// they came in. An empty document and a failed fetch thus stay distinct: the answer is
// ARCCS_FAILED, not success with zero bytes.
QEL_PENDING ArcCS ArcCSSM_DocGet(ArcServer *, ArcApplGroup *, ArcAppl *, ArcStorageNode *, ArcDoc *,
                                 int, int, ArcResHandle *, ArcSMMask *, ArcDataRetrieveFunc)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcCSSM_FileGet(ArcServer *, const char *, ArcDataRetrieveFunc)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcCSSM_GetMessageOfTheDay(ArcServer *)
{
    return ARCCS_FAILED;
}

// The group list is neither walked nor changed, so a maintenance run that ends here has removed
// nothing and can be repeated later with the same arguments.
QEL_PENDING ArcCS ArcCSSM_Maint(ArcServer *, ArcApplGroupList *, int, ArcSMMaintMask, ArcDateType,
                                int, int, int)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcCSSM_ObjectAppend(ArcServer *, ArcApplGroup *, ArcStorageNode *,
                                       ArcStorageNode *, ArcDocHandle *, ArcDateType, int, int,
                                       ArcDataStoreFunc)
{
    return ARCCS_FAILED;
}

// The location argument is not filled in. After the failure its contents are those the caller put
// there, and must not be taken as the place of an object.
QEL_PENDING ArcCS ArcCSSM_ObjectQuery(ArcServer *, ArcApplGroup *, ArcStorageNode *,
                                      ArcStorageNode *, int, ArcDoc *, const char *, char *,
                                      unsigned long, unsigned long, ArcDocLocation *, void *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcCSSM_ObjectRetrieve(ArcServer *, ArcApplGroup *, ArcStorageNode *,
                                         ArcStorageNode *, ArcSMMask *, const char *, char *,
                                         unsigned long, unsigned long, ArcDataRetrieveFunc)
{
    return ARCCS_FAILED;
}

// Answers failure rather than success because a caller told that a store succeeded could drop its
// own copy of the data. The store function is not called and the unsigned long result is not set.
QEL_PENDING ArcCS ArcCSSM_ObjectStore(ArcServer *, ArcApplGroup *, ArcStorageNode *,
                                      ArcStorageNode *, ArcSMMask *, const char *, int, int,
                                      ArcDateType, unsigned long *, ArcDataStoreFunc)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcCSSM_ResGet(ArcServer *, ArcApplGroup *, ArcStorageNode *, int, ArcResHandle *,
                                 ArcSMMask *, ArcDataRetrieveFunc)
{
    return ARCCS_FAILED;
}

// Fails where ArcCSSM_Startup succeeds: a server can start without a storage manager, but not
// believe that it has a database. A caller that checks this answer stops here instead of meeting a
// failure in each later query.
QEL_PENDING ArcCS ArcDB_Startup(ArcServer *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_Shutdown(ArcServer *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_Init(ArcServer *)
{
    return ARCCS_FAILED;
}

// Hands back the rc it was given, so ending a step neither hides an earlier error nor invents a
// new one. With rc ARCCS_FAILED the answer is ARCCS_FAILED; with ARCCS_OKAY it is ARCCS_OKAY. A
// fixed success would lose the failure of a caller that writes rc = ArcDB_Term(server, rc).
QEL_PENDING ArcCS ArcDB_Term(ArcServer *, ArcCS rc)
{
    return rc;
}

QEL_PENDING void ArcDB_Cancel(ArcServer *, int) {}

// Passes rc through as ArcDB_Term does. Nothing is committed or rolled back, so an ARCCS_OKAY
// answer repeats the caller's own result and is no evidence that data was stored. The text and
// number arguments are ignored.
QEL_PENDING ArcCS ArcDB_Commit(ArcServer *, ArcCS rc, const char *, int)
{
    return rc;
}

QEL_PENDING ArcCS ArcDB_GetCodePage(ArcServer *, unsigned long *)
{
    return ARCCS_FAILED;
}

// As in the other GetNext calls below, the id argument is not written on failure. Using it anyway
// would take an uninitialised or earlier id for a new one, so the answer has to be checked before
// the id goes into a record.
QEL_PENDING ArcCS ArcDB_GetNextAgid(ArcServer *, ArcAgid *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_GetNextAid(ArcServer *, ArcAid *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_GetNextFid(ArcServer *, ArcFid *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_GetNextSid(ArcServer *, ArcSid *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_GetNextPid(ArcServer *, ArcPid *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_GetNextCDId(ArcServer *, ArcCDid *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_GetNextNid(ArcServer *, ArcNid *)
{
    return ARCCS_FAILED;
}

// The char buffer is not even terminated here. A caller that prints or copies it after a failure
// needs to have made it a valid string beforehand.
QEL_PENDING ArcCS ArcDB_GetNextAgLoadId(ArcServer *, ArcAgid, char *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_GetNextAgName(ArcServer *, char *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_GetNextAgRid(ArcServer *, ArcAgid, ArcRid *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_GetNextAgSegId(ArcServer *, ArcAgid, ArcSid *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_AnnAdd(ArcServer *, ArcApplGroup *, ArcDoc *, ArcAnn *)
{
    return ARCCS_FAILED;
}

// Failure is kept apart from a count of zero: the count is not set to 0, so a caller that ignores
// the answer cannot rely on reading "no annotations".
QEL_PENDING ArcCS ArcDB_AnnCount(ArcServer *, ArcAgid, ArcDocHandle *, char *, unsigned long *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_AnnDelete(ArcServer *, ArcApplGroup *, ArcLoad *, ArcDoc *, ArcAnn *,
                                  char *, ArcId, ArcDateType)
{
    return ARCCS_FAILED;
}

// Query and QueryNext are separate symbols and the linker chooses for each on its own. If a real
// ArcDB_AnnQuery were linked without a real ArcDB_AnnQueryNext, the first row would arrive and the
// next step would answer ARCCS_FAILED. Build such pairs together; the same holds for the other
// Query and QueryNext pairs below.
QEL_PENDING ArcCS ArcDB_AnnQuery(ArcServer *, ArcAgid, ArcDocHandle *, char *, ArcAnn *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_AnnQueryNext(ArcServer *, ArcAnn *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_AnnUpdate(ArcServer *, ArcApplGroup *, ArcDoc *, ArcAnn *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_ApplAdd(ArcServer *, ArcAgid, ArcAppl *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_ApplUpdate(ArcServer *, ArcAgid, ArcAppl *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_ApplDelete(ArcServer *, ArcAgid, ArcAid)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_ApplIdAdd(ArcServer *, ArcAgid, ArcAid, ArcId, ArcIdAppl *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_ApplIdUpdate(ArcServer *, ArcAgid, ArcAid, ArcId, ArcIdAppl *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_ApplIdDelete(ArcServer *, ArcAgid, ArcAid, ArcId)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_ApplIdGetInfo(ArcServer *, ArcAgid, ArcAid, ArcId, ArcIdAppl *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_ApplIdQuery(ArcServer *, ArcAgid, ArcAid, ArcIdAppl *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_ApplIdQueryNext(ArcServer *, ArcIdAppl *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_ApplQuery(ArcServer *, ArcAgid, ArcId, int, ArcAppl *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_ApplQueryNext(ArcServer *, ArcAgid, ArcId, int, ArcAppl *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_ApplGroupAdd(ArcServer *, ArcApplGroup *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_ApplGroupUpdate(ArcServer *, ArcApplGroup *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_ApplGroupDelete(ArcServer *, ArcAgid)
{
    return ARCCS_FAILED;
}

// The record is left untouched, so its fields are not cleared. A structure reused from an earlier
// successful lookup still shows the earlier group after this failure.
QEL_PENDING ArcCS ArcDB_ApplGroupGetInfo(ArcServer *, ArcAgid, ArcApplGroup *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_ApplGroupIdAdd(ArcServer *, ArcAgid, ArcId, ArcIdApplGroup *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_ApplGroupIdUpdate(ArcServer *, ArcAgid, ArcId, ArcIdApplGroup *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_ApplGroupIdDelete(ArcServer *, ArcAgid, ArcId)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_ApplGroupIdGetInfo(ArcServer *, ArcAgid, char *, ArcId, int,
                                           ArcIdApplGroup *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_ApplGroupIdQuery(ArcServer *, ArcAgid, ArcIdApplGroup *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_ApplGroupIdQueryNext(ArcServer *, ArcIdApplGroup *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_ApplGroupQuery(ArcServer *, char *, ArcFid, ArcApplGroup *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_ApplGroupQueryNext(ArcServer *, ArcApplGroup *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_DocDelete(ArcServer *, ArcApplGroup *, ArcSegment *, ArcDoc *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_DocExpire(ArcServer *, ArcSegment *, char *, ArcDateType, unsigned long *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_DocUnLoad(ArcServer *, ArcSegment *, ArcLoad *, unsigned long *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_DocUpdate(ArcServer *, ArcApplGroup *, ArcSegment *, ArcDoc *, ArcDoc *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_DocLoad(ArcServer *, ArcApplGroup *, ArcSegment *, ArcDocList *,
                                ArcDocArray *, unsigned long, unsigned long, unsigned long *)
{
    return ARCCS_FAILED;
}

// The ArcDoc pointer behind the last argument is not set, not even to null. A caller that frees or
// follows it on its error path must have initialised it before the call.
QEL_PENDING ArcCS ArcDB_DocQuery(ArcServer *, ArcApplGroup *, ArcSegmentList *, char *, ArcDoc **)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_DocQueryNext(ArcServer *, ArcApplGroup *, ArcDoc **)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_FolderAdd(ArcServer *, ArcFolder *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_FolderUpdate(ArcServer *, ArcFolder *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_FolderDelete(ArcServer *, ArcFid)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_FolderApplGroupAdd(ArcServer *, ArcAgid, ArcFid, ArcAid, ArcFolAgFld *, int)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_FolderApplGroupUpdate(ArcServer *, ArcAgid, ArcFid, ArcFolAgFld *, int)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_FolderApplGroupDelete(ArcServer *, ArcAgid, ArcFid, ArcAid)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_FolderApplGroupFields(ArcServer *, ArcFid, ArcAgid, int, ArcFolAgFld *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_FolderApplQuery(ArcServer *, ArcFid, ArcAgid, ArcAid *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_FolderApplQueryNext(ArcServer *, ArcAid *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_FolderGetInfo(ArcServer *, ArcFid, ArcId, ArcFolder *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_FolderIdAdd(ArcServer *, ArcFolder *, ArcId)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_FolderIdUpdate(ArcServer *, ArcFolder *, ArcId)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_FolderIdDelete(ArcServer *, ArcFid, ArcId)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_FolderIdFldsAdd(ArcServer *, ArcFolder *, ArcId)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_FolderIdFldsUpdate(ArcServer *, ArcFolder *, ArcId)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_FolderIdFldsDelete(ArcServer *, ArcFid, ArcId)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_FolderIdGetInfo(ArcServer *, ArcFid, char *, ArcId, ArcIdFolder *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_FolderIdQuery(ArcServer *, ArcFid, ArcIdFolder *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_FolderIdQueryNext(ArcServer *, ArcIdFolder *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_FolderQuery(ArcServer *, char *, char *, ArcFolder *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_FolderQueryNext(ArcServer *, ArcFolder *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_GroupAdd(ArcServer *, ArcGroup *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_GroupUpdate(ArcServer *, ArcGroup *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_GroupDelete(ArcServer *, ArcGroup *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_GroupQuery(ArcServer *, char *, char *, ArcId, ArcGroup *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_GroupQueryNext(ArcServer *, ArcGroup *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_UserAdd(ArcServer *, ArcUser *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_UserUpdate(ArcServer *, ArcUser *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_UserDelete(ArcServer *, ArcUser *)
{
    return ARCCS_FAILED;
}

// Neither the user nor the group record is changed, so in-memory data stays in step with the
// database, where no membership was added either.
QEL_PENDING ArcCS ArcDB_UserAddToGroup(ArcServer *, ArcUser *, ArcGroup *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_UserDeleteFromGroup(ArcServer *, ArcUser *, ArcGroup *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_UserGroupIdAdd(ArcServer *, ArcUsrGrpId *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_UserGroupIdUpdate(ArcServer *, ArcUsrGrpId *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_UserGroupIdDelete(ArcServer *, ArcUsrGrpId *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_UserGroupIdQuery(ArcServer *, ArcId, char *, ArcUsrGrpId *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_UserGroupIdQueryNext(ArcServer *, ArcUsrGrpId *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_UserQuery(ArcServer *, char *, char *, ArcDBUserQueryType, ArcUser *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_UserQueryNext(ArcServer *, ArcUser *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_LoadAdd(ArcServer *, ArcLoad *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_LoadDelete(ArcServer *, ArcLoad *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_LoadQuery(ArcServer *, ArcAgid, ArcDateType, ArcLoad *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_LoadQueryNext(ArcServer *, ArcLoad *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_NamedQueryAdd(ArcServer *, ArcNamedQuery *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_NamedQueryDelete(ArcServer *, long, long, const char *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_NamedQueryQuery(ArcServer *, long, char *, ArcNamedQuery *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_NamedQueryQueryNext(ArcServer *, ArcNamedQuery *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_NamedQueryUpdate(ArcServer *, ArcNamedQuery *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_PrinterAdd(ArcServer *, ArcPrinter *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_PrinterUpdate(ArcServer *, ArcPrinter *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_PrinterIdAdd(ArcServer *, ArcPrinter *, ArcId)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_PrinterOptionsAdd(ArcServer *, ArcPrinterOptions *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_PrinterOptionsUpdate(ArcServer *, ArcPrinterOptions *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_UserDeletePrinter(ArcServer *, ArcPid)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_PrinterDelete(ArcServer *, ArcPid)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_PrinterIdDelete(ArcServer *, ArcPrinter *, ArcId)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_PrinterOptionsDelete(ArcServer *, ArcId, ArcPrinterOptions *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_ApplDeletePrinter(ArcServer *, ArcPid)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_PrinterQuery(ArcServer *, ArcPrinter *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_PrinterQueryNext(ArcServer *, ArcPrinter *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_PrinterIdQuery(ArcServer *, ArcPrinter *, char *, ArcId *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_PrinterIdQueryNext(ArcServer *, ArcPrinter *, ArcId *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_PrinterOptionsQuery(ArcServer *, char *, ArcPrinterOptions *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_PrinterOptionsQueryNext(ArcServer *, ArcPrinterOptions *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_ResHandleAdd(ArcServer *, ArcResHandle *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_ResHandleDelete(ArcServer *, ArcAgid)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_ResHandleGetInfo(ArcServer *, ArcAgid, ArcRid, ArcResHandle *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_ResHandleQuery(ArcServer *, ArcAgid, ArcResHandle *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_ResHandleQueryNext(ArcServer *, ArcResHandle *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_SegmentAdd(ArcServer *, ArcApplGroup *, ArcSegment *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_SegmentGetCurrent(ArcServer *, ArcAgid, ArcSegment *)
{
    return ARCCS_FAILED;
}

// Both unsigned long and segment results stay unwritten; a load that would go on with the returned
// segment has to stop at this answer.
QEL_PENDING ArcCS ArcDB_SegmentLoad(ArcServer *, ArcAgid, unsigned long, unsigned long *,
                                    ArcSegment *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_SegmentMaint(ArcServer *, ArcApplGroup *, ArcSegment *,
                                     ArcApplGroupMaintMask)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_SegmentImpExp(ArcServer *, ArcApplGroup *, ArcSegment *, char *, int)
{
    return ARCCS_FAILED;
}

// The int result is not written, so it cannot be read as an answer to whether, or how much, was
// deleted; the returned ARCCS_FAILED is the whole result.
QEL_PENDING ArcCS ArcDB_SegmentDelete(ArcServer *, ArcSegment *, int, int *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_SegmentMinMax(ArcServer *, ArcSegment *, char *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_SegmentQuery(ArcServer *, ArcAgid, ArcDateType, ArcDateType, ArcDateType,
                                     char *, int, ArcSegment *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_SegmentQueryNext(ArcServer *, ArcSegment *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_SegmentUpdate(ArcServer *, ArcSegment *, unsigned long, unsigned long,
                                      unsigned long)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_StorageNodeAdd(ArcServer *, ArcSid, ArcStorageNode *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_StorageNodeUpdate(ArcServer *, ArcSid, ArcStorageNode *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_StorageNodeDelete(ArcServer *, ArcSid, int)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_StorageSetAdd(ArcServer *, ArcStorageSet *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_StorageSetUpdate(ArcServer *, ArcStorageSet *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_StorageSetDelete(ArcServer *, ArcSid)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_StorageSetGetInfo(ArcServer *, ArcSid, ArcStorageSet *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_StorageSetQuery(ArcServer *, ArcStorageSet *)
{
    return ARCCS_FAILED;
}

QEL_PENDING ArcCS ArcDB_StorageSetQueryNext(ArcServer *, ArcStorageSet *)
{
    return ARCCS_FAILED;
}

// The system record is not filled with defaults. Code that reads settings from it after a failure
// sees the caller's earlier contents.
QEL_PENDING ArcCS ArcDB_SystemGetInfo(ArcServer *, ArcSystem *)
{
    return ARCCS_FAILED;
}

// Fails without storing the record, so a changed setting lives on just in the caller's copy and is
// gone once that copy is.
QEL_PENDING ArcCS ArcDB_SystemUpdate(ArcServer *, ArcSystem *)
{
    return ARCCS_FAILED;
}
}

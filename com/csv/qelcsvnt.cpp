/*
 * qelcsvnt.cpp - the notes of an open document: read once from the server
 * into a list newest first, shared by the session's open documents of one
 * document; adding, deleting, updating and sorting them; the note status of
 * hits and documents.
 *
 * Layer: qel_csv.
 */
#include <cstdlib>
#include <cstring>

#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"
#include "cs/api/qelcsann.h"
#include "cs/rec/qelcsfree.h"
#include "date/qeldate.h"
#include "os/qelos.h"

using namespace qelcsv;

namespace
{

// Turns the annotations of a document into public CsvNote records on a linked list and carries
// changes back to the server or to the installed exits. Retrieved annotations arrive through
// NotesQueryCallback or ExitNoteCallback, which learn the session but not the document, so
// pDocCallback must name the document while they run; they and nt_Add all end in nt_Keep, which
// takes ownership and links the record. The public fields of a note change only after the server
// or exit has accepted the change. A status letter in the document handles goes along with the
// list: 'N' lets a retrieval skip the server, so an addition must set it to 'Y'.
const char kColorLetters[] = "DWBRLGYMCO"; /* the byte is the place */

CsvRtn nt_Error(CommonServerInternalServer *pS, CsvRC RC, CsvMsgID Msg)
{
    // Starting from the okay answer leaves CsOkay in charge of the fields that are not set here.
    CsvRtn rc = CsOkay(pS);
    rc.RC = RC;
    rc.Msg.ID = Msg;
    return rc;
}

/* A refusal of the annotation rights by the server is a missing permission. */
CsvRtn nt_Convert(CommonServerInternalServer *pS, ArcCS arc, ACTIVITY Activity)
{
    CsvRtn rc = CsConvertReturnCode(pS, arc, Activity);
    if (arc == ARCCS_PERMISSIONS) {
        rc.RC = CSV_RC_NO_PERMISSION;
        rc.Msg.ID = CSV_MSG_NO_PERMISSION;
    }
    return rc;
}

// nt_Keep stores the record's own address in Reserved. A note without one, such as the temporary
// note nt_Add shows to the save-note exit, gives null here, and the public calls then refuse it
// just as they refuse a null note.
CommonServerInternalNote *nt_Record(CsvNote *n)
{
    return n != nullptr ? static_cast<CommonServerInternalNote *>(n->Reserved) : nullptr;
}

/* Sets the status letter of every open document sharing the note record
 * and of its hit. */
void nt_SetStatus(CommonServerInternalServer *pS, CommonServerInternalNoteInfo *pInfo, char letter)
{
    for (CommonServerInternalDoc *d = pS->pDocFirst; d != nullptr; d = d->pNext)
        if (d->pNoteInfo == pInfo) {
            // The letter lives in two places: CsvGetDocNoteStatus reads the document's DocHandle,
            // and CsvGetHitNoteStatus looks at the handle of the hit first. Setting both keeps the
            // two answers in step.
            if (d->ADoc.handle != nullptr)
                d->DocHandle.annot = letter;
            if (d->pHit != nullptr && d->pHit->pADoc != nullptr &&
                d->pHit->pADoc->handle != nullptr)
                d->pHit->pADoc->handle->annot = letter;
        }
}

// Matches the allocations of nt_Add (calloc, strdup, malloc). Annotations that came in by a
// retrieval go to ArcCS_AnnFree instead; the Added flag of the record tells CsDestroyNotes which
// of the two applies.
void nt_FreeAddedAnn(ArcAnn *a)
{
    if (a == nullptr)
        return;
    free(a->text_buf);
    free(a->image_buf);
    free(a);
}

// Takes the note out of the list without freeing it and without changing NumNotes, since its user,
// the sort, links the same note into another list straight away.
void nt_Unlink(CommonServerInternalNoteInfo *pInfo, CommonServerInternalNote *n)
{
    if (n->pPrev != nullptr)
        n->pPrev->pNext = n->pNext;
    else
        pInfo->pNoteFirst = n->pNext;
    if (n->pNext != nullptr)
        n->pNext->pPrev = n->pPrev;
    else
        pInfo->pNoteLast = n->pPrev;
    // Cleared so that the note keeps no pointer into the list it has left.
    n->pPrev = n->pNext = nullptr;
}

// Links n in front of `at`, or at the end when `at` is null, which also covers the empty list.
// NumNotes is left to the caller: nt_Keep counts a new note, while the sort only moves notes that
// are already counted.
void nt_InsertBefore(CommonServerInternalNoteInfo *pInfo, CommonServerInternalNote *at,
                     CommonServerInternalNote *n)
{
    if (at == nullptr) {
        n->pPrev = pInfo->pNoteLast;
        n->pNext = nullptr;
        if (pInfo->pNoteLast != nullptr)
            pInfo->pNoteLast->pNext = n;
        else
            pInfo->pNoteFirst = n;
        pInfo->pNoteLast = n;
        return;
    }
    n->pNext = at;
    n->pPrev = at->pPrev;
    if (at->pPrev != nullptr)
        at->pPrev->pNext = n;
    else
        pInfo->pNoteFirst = n;
    at->pPrev = n;
}

// Finds the name for a note's owner id. Id 0 marks a public note and has no group; a private note
// stored under a user id gets null too unless a group has that same number. The name is not
// copied, so the answer stays tied to the session's group list.
const char *nt_GroupName(CommonServerInternalServer *pS, ArcId id)
{
    if (id == 0)
        return nullptr;
    for (ArcGroupList *g = pS->Server.grp_list; g != nullptr; g = g->next)
        if (g->group != nullptr && g->group->gid == id)
            return g->group->name;
    return nullptr;
}

/* Fills the public note from its annotation. */
void nt_Fill(CommonServerInternalServer *pS, CommonServerInternalNote *n)
{
    ArcAnn  *a = n->pArcAnn;
    CsvNote *u = &n->UserNote;
    u->Type = (a->type & 0x4) ? 'T' : 'C';
    u->Public = a->id == 0;
    u->OkToCopy = (a->type & 0x2) ? 1 : 0;
    u->Deleted = 0;
    u->PageNumber = static_cast<CsvPageNum>(a->page);
    u->OffsetX = a->x_off;
    u->OffsetY = a->y_off;
    // Only the first reserved byte carries the colour; NoteColorOfByte turns a byte outside the
    // table into 'D'.
    u->Color = NoteColorOfByte(static_cast<unsigned char>(a->reserved[0]));
    CsCopyCut(u->UserID, sizeof u->UserID, a->userid);
    char when[ARCDATE_STRING_SIZE];
    if (ArcDate_DateToString(when, a->time_stamp, NotesDateTimeFmt, ARCDATE_QUAL_UTC) != nullptr)
        CsCopyCut(u->DateTime, sizeof u->DateTime, when);
    else
        u->DateTime[0] = '\0';
    u->pGroupName = const_cast<char *>(nt_GroupName(pS, a->id));
    // Text and data are shared with the annotation, not copied. Whoever replaces the annotation's
    // buffers must set these pointers again, as CsvUpdateComment does.
    u->pText = a->text_buf;
    u->pData = a->image_buf;
    u->DataLen = static_cast<long>(a->image_buf_size);
}

/* The record of a kept annotation, put into the list of pDocCallback;
 * null when it was not kept (no memory). */
CommonServerInternalNote *nt_Keep(CommonServerInternalServer *pS, ArcAnn *a, bool added)
{
    // The document comes from the session because the callbacks are not handed one. On every null
    // answer the annotation still belongs to the caller, who must free it; on success the list
    // owns it.
    CommonServerInternalDoc *d = pS->pDocCallback;
    if (d == nullptr || d->pNoteInfo == nullptr)
        return nullptr;
    // A kept note has a text that is never null: a missing one becomes an empty string on the
    // heap, so that it can be freed like any other.
    if (a->text_buf == nullptr) {
        a->text_buf = static_cast<char *>(calloc(1, 1));
        if (a->text_buf == nullptr)
            return nullptr;
    }
    CommonServerInternalNote *n =
        static_cast<CommonServerInternalNote *>(calloc(1, sizeof(CommonServerInternalNote)));
    if (n == nullptr)
        return nullptr;
    n->UserNote.Reserved = n;
    n->pArcAnn = a;
    n->pDoc = d;
    n->pServer = pS;
    n->Added = added ? 1 : 0;
    CommonServerInternalNoteInfo *info = d->pNoteInfo;
    // A note being added goes to the front whatever its time stamp, which keeps it first as the
    // newest.
    if (pS->AddingNote) {
        nt_InsertBefore(info, info->pNoteFirst, n);
    } else if (info->pNoteFirst == nullptr ||
               a->time_stamp <= info->pNoteLast->pArcAnn->time_stamp) {
        nt_InsertBefore(info, nullptr, n);
    } else {
        // Walks to the first note that is strictly older. With stamps 50, 30, 10 and a new 30, the
        // append test above fails (30 > 10), the walk passes 50 and the old 30 and stops at 10,
        // giving 50, 30, new 30, 10. Equal stamps so keep their order of arrival. Annotations that
        // arrive newest first take the append branch and need no walk.
        CommonServerInternalNote *at = info->pNoteFirst;
        while (at != nullptr && !(at->pArcAnn->time_stamp < a->time_stamp))
            at = at->pNext;
        nt_InsertBefore(info, at, n);
    }
    info->NumNotes++;
    nt_Fill(pS, n);
    // Numbers fall from NumNotes at the front to 1 at the back, so the oldest note is 1. With
    // three notes numbered 3, 2, 1 an added one simply becomes 4 and the others keep theirs; a
    // retrieved note may land in the middle, so there the whole list is numbered anew.
    if (pS->AddingNote) {
        n->UserNote.NoteNumber = static_cast<CsvNum>(info->NumNotes);
    } else {
        CsvNum k = static_cast<CsvNum>(info->NumNotes);
        for (CommonServerInternalNote *e = info->pNoteFirst; e != nullptr; e = e->pNext)
            e->UserNote.NoteNumber = k--;
    }
    return n;
}

/* Runs one call of an installed exit as the session's exit operation; a
 * nonzero answer is converted. */
template <typename Call>
CsvRtn nt_RunExit(CommonServerInternalServer *pS, Call call)
{
    // Cleared before the exit runs, so that a cancellation left from an earlier operation does not
    // make ExitNoteCallback answer 0 during this one.
    CsFlagSet(&pS->ExitOperationCancelled, 0);
    CsFlagSet(&pS->ExitOperationInProgress, 1);
    long ex = call();
    CsFlagSet(&pS->ExitOperationInProgress, 0);
    return ex != 0 ? CsConvertExternalExitException(pS, ex, nullptr) : CsOkay(pS);
}

// Common path of CsvAddNote and CsvAddComment: checks the arguments, builds a heap annotation, has
// the exit or the server store it, then keeps it in the list or drops it. Until nt_Keep succeeds
// the annotation belongs to this function, so each early way out after the allocation frees it.
CsvRtn nt_Add(CsvDoc *pCsvDoc, CsvBool Public, CsvBool OkToCopy, CsvPageNum PageNumber,
              CsvNum OffsetX, CsvNum OffsetY, CsvColor Color, const char *pText, const char *pData,
              long DataLen, bool Comment)
{
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    if (d == nullptr || !CsLoggedOn(d->pServer))
        return CsNotLoggedOn();
    CommonServerInternalServer *pS = d->pServer;
    /* An exit document takes text notes through its save-note exit only. */
    const bool exitDoc = CsIsExitDoc(&d->ADoc) != 0;
    if (exitDoc && (Comment || pSaveNoteExit == nullptr))
        return nt_Error(pS, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_FAILED_NOTE_STO);
    // A negative length or page would turn into a huge unsigned value in the casts below, and data
    // without a pointer would be read from null.
    if (DataLen < 0 || (DataLen > 0 && pData == nullptr) || PageNumber < 0)
        return nt_Error(pS, CSV_RC_MISC_ERROR, CSV_MSG_NO_MESSAGE);
    ArcAnn *a = static_cast<ArcAnn *>(calloc(1, sizeof(ArcAnn)));
    if (a == nullptr)
        return nt_Error(pS, CSV_RC_MISC_ERROR, CSV_MSG_NOT_ENOUGH_MEMORY);
    CsCopyCut(a->userid, sizeof a->userid, pS->User.userid);
    // A public note keeps the id 0 that calloc left, which is what nt_Fill tests for. A private
    // one belongs to the current client group if there is one, otherwise to the user.
    if (!Public)
        a->id = pS->pClientGroupCurrent != nullptr && pS->pClientGroupCurrent->pArcGroup != nullptr
                    ? pS->pClientGroupCurrent->pArcGroup->gid
                    : pS->User.uid;
    // Bit 0x2 allows copying and 0x1 stands in its place otherwise; 0x4 means text only and 0x8
    // means data is attached. A copyable note without data gets 0x6, which nt_Fill shows as Type
    // 'T' with OkToCopy 1; a non-copyable one with data gets 0x9, shown as 'C' with 0. The length
    // decides this, so a comment added without data is stored as text.
    a->type = (OkToCopy ? 0x2 : 0x1) | (DataLen < 1 ? 0x4 : 0x8);
    a->page = static_cast<uint32_t>(PageNumber);
    a->x_off = OffsetX;
    a->y_off = OffsetY;
    a->reserved[0] = static_cast<char>(NoteByteOfColor(Color));
    if (pText != nullptr && (a->text_buf = strdup(pText)) == nullptr) {
        nt_FreeAddedAnn(a);
        return nt_Error(pS, CSV_RC_MISC_ERROR, CSV_MSG_NOT_ENOUGH_MEMORY);
    }
    if (DataLen > 0) {
        a->image_buf = static_cast<char *>(malloc(static_cast<size_t>(DataLen)));
        if (a->image_buf == nullptr) {
            nt_FreeAddedAnn(a);
            return nt_Error(pS, CSV_RC_MISC_ERROR, CSV_MSG_NOT_ENOUGH_MEMORY);
        }
        memcpy(a->image_buf, pData, static_cast<size_t>(DataLen));
        a->image_buf_size = static_cast<uint32_t>(DataLen);
    }
    CsvRtn rc{};
    if (exitDoc) {
        /* The exit is shown the note as it will be kept. */
        a->time_stamp = ArcDate_GetCurrent('Z');
        // A stack record used only to lay out the public note for the exit; it never enters the
        // list.
        CommonServerInternalNote tmp{};
        tmp.pArcAnn = a;
        nt_Fill(pS, &tmp);
        // nt_Keep has not run yet, so a missing text must be replaced here for the exit to see an
        // empty string rather than null.
        tmp.UserNote.pText = a->text_buf != nullptr ? a->text_buf : const_cast<char *>("");
        QelExitHandle eh = CsGetExitHandleFromArcDoc(&d->ADoc);
        rc = nt_RunExit(pS, [&] { return pSaveNoteExit(eh, &tmp.UserNote); });
    } else {
        ArcCS arc = ArcCS_AnnAdd(&pS->Server, d->pApplGroup, &d->ADoc, a);
        rc = nt_Convert(pS, arc, ACTIVITY_NOTE_STORAGE);
    }
    if (rc.RC != CSV_RC_OKAY) {
        nt_FreeAddedAnn(a);
        return rc;
    }
    // Must happen even when the note is dropped below: with the letter still at 'N',
    // CsRetrieveNotes would mark the notes as retrieved without asking, and the new one would not
    // appear.
    nt_SetStatus(pS, d->pNoteInfo, 'Y');
    // Keeping the note now would show it twice once the retrieval delivers it as well. A user who
    // may not view notes gets nothing from a retrieval, so for that user the note is kept here.
    if (!d->pNoteInfo->NotesRetrieved && CsvPermToViewNotes(pCsvDoc)) {
        /* The next retrieval brings it from the server. */
        nt_FreeAddedAnn(a);
        return rc;
    }
    // The previous callback document is put back afterwards, so that an operation already under
    // way finds its own again. AddingNote is set only around nt_Keep, because it changes both the
    // place and the numbering.
    CommonServerInternalDoc *saved = pS->pDocCallback;
    pS->pDocCallback = d;
    pS->AddingNote = 1;
    if (!nt_Keep(pS, a, true))
        nt_FreeAddedAnn(a);
    pS->AddingNote = 0;
    pS->pDocCallback = saved;
    return rc;
}

/* The note key of a sort. */
int nt_Compare(const CommonServerInternalNote *x, const CommonServerInternalNote *y, char Type)
{
    // 'D' sorts by time stamp, 'P' by page, and any other letter by user id. The keys are compared
    // rather than subtracted, since a difference of 64-bit stamps or unsigned pages could wrap and
    // give the wrong sign.
    if (Type == 'D')
        return x->pArcAnn->time_stamp < y->pArcAnn->time_stamp
                   ? -1
                   : (x->pArcAnn->time_stamp > y->pArcAnn->time_stamp ? 1 : 0);
    if (Type == 'P')
        return x->pArcAnn->page < y->pArcAnn->page ? -1 : (x->pArcAnn->page > y->pArcAnn->page);
    int c = strcmp(x->pArcAnn->userid, y->pArcAnn->userid);
    return c < 0 ? -1 : (c > 0);
}

} // namespace

// A byte is a place in the colour letters: 3 gives 'R', and 10 or more gives 'D'. The bound keeps
// the terminating NUL from being taken as a colour.
CsvColor qelcsv::NoteColorOfByte(unsigned char Byte)
{
    return Byte < 10 ? static_cast<CsvColor>(kColorLetters[Byte]) : 'D';
}

// The reverse of NoteColorOfByte: 'R' gives 3 and an unknown letter gives 0, which reads back as
// 'D'. Colour 0 is tested first because strchr would find the terminating NUL and answer place 10.
unsigned char qelcsv::NoteByteOfColor(CsvColor Color)
{
    const char *p = Color != 0 ? strchr(kColorLetters, Color) : nullptr;
    return p != nullptr ? static_cast<unsigned char>(p - kColorLetters) : 0;
}

// Takes over each annotation the server query delivers: it is either kept in the list or freed
// here. One with data (0x8) is dropped while comments are not supported. The answer is 0 in all
// cases, also for a dropped annotation.
int qelcsv::NotesQueryCallback(void *pServerVoid, ArcAnn *pArcAnn)
{
    CommonServerInternalServer *pS = static_cast<CommonServerInternalServer *>(pServerVoid);
    if (pArcAnn == nullptr)
        return 0;
    if (((pArcAnn->type & 0x8) && !CommentsSupported) || !nt_Keep(pS, pArcAnn, false))
        ArcCS_AnnFree(pArcAnn);
    return 0;
}

// Receives one note from the retrieve-notes exit and keeps a deep copy, since the annotation
// belongs to the exit. Answers 0 for an unknown handle, a null note, refused data, lack of memory
// for the copy or a cancelled operation. A comment dropped because comments are not supported
// still answers 1.
CsvBool qelcsv::ExitNoteCallback(QelExitHandle ServerHandle, QelExitNote *pExitNote)
{
    /* Data of an exit note beyond this is refused rather than copied. */
    constexpr uint32_t          kExitNoteDataMax = 16u * 1024u * 1024u;
    CommonServerInternalServer *pS = nullptr;
    if (pMutexServer != nullptr)
        ArcOS_WaitForMutex(pMutexServer);
    // The exit knows only its own logon handle, so the session is looked up by it, with the mutex
    // held while the list is walked.
    for (CommonServerInternalServer *s = pSrvFirst; s != nullptr; s = s->pNext)
        if (s->ExitLogonHandle == ServerHandle) {
            pS = s;
            break;
        }
    if (pMutexServer != nullptr)
        ArcOS_ReleaseMutex(pMutexServer);
    if (pS == nullptr || pExitNote == nullptr)
        return 0;
    const ArcAnn &x = pExitNote->Ann;
    // Checked before anything is allocated: the limit is 16,777,216 bytes, and a size without a
    // data pointer is refused because the copy would read from null.
    if (x.image_buf_size > kExitNoteDataMax || (x.image_buf_size > 0 && x.image_buf == nullptr))
        return 0;
    ArcAnn *a = static_cast<ArcAnn *>(calloc(1, sizeof(ArcAnn)));
    if (a == nullptr)
        return 0;
    a->id = x.id;
    CsCopyCut(a->userid, sizeof a->userid, x.userid);
    a->type = x.type;
    a->page = x.page;
    a->x_off = x.x_off;
    a->y_off = x.y_off;
    memcpy(a->reserved, x.reserved, sizeof a->reserved);
    a->time_stamp = pExitNote->Time;
    // A null text is no error; nt_Keep supplies the empty string. Only a failed strdup clears ok.
    bool ok = pExitNote->pText == nullptr || (a->text_buf = strdup(pExitNote->pText)) != nullptr;
    if (ok && x.image_buf_size > 0) {
        a->image_buf = static_cast<char *>(malloc(x.image_buf_size));
        ok = a->image_buf != nullptr;
        if (ok) {
            memcpy(a->image_buf, x.image_buf, x.image_buf_size);
            a->image_buf_size = x.image_buf_size;
        }
    }
    CsYieldControlCallback();
    /* Kept as the server's notes are (comments only while they are
     * supported); the exit's record is remembered in the note kept. */
    CommonServerInternalNote *n = nullptr;
    if (ok && (!(a->type & 0x8) || CommentsSupported))
        n = nt_Keep(pS, a, false);
    // With pExitNote set, CsDestroyNotes calls the free-note exit for this note, besides freeing
    // the copy made here.
    if (n != nullptr)
        n->pExitNote = pExitNote;
    else
        ArcCS_AnnFree(a);
    if (!ok)
        return 0;
    // Read last, so that a cancellation set at any time during this call is still reported to the
    // exit.
    return CsFlagGet(&pS->ExitOperationCancelled) ? 0 : 1;
}

/* ---- retrieving --------------------------------------------------------------------------- */

CsvRtn CsRetrieveNotes(CommonServerInternalServer *pS, CommonServerInternalDoc *d)
{
    CommonServerInternalNoteInfo *info = d->pNoteInfo;
    CsvRtn                        rc = CsOkay(pS);
    // Retrieval happens once for each shared note record, so a second open document of the same
    // document uses the list already there.
    if (info == nullptr || info->NotesRetrieved)
        return rc;
    // Without permission, or with a status known to be 'N', the list counts as retrieved with no
    // call to the server or an exit.
    if (!CsvPermToViewNotes(&d->UserDoc) || CsvGetDocNoteStatus(&d->UserDoc) == 'N') {
        info->NotesRetrieved = 1;
        return rc;
    }
    CommonServerInternalDoc *saved = pS->pDocCallback;
    if (CsIsExitDoc(&d->ADoc)) {
        /* The retrieve-notes exit delivers them; without one there is
         * nothing to ask. */
        if (pRetrieveNotesExit != nullptr) {
            pS->pDocCallback = d;
            QelExitHandle eh = CsGetExitHandleFromArcDoc(&d->ADoc);
            rc = nt_RunExit(pS, [&] {
                return pRetrieveNotesExit(eh, reinterpret_cast<void *>(&ExitNoteCallback));
            });
            pS->pDocCallback = saved;
            // NotesRetrieved stays 0 here, so a later call asks the exit again; the notes
            // delivered before the failure go, or they would come a second time.
            if (rc.RC != CSV_RC_OKAY) {
                CsDestroyNotes(info);
                return rc;
            }
            nt_SetStatus(pS, info, info->NumNotes >= 1 ? 'Y' : 'N');
        }
        info->NotesRetrieved = 1;
        return rc;
    }
    // Without a handle there is nothing to query by. The record is not marked, so a later call can
    // still retrieve.
    if (d->ADoc.handle == nullptr)
        return rc;
    pS->pDocCallback = d;
    // Done before the query because nt_Fill looks up group names as each annotation arrives. The
    // result is ignored: a name that is not found only leaves pGroupName null.
    if (CsvServerDocSupport(&pS->UserServer, &d->UserDoc, CSV_SERVER_DOC_SUPPORT_GROUP_ANNOTATIONS))
        (void)CsRetrieveGroupsForUserSpecial(pS);
    // NotesQueryCallback reads its first argument as the session, so pri_cb holds it for the
    // length of the query and gets its former value back whatever the outcome.
    void *savedPri = pS->Server.pri_cb;
    pS->Server.pri_cb = pS;
    ArcCS arc = ArcCS_AnnQuery(&pS->Server, d->pApplGroup->agid, d->pApplGroup->migr_srvr,
                               &d->DocHandle, NotesQueryCallback);
    pS->Server.pri_cb = savedPri;
    pS->pDocCallback = saved;
    rc = CsConvertReturnCode(pS, arc, ACTIVITY_NOTE_RETRIEVAL);
    if (rc.RC != CSV_RC_OKAY) {
        /* Not marked: the next call asks again. Notes that came before the
         * failure are dropped so that they do not come twice. */
        CsDestroyNotes(info);
        return rc;
    }
    nt_SetStatus(pS, info, info->NumNotes >= 1 ? 'Y' : 'N');
    info->NotesRetrieved = 1;
    return rc;
}

CsvRtn CsvRetrieveNotes(CsvDoc *pCsvDoc)
{
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    if (d == nullptr || !CsLoggedOn(d->pServer))
        return CsNotLoggedOn();
    return CsRetrieveNotes(d->pServer, d);
}

// Each note points to the open document that kept it, although the list may be shared by several.
// Deleting and updating go through that pointer, so it must be moved before pFrom goes away.
void CsMoveNotes(CommonServerInternalNoteInfo *pInfo, CommonServerInternalDoc *pFrom,
                 CommonServerInternalDoc *pTo)
{
    for (CommonServerInternalNote *n = pInfo->pNoteFirst; n != nullptr; n = n->pNext)
        if (n->pDoc == pFrom)
            n->pDoc = pTo;
}

// Frees every note, after which all CsvNote pointers handed out for this list are invalid.
// NotesRetrieved is not touched, so the caller decides whether a later retrieval fills the list
// again.
void CsDestroyNotes(CommonServerInternalNoteInfo *pInfo)
{
    while (pInfo->pNoteFirst != nullptr) {
        CommonServerInternalNote *n = pInfo->pNoteFirst;
        pInfo->pNoteFirst = n->pNext;
        // The exits run while the note, its text and its data still exist; the annotation is freed
        // only after them, and the record last.
        if (pNoteDestructExit != nullptr)
            pNoteDestructExit(&n->UserNote);
        /* The exit gets its own note back. */
        if (n->pExitNote != nullptr && pFreeNoteExit != nullptr)
            pFreeNoteExit(&n->UserNote);
        if (n->Added)
            nt_FreeAddedAnn(n->pArcAnn);
        else
            ArcCS_AnnFree(n->pArcAnn);
        free(n);
    }
    pInfo->pNoteLast = nullptr;
    pInfo->NumNotes = 0;
}

/* ---- adding, deleting, updating ------------------------------------------------------------ */

CsvRtn CsvAddNote(CsvDoc *pCsvDoc, CsvBool Public, CsvBool OkToCopy, CsvPageNum PageNumber,
                  CsvNum OffsetX, CsvNum OffsetY, CsvColor Color, const char *pText)
{
    return nt_Add(pCsvDoc, Public, OkToCopy, PageNumber, OffsetX, OffsetY, Color, pText, nullptr, 0,
                  false);
}

// The colour argument is ignored; a comment is stored with 'B', which is byte 2.
CsvRtn CsvAddComment(CsvDoc *pCsvDoc, CsvBool Public, CsvBool OkToCopy, CsvPageNum PageNumber,
                     CsvNum OffsetX, CsvNum OffsetY, CsvColor, const char *pText, const char *pData,
                     long DataLen)
{
    return nt_Add(pCsvDoc, Public, OkToCopy, PageNumber, OffsetX, OffsetY, 'B', pText, pData,
                  DataLen, true);
}

// The note is only marked, not unlinked: its pointer stays valid, the walks still return it and
// CsvGetNumNotes still counts it. Deleting it again answers okay without asking the server or the
// exit.
CsvRtn CsvDeleteNote(CsvNote *pCsvNote)
{
    CommonServerInternalNote *n = nt_Record(pCsvNote);
    if (n == nullptr || !CsLoggedOn(n->pServer))
        return CsNotLoggedOn();
    CommonServerInternalServer *pS = n->pServer;
    if (pCsvNote->Deleted)
        return CsOkay(pS);
    CommonServerInternalDoc *d = n->pDoc;
    CsvRtn                   rc{};
    if (CsIsExitDoc(&d->ADoc)) {
        /* Only the delete-note exit deletes a note of an exit document. */
        if (pDeleteNoteExit == nullptr)
            return nt_Error(pS, CSV_RC_NO_PERMISSION, CSV_MSG_NO_PERMISSION);
        QelExitHandle eh = CsGetExitHandleFromArcDoc(&d->ADoc);
        rc = nt_RunExit(pS, [&] { return pDeleteNoteExit(eh, pCsvNote); });
    } else {
        ArcCS arc = ArcCS_AnnDelete(&pS->Server, d->pApplGroup, &d->ADoc, n->pArcAnn);
        rc = nt_Convert(pS, arc, ACTIVITY_NOTE_DELETION);
    }
    if (rc.RC != CSV_RC_OKAY)
        return rc;
    // Set before the count below, or this note would count itself as live and the status could
    // never fall to 'N' when the last one goes.
    pCsvNote->Deleted = 1;
    if (CsvGetNumNotesNotDeleted(&d->UserDoc) == 0)
        nt_SetStatus(pS, d->pNoteInfo, 'N');
    return rc;
}

/* The common tests of the updates: the note is live, the user may update
 * notes and the document is the server's. */
static bool nt_MayUpdate(CommonServerInternalNote *n, CsvRtn *rc)
{
    CommonServerInternalServer *pS = n->pServer;
    // A deleted note is refused as changed data, while a missing right and an exit document are
    // both refused as a missing permission.
    if (n->UserNote.Deleted) {
        *rc = nt_Error(pS, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_DATA_CHANGED);
        return false;
    }
    if (!CsvPermToUpdateNotes(&n->pDoc->UserDoc) || CsIsExitDoc(&n->pDoc->ADoc)) {
        *rc = nt_Error(pS, CSV_RC_NO_PERMISSION, CSV_MSG_NO_PERMISSION);
        return false;
    }
    return true;
}

CsvRtn CsvUpdateNote(CsvNote *pCsvNote, CsvNum OffsetX, CsvNum OffsetY, CsvColor Color)
{
    CommonServerInternalNote *n = nt_Record(pCsvNote);
    if (n == nullptr || !CsLoggedOn(n->pServer))
        return CsNotLoggedOn();
    CsvRtn rc{};
    if (!nt_MayUpdate(n, &rc))
        return rc;
    // A copy of the structure only: its text and data pointers are the same buffers, which this
    // update does not replace, so restoring the copy needs no freeing.
    ArcAnn  saved = *n->pArcAnn;
    ArcAnn *a = n->pArcAnn;
    a->x_off = OffsetX;
    a->y_off = OffsetY;
    a->reserved[0] = static_cast<char>(NoteByteOfColor(Color));
    CommonServerInternalServer *pS = n->pServer;
    ArcCS arc = ArcCS_AnnUpdate(&pS->Server, n->pDoc->pApplGroup, &n->pDoc->ADoc, a);
    rc = nt_Convert(pS, arc, ACTIVITY_NOTE_UPDATE);
    if (rc.RC != CSV_RC_OKAY) {
        *a = saved; /* the note stays as it was */
        return rc;
    }
    pCsvNote->OffsetX = OffsetX;
    pCsvNote->OffsetY = OffsetY;
    // Read back from the stored byte, so that an unknown colour shows as 'D', just as it would
    // after a fresh retrieval.
    pCsvNote->Color = NoteColorOfByte(static_cast<unsigned char>(a->reserved[0]));
    return rc;
}

// Replaces position, text and data but leaves the colour and type bits alone. A null pText stores
// an empty text, and DataLen 0 removes the data.
CsvRtn CsvUpdateComment(CsvNote *pCsvNote, CsvNum OffsetX, CsvNum OffsetY, const char *pText,
                        const char *pData, long DataLen)
{
    CommonServerInternalNote *n = nt_Record(pCsvNote);
    if (n == nullptr || !CsLoggedOn(n->pServer))
        return CsNotLoggedOn();
    CsvRtn rc{};
    if (!nt_MayUpdate(n, &rc))
        return rc;
    CommonServerInternalServer *pS = n->pServer;
    if (DataLen < 0 || (DataLen > 0 && pData == nullptr))
        return nt_Error(pS, CSV_RC_MISC_ERROR, CSV_MSG_NO_MESSAGE);
    char *text = static_cast<char *>(calloc(1, 1));
    if (pText != nullptr) {
        free(text);
        text = strdup(pText);
    }
    // Both new buffers are ready before the annotation is touched, so running out of memory leaves
    // the note unchanged.
    char *data = DataLen > 0 ? static_cast<char *>(malloc(static_cast<size_t>(DataLen))) : nullptr;
    if (text == nullptr || (DataLen > 0 && data == nullptr)) {
        free(text);
        free(data);
        return nt_Error(pS, CSV_RC_MISC_ERROR, CSV_MSG_NOT_ENOUGH_MEMORY);
    }
    if (DataLen > 0)
        memcpy(data, pData, static_cast<size_t>(DataLen));
    ArcAnn *a = n->pArcAnn;
    // Holds the old buffers until the server has answered. A refusal puts them back and frees the
    // new ones; a success frees the old ones, so exactly one pair survives either way.
    ArcAnn  saved = *a;
    a->x_off = OffsetX;
    a->y_off = OffsetY;
    a->text_buf = text;
    a->image_buf = data;
    a->image_buf_size = static_cast<uint32_t>(DataLen);
    ArcCS arc = ArcCS_AnnUpdate(&pS->Server, n->pDoc->pApplGroup, &n->pDoc->ADoc, a);
    rc = nt_Convert(pS, arc, ACTIVITY_NOTE_UPDATE);
    if (rc.RC != CSV_RC_OKAY) {
        *a = saved;
        free(text);
        free(data);
        return rc;
    }
    free(saved.text_buf);
    free(saved.image_buf);
    pCsvNote->OffsetX = OffsetX;
    pCsvNote->OffsetY = OffsetY;
    // The old pointers were freed just above, so the public note must point to the new buffers.
    // Pointers a caller took from pText or pData earlier are no longer valid.
    pCsvNote->pText = a->text_buf;
    pCsvNote->pData = a->image_buf;
    pCsvNote->DataLen = DataLen;
    return rc;
}

/* ---- walks, ids, sorting, status ----------------------------------------------------------- */

long CsvGetNumNotes(CsvDoc *pCsvDoc)
{
    // Counts deleted notes too, and gives 0 when nothing has been retrieved yet.
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    return d != nullptr && d->pNoteInfo != nullptr ? d->pNoteInfo->NumNotes : 0;
}
long CsvGetNumNotesNotDeleted(CsvDoc *pCsvDoc)
{
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    long                     k = 0;
    if (d != nullptr && d->pNoteInfo != nullptr)
        for (CommonServerInternalNote *n = d->pNoteInfo->pNoteFirst; n != nullptr; n = n->pNext)
            k += n->UserNote.Deleted ? 0 : 1;
    return k;
}
CsvNote *CsvGetFirstNote(CsvDoc *pCsvDoc)
{
    // Reads the list as it stands and does not retrieve, so null can also mean that
    // CsvRetrieveNotes has not run. Deleted notes are returned like the others; callers test
    // Deleted.
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    return d != nullptr && d->pNoteInfo != nullptr && d->pNoteInfo->pNoteFirst != nullptr
               ? &d->pNoteInfo->pNoteFirst->UserNote
               : nullptr;
}
CsvNote *CsvGetLastNote(CsvDoc *pCsvDoc)
{
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    return d != nullptr && d->pNoteInfo != nullptr && d->pNoteInfo->pNoteLast != nullptr
               ? &d->pNoteInfo->pNoteLast->UserNote
               : nullptr;
}
CsvNote *CsvGetNextNote(CsvNote *pCsvNote)
{
    CommonServerInternalNote *n = nt_Record(pCsvNote);
    return n != nullptr && n->pNext != nullptr ? &n->pNext->UserNote : nullptr;
}
CsvNote *CsvGetPrevNote(CsvNote *pCsvNote)
{
    CommonServerInternalNote *n = nt_Record(pCsvNote);
    return n != nullptr && n->pPrev != nullptr ? &n->pPrev->UserNote : nullptr;
}
// The time stamp serves as the id, with 0 for a null note.
int64_t CsvGetNoteId(CsvNote *pCsvNote)
{
    CommonServerInternalNote *n = nt_Record(pCsvNote);
    return n != nullptr && n->pArcAnn != nullptr ? n->pArcAnn->time_stamp : 0;
}
CsvNote *CsvGetNoteFromId(CsvDoc *pCsvDoc, int64_t NoteId)
{
    // Notes with the same stamp share an id; the first in the current order is returned, which a
    // sort can change.
    for (CsvNote *n = CsvGetFirstNote(pCsvDoc); n != nullptr; n = CsvGetNextNote(n))
        if (CsvGetNoteId(n) == NoteId)
            return n;
    return nullptr;
}
CsvBool CsvNoteContainsOriginalServerText(CsvNote *pCsvNote, const char *pText)
{
    CommonServerInternalNote *n = nt_Record(pCsvNote);
    // Compares addresses, not characters: an equal text in another buffer answers 0. After
    // CsvUpdateComment the new buffer is the one that matches.
    return n != nullptr && n->pArcAnn != nullptr && pText == n->pArcAnn->text_buf ? 1 : 0;
}

// An insertion sort that moves the records themselves, so note pointers stay valid and each
// NoteNumber stays with its note. Pages 3a, 1b, 3c under 'P' become 1b, 3a, 3c ascending and 3a,
// 3c, 1b descending. A note added later still goes to the front.
void CsvSortNotes(CsvDoc *pCsvDoc, char Type, CsvBool Ascending)
{
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    if (d == nullptr || d->pNoteInfo == nullptr)
        return;
    CommonServerInternalNoteInfo *info = d->pNoteInfo;
    CommonServerInternalNoteInfo  sorted{};
    while (info->pNoteFirst != nullptr) {
        CommonServerInternalNote *n = info->pNoteFirst;
        nt_Unlink(info, n);
        /* Behind every note of equal key, so that equal keys keep their
         * order. */
        CommonServerInternalNote *at = sorted.pNoteFirst;
        while (at != nullptr &&
               (Ascending ? nt_Compare(at, n, Type) <= 0 : nt_Compare(at, n, Type) >= 0))
            at = at->pNext;
        nt_InsertBefore(&sorted, at, n);
    }
    // Only the two ends are taken over; NumNotes and NotesRetrieved in the shared record remain
    // right because no note was added or lost.
    info->pNoteFirst = sorted.pNoteFirst;
    info->pNoteLast = sorted.pNoteLast;
}

char CsvGetDocNoteStatus(CsvDoc *pCsvDoc)
{
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    if (d == nullptr || d->ADoc.handle == nullptr)
        return 'U';
    // Any byte other than 'Y' or 'N' is reported as 'U', so callers see just three letters.
    char a = static_cast<char>(d->DocHandle.annot);
    return a == 'Y' || a == 'N' ? a : 'U';
}

char CsvGetHitNoteStatus(CsvServer *pCsvServer, CsvHit *pCsvHit)
{
    CommonServerInternalHit *h = CsHitRecord(pCsvHit);
    if (h == nullptr || h->pADoc == nullptr || h->pADoc->handle == nullptr)
        return 'U';
    char a = static_cast<char>(h->pADoc->handle->annot);
    if (a == 'Y' || a == 'N')
        return a;
    // The hit's handle does not know, but a document open for this hit may, so its letter is tried
    // before giving up.
    CsvDoc *d = CsvGetDocForHit(pCsvServer, pCsvHit);
    return d != nullptr ? CsvGetDocNoteStatus(d) : 'U';
}

CsvRtn CsvGetHitNoteStatusNoUnknown(CsvServer *pCsvServer, CsvHit *pCsvHit, char *pExist)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    if (pS == nullptr || !CsLoggedOn(pS))
        return CsNotLoggedOn();
    char                     s = CsvGetHitNoteStatus(pCsvServer, pCsvHit);
    CsvRtn                   rc = CsOkay(pS);
    CommonServerInternalHit *h = CsHitRecord(pCsvHit);
    if (s == 'U' && h != nullptr && h->pADoc != nullptr && h->pADoc->handle != nullptr &&
        h->pApplGroup != nullptr) {
        // With a null callback no note is taken into a list; the letter is read from the hit's
        // handle after the call. If the query fails, *pExist stays 'U' and the return code tells
        // why, and 'U' also remains when the handle holds neither letter.
        ArcCS arc = ArcCS_AnnQuery(&pS->Server, h->pApplGroup->agid, h->pApplGroup->migr_srvr,
                                   h->pADoc->handle, nullptr);
        rc = CsConvertReturnCode(pS, arc, ACTIVITY_NOTE_RETRIEVAL);
        if (rc.RC == CSV_RC_OKAY) {
            char a = static_cast<char>(h->pADoc->handle->annot);
            s = a == 'Y' || a == 'N' ? a : 'U';
        }
    }
    if (pExist != nullptr)
        *pExist = s;
    return rc;
}

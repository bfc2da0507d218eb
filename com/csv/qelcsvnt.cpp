/*
 * qelcsvnt.cpp - the notes of an open document: the record shared by the
 * session's open documents of one document, and its upkeep when one of them
 * closes.
 *
 * Layer: qel_csv.
 */
#include <cstdlib>

#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"

CsvRtn CsRetrieveNotes(CommonServerInternalServer *pS, CommonServerInternalDoc *)
{
    /* The note retrieval is not built yet: nothing is marked as retrieved,
     * so a later retrieval still asks. */
    return CsOkay(pS);
}

void CsMoveNotes(CommonServerInternalNoteInfo *pInfo, CommonServerInternalDoc *pFrom,
                 CommonServerInternalDoc *pTo)
{
    for (CommonServerInternalNote *n = pInfo->pNoteFirst; n != nullptr; n = n->pNext)
        if (n->pDoc == pFrom)
            n->pDoc = pTo;
}

void CsDestroyNotes(CommonServerInternalNoteInfo *pInfo)
{
    while (pInfo->pNoteFirst != nullptr) {
        CommonServerInternalNote *n = pInfo->pNoteFirst;
        pInfo->pNoteFirst = n->pNext;
        free(n);
    }
    pInfo->pNoteLast = nullptr;
    pInfo->NumNotes = 0;
    pInfo->NotesRetrieved = 0;
}

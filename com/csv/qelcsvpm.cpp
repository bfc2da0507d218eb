/*
 * qelcsvpm.cpp - the permission predicates.
 *
 * Each predicate is one row of a table: which permission word it reads (the
 * opened folder's id_perms, or the id_perms, doc_perms or annot_perms of the
 * application group of a document or hit) and which bits it needs (any of
 * them, or all of them). The words are those the server delivered with the
 * folder or the hits; nothing is asked of the server and nothing is kept.
 */
#include <cstring>

#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"

namespace
{

// Names where the bits are read from. ALWAYS reads no word at all, and it is the enumerator with
// value 0, so a zero-filled row means "granted".
enum Word { ALWAYS, FOLDER_ID, GROUP_ID, GROUP_DOC, GROUP_ANNOT };

struct PermRow {
    Word     word;
    uint16_t bits;
    bool     all; /* every bit needed, else any one */
};

// Each value is an index into kPerms, so the order here and the order of the rows must match. A
// new value goes before PERM_COUNT, which sizes the table.
enum Perm {
    RETRIEVE_NQS,
    PUBLIC_NQS,
    PRIVATE_NQS,
    CREATE_NQS,
    RETRIEVE_LOGVIEWS,
    CHANGE_LOGVIEWS,
    VIEW_DOC,
    RETRIEVE_DOC,
    ADD_DOC,
    PRINT_DOC,
    DELETE_DOC,
    UPDATE_DOC,
    COPY_DOC,
    VIEW_NOTES,
    ADD_NOTES,
    DELETE_NOTES,
    UPDATE_NOTES,
    COPY_NOTES,
    PERM_COUNT
};

// Rows are matched by position; the names in the comments are not checked by the compiler. If a
// row is left out, the later ones move up and the last slot is zero-filled, which reads as ALWAYS
// and grants that permission to everyone.
const PermRow kPerms[PERM_COUNT] = {
    /* RETRIEVE_NQS      */ {FOLDER_ID, 0x80, false},
    /* PUBLIC_NQS        */ {FOLDER_ID, 0x20, false},
    /* PRIVATE_NQS       */ {FOLDER_ID, 0x40, false},
    /* CREATE_NQS        */ {FOLDER_ID, 0x20 | 0x40, false},
    /* RETRIEVE_LOGVIEWS */ {ALWAYS, 0, false},
    /* CHANGE_LOGVIEWS   */ {GROUP_ID, 0x08, false},
    /* VIEW_DOC          */ {GROUP_DOC, 0x01, false},
    /* RETRIEVE_DOC      */ {GROUP_DOC, 0x01 | 0x40, true},
    /* ADD_DOC           */ {GROUP_DOC, 0x02, false},
    /* PRINT_DOC         */ {GROUP_DOC, 0x10, false},
    /* DELETE_DOC        */ {GROUP_DOC, 0x04, false},
    /* UPDATE_DOC        */ {GROUP_DOC, 0x08, false},
    /* COPY_DOC          */ {GROUP_DOC, 0x40, false},
    /* VIEW_NOTES        */ {GROUP_ANNOT, 0x01, false},
    /* ADD_NOTES         */ {GROUP_ANNOT, 0x02, false},
    /* DELETE_NOTES      */ {GROUP_ANNOT, 0x04, false},
    /* UPDATE_NOTES      */ {GROUP_ANNOT, 0x08, false},
    /* COPY_NOTES        */ {GROUP_ANNOT, 0x40, false},
};

// Decides a predicate from its row. The caller passes only the record its row reads and null for
// the other; a row whose record is null answers 0.
CsvBool Test(Perm p, const ArcFolder *folder, const ArcApplGroup *group)
{
    const PermRow &row = kPerms[p];
    unsigned       word = 0;
    switch (row.word) {
    case ALWAYS:
        // Answers before any null check, so the caller must rule out a null handle itself.
        return 1;
    case FOLDER_ID:
        if (folder == nullptr)
            return 0;
        word = folder->id_info.id_perms;
        break;
    case GROUP_ID:
    case GROUP_DOC:
    case GROUP_ANNOT:
        if (group == nullptr)
            return 0;
        word = row.word == GROUP_ID    ? group->id_info.id_perms
               : row.word == GROUP_DOC ? group->id_info.doc_perms
                                       : group->id_info.annot_perms;
        break;
    }
    unsigned hit = word & row.bits;
    // RETRIEVE_DOC needs 0x41: a word of 0x01 leaves hit 0x01, which is not 0x41, so the answer is
    // 0. CREATE_NQS accepts 0x20 or 0x40: a word of 0x40 leaves 0x40, which is not zero, so the
    // answer is 1.
    return row.all ? hit == row.bits : hit != 0;
}

/* The opened folder's definition (null until the folder is opened). */
const ArcFolder *FolderOf(CsvFolder *f)
{
    CommonServerInternalFolder *p = CsFolderRecord(f);
    return p != nullptr ? p->pArcFolder : nullptr;
}

const ArcApplGroup *GroupOfDoc(CsvDoc *d)
{
    CommonServerInternalDoc *p = CsDocRecord(d);
    return p != nullptr ? p->pApplGroup : nullptr;
}

const ArcApplGroup *GroupOfHit(CsvHit *h)
{
    CommonServerInternalHit *p = CsHitRecord(h);
    return p != nullptr ? p->pApplGroup : nullptr;
}

// Has no null check of its own: a missing folder is refused by the FOLDER_ID case. A row of kind
// ALWAYS used here would answer 1 even without a folder.
CsvBool ForFolder(Perm p, CsvFolder *f)
{
    return Test(p, FolderOf(f), nullptr);
}
CsvBool ForDoc(Perm p, CsvDoc *d)
{
    // The check on d matters for the ALWAYS row, which would otherwise answer 1 for a null
    // document.
    return d != nullptr ? Test(p, nullptr, GroupOfDoc(d)) : 0;
}
CsvBool ForHit(Perm p, CsvHit *h)
{
    return h != nullptr ? Test(p, nullptr, GroupOfHit(h)) : 0;
}

} // namespace

CsvBool CsvPermToRetrieveNQs(CsvFolder *f)
{
    return ForFolder(RETRIEVE_NQS, f);
}
CsvBool CsvPermToCreatePublicNQs(CsvFolder *f)
{
    return ForFolder(PUBLIC_NQS, f);
}
// Creating and deleting public queries share one bit, so neither can be granted without the other.
// The private pair works the same way.
CsvBool CsvPermToDeletePublicNQs(CsvFolder *f)
{
    return ForFolder(PUBLIC_NQS, f);
}
CsvBool CsvPermToCreatePrivateNQs(CsvFolder *f)
{
    return ForFolder(PRIVATE_NQS, f);
}
CsvBool CsvPermToDeletePrivateNQs(CsvFolder *f)
{
    return ForFolder(PRIVATE_NQS, f);
}
CsvBool CsvPermToCreateNQs(CsvFolder *f)
{
    return ForFolder(CREATE_NQS, f);
}

// Answers 1 for a non-null document, even when its application group is not known.
CsvBool CsvPermToRetrieveLogViews(CsvDoc *d)
{
    return ForDoc(RETRIEVE_LOGVIEWS, d);
}
CsvBool CsvPermToCreatePrivateLogViews(CsvDoc *d)
{
    return ForDoc(CHANGE_LOGVIEWS, d);
}
CsvBool CsvPermToDeletePrivateLogViews(CsvDoc *d)
{
    return ForDoc(CHANGE_LOGVIEWS, d);
}
CsvBool CsvPermToResetLogView(CsvDoc *d)
{
    return ForDoc(CHANGE_LOGVIEWS, d);
}
CsvBool CsvPermToChangeDefaultLogView(CsvDoc *d)
{
    return ForDoc(CHANGE_LOGVIEWS, d);
}
CsvBool CsvPermToCreatePrivateLogViewsForHit(CsvHit *h)
{
    return ForHit(CHANGE_LOGVIEWS, h);
}
CsvBool CsvPermToChangeDefaultLogViewForHit(CsvHit *h)
{
    return ForHit(CHANGE_LOGVIEWS, h);
}

CsvBool CsvPermToViewHit(CsvHit *h)
{
    return ForHit(VIEW_DOC, h);
}
// Stricter than viewing: doc_perms of 0x01 passes CsvPermToViewHit but fails here, because 0x40 is
// needed too.
CsvBool CsvPermToRetrieveHit(CsvHit *h)
{
    return ForHit(RETRIEVE_DOC, h);
}
CsvBool CsvPermToPrintHit(CsvHit *h)
{
    return ForHit(PRINT_DOC, h);
}
CsvBool CsvPermToDeleteHit(CsvHit *h)
{
    return ForHit(DELETE_DOC, h);
}
CsvBool CsvPermToUpdateHit(CsvHit *h)
{
    return ForHit(UPDATE_DOC, h);
}
CsvBool CsvPermToUpdateDoc(CsvDoc *d)
{
    return ForDoc(UPDATE_DOC, d);
}
CsvBool CsvPermToPrintDoc(CsvDoc *d)
{
    return ForDoc(PRINT_DOC, d);
}
CsvBool CsvPermToCopyFromDoc(CsvDoc *d)
{
    return ForDoc(COPY_DOC, d);
}

// There is no document yet, so the group is looked up by name among the folder's application
// groups. The match is exact, including case; the first match decides, and an unknown name answers
// 0.
CsvBool CsvPermToAddDoc(CsvFolder *f, const char *pApplGroupName)
{
    const ArcFolder *folder = FolderOf(f);
    if (folder == nullptr || pApplGroupName == nullptr)
        return 0;
    for (unsigned i = 0; i < folder->appl_grp_num; i++)
        if (strcmp(folder->appl_grps[i].name, pApplGroupName) == 0)
            return Test(ADD_DOC, nullptr, &folder->appl_grps[i]);
    return 0;
}

// The note predicates read annot_perms, so rights on the document itself neither grant nor deny
// them.
CsvBool CsvPermToViewNotes(CsvDoc *d)
{
    return ForDoc(VIEW_NOTES, d);
}
CsvBool CsvPermToViewNotesForHit(CsvHit *h)
{
    return ForHit(VIEW_NOTES, h);
}
CsvBool CsvPermToAddNotes(CsvDoc *d)
{
    return ForDoc(ADD_NOTES, d);
}
CsvBool CsvPermToAddNotesForHit(CsvHit *h)
{
    return ForHit(ADD_NOTES, h);
}
CsvBool CsvPermToDeleteNotes(CsvDoc *d)
{
    return ForDoc(DELETE_NOTES, d);
}
CsvBool CsvPermToDeleteNotesForHit(CsvHit *h)
{
    return ForHit(DELETE_NOTES, h);
}
CsvBool CsvPermToUpdateNotes(CsvDoc *d)
{
    return ForDoc(UPDATE_NOTES, d);
}
CsvBool CsvPermToUpdateNotesForHit(CsvHit *h)
{
    return ForHit(UPDATE_NOTES, h);
}
CsvBool CsvPermToCopyFromNotes(CsvDoc *d)
{
    return ForDoc(COPY_NOTES, d);
}

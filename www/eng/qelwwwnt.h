/*
 * qelwwwnt.h - the actions that work on one document of the open folder's
 * hit list beyond showing it: its notes (action "getnotes", short "n", and
 * "addnote", short "a"), its index values (action "updatedoc", short "u")
 * and the server printing of checked hits (action "printdocs", short "p").
 *
 * Every document id these actions take must carry the signature of this
 * session's server (QelWWW_CheckDocId, qelwwwrt.h); one that does not is
 * refused with row 501 before anything is restored, read or changed.
 *
 * Answers: the HTML page between the template's header and footer, or the
 * record form ("<begin>BEGIN<end>" ... "<begin>END<end>", "text/plain")
 * with SESSION.bNoHTML. Every note text, group name, user id and heading
 * written into a page is escaped for element text, its newlines becoming
 * "<br>\n"; the record forms carry the texts as they are. A note's data
 * bytes travel in the body with their length, never through the data
 * buffer (which the response leaves out when a body exists).
 *
 * The handlers take CONFIG and SESSION and answer 0, or 1 after they put
 * their message into the response; their rows are in the dispatcher's
 * action table (qelwwwreq.h), which refuses the three changing ones
 * cross-site. The notes actions close the document they open before they
 * return.
 */
#ifndef QELWWWNT_H
#define QELWWWNT_H

#include "com/lg/qelcsv.h"
#include "www/base/qelwww.h"

#include <stddef.h>

/* Rows of the message table of these actions. */
enum {
    QELWWW_ROW_NO_PERMISSION = 231, /* "User >%1$s< does not have permission ..." */
    QELWWW_ROW_PRINT_FAILED = 118,  /* "BulkPrint Failed" */
    QELWWW_ROW_DOC_FAILED = 429,    /* "The server failed while retrieving a document" */
    QELWWW_ROW_NOTE_FAILED = 437,   /* "The server failed while storing a note" */
    QELWWW_ROW_PRINTERS = 441,      /* "The server failed while printing" */
    QELWWW_ROW_NO_RETRIEVE = 469,   /* "Unable to retrieve documents" */
    QELWWW_ROW_NO_MAPPINGS = 509,   /* "No mappings exist for the specified folder fields" */
    QELWWW_ROW_NOTE_HEAD1 = 513,    /* "NOTE %1$s: %2$s by %3$s for page %4$s" */
    QELWWW_ROW_NOTE_HEAD2 = 514,    /* "%1$s - %2$s" */
    QELWWW_ROW_PRIVATE = 515,       /* "Private" */
    QELWWW_ROW_PUBLIC = 516,        /* "Public" */
    QELWWW_ROW_NO_COPY = 517,       /* "Cannot be copied to another server" */
    QELWWW_ROW_COPY = 518,          /* "Can be copied to another server" */
    QELWWW_ROW_NO_NOTES = 519,      /* "There are no notes associated with this document" */
    QELWWW_ROW_PRINTED = 537,       /* "Documents sent to printer!" */
    QELWWW_ROW_NOTE_ADDED = 538,    /* "Note added successfully!" */
    QELWWW_ROW_UPDATED = 542        /* "Document has been updated!" */
};

/* The most field values one index update sends. */
enum { QELWWW_UPDATE_MAX = 32 };

/* The note colours the search form offers: a colour letter and the row
 * of its name. Magenta and cyan are not offered. */
typedef struct _QELWWW_NOTECOLOR {
    CsvColor Color;
    int      Row;
} QELWWW_NOTECOLOR;
extern const QELWWW_NOTECOLOR NoteColorMap[];
extern const size_t           QELWWW_NOTECOLOR_COUNT;

/* Heading `index` of a note into buffer (QELHTML_MSG_SIZE bytes): 1 the
 * number, date and time, author and page (row 513); 2 its sharing and
 * copy texts (row 514). */
void FormatHeader(CsvNote *note, int index, char *buffer);

/* The NOTE record of the extended no-HTML form into the SESSION's
 * response: "NOTE=", the begin character, the note's fields joined by the
 * separator (an empty text as "\"\""), its data length, the end character
 * and a newline; then, when the note has data, its bytes and a newline. */
void QelWWWP_WriteNoteRecord(CONFIG *config, SESSION *session, CsvNote *note);

int QelWWW_getnotes(CONFIG *config, SESSION *session);
int QelWWW_addnote(CONFIG *config, SESSION *session);
int QelWWW_updatedoc(CONFIG *config, SESSION *session);
int QelWWW_printdocs(CONFIG *config, SESSION *session);

#endif /* QELWWWNT_H */

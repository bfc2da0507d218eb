/*
 * qelclvi.h - the private records of the line-data viewer, shared by its
 * modules: records and translation (qelclvrc, tables in qelclvtb), handles,
 * documents and pages (qelclvdc), line text (qelclvln), find and find
 * expressions (qelclvfd) and line mapping (qelclvmp).
 *
 * Bounds kept throughout: a record holds at most CLV_RECORD_MAX bytes and
 * both record buffers have room for that many plus the terminator; stream
 * data is read in blocks of CLV_STREAM_BLOCK bytes, so that a block plus the
 * longest delimiter plus the terminator fits the input buffer.
 */
#ifndef QELCLVI_H
#define QELCLVI_H

#include <stddef.h>
#include <stdint.h>

#include "com/clv/qelclv.h"
#include "date/qeldate.h"

namespace qelclv
{

enum {
    CLV_RECORD_MAX = 5000,    /* bytes of one record */
    CLV_BUFFER_SIZE = 5001,   /* a record and its terminator */
    CLV_STREAM_BLOCK = 4991,  /* bytes read per stream block */
    CLV_DELIM_MAX = 8,        /* bytes of a stream delimiter */
    CLV_MAX_DISPORD = 30,     /* entries of a field display order */
    CLV_SELECT_TAB_ROOM = 30, /* tabs a selection copy may insert */
    CLV_NO_PAGE = 999999      /* CachedPageNumber: rebuild on the next request */
};

/* One row of a carriage-control table. A table ends with the row whose
 * ControlChar is 0xFF, which is also the row of every control character
 * that the table does not list. IncludeLine false shows the record as one
 * blank line. */
struct CommonLinedataCarCtl {
    unsigned char ControlChar;
    long          NumBlankLinesBefore;
    long          NumBlankLinesAfter;
    bool          NewPageBefore;
    bool          NewPageAfter;
    bool          IncludeLine;
};

/* A combined single/double-byte host page and its two halves. */
struct CommonLinedataCombinedCP {
    CsvNum CombinedId;
    CsvNum SingleByteId;
    CsvNum DoubleByteId;
};

/* One cached single-byte table of a handle, shared by its documents; never
 * changed once filled. */
struct CommonLinedataCodepage {
    CsvNum                  Id;
    unsigned char           Table[256];
    CommonLinedataCodepage *pNext;
};

extern const CommonLinedataCarCtl     AnsiCarriageControls[];
extern const CommonLinedataCarCtl     MachineCarriageControls[];
extern const CommonLinedataCarCtl     NoCarriageControls[];
extern const unsigned char            DefaultEbcdicToAsciiTable[256];
extern const CommonLinedataCombinedCP CombinedCodepages[];
extern const size_t                   NumCombinedCodepages;

/* One display line of the current page. pText holds the text and, in full
 * overstrike mode, the overstrike texts behind it, each NUL-terminated;
 * TextBytes is the size of all of them with their terminators. */
struct CommonLinedataLine {
    char               *pText;
    int                 NumTextChars;
    long                Number;
    long                PhysicalLineNumber;           /* -1: an inserted blank line */
    long                AssociatedPhysicalLineNumber; /* the record the line belongs to */
    char                CarriageControlChar;          /* 0 for an inserted blank line */
    int                 NumOverstrikes;
    size_t              TextBytes;
    CommonLinedataLine *pPrev;
    CommonLinedataLine *pNext;
};

struct CommonLinedataInternalDoc;

} // namespace qelclv

/* The private handle record behind ClvHandle. */
struct ClvHandlePri {
    const uint16_t                    *pDbcsTable;
    uint16_t                           NumDbcsTableEntries;
    int                                NumDocs;
    int                                GuiCodepage;
    void                              *pMutexDocList;
    void                              *pMutexCodepageList;
    char                               CharForThouSep;
    qelclv::CommonLinedataInternalDoc *pDocFirst;
    qelclv::CommonLinedataInternalDoc *pDocLast;
    qelclv::CommonLinedataCodepage    *pCodepageFirst;
    qelclv::CommonLinedataCodepage    *pCodepageLast;
    ClvFileRequestCB                   pFileRequestFunc;
    ClvGetCodepageCB                   pGetCodepageFunc;
    ClvIconvErrorCB                    pIconvErrorFunc;
    ClvGetBuffersCB                    pGetBuffersFunc;
    CsvLanguage                        Language;
    bool                               UseIconvForConversion;
    bool                               IgnoreMachCarCtrlComments;
    bool                               BidiSystem;
    ArcIconvStartupHandle              iconv_startup_hndl;
};

namespace qelclv
{

/* A display-order entry resolved against the document's fields: the
 * field's columns, its end held to the longest record, and its width. */
struct ClvViewField {
    int StartCol;
    int EndCol;
    int Width;
};

/* The private document record; Doc is the public one. */
struct CommonLinedataInternalDoc {
    ClvDoc        Doc;
    CsvDoc       *pCsvDoc;
    ClvHandlePri *pPriHandle;

    /* reading and translation (qelclvrc) */
    long                          FirstCharPosition;
    long                          NumInputChars;
    int                           RecordDelimiterSize;
    long                          FilePosition;
    bool                          FileIsEBCDIC;
    bool                          FirstRead;
    bool                          NewPage;
    bool                          FileError;
    bool                          UsingIconv;
    bool                          DataMayContainMultibyteChars;
    bool                          PadLinesToMax;
    const CommonLinedataCarCtl   *pCarriageControls;
    char                          RecordDelimiter[CLV_DELIM_MAX + 1];
    char                          InputBuffer[CLV_BUFFER_SIZE];
    char                          Record[CLV_BUFFER_SIZE];
    char                         *pEOFPosition;
    char                         *pUnprocessedInputBuffer;
    char                         *pDataEnd; /* stream: end of the valid data in InputBuffer */
    char                         *pCutAt;   /* stream: where a cut record's terminator stands */
    char                          CutByte;  /* the data byte it covers */
    const CommonLinedataCodepage *pCodepage;
    char                          CodepageType;
    ArcIconvHandle               *pIconvHandle;
    CsvStringConversionExit       pStringConversionExit;

    /* pages (qelclvdc) */
    int                        TotalFieldCharsForCurrentLogView;
    long                       CachedPageNumber;
    long                       LineNum;
    long                       PhysicalLineNum;
    long                      *pPageFilePosition; /* NumPagesFound + 1 entries */
    long                       NumPagesFound;
    bool                       FileIsOpen;
    bool                       PageValidForFields;
    CommonLinedataLine        *pLineFirst;
    CommonLinedataLine        *pLineLast;
    CommonLinedataLine        *pLineCur;
    CommonLinedataInternalDoc *pPrev;
    CommonLinedataInternalDoc *pNext;

    /* line text (qelclvln): the view's entries and two buffers sized from
     * their widths at each view change, so a line request allocates nothing */
    int          NumViewFields;
    ClvViewField ViewFields[CLV_MAX_DISPORD];
    int          NumLockedViewFields;
    char        *pCompBuffer; /* the composition: TotalFieldChars + 1 */
    char        *pLineBuffer; /* answered texts: room for a record or a composition and tabs */
    size_t       LineBufferSize;
};

inline CommonLinedataInternalDoc *ClvPri(ClvDoc *pDoc)
{
    return pDoc == nullptr ? nullptr : static_cast<CommonLinedataInternalDoc *>(pDoc->Reserved);
}

/* ---- records and translation (qelclvrc) ---------------------------------------------------- */

/* The overstrike mode of the document's logical view: 'M' merge, 'F' full,
 * 'S' separate (also for any other value). */
char ClvOverstrikeMode(const CsvDoc *pCsvDoc);

/* Chooses the carriage-control table and sets up translation for an
 * opening document. A combined page is read with the table of its
 * single-byte half; the CsvDoc's Codepage is left as it is. */
void ClvSetUpTranslation(CommonLinedataInternalDoc *pDoc);
/* True at the end of the data (or a failed request, FileError); false when
 * a new record stands translated in Record. */
bool GetLine(CommonLinedataInternalDoc *pDoc);
void ConvertDbcsChar(const ClvHandlePri *pHandle, unsigned char *pDest, const unsigned char *pSrc);
long atox(const char *pText, int NumDigits);
/* The carriage-control row of a control character. */
const CommonLinedataCarCtl *ClvCarCtlRow(const CommonLinedataCarCtl *pTable, unsigned char c);
/* Fills a single-byte table from translation lines (blanks first). */
void ClvApplyCodepageEntries(unsigned char *pTable, const ClvCodepageEntry *pEntries, long Count);

/* ---- pages (qelclvdc) ----------------------------------------------------------------------- */

CommonLinedataLine *FindLine(CommonLinedataInternalDoc *pDoc, long LineNumber);
bool                GetPage(CommonLinedataInternalDoc *pDoc, long PageNum);

/* ---- line text (qelclvln) ------------------------------------------------------------------- */

const char *CharToByte(const char *pText, long n);
void        CopyChars(char *pDest, const char *pSrc, long n);
void        MoveChars(char *pDest, const char *pSrc, long n);
void        CopyFieldChars(char *pBuffer, long *pPosition, const char *pSrc, long n);
void        AddAdditionalBlanks(char *pBuffer, long *pPosition, long n);
/* Sizes the line and composition buffers for the current view; false when
 * memory runs out (the document then shows raw lines). */
bool ClvSizeLineBuffers(CommonLinedataInternalDoc *pDoc);

/* ---- find and find expressions (qelclvfd) -------------------------------------------------- */

/* Bounds of one evaluation: a token list longer than CLV_EXP_MAX_TOKENS (a
 * cycle too) and a stack deeper than CLV_EXP_MAX_DEPTH make the line not
 * match; a text value holds at most CLV_EXP_TEXT_MAX bytes (longer joins
 * and copies are cut there); STR widths and SPACE counts are held to
 * CLV_EXP_WIDTH_MAX and STR and ROUND decimals to CLV_EXP_DECIMALS_MAX. */
enum {
    CLV_EXP_MAX_TOKENS = 4096,
    CLV_EXP_MAX_DEPTH = 256,
    CLV_EXP_TEXT_MAX = 65536,
    CLV_EXP_WIDTH_MAX = 1000,
    CLV_EXP_DECIMALS_MAX = 30
};

/* A value on the evaluation stack: Type CSV_EXP_TYPE_FIELD (a field's
 * text), _NUMBER or _STRING (any other text). pString is owned by the
 * value (null for a number). */
struct CommonLinedataValue {
    CsvExpType           Type;
    double               Number;
    char                *pString;
    CommonLinedataValue *pPrev;
    CommonLinedataValue *pNext;
};

/* The stack runs from *ppBottom to *ppTop through pNext. Pop answers null
 * on an empty stack. FreeValue frees a value and its text. */
void                 PushValueOnStack(CommonLinedataValue *pValue, CommonLinedataValue **ppTop,
                                      CommonLinedataValue **ppBottom);
CommonLinedataValue *PopValueOffStack(CommonLinedataValue **ppTop, CommonLinedataValue **ppBottom);
void                 FreeValue(CommonLinedataValue *pValue);

/* A number read from a text: from its first character of "0123456789+-"
 * (none: 0), every ThouSep between two digits removed, as a decimal
 * number in the C form (no hexadecimal, infinity or NaN). */
double GetNumberFromString(const char *pText, char ThouSep);
bool   NumberFoundInString(const char *pText);
bool   StringIsEmpty(const char *pText);

/* The place of field FieldIndex (0-based) in the composed line of the
 * current view: the first display-order entry naming it starts after the
 * widths of the entries before it. False when the view does not show it. */
bool ClvFieldWindow(const CommonLinedataInternalDoc *pDoc, long FieldIndex, long *pStart,
                    long *pWidth);

/* Evaluates the token list from pFirst on one line: pComposed its composed
 * text, LineNumber its Number, Today the day number TODAY starts from.
 * Answers the one value left on the stack (the caller frees it with
 * FreeValue), or null for a malformed list or when memory runs out. */
CommonLinedataValue *ClvEvaluateExpression(const CommonLinedataInternalDoc *pDoc,
                                           const CsvExpToken *pFirst, const char *pComposed,
                                           long LineNumber, ArcDateType Today);

} // namespace qelclv

#endif /* QELCLVI_H */

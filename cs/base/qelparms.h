/*
 * qelparms.h - application parameter text: the text engine and its typed
 * accessors.
 *
 * Applications, printer option sets and logical views carry their settings
 * as a small INI-like text that the archive stores as one string:
 *
 *   - lines end with a line feed; the last line may lack one, and a value
 *     on it then runs to the end of the text;
 *   - a section header is open delimiter, name, close delimiter, directly
 *     followed by the line feed, and counts only at the start of the text
 *     or right after a line feed: '[' name ']' normally, '>' name '<' in
 *     the code page 420 form (ParmsFixBuffer);
 *   - an entry line is KEY=VALUE: the key runs from the line start to the
 *     first '='. A line without '=' is no entry and also hides the line
 *     after it from the entry search;
 *   - a section's entries run from the line after its header to the next
 *     line that begins with an open delimiter ('[' or '>') or the end;
 *   - section names and keys match exactly (same bytes, same length);
 *     keyword values match by prefix (the keyword tables below).
 *
 * The buffer is the caller's; every edit works in place, moving the text
 * behind the edited place. Every call that can grow the text takes the
 * buffer's capacity (bytes, terminator included) and refuses (PARMS_NO_ROOM)
 * an edit that would not fit; a refused edit leaves the text as it was.
 * Values, keys and names holding a carriage return or a line feed, and
 * lines that would begin with an open delimiter, are refused
 * (PARMS_BAD_VALUE), since they would change what the text says. Before a
 * section is appended, a last line without a line feed gets one.
 *
 * Getters take the text first (view accessors then the view's name in its
 * external form) and answer plain values or newly allocated copies that
 * the caller frees with free() ("none": a null copy). Setters take the text
 * and its capacity first and the value last, and answer a ParmsRC. Numbers
 * are read as decimal numbers (leading blanks allowed, reading stops at the
 * first other character) and written with "%d" unless said otherwise.
 *
 * View names: a comma in a view name is held as the byte 0x01 (the internal
 * form) in section headers and in the comma-separated list VIEWS; the view
 * accessors take and give the external form.
 *
 * State: only the delimiter characters and the three '@' section names,
 * set by ParmsInit once at start-up (before other threads use the engine);
 * ASCII by default. Calls on different buffers may run at once.
 *
 * Layer: qel_csbase, shared by the API, the local server and client
 * services.
 */
#ifndef QELPARMS_H
#define QELPARMS_H

#include <stddef.h>

#include "iconv/qeliconv.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- results of the editing calls ------------------------------------------------------ */

typedef enum ParmsRC {
    PARMS_OK = 0,
    PARMS_NO_ROOM = 1,   /* the edit would not fit the buffer's capacity */
    PARMS_BAD_VALUE = 2, /* null text, or a piece with CR, LF or a leading delimiter */
    PARMS_MEMORY = 3     /* a work copy could not be allocated */
} ParmsRC;

/* ---- delimiters and fixed section names ----------------------------------------------- */

/* The process-wide delimiter characters: '[' ']' '>' '<' for ASCII texts,
 * the same characters of the process's EBCDIC page after ParmsInit. */
typedef struct ParmsDelimiters {
    char open;      /* '[' */
    char close;     /* ']' */
    char open_gt;   /* '>' */
    char close_lt;  /* '<' */
    char open_s[2]; /* the four as one-character strings */
    char close_s[2];
    char open_gt_s[2];
    char close_lt_s[2];
} ParmsDelimiters;
extern ParmsDelimiters ParmsDelims;

#define SECTION_OPEN_DELIM (ParmsDelims.open)
#define SECTION_CLOSE_DELIM (ParmsDelims.close)
#define SECTION_OPEN_DELIM_GT (ParmsDelims.open_gt)
#define SECTION_CLOSE_DELIM_LT (ParmsDelims.close_lt)
#define SECTION_OPEN_DELIM_STR (ParmsDelims.open_s)
#define SECTION_CLOSE_DELIM_STR (ParmsDelims.close_s)
#define SECTION_OPEN_DELIM_GT_STR (ParmsDelims.open_gt_s)
#define SECTION_CLOSE_DELIM_LT_STR (ParmsDelims.close_lt_s)

/* "@_FIXED_@", "@_PRINT_OPTIONS_@", "@_PageIdentifier_@" (each '@' becomes
 * the process page's '@' after ParmsInit) and "_LOCAL_PRINT_OVERLAY_". */
extern char ParmsFixedSectionName[];
extern char ParmsPrintOptionsSectionName[];
extern char ParmsLoadPageIdName[];
extern char ParmsLocalPrintSectionName[];
#define FIXED_SECTION ParmsFixedSectionName
#define PRINT_OPTIONS_SECTION ParmsPrintOptionsSectionName
#define LOAD_PAGE_ID ParmsLoadPageIdName
#define LOCAL_PRINT_SECTION ParmsLocalPrintSectionName

/* Sets the delimiters and the '@' names for texts in code page cp: the
 * code page 500 bytes of ParmsInitBuf converted to cp when cp is EBCDIC and
 * the conversion works, else the ASCII characters. */
void ParmsInit(ArcIconvStartupHandle hndl, unsigned long cp);
/* The five delimiter bytes '[' ']' '@' '>' '<': ASCII, or (ebcdic nonzero)
 * 0x4A 0x5A 0x7C 0x6E 0x4C, the same characters in code page 500. */
void ParmsInitBuf(int ebcdic, char buf[5]);

/* ---- the text engine -------------------------------------------------------------------- */

/* The start of the section's first entry line (just behind the header's line
 * feed), or null. */
char *ParmsFindSection(const char *text, const char *name);
/* The start of the entry's value (just behind '='), or null. */
char *ParmsFindEntry(const char *section, const char *key);
/* The line feed that ends a value, or null on a last line without one. */
char *ParmsFindLineEnd(const char *value);
/* Copies the value (without line feed, cut to out_size - 1) into out and
 * answers out; out is emptied first; null when section or entry is missing. */
char *ParmsGetEntryValue(const char *text, const char *section, const char *key, char *out,
                         size_t out_size);

/* Appends the header line of section name at the end of text; answers the
 * end of the text (where the section's entries go), null when refused. */
char *ParmsAddSection(char *text, size_t cap, const char *name);
/* Inserts line and a line feed at pos (inside text). */
ParmsRC ParmsAddLine(char *text, size_t cap, char *pos, const char *line);
/* Inserts KEY=VALUE as the first entry line of the section at section. */
ParmsRC ParmsAddEntry(char *text, size_t cap, char *section, const char *key, const char *value);
/* Replaces the value at value (up to its line feed) by new_value. */
ParmsRC ParmsReplaceValue(char *text, size_t cap, char *value, const char *new_value);
/* Replaces the entry's value, or adds the entry as the section's first line,
 * adding the section at the end of the text when it is missing. */
ParmsRC ParmsAddOrReplaceEntry(char *text, size_t cap, const char *section, const char *key,
                               const char *value);
/* Removes the line at line (with its line feed). */
void ParmsDeleteLine(char *line);
/* Removes the entry line of key whose value starts at value. */
void ParmsDeleteEntry(const char *key, char *value);
/* Removes the header line and every following line up to the next line that
 * begins with an open delimiter; a missing section changes nothing. */
void ParmsDeleteSection(char *text, const char *name);

/* View-name forms. */
typedef enum ParmsViewNameConvertType { INT_TO_EXT = 0, EXT_TO_INT = 1 } ParmsViewNameConvertType;
/* Copies name into out (out_size bytes, cut to fit) turning 0x01 into ','
 * (INT_TO_EXT) or ',' into 0x01 (EXT_TO_INT); answers out. */
char *ParmsConvertViewName(const char *name, ParmsViewNameConvertType type, char *out,
                           size_t out_size);

/* For code page 420 turns the section headers into the '>' name '<' form in
 * place; any other code page changes nothing. */
void ParmsFixBuffer(char *text, unsigned long cp);

/* ---- enumerations of keyword values ---------------------------------------------------- */

typedef enum ParmsCCType { CCTYPE_NONE = 0, CCTYPE_ANSI = 1, CCTYPE_MACHINE = 2 } ParmsCCType;
typedef enum ParmsPrMode {
    PRMODE_NONE = 0,
    PRMODE_SOSI1 = 1,
    PRMODE_SOSI2 = 2,
    PRMODE_SOSI3 = 3
} ParmsPrMode;
typedef enum ParmsRecFm { RECFM_FIXED = 0, RECFM_VARIABLE = 1, RECFM_STREAM = 2 } ParmsRecFm;
typedef enum ParmsOrient {
    ORIENT_0 = 0,
    ORIENT_90 = 1,
    ORIENT_180 = 2,
    ORIENT_270 = 3
} ParmsOrient;
typedef enum ParmsPages { PAGES_ALL = 0, PAGES_CURRENT = 1, PAGES_SELECTED = 2 } ParmsPages;
typedef enum ParmsColor {
    COLOR_NONE = 0,
    COLOR_WHITE = 1,
    COLOR_BLACK = 2,
    COLOR_RED = 3,
    COLOR_BLUE = 4,
    COLOR_GREEN = 5,
    COLOR_YELLOW = 6,
    COLOR_MAGENTA = 7,
    COLOR_CYAN = 8,
    COLOR_GREY = 9,
    COLOR_DEFAULT = 10,
    COLOR_GREEN_BAR = 11
} ParmsColor;
typedef enum ParmsImgInt {
    IMAGE_INTENSITY_NORMAL = 0,
    IMAGE_INTENSITY_LIGHT = 1,
    IMAGE_INTENSITY_NONE = 2
} ParmsImgInt;
typedef enum ParmsFidel {
    TEXT_FIDELITY_LINE = 0,
    TEXT_FIDELITY_WORD = 1,
    TEXT_FIDELITY_CHAR = 2,
    TEXT_FIDELITY_DRAFT = 3,
    TEXT_FIDELITY_240 = 4
} ParmsFidel;
typedef enum ParmsGrayscale { GRAYSCALE_SCALE = 0, GRAYSCALE_COLOR = 1 } ParmsGrayscale;
typedef enum ParmsOverstrike {
    OVERSTRIKE_SEPARATE = 0,
    OVERSTRIKE_MERGE = 1,
    OVERSTRIKE_FULL = 2
} ParmsOverstrike;

/* ---- records ------------------------------------------------------------------------------ */

/* One field definition FLDnn: "start,end,db name,description". */
typedef struct ParmsField {
    int  start_col;
    int  end_col;
    char db_name[19];
    char desc[21];
} ParmsField;

/* A field pre-processing rule (section named by the application-group
 * field). */
typedef struct ParmsPreProcessField {
    char fld_name[101];
    char leading[65];
    char trailing[65];
    char strip[65];
    char date_format[61];
    char def[255];
    long divide_by;
} ParmsPreProcessField;

/* One condition of a named query. Read back, the pointers point into the
 * text (not terminated: the lengths say how far each value runs). Written,
 * a value of length 0 is taken as a terminated string (null: empty). */
typedef struct ParmsNamedQueryField {
    char *pValue1;
    char *pValue2;
    int   value1_len;
    int   value2_len;
    int   opr;
} ParmsNamedQueryField;
typedef struct ParmsNamedQueryName {
    char *pName;
    int   name_len;
} ParmsNamedQueryName;

/* Limits of the field and view lists. */
enum {
    PARMS_MAX_FIELDS = 30,    /* ParmsGetFields fills at most 30 */
    PARMS_MAX_VIEWS = 20,     /* ParmsGetViewNames gives at most 20 names */
    PARMS_VIEW_NAME_LEN = 30, /* characters of a view name */
    PARMS_MAX_DISPORD = 30,   /* numbers of a field display order */
    PARMS_OPTIONS_LEN = 1024, /* the bounded print-option copies */
    PARMS_PRTOPT_MAX_COPIES = 99
};

/* ---- fixed section "@_FIXED_@" ------------------------------------------------------------- */

ParmsCCType   ParmsGetCCType(const char *pBuffer);                 /* CC, 0 */
unsigned char ParmsGetTrcPresent(const char *pBuffer);             /* TRC, 0 */
ParmsPrMode   ParmsGetPrMode(const char *pBuffer);                 /* PR, 0 */
ParmsRecFm    ParmsGetRecFm(const char *pBuffer);                  /* RECFM, 2 */
int           ParmsGetCodepage(const char *pBuffer);               /* CDPG, 850 */
int           ParmsGetLinecount(const char *pBuffer);              /* LNCT, 0 */
int           ParmsGetLrecl(const char *pBuffer);                  /* LRECL, 1 */
char         *ParmsGetRecordDelimiter(const char *pBuffer);        /* RECDELIM, "0A", <= 16 */
float         ParmsGetPaperWidth(const char *pBuffer);             /* PWIDTH, 0.0 */
float         ParmsGetPaperLength(const char *pBuffer);            /* PLENGTH, 0.0 */
ParmsOrient   ParmsGetOrient(const char *pBuffer);                 /* ORIENT, 0 */
char         *ParmsGetExtension(const char *pBuffer);              /* EXTENSION, "", <= 20 */
ParmsPages    ParmsGetPages(const char *pBuffer);                  /* PAGES, 0 */
char         *ParmsGetPrintOptions(const char *pBuffer);           /* PRTOPT, none, <= 1024 */
int           ParmsGetNumPageHeaderRows(const char *pBuffer);      /* PAGEHDRROWS, 0 */
int           ParmsGetNumFieldHeaderRows(const char *pBuffer);     /* FLDHDRROWS, 0 */
int           ParmsGetHeaderValidationRow(const char *pBuffer);    /* VALROW, 0 */
int           ParmsGetHeaderValidationCol(const char *pBuffer);    /* VALCOL, 0 */
char         *ParmsGetHeaderValidationValue(const char *pBuffer);  /* VALVALUE, "", <= 8 */
char         *ParmsGetDefaultViewName(const char *pBuffer);        /* DEFVIEW, none, <= 30 */
char         *ParmsGetServerWexoPrintOptions(const char *pBuffer); /* SRVR_WEXO, none */
char         *ParmsGetAfpToLineCommand(const char *pBuffer);       /* AFP2LINE_CMD, none */
char         *ParmsGetPreviewExitParms(const char *pBuffer);       /* PREVIEW_EXIT_PARMS, none */
unsigned char ParmsGetUsePreviewExit(const char *pBuffer);         /* USEPREVIEWEXIT, 0 */
unsigned char ParmsGetMorvSynch(const char *pBuffer);              /* MORVSYNCH, 1 */

ParmsRC ParmsSetCCType(char *pBuffer, size_t cap, ParmsCCType value);
ParmsRC ParmsSetTrcPresent(char *pBuffer, size_t cap, unsigned char value);
ParmsRC ParmsSetPrMode(char *pBuffer, size_t cap, ParmsPrMode value);
ParmsRC ParmsSetRecFm(char *pBuffer, size_t cap, ParmsRecFm value);
ParmsRC ParmsSetCodepage(char *pBuffer, size_t cap, int value);
ParmsRC ParmsSetLinecount(char *pBuffer, size_t cap, int value);
ParmsRC ParmsSetLrecl(char *pBuffer, size_t cap, int value);
ParmsRC ParmsSetRecordDelimiter(char *pBuffer, size_t cap, const char *value);
ParmsRC ParmsSetPaperWidth(char *pBuffer, size_t cap, float value);  /* "%.2f" */
ParmsRC ParmsSetPaperLength(char *pBuffer, size_t cap, float value); /* "%.2f" */
ParmsRC ParmsSetOrient(char *pBuffer, size_t cap, ParmsOrient value);
ParmsRC ParmsSetExtension(char *pBuffer, size_t cap, const char *value); /* first 20 */
ParmsRC ParmsSetPages(char *pBuffer, size_t cap, ParmsPages value);
ParmsRC ParmsSetPrintOptions(char *pBuffer, size_t cap, const char *value); /* first 1,024 */
ParmsRC ParmsSetNumPageHeaderRows(char *pBuffer, size_t cap, int value);
ParmsRC ParmsSetNumFieldHeaderRows(char *pBuffer, size_t cap, int value);
ParmsRC ParmsSetHeaderValidationRow(char *pBuffer, size_t cap, int value);
ParmsRC ParmsSetHeaderValidationCol(char *pBuffer, size_t cap, int value);
ParmsRC ParmsSetHeaderValidationValue(char *pBuffer, size_t cap, const char *value); /* first 8 */
ParmsRC ParmsSetServerWexoPrintOptions(char *pBuffer, size_t cap, const char *value);
ParmsRC ParmsSetAfpToLineCommand(char *pBuffer, size_t cap, const char *value);
ParmsRC ParmsSetPreviewExitParms(char *pBuffer, size_t cap, const char *value);
ParmsRC ParmsSetUsePreviewExit(char *pBuffer, size_t cap, unsigned char value);
ParmsRC ParmsSetMorvSynch(char *pBuffer, size_t cap, unsigned char value);

/* Field definitions FLD01, FLD02, ...: the number of consecutive keys
 * (at most 30, the most ParmsGetFields fills); a new zeroed array of 30
 * (none when the fixed section is missing); ParmsSetFields deletes them all
 * and writes count new ones, each inserted as the section's first line (so
 * they stand from the highest number down). */
int         ParmsGetNumFields(const char *pBuffer);
ParmsField *ParmsGetFields(const char *pBuffer);
ParmsRC     ParmsSetFields(char *pBuffer, size_t cap, int count, const ParmsField *fields);

/* Views (key VIEWS, comma-separated internal names). ParmsGetViewNames: one
 * allocation of 20 name pointers and their buffers of 31 characters (names
 * in order, cut to 30 and in external form; the rest empty), freed with one
 * free(). ParmsAddView appends the name (again, if already listed) and an
 * empty section for the view; ParmsDeleteView removes every equal name (same
 * length, case ignored), DEFVIEW when it names the view, and its section.
 * ParmsSetDefaultView with an empty name removes DEFVIEW. */
int     ParmsGetNumViews(const char *pBuffer);
char  **ParmsGetViewNames(const char *pBuffer);
ParmsRC ParmsAddView(char *pBuffer, size_t cap, const char *pViewName);
ParmsRC ParmsDeleteView(char *pBuffer, size_t cap, const char *pViewName);
ParmsRC ParmsSetDefaultView(char *pBuffer, size_t cap, const char *pViewName);

/* ---- section of a logical view (named by its internal name) ------------------------------- */

ParmsColor      ParmsGetViewBackgroundColor(const char *pBuffer, const char *pViewName);   /* 1 */
ParmsColor      ParmsGetViewHeadingColor(const char *pBuffer, const char *pViewName);      /* 10 */
ParmsColor      ParmsGetViewSelectedAreaColor(const char *pBuffer, const char *pViewName); /* 6 */
ParmsColor      ParmsGetViewImageColor(const char *pBuffer, const char *pViewName);        /* 2 */
ParmsImgInt     ParmsGetViewImageIntensity(const char *pBuffer, const char *pViewName);
ParmsFidel      ParmsGetViewTextFidelity(const char *pBuffer, const char *pViewName);
ParmsGrayscale  ParmsGetViewGrayscale(const char *pBuffer, const char *pViewName);
ParmsOverstrike ParmsGetViewOverstrike(const char *pBuffer, const char *pViewName);
int             ParmsGetViewContrast(const char *pBuffer, const char *pViewName);   /* 128 */
int             ParmsGetViewBrightness(const char *pBuffer, const char *pViewName); /* 128 */
int             ParmsGetViewZoom(const char *pBuffer, const char *pViewName);       /* 100 */
int             ParmsGetViewCopyGroup(const char *pBuffer, const char *pViewName);  /* 1 */
int             ParmsGetViewLockHeaderRows(const char *pBuffer, const char *pViewName);
int             ParmsGetViewNumLockedFields(const char *pBuffer, const char *pViewName);
/* A new array of 31 longs: the numbers of FLDDISPORD (at most 30), then -1. */
long *ParmsGetViewFieldDisplayOrder(const char *pBuffer, const char *pViewName);

ParmsRC ParmsSetViewBackgroundColor(char *pBuffer, size_t cap, const char *pViewName,
                                    ParmsColor value);
ParmsRC ParmsSetViewHeadingColor(char *pBuffer, size_t cap, const char *pViewName,
                                 ParmsColor value);
ParmsRC ParmsSetViewSelectedAreaColor(char *pBuffer, size_t cap, const char *pViewName,
                                      ParmsColor value);
ParmsRC ParmsSetViewImageColor(char *pBuffer, size_t cap, const char *pViewName, ParmsColor value);
ParmsRC ParmsSetViewImageIntensity(char *pBuffer, size_t cap, const char *pViewName,
                                   ParmsImgInt value);
ParmsRC ParmsSetViewTextFidelity(char *pBuffer, size_t cap, const char *pViewName,
                                 ParmsFidel value);
ParmsRC ParmsSetViewGrayscale(char *pBuffer, size_t cap, const char *pViewName,
                              ParmsGrayscale value);
ParmsRC ParmsSetViewOverstrike(char *pBuffer, size_t cap, const char *pViewName,
                               ParmsOverstrike value);
ParmsRC ParmsSetViewContrast(char *pBuffer, size_t cap, const char *pViewName, int value);
ParmsRC ParmsSetViewBrightness(char *pBuffer, size_t cap, const char *pViewName, int value);
ParmsRC ParmsSetViewZoom(char *pBuffer, size_t cap, const char *pViewName, int value);
ParmsRC ParmsSetViewCopyGroup(char *pBuffer, size_t cap, const char *pViewName, int value);
ParmsRC ParmsSetViewLockHeaderRows(char *pBuffer, size_t cap, const char *pViewName, int value);
ParmsRC ParmsSetViewNumLockedFields(char *pBuffer, size_t cap, const char *pViewName, int value);
/* count is cut to 30; a negative count writes "-66", 0 an empty value. */
ParmsRC ParmsSetViewFieldDisplayOrder(char *pBuffer, size_t cap, const char *pViewName, int count,
                                      const long *numbers);

/* ---- section "@_PRINT_OPTIONS_@" ------------------------------------------------------------ */

/* Any key of the section: a copy of at most 1,024 characters, or none. */
char   *ParmsGetPrtOptions(const char *pBuffer, const char *key);
ParmsRC ParmsSetPrtOptions(char *pBuffer, size_t cap, const char *key, const char *value);

/* Copies: at most 99; 1 when missing or not positive. */
int     ParmsGetPrtOptionsCopies(const char *pBuffer);
ParmsRC ParmsSetPrtOptionsCopies(char *pBuffer, size_t cap, int value);

char   *ParmsGetPrtOptionsRecipientAttn(const char *pBuffer);    /* RAttn */
char   *ParmsGetPrtOptionsRecipientCompany(const char *pBuffer); /* RCompany */
char   *ParmsGetPrtOptionsRecipientFax(const char *pBuffer);     /* RFax */
char   *ParmsGetPrtOptionsSenderFrom(const char *pBuffer);       /* SFrom */
char   *ParmsGetPrtOptionsSenderCompany(const char *pBuffer);    /* SCompany */
char   *ParmsGetPrtOptionsSenderTelephone(const char *pBuffer);  /* SPhone */
char   *ParmsGetPrtOptionsSenderFax(const char *pBuffer);        /* SFax */
char   *ParmsGetPrtOptionsSenderCoverpage(const char *pBuffer);  /* SCoverPage */
char   *ParmsGetPrtOptionsSenderSubject(const char *pBuffer);    /* SSubject */
char   *ParmsGetPrtOptionsFrom(const char *pBuffer, int n);      /* FROM_n */
char   *ParmsGetPrtOptionsTo(const char *pBuffer, int n);        /* TO_n */
ParmsRC ParmsSetPrtOptionsRecipientAttn(char *pBuffer, size_t cap, const char *value);
ParmsRC ParmsSetPrtOptionsRecipientCompany(char *pBuffer, size_t cap, const char *value);
ParmsRC ParmsSetPrtOptionsRecipientFax(char *pBuffer, size_t cap, const char *value);
ParmsRC ParmsSetPrtOptionsSenderFrom(char *pBuffer, size_t cap, const char *value);
ParmsRC ParmsSetPrtOptionsSenderCompany(char *pBuffer, size_t cap, const char *value);
ParmsRC ParmsSetPrtOptionsSenderTelephone(char *pBuffer, size_t cap, const char *value);
ParmsRC ParmsSetPrtOptionsSenderFax(char *pBuffer, size_t cap, const char *value);
ParmsRC ParmsSetPrtOptionsSenderCoverpage(char *pBuffer, size_t cap, const char *value);
ParmsRC ParmsSetPrtOptionsSenderSubject(char *pBuffer, size_t cap, const char *value);
ParmsRC ParmsSetPrtOptionsFrom(char *pBuffer, size_t cap, int n, const char *value);
ParmsRC ParmsSetPrtOptionsTo(char *pBuffer, size_t cap, int n, const char *value);

/* PAGE_RANGE_BGN_n and PAGE_RANGE_END_n: both 0 first; begin from its key,
 * end only when begin's key exists. Written with "%ld". */
void    ParmsGetPrtOptionsPageRange(const char *pBuffer, long *begin, long *end, int n);
ParmsRC ParmsSetPrtOptionsPageRange(char *pBuffer, size_t cap, long begin, long end, int n);

/* ---- other sections ------------------------------------------------------------------------- */

/* "_LOCAL_PRINT_OVERLAY_", IMAGE_OVERLAY_NAME_n and IMAGE_OVERLAY_FILE_n:
 * both copies (at most 1,024 characters) when both keys exist, else both
 * none; answers the file copy. The setter writes both keys; n = 0 deletes
 * the whole section. */
char   *ParmsGetLocalPrintImageOverlay(const char *pBuffer, char **name, char **file, int n);
ParmsRC ParmsSetLocalPrintImageOverlay(char *pBuffer, size_t cap, const char *name,
                                       const char *file, int n);

/* "@_PageIdentifier_@", PageId: 0 when missing. */
int     ParmsGetLoadPageIdentifier(const char *pBuffer);
ParmsRC ParmsSetLoadPageIdentifier(char *pBuffer, size_t cap, int value);

/* "PostProcess", Commands: a copy of the whole value, or none. */
char   *ParmsGetPostProcess(const char *pBuffer);
ParmsRC ParmsSetPostProcess(char *pBuffer, size_t cap, const char *value);

/* The rule of application-group field fld (its section): a new zeroed record
 * filled from the section (divide_by 1 when missing or 0); none without
 * memory. The setter writes the seven keys. */
ParmsPreProcessField *ParmsGetPreProcessField(const char *pBuffer, const char *fld);
ParmsRC               ParmsSetPreProcessField(char *pBuffer, size_t cap, const char *fld,
                                              const ParmsPreProcessField *rule);

/* Named queries: the setter empties the whole text, adds the query's
 * section and writes key i ("%d") = "%d\t%s\t%s\t" of opr and the two values
 * for i = 0 to count - 1. The getter fills at most capacity entries of the
 * caller's array for keys 0, 1, 2, ... while they exist and answers how
 * many; a value whose tab is missing is none (null, length 0). */
ParmsRC ParmsSetNamedQuery(char *pBuffer, size_t cap, const char *pName, int count,
                           const ParmsNamedQueryField *fields);
int     ParmsGetNamedQuery(const char *pBuffer, const char *pName, ParmsNamedQueryField *fields,
                           int capacity);

#ifdef __cplusplus
}
#endif

#endif /* QELPARMS_H */

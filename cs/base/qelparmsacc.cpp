/*
 * qelparmsacc.cpp - the typed accessors of application parameter texts
 * (cs/base/qelparms.h): keys, defaults, limits and keyword tables written once as
 * rows, and a few readers and writers that every accessor goes through.
 */
#include "cs/base/qelparms.h"

#include "os/qelos.h"

#include <charconv>
#include <cstddef>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

/* ---- keyword tables ----------------------------------------------------------------------
 * Rows in order; the last row's keyword begins with 0xFF and its value is
 * what a getter answers for a word that no row matches. A getter takes the
 * first row whose keyword the value begins with; a setter writes the keyword
 * of the first row with the value, else its own fallback. */
struct ParmsKeyword {
    // Matching goes by this prefix and is case-sensitive, so an empty keyword must never get a
    // row: it would match every value and hide the rows after it.
    const char *keyword;
    int         value;
};

const ParmsKeyword kCCTypes[] = {{"NONE", 0}, {"ANSI", 1}, {"MACH", 2}, {"\xFF", 0}};
// The digit is part of each keyword, so a bare "SOSI" matches no row and reads as 0, the same as
// "NONE".
const ParmsKeyword kPrModes[] = {
    {"NONE", 0}, {"SOSI1", 1}, {"SOSI2", 2}, {"SOSI3", 3}, {"\xFF", 0}};
// One letter is enough here because only the start of the value is compared: "FB" reads as 0 and
// "VBA" as 1. A word that begins with none of the three letters reads as 2, the value of "D".
const ParmsKeyword kRecfms[] = {{"F", 0}, {"V", 1}, {"D", 2}, {"\xFF", 2}};
// No keyword here is the start of another, so the order of the rows does not affect reading. A new
// row that is a prefix of an existing one has to come after it.
const ParmsKeyword kOrients[] = {{"0", 0}, {"90", 1}, {"180", 2}, {"270", 3}, {"\xFF", 0}};
// An unknown word reads as 1, like "CUR". A missing key is a separate case, answered by kPAGES
// with 0, like "ALL".
const ParmsKeyword kPages[] = {{"CUR", 1}, {"ALL", 0}, {"SEL", 2}, {"\xFF", 1}};
// The values are not in row order, so they can't be taken from a row's position. An unknown color
// word reads as 2, like "BLACK", whichever view key it stands under; only a missing key gets the
// default of its own KeywordKey.
const ParmsKeyword kColors[] = {{"NONE", 0}, {"BLACK", 2}, {"WHITE", 1},  {"RED", 3},
                                {"BLUE", 4}, {"GREEN", 5}, {"YELLOW", 6}, {"MAGENTA", 7},
                                {"CYAN", 8}, {"GREY", 9},  {"BAR", 11},   {"DEFAULT", 10},
                                {"\xFF", 2}};
const ParmsKeyword kImageIntensitys[] = {{"NORM", 0}, {"LITE", 1}, {"NONE", 2}, {"\xFF", 0}};
const ParmsKeyword kTextFidelitys[] = {{"LINE", 0},  {"WORD", 1}, {"CHAR", 2},
                                       {"DRAFT", 3}, {"240", 4},  {"\xFF", 0}};
// An unknown word reads as 1, like "COLOR", whereas kGRAYSCALE answers 0, like "SCALE", when the
// key is missing.
const ParmsKeyword kGrayscales[] = {{"SCALE", 0}, {"COLOR", 1}, {"\xFF", 1}};
const ParmsKeyword kOverstrikes[] = {{"SEP", 0}, {"MERGE", 1}, {"FULL", 2}, {"\xFF", 0}};

// The cast matters where char is signed: there the byte 0xFF reads as -1 and would never equal
// 0xFF, so the loops over a table would run past its end.
bool parms_IsLastRow(const ParmsKeyword &row)
{
    return static_cast<unsigned char>(row.keyword[0]) == 0xFF;
}

// Expects a terminated value. An empty value matches no row, so it gets the value of the last row,
// not the default for a missing key.
int parms_KeywordValue(const ParmsKeyword *table, const char *value)
{
    const ParmsKeyword *row = table;
    for (; !parms_IsLastRow(*row); ++row) {
        if (strncmp(value, row->keyword, strlen(row->keyword)) == 0)
            return row->value;
    }
    // The loop stopped on the end row, so row still points at it and its value is the answer for
    // an unknown word.
    return row->value;
}

// The end row is left out of the search, since its 0xFF keyword is only a marker and must not get
// into the text. If two rows share a value, the earlier one decides the word that is written.
const char *parms_Keyword(const ParmsKeyword *table, int value, const char *fallback)
{
    for (const ParmsKeyword *row = table; !parms_IsLastRow(*row); ++row) {
        if (row->value == value)
            return row->keyword;
    }
    return fallback;
}

/* ---- rows of the typed keys -------------------------------------------------------------- */

struct KeywordKey {
    const char         *key;
    const ParmsKeyword *table;
    // Separate from the value in the table's end row, which answers for a key that is present with
    // an unknown word. For HDCOL a missing key gives 10 and an unknown word gives 2.
    int                 missing;  /* the value when the key is missing */
    const char         *fallback; /* written for a value that no row has */
};
// The missing value applies only when the key is absent; a key whose value is a word such as "abc"
// reads as 0.
struct NumberKey {
    const char *key;
    int         missing;
};
/* A text copy: max characters (0: the whole value); missing_empty gives an
 * empty copy for a missing key, else none (missing_text: that text). */
struct TextKey {
    // The pointer is not owned. Rows built at run time point it at a caller's string, which has to
    // outlive the call that uses the row.
    const char *key;
    size_t      max;
    const char *missing_text;
};

const KeywordKey kCC = {"CC", kCCTypes, 0, "NONE"};
const KeywordKey kPR = {"PR", kPrModes, 0, "NONE"};
const KeywordKey kRECFM = {"RECFM", kRecfms, 2, "F"};
const KeywordKey kORIENT = {"ORIENT", kOrients, 0, "0"};
const KeywordKey kPAGES = {"PAGES", kPages, 0, "CUR"};

const NumberKey kTRC = {"TRC", 0};
// The default is used only when CDPG is absent. A text with "CDPG" set to 0 gives 0, not 850.
const NumberKey kCDPG = {"CDPG", 850};
const NumberKey kLNCT = {"LNCT", 0};
const NumberKey kLRECL = {"LRECL", 1};
const NumberKey kPAGEHDRROWS = {"PAGEHDRROWS", 0};
const NumberKey kFLDHDRROWS = {"FLDHDRROWS", 0};
const NumberKey kVALROW = {"VALROW", 0};
const NumberKey kVALCOL = {"VALCOL", 0};
const NumberKey kUSEPREVIEWEXIT = {"USEPREVIEWEXIT", 0};
// Unlike the other flag-like rows here, a missing key reads as 1, so a text has to carry an
// explicit 0 to turn it off.
const NumberKey kMORVSYNCH = {"MORVSYNCH", 1};

// A missing key gives a copy of "0A", so the getter returns null only when memory runs out. The
// limit of 16 is applied on reading.
const TextKey kRECDELIM = {"RECDELIM", 16, "0A"};
const TextKey kEXTENSION = {"EXTENSION", 20, ""};
// With no missing_text, a null result can mean either that the key is absent or that the copy
// could not be allocated.
const TextKey kPRTOPT = {"PRTOPT", PARMS_OPTIONS_LEN, nullptr};
const TextKey kVALVALUE = {"VALVALUE", 8, ""};
const TextKey kSRVR_WEXO = {"SRVR_WEXO", 0, nullptr};
const TextKey kAFP2LINE_CMD = {"AFP2LINE_CMD", 0, nullptr};
const TextKey kPREVIEW_EXIT_PARMS = {"PREVIEW_EXIT_PARMS", 0, nullptr};

/* View sections. */
const KeywordKey kBKCOL = {"BKCOL", kColors, 1, "WHITE"};
// All four color keys share kColors but differ in the default for a missing key: here 10 and
// "DEFAULT", for BKCOL 1 and "WHITE".
const KeywordKey kHDCOL = {"HDCOL", kColors, 10, "DEFAULT"};
const KeywordKey kSACOL = {"SACOL", kColors, 6, "YELLOW"};
const KeywordKey kIMGCOLOR = {"IMGCOLOR", kColors, 2, "BLACK"};
const KeywordKey kIMGINT = {"IMGINT", kImageIntensitys, 0, "NORM"};
const KeywordKey kTXFID = {"TXFID", kTextFidelitys, 0, "LINE"};
const KeywordKey kGRAYSCALE = {"GRAYSCALE", kGrayscales, 0, "COLOR"};
const KeywordKey kOVERSTRIKE = {"OVERSTRIKE", kOverstrikes, 0, "SEP"};
const NumberKey  kCONTRAST = {"CONTRAST", 128};
const NumberKey  kBRIGHT = {"BRIGHT", 128};
const NumberKey  kZOOM = {"ZOOM", 100};
const NumberKey  kCPYGRP = {"CPYGRP", 1};
const NumberKey  kLOCKHDR = {"LOCKHDR", 0};
const NumberKey  kLOCKEDFLDS = {"LOCKEDFLDS", 0};

const char kVIEWS[] = "VIEWS";
const char kDEFVIEW[] = "DEFVIEW";
const char kFLDDISPORD[] = "FLDDISPORD";

/* ---- readers ------------------------------------------------------------------------------- */

/* The value of key in section and its length (to the line feed or the end). */
const char *parms_Value(const char *text, const char *section, const char *key, size_t *len)
{
    // The result points into text and is not terminated at the end of the value, so callers have
    // to use len or stop at the line feed themselves. len is set only when the key is found, which
    // is why callers start it at 0.
    const char *v = ParmsFindEntry(ParmsFindSection(text, section), key);
    if (v != nullptr)
        *len = strcspn(v, "\n");
    return v;
}

// Returns a block from malloc that the caller releases with free. A len of 0 still gives an
// allocated empty string, so null means only that memory ran out.
char *parms_Dup(const char *v, size_t len)
{
    char *c = static_cast<char *>(malloc(len + 1));
    if (c == nullptr)
        return nullptr;
    memcpy(c, v, len);
    c[len] = '\0';
    return c;
}

/* A decimal number: leading blanks, a sign, digits; clamped to int. */
long parms_Number(const char *v)
{
    // strtol stops at the first character that is not part of the number, so a value can be parsed
    // in place: "12,40" gives 12. With no digits at the start the result is 0.
    long n = strtol(v, nullptr, 10);
    // Callers cast the result to int, and the clamp keeps that cast from changing the value: where
    // long has 64 bits, 3000000000 becomes 2147483647. Where long is as wide as int, strtol has
    // already limited the number.
    if (n > INT_MAX)
        n = INT_MAX;
    if (n < INT_MIN)
        n = INT_MIN;
    return n;
}

int parms_GetKeyword(const char *text, const char *section, const KeywordKey &k)
{
    size_t      len = 0;
    const char *v = parms_Value(text, section, k.key, &len);
    if (v == nullptr)
        return k.missing;
    // The value runs on into the following lines of the text, so it is cut out into a terminated
    // string before the comparison.
    std::string word(v, len);
    return parms_KeywordValue(k.table, word.c_str());
}

// A value that is present but doesn't start with a number counts as 0; missing is returned only
// when the key can't be found.
int parms_GetNumber(const char *text, const char *section, const char *key, int missing)
{
    size_t      len = 0;
    const char *v = parms_Value(text, section, key, &len);
    return v == nullptr ? missing : static_cast<int>(parms_Number(v));
}

// Three outcomes: a copy of the value, a copy of missing_text, or null. The caller frees whatever
// comes back, including the default, because that is a copy as well.
char *parms_GetText(const char *text, const char *section, const TextKey &k)
{
    size_t      len = 0;
    const char *v = parms_Value(text, section, k.key, &len);
    if (v == nullptr)
        return k.missing_text != nullptr ? parms_Dup(k.missing_text, strlen(k.missing_text))
                                         : nullptr;
    // The cut counts bytes: with a max of 8, "ABCDEFGHIJ" comes back as "ABCDEFGH". A max of 0
    // switches the limit off.
    if (k.max != 0 && len > k.max)
        len = k.max;
    return parms_Dup(v, len);
}

/* ---- writers ------------------------------------------------------------------------------- */

ParmsRC parms_SetText(char *text, size_t cap, const char *section, const char *key,
                      const char *value, size_t max = 0)
{
    // A null value is refused rather than taken as a wish to delete the key. An empty string is
    // accepted and written as an empty value.
    if (value == nullptr)
        return PARMS_BAD_VALUE;
    // A value that is too long is cut without an error, so PARMS_OK does not mean that the whole
    // value was stored. The cut copy lives until the call that writes it has returned.
    if (max != 0 && strlen(value) > max) {
        std::string cut(value, max);
        return ParmsAddOrReplaceEntry(text, cap, section, key, cut.c_str());
    }
    return ParmsAddOrReplaceEntry(text, cap, section, key, value);
}

ParmsRC parms_SetNumber(char *text, size_t cap, const char *section, const char *key, long value)
{
    // The longest 64-bit number, -9223372036854775808, takes 20 characters plus the terminator, so
    // 24 is enough.
    char num[24];
    snprintf(num, sizeof num, "%ld", value);
    return ParmsAddOrReplaceEntry(text, cap, section, key, num);
}

// A value without a row does not fail: the fallback word is written, so a later read gives the
// value of that word and not the one passed in.
ParmsRC parms_SetKeyword(char *text, size_t cap, const char *section, const KeywordKey &k,
                         int value)
{
    return ParmsAddOrReplaceEntry(text, cap, section, k.key,
                                  parms_Keyword(k.table, value, k.fallback));
}

/* Removes key from section when it is there. */
void parms_Remove(char *text, const char *section, const char *key)
{
    // ParmsDeleteEntry needs the position of the value as well as the key, so the entry is looked
    // up first. When it is not there, nothing changes and nothing is reported.
    char *v = ParmsFindEntry(ParmsFindSection(text, section), key);
    if (v != nullptr)
        ParmsDeleteEntry(key, v);
}

/* Runs a multi-step edit on a work copy and takes it only when every step
 * succeeded, so a refused edit leaves the caller's text as it was. */
template <class Edit>
ParmsRC parms_Edit(char *text, size_t cap, Edit edit)
{
    // Checked here for every edit, so callers of parms_Edit need not test their text pointer
    // themselves.
    if (text == nullptr)
        return PARMS_BAD_VALUE;
    // The text has to fit its own buffer, terminator included, before it can be copied. A text of
    // 99 characters needs a cap of at least 100.
    size_t len = strlen(text);
    if (len + 1 > cap)
        return PARMS_NO_ROOM;
    // The work copy gets the full cap, not just the present length, because the steps may let the
    // text grow up to that limit.
    char *work = static_cast<char *>(malloc(cap));
    if (work == nullptr)
        return PARMS_MEMORY;
    memcpy(work, text, len + 1);
    // The edit sees only the work copy. Any section or entry pointer it uses must be looked up in
    // that copy, as a pointer into the caller's text would change the wrong buffer.
    ParmsRC rc = edit(work);
    // Copying back fits because the edits pass the same cap to each call that adds text. On any
    // other result the work copy is simply dropped.
    if (rc == PARMS_OK)
        memcpy(text, work, strlen(work) + 1);
    free(work);
    return rc;
}

// VIEWS separates names by commas, so a comma inside a name is stored as \x01: "A,B" becomes a
// single list item and not two. The length stays the same. A null view turns into an empty name.
std::string parms_Internal(const char *view)
{
    std::string s = view != nullptr ? view : "";
    for (char &c : s) {
        if (c == ',')
            c = '\x01';
    }
    return s;
}

// Undoes parms_Internal for names handed back to callers. It must run on one name after the list
// has been split, because the restored commas would otherwise look like separators.
std::string parms_External(std::string s)
{
    for (char &c : s) {
        if (c == '\x01')
            c = ',';
    }
    return s;
}

/* Keys with a number: "FLD%02d", "FROM_%d", ... */
std::string parms_NumberedKey(const char *fmt, int n)
{
    char key[48];
    // fmt has to contain exactly one int conversion. The longest key used, IMAGE_OVERLAY_NAME_
    // with an 11-character number, needs 30 characters and fits. "%02d" only pads, so 1 gives
    // FLD01 and 100 gives FLD100.
    snprintf(key, sizeof key, fmt, n);
    return key;
}

/* The comma-separated names of VIEWS (internal form). */
bool parms_ViewList(const char *text, std::string *list)
{
    size_t      len = 0;
    const char *v = parms_Value(text, FIXED_SECTION, kVIEWS, &len);
    // False means that the key is absent, and list is then left as it was. A key with an empty
    // value gives true and an empty list, so callers that append must test for both.
    if (v == nullptr)
        return false;
    list->assign(v, len);
    return true;
}

// Calls fn for each item from left to right, empty items included: "A,,B" gives "A", "" and "B".
// fn can't end the walk, so a callback with a limit has to ignore the items beyond it. Numbers
// separated by commas go through here as well.
template <class Fn>
void parms_EachName(const std::string &list, Fn fn)
{
    // Without this test an empty list would count as one empty name, since the loop always calls
    // fn before it looks for the end.
    if (list.empty())
        return;
    size_t start = 0;
    for (;;) {
        size_t comma = list.find(',', start);
        fn(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return;
        start = comma + 1;
    }
}

float parms_Float(const char *text, const char *key)
{
    size_t      len = 0;
    const char *v = parms_Value(text, FIXED_SECTION, key, &len);
    if (v == nullptr)
        return 0.0f;
    /* The first 20 characters; a decimal comma reads as a point. */
    std::string s(v, len < 20 ? len : 20);
    size_t      comma = s.find(',');
    if (comma != std::string::npos)
        s[comma] = '.';
    // std::from_chars skips no blanks and takes no plus sign, so both are stepped over by hand.
    // For "+8,5" the comma has become a point, i ends at 1 and "8.5" is parsed.
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    if (i < s.size() && s[i] == '+')
        ++i;
    // std::from_chars leaves f untouched when it finds no number or one out of range, so the
    // starting value makes such a text read as 0, the same as a missing key.
    float f = 0.0f;
    std::from_chars(s.data() + i, s.data() + s.size(), f);
    return f;
}

ParmsRC parms_SetFloat(char *text, size_t cap, const char *key, float value)
{
    char num[64];
    // std::to_chars ignores the locale, so the decimal sign is always a point; 8.5 is written as
    // "8.50". It adds no terminator, hence the one byte held back for it. The largest float needs
    // 39 digits before the point, which fits.
    auto r = std::to_chars(num, num + sizeof num - 1, value, std::chars_format::fixed, 2);
    *r.ptr = '\0';
    return ParmsAddOrReplaceEntry(text, cap, FIXED_SECTION, key, num);
}

/* Copies n characters of v into a fixed record member of size bytes. */
void parms_Member(char *dst, size_t size, const char *v, size_t n)
{
    // size must be at least 1, as size - 1 would wrap around for 0. The cut leaves room for the
    // terminator: a member of 101 bytes takes 100 characters.
    if (n > size - 1)
        n = size - 1;
    memcpy(dst, v, n);
    dst[n] = '\0';
}

} // namespace

/* ---- fixed section ------------------------------------------------------------------------- */

ParmsCCType ParmsGetCCType(const char *b)
{
    return static_cast<ParmsCCType>(parms_GetKeyword(b, FIXED_SECTION, kCC));
}
// The cast keeps the low eight bits of the stored number, so 256 in the text reads as 0.
unsigned char ParmsGetTrcPresent(const char *b)
{
    return static_cast<unsigned char>(parms_GetNumber(b, FIXED_SECTION, kTRC.key, kTRC.missing));
}
ParmsPrMode ParmsGetPrMode(const char *b)
{
    return static_cast<ParmsPrMode>(parms_GetKeyword(b, FIXED_SECTION, kPR));
}
ParmsRecFm ParmsGetRecFm(const char *b)
{
    return static_cast<ParmsRecFm>(parms_GetKeyword(b, FIXED_SECTION, kRECFM));
}
int ParmsGetCodepage(const char *b)
{
    return parms_GetNumber(b, FIXED_SECTION, kCDPG.key, kCDPG.missing);
}
int ParmsGetLinecount(const char *b)
{
    return parms_GetNumber(b, FIXED_SECTION, kLNCT.key, kLNCT.missing);
}
int ParmsGetLrecl(const char *b)
{
    return parms_GetNumber(b, FIXED_SECTION, kLRECL.key, kLRECL.missing);
}
// The caller frees the copy, as with every getter here that returns char *.
char *ParmsGetRecordDelimiter(const char *b)
{
    return parms_GetText(b, FIXED_SECTION, kRECDELIM);
}
// Returns 0 both for a missing key and for a value that is not a number, so the two can't be told
// apart.
float ParmsGetPaperWidth(const char *b)
{
    return parms_Float(b, "PWIDTH");
}
float ParmsGetPaperLength(const char *b)
{
    return parms_Float(b, "PLENGTH");
}
ParmsOrient ParmsGetOrient(const char *b)
{
    return static_cast<ParmsOrient>(parms_GetKeyword(b, FIXED_SECTION, kORIENT));
}
char *ParmsGetExtension(const char *b)
{
    return parms_GetText(b, FIXED_SECTION, kEXTENSION);
}
ParmsPages ParmsGetPages(const char *b)
{
    return static_cast<ParmsPages>(parms_GetKeyword(b, FIXED_SECTION, kPAGES));
}
char *ParmsGetPrintOptions(const char *b)
{
    return parms_GetText(b, FIXED_SECTION, kPRTOPT);
}
int ParmsGetNumPageHeaderRows(const char *b)
{
    return parms_GetNumber(b, FIXED_SECTION, kPAGEHDRROWS.key, kPAGEHDRROWS.missing);
}
int ParmsGetNumFieldHeaderRows(const char *b)
{
    return parms_GetNumber(b, FIXED_SECTION, kFLDHDRROWS.key, kFLDHDRROWS.missing);
}
int ParmsGetHeaderValidationRow(const char *b)
{
    return parms_GetNumber(b, FIXED_SECTION, kVALROW.key, kVALROW.missing);
}
int ParmsGetHeaderValidationCol(const char *b)
{
    return parms_GetNumber(b, FIXED_SECTION, kVALCOL.key, kVALCOL.missing);
}
char *ParmsGetHeaderValidationValue(const char *b)
{
    return parms_GetText(b, FIXED_SECTION, kVALVALUE);
}
char *ParmsGetServerWexoPrintOptions(const char *b)
{
    return parms_GetText(b, FIXED_SECTION, kSRVR_WEXO);
}
char *ParmsGetAfpToLineCommand(const char *b)
{
    return parms_GetText(b, FIXED_SECTION, kAFP2LINE_CMD);
}
char *ParmsGetPreviewExitParms(const char *b)
{
    return parms_GetText(b, FIXED_SECTION, kPREVIEW_EXIT_PARMS);
}
unsigned char ParmsGetUsePreviewExit(const char *b)
{
    return static_cast<unsigned char>(
        parms_GetNumber(b, FIXED_SECTION, kUSEPREVIEWEXIT.key, kUSEPREVIEWEXIT.missing));
}
unsigned char ParmsGetMorvSynch(const char *b)
{
    return static_cast<unsigned char>(
        parms_GetNumber(b, FIXED_SECTION, kMORVSYNCH.key, kMORVSYNCH.missing));
}
char *ParmsGetDefaultViewName(const char *b)
{
    size_t      len = 0;
    const char *v = parms_Value(b, FIXED_SECTION, kDEFVIEW, &len);
    if (v == nullptr)
        return nullptr;
    // Stored names are in internal form, so \x01 turns back into a comma here. The conversion
    // keeps the length, so cutting to 30 before it or after it gives the same name.
    std::string name = parms_External(std::string(v, len < 30 ? len : 30));
    return parms_Dup(name.data(), name.size());
}

ParmsRC ParmsSetCCType(char *b, size_t cap, ParmsCCType value)
{
    return parms_SetKeyword(b, cap, FIXED_SECTION, kCC, value);
}
ParmsRC ParmsSetTrcPresent(char *b, size_t cap, unsigned char value)
{
    return parms_SetNumber(b, cap, FIXED_SECTION, kTRC.key, value);
}
ParmsRC ParmsSetPrMode(char *b, size_t cap, ParmsPrMode value)
{
    return parms_SetKeyword(b, cap, FIXED_SECTION, kPR, value);
}
ParmsRC ParmsSetRecFm(char *b, size_t cap, ParmsRecFm value)
{
    return parms_SetKeyword(b, cap, FIXED_SECTION, kRECFM, value);
}
ParmsRC ParmsSetCodepage(char *b, size_t cap, int value)
{
    return parms_SetNumber(b, cap, FIXED_SECTION, kCDPG.key, value);
}
ParmsRC ParmsSetLinecount(char *b, size_t cap, int value)
{
    return parms_SetNumber(b, cap, FIXED_SECTION, kLNCT.key, value);
}
ParmsRC ParmsSetLrecl(char *b, size_t cap, int value)
{
    return parms_SetNumber(b, cap, FIXED_SECTION, kLRECL.key, value);
}
// No maximum is passed, so the value is stored in full, while ParmsGetRecordDelimiter returns at
// most its first 16 characters.
ParmsRC ParmsSetRecordDelimiter(char *b, size_t cap, const char *value)
{
    return parms_SetText(b, cap, FIXED_SECTION, kRECDELIM.key, value);
}
ParmsRC ParmsSetPaperWidth(char *b, size_t cap, float value)
{
    return parms_SetFloat(b, cap, "PWIDTH", value);
}
ParmsRC ParmsSetPaperLength(char *b, size_t cap, float value)
{
    return parms_SetFloat(b, cap, "PLENGTH", value);
}
ParmsRC ParmsSetOrient(char *b, size_t cap, ParmsOrient value)
{
    return parms_SetKeyword(b, cap, FIXED_SECTION, kORIENT, value);
}
ParmsRC ParmsSetExtension(char *b, size_t cap, const char *value)
{
    return parms_SetText(b, cap, FIXED_SECTION, kEXTENSION.key, value, kEXTENSION.max);
}
ParmsRC ParmsSetPages(char *b, size_t cap, ParmsPages value)
{
    return parms_SetKeyword(b, cap, FIXED_SECTION, kPAGES, value);
}
ParmsRC ParmsSetPrintOptions(char *b, size_t cap, const char *value)
{
    return parms_SetText(b, cap, FIXED_SECTION, kPRTOPT.key, value, kPRTOPT.max);
}
ParmsRC ParmsSetNumPageHeaderRows(char *b, size_t cap, int value)
{
    return parms_SetNumber(b, cap, FIXED_SECTION, kPAGEHDRROWS.key, value);
}
ParmsRC ParmsSetNumFieldHeaderRows(char *b, size_t cap, int value)
{
    return parms_SetNumber(b, cap, FIXED_SECTION, kFLDHDRROWS.key, value);
}
ParmsRC ParmsSetHeaderValidationRow(char *b, size_t cap, int value)
{
    return parms_SetNumber(b, cap, FIXED_SECTION, kVALROW.key, value);
}
ParmsRC ParmsSetHeaderValidationCol(char *b, size_t cap, int value)
{
    return parms_SetNumber(b, cap, FIXED_SECTION, kVALCOL.key, value);
}
ParmsRC ParmsSetHeaderValidationValue(char *b, size_t cap, const char *value)
{
    return parms_SetText(b, cap, FIXED_SECTION, kVALVALUE.key, value, kVALVALUE.max);
}
ParmsRC ParmsSetServerWexoPrintOptions(char *b, size_t cap, const char *value)
{
    return parms_SetText(b, cap, FIXED_SECTION, kSRVR_WEXO.key, value);
}
ParmsRC ParmsSetAfpToLineCommand(char *b, size_t cap, const char *value)
{
    return parms_SetText(b, cap, FIXED_SECTION, kAFP2LINE_CMD.key, value);
}
ParmsRC ParmsSetPreviewExitParms(char *b, size_t cap, const char *value)
{
    return parms_SetText(b, cap, FIXED_SECTION, kPREVIEW_EXIT_PARMS.key, value);
}
ParmsRC ParmsSetUsePreviewExit(char *b, size_t cap, unsigned char value)
{
    return parms_SetNumber(b, cap, FIXED_SECTION, kUSEPREVIEWEXIT.key, value);
}
ParmsRC ParmsSetMorvSynch(char *b, size_t cap, unsigned char value)
{
    return parms_SetNumber(b, cap, FIXED_SECTION, kMORVSYNCH.key, value);
}

/* ---- field definitions ----------------------------------------------------------------------- */

int ParmsGetNumFields(const char *b)
{
    const char *sec = ParmsFindSection(b, FIXED_SECTION);
    int         n = 0;
    while (n < PARMS_MAX_FIELDS &&
           ParmsFindEntry(sec, parms_NumberedKey("FLD%02d", n + 1).c_str()) != nullptr)
        ++n;
    return n;
}

ParmsField *ParmsGetFields(const char *b)
{
    const char *sec = ParmsFindSection(b, FIXED_SECTION);
    // Null means no fixed section or no memory. A section without any field still gives an array,
    // with all records zero.
    if (sec == nullptr)
        return nullptr;
    // The array always has PARMS_MAX_FIELDS records, however many fields there are, and calloc
    // leaves the unused ones and any omitted parts zero. One free releases it, as the texts are
    // held inside the records.
    ParmsField *flds = static_cast<ParmsField *>(calloc(PARMS_MAX_FIELDS, sizeof(ParmsField)));
    if (flds == nullptr)
        return nullptr;
    for (int i = 0; i < PARMS_MAX_FIELDS; ++i) {
        const char *v = ParmsFindEntry(sec, parms_NumberedKey("FLD%02d", i + 1).c_str());
        if (v == nullptr)
            break;
        // The line is cut out first so that the searches for commas can't run on into the next
        // entry.
        std::string val(v, strcspn(v, "\n"));
        ParmsField &f = flds[i];
        // The value is split at its first three commas: "1,10,ACCT,Account no" gives start_col 1,
        // end_col 10, db_name "ACCT" and desc "Account no".
        f.start_col = static_cast<int>(parms_Number(val.c_str()));
        size_t c1 = val.find(',');
        if (c1 == std::string::npos) {
            // A single number stands for a one-column field, so "5" gives 5 for both start and
            // end. The field still counts, and the loop goes on to the next key.
            f.end_col = f.start_col;
            continue;
        }
        f.end_col = static_cast<int>(parms_Number(val.c_str() + c1 + 1));
        size_t c2 = val.find(',', c1 + 1);
        if (c2 == std::string::npos)
            continue;
        size_t c3 = val.find(',', c2 + 1);
        // Without a third comma the database name runs to the end of the line and desc stays
        // empty.
        size_t db_end = c3 == std::string::npos ? val.size() : c3;
        parms_Member(f.db_name, sizeof f.db_name, val.data() + c2 + 1, db_end - c2 - 1);
        // The description is the whole rest of the line and is not searched for commas, so it may
        // contain some: in "1,10,ACCT,Name, first" it is "Name, first".
        if (c3 != std::string::npos)
            parms_Member(f.desc, sizeof f.desc, val.data() + c3 + 1, val.size() - c3 - 1);
    }
    return flds;
}

ParmsRC ParmsSetFields(char *b, size_t cap, int count, const ParmsField *fields)
{
    // A count of 0 or less is allowed with null fields; it removes the existing definitions and
    // adds none.
    if (count > 0 && fields == nullptr)
        return PARMS_BAD_VALUE;
    return parms_Edit(b, cap, [&](char *t) {
        char *sec = ParmsFindSection(t, FIXED_SECTION);
        // The section is created when it does not exist yet. sec is then used for all the deletes
        // and adds without another lookup, so those calls depend on it staying valid while the
        // entries change.
        if (sec == nullptr && (sec = ParmsAddSection(t, cap, FIXED_SECTION)) == nullptr)
            return PARMS_NO_ROOM;
        // Old definitions go first, so that a shorter new set leaves none of them behind:
        // replacing five fields by two must not keep FLD03 to FLD05. The run ends at the first
        // missing number.
        for (int i = 1;; ++i) {
            std::string key = parms_NumberedKey("FLD%02d", i);
            char       *v = ParmsFindEntry(sec, key.c_str());
            if (v == nullptr)
                break;
            ParmsDeleteEntry(key.c_str(), v);
        }
        for (int i = 1; i <= count; ++i) {
            const ParmsField &f = fields[i - 1];
            char              val[80];
            // The precisions bound the line: two numbers of up to 11 characters, 18 and 20
            // characters of text, three commas and the terminator make 64 bytes at most. Raising a
            // precision means checking val's size as well.
            snprintf(val, sizeof val, "%d,%d,%.18s,%.20s", f.start_col, f.end_col, f.db_name,
                     f.desc);
            ParmsRC rc = ParmsAddEntry(t, cap, sec, parms_NumberedKey("FLD%02d", i).c_str(), val);
            if (rc != PARMS_OK)
                return rc;
        }
        return PARMS_OK;
    });
}

/* ---- views -------------------------------------------------------------------------------------
 */

int ParmsGetNumViews(const char *b)
{
    std::string list;
    int         n = 0;
    // A missing key and an empty list both give 0. Otherwise each list item counts, repeated names
    // included.
    if (parms_ViewList(b, &list))
        parms_EachName(list, [&](const std::string &) { ++n; });
    return n;
}

char **ParmsGetViewNames(const char *b)
{
    /* 20 pointers, then 20 buffers of 31 characters each pointer aims at. */
    const size_t kBuf = PARMS_VIEW_NAME_LEN + 1;
    // Pointers and buffers share one block, so the caller makes a single free and must not free
    // the names one by one. The pointers come first, which keeps them aligned.
    void        *block = calloc(1, PARMS_MAX_VIEWS * (sizeof(char *) + kBuf));
    if (block == nullptr)
        return nullptr;
    char **names = static_cast<char **>(block);
    char  *bufs = static_cast<char *>(block) + PARMS_MAX_VIEWS * sizeof(char *);
    // Every slot gets its buffer, used or not, so a caller finds the end of the names by an empty
    // string and not by a null pointer.
    for (int i = 0; i < PARMS_MAX_VIEWS; ++i)
        names[i] = bufs + i * kBuf;
    std::string list;
    int         i = 0;
    if (parms_ViewList(b, &list)) {
        parms_EachName(list, [&](const std::string &name) {
            // Names beyond the last slot are ignored, since parms_EachName can't be stopped early.
            if (i >= PARMS_MAX_VIEWS)
                return;
            // The cut to PARMS_VIEW_NAME_LEN is what makes the copy with its terminator fit a
            // buffer of kBuf bytes.
            std::string ext = parms_External(name.substr(0, PARMS_VIEW_NAME_LEN));
            memcpy(names[i], ext.c_str(), ext.size() + 1);
            ++i;
        });
    }
    return names;
}

// Adds the name to VIEWS and creates the section that holds the view's settings. Both happen in
// one parms_Edit, so if there is no room for the section the name does not stay in the list
// either.
ParmsRC ParmsAddView(char *b, size_t cap, const char *view)
{
    if (view == nullptr || *view == '\0')
        return PARMS_BAD_VALUE;
    std::string internal = parms_Internal(view);
    return parms_Edit(b, cap, [&](char *t) {
        std::string list;
        // The comma goes in only when there is already a name; otherwise the list would start with
        // an empty item, which would count as a view.
        if (parms_ViewList(t, &list) && !list.empty())
            list += "," + internal;
        else
            list = internal;
        ParmsRC rc = ParmsAddOrReplaceEntry(t, cap, FIXED_SECTION, kVIEWS, list.c_str());
        if (rc != PARMS_OK)
            return rc;
        return ParmsAddSection(t, cap, internal.c_str()) != nullptr ? PARMS_OK : PARMS_NO_ROOM;
    });
}

// Removes a view from its three places: the VIEWS list, DEFVIEW if it names this view, and the
// view's own section. A name that is not in the list is no error, and the other two places are
// still handled.
ParmsRC ParmsDeleteView(char *b, size_t cap, const char *view)
{
    if (view == nullptr)
        return PARMS_BAD_VALUE;
    std::string internal = parms_Internal(view);
    return parms_Edit(b, cap, [&](char *t) {
        std::string list;
        if (parms_ViewList(t, &list)) {
            std::string kept;
            parms_EachName(list, [&](const std::string &name) {
                // The comparison covers only the given number of characters, so the size test
                // comes first to keep "AB" from matching the start of "ABC". Each matching item is
                // dropped, so a name listed twice disappears completely.
                if (name.size() == internal.size() &&
                    ArcOS_strnicmp(name.c_str(), internal.c_str(), name.size()) == 0)
                    return;
                kept += (kept.empty() ? "" : ",") + name;
            });
            // After the last view is gone the key itself is removed, so no empty VIEWS entry stays
            // behind.
            if (kept.empty()) {
                parms_Remove(t, FIXED_SECTION, kVIEWS);
            } else {
                ParmsRC rc = ParmsAddOrReplaceEntry(t, cap, FIXED_SECTION, kVIEWS, kept.c_str());
                if (rc != PARMS_OK)
                    return rc;
            }
        }
        // The default name comes back with its commas restored, so it is compared with view as the
        // caller gave it and not with the internal form. A missing default counts as an empty
        // name.
        char       *def = ParmsGetDefaultViewName(t);
        const char *def_name = def != nullptr ? def : "";
        if (ArcOS_strcmp(def_name, view) == 0)
            parms_Remove(t, FIXED_SECTION, kDEFVIEW);
        free(def);
        ParmsDeleteSection(t, internal.c_str());
        return PARMS_OK;
    });
}

ParmsRC ParmsSetDefaultView(char *b, size_t cap, const char *view)
{
    // Checked up front because the clearing branch works directly on b, without the check that
    // parms_Edit makes.
    if (b == nullptr)
        return PARMS_BAD_VALUE;
    // A null or empty name clears the default, and that succeeds even when none was set.
    if (view == nullptr || *view == '\0') {
        parms_Remove(b, FIXED_SECTION, kDEFVIEW);
        return PARMS_OK;
    }
    // The name is stored in internal form and cut to the length that view names are read with. It
    // is not looked up in VIEWS, so the view need not exist yet.
    std::string internal = parms_Internal(view).substr(0, PARMS_VIEW_NAME_LEN);
    return ParmsAddOrReplaceEntry(b, cap, FIXED_SECTION, kDEFVIEW, internal.c_str());
}

/* ---- view sections
 * ------------------------------------------------------------------------------- */

namespace
{
// View sections are created under the internal name, so each access has to convert it the same way
// or a view with a comma in its name would not be found. The temporary string lasts until the call
// has returned.
int parms_ViewKeyword(const char *b, const char *view, const KeywordKey &k)
{
    return parms_GetKeyword(b, parms_Internal(view).c_str(), k);
}
int parms_ViewNumber(const char *b, const char *view, const NumberKey &k)
{
    return parms_GetNumber(b, parms_Internal(view).c_str(), k.key, k.missing);
}
ParmsRC parms_SetViewKeyword(char *b, size_t cap, const char *view, const KeywordKey &k, int value)
{
    return parms_SetKeyword(b, cap, parms_Internal(view).c_str(), k, value);
}
ParmsRC parms_SetViewNumber(char *b, size_t cap, const char *view, const NumberKey &k, int value)
{
    return parms_SetNumber(b, cap, parms_Internal(view).c_str(), k.key, value);
}
} // namespace

ParmsColor ParmsGetViewBackgroundColor(const char *b, const char *v)
{
    return static_cast<ParmsColor>(parms_ViewKeyword(b, v, kBKCOL));
}
ParmsColor ParmsGetViewHeadingColor(const char *b, const char *v)
{
    return static_cast<ParmsColor>(parms_ViewKeyword(b, v, kHDCOL));
}
ParmsColor ParmsGetViewSelectedAreaColor(const char *b, const char *v)
{
    return static_cast<ParmsColor>(parms_ViewKeyword(b, v, kSACOL));
}
ParmsColor ParmsGetViewImageColor(const char *b, const char *v)
{
    return static_cast<ParmsColor>(parms_ViewKeyword(b, v, kIMGCOLOR));
}
ParmsImgInt ParmsGetViewImageIntensity(const char *b, const char *v)
{
    return static_cast<ParmsImgInt>(parms_ViewKeyword(b, v, kIMGINT));
}
ParmsFidel ParmsGetViewTextFidelity(const char *b, const char *v)
{
    return static_cast<ParmsFidel>(parms_ViewKeyword(b, v, kTXFID));
}
ParmsGrayscale ParmsGetViewGrayscale(const char *b, const char *v)
{
    return static_cast<ParmsGrayscale>(parms_ViewKeyword(b, v, kGRAYSCALE));
}
ParmsOverstrike ParmsGetViewOverstrike(const char *b, const char *v)
{
    return static_cast<ParmsOverstrike>(parms_ViewKeyword(b, v, kOVERSTRIKE));
}
int ParmsGetViewContrast(const char *b, const char *v)
{
    return parms_ViewNumber(b, v, kCONTRAST);
}
int ParmsGetViewBrightness(const char *b, const char *v)
{
    return parms_ViewNumber(b, v, kBRIGHT);
}
int ParmsGetViewZoom(const char *b, const char *v)
{
    return parms_ViewNumber(b, v, kZOOM);
}
int ParmsGetViewCopyGroup(const char *b, const char *v)
{
    return parms_ViewNumber(b, v, kCPYGRP);
}
int ParmsGetViewLockHeaderRows(const char *b, const char *v)
{
    return parms_ViewNumber(b, v, kLOCKHDR);
}
int ParmsGetViewNumLockedFields(const char *b, const char *v)
{
    return parms_ViewNumber(b, v, kLOCKEDFLDS);
}

long *ParmsGetViewFieldDisplayOrder(const char *b, const char *view)
{
    // Room for one more entry than the maximum, because the array ends with -1 instead of coming
    // with a count. The caller frees it.
    long *order = static_cast<long *>(malloc((PARMS_MAX_DISPORD + 1) * sizeof(long)));
    if (order == nullptr)
        return nullptr;
    int         n = 0;
    size_t      len = 0;
    const char *v = parms_Value(b, parms_Internal(view).c_str(), kFLDDISPORD, &len);
    if (v != nullptr) {
        parms_EachName(std::string(v, len), [&](const std::string &num) {
            // Numbers beyond PARMS_MAX_DISPORD are dropped, which keeps n within the array and
            // leaves the last place for the end mark.
            if (n < PARMS_MAX_DISPORD)
                order[n++] = strtol(num.c_str(), nullptr, 10);
        });
    }
    // With no key or an empty value n is still 0, so the result is just the end mark. For "3,1,2"
    // it is 3, 1, 2, -1.
    order[n] = -1;
    return order;
}

ParmsRC ParmsSetViewBackgroundColor(char *b, size_t cap, const char *v, ParmsColor value)
{
    return parms_SetViewKeyword(b, cap, v, kBKCOL, value);
}
ParmsRC ParmsSetViewHeadingColor(char *b, size_t cap, const char *v, ParmsColor value)
{
    return parms_SetViewKeyword(b, cap, v, kHDCOL, value);
}
ParmsRC ParmsSetViewSelectedAreaColor(char *b, size_t cap, const char *v, ParmsColor value)
{
    return parms_SetViewKeyword(b, cap, v, kSACOL, value);
}
ParmsRC ParmsSetViewImageColor(char *b, size_t cap, const char *v, ParmsColor value)
{
    return parms_SetViewKeyword(b, cap, v, kIMGCOLOR, value);
}
ParmsRC ParmsSetViewImageIntensity(char *b, size_t cap, const char *v, ParmsImgInt value)
{
    return parms_SetViewKeyword(b, cap, v, kIMGINT, value);
}
ParmsRC ParmsSetViewTextFidelity(char *b, size_t cap, const char *v, ParmsFidel value)
{
    return parms_SetViewKeyword(b, cap, v, kTXFID, value);
}
ParmsRC ParmsSetViewGrayscale(char *b, size_t cap, const char *v, ParmsGrayscale value)
{
    return parms_SetViewKeyword(b, cap, v, kGRAYSCALE, value);
}
ParmsRC ParmsSetViewOverstrike(char *b, size_t cap, const char *v, ParmsOverstrike value)
{
    return parms_SetViewKeyword(b, cap, v, kOVERSTRIKE, value);
}
ParmsRC ParmsSetViewContrast(char *b, size_t cap, const char *v, int value)
{
    return parms_SetViewNumber(b, cap, v, kCONTRAST, value);
}
ParmsRC ParmsSetViewBrightness(char *b, size_t cap, const char *v, int value)
{
    return parms_SetViewNumber(b, cap, v, kBRIGHT, value);
}
ParmsRC ParmsSetViewZoom(char *b, size_t cap, const char *v, int value)
{
    return parms_SetViewNumber(b, cap, v, kZOOM, value);
}
ParmsRC ParmsSetViewCopyGroup(char *b, size_t cap, const char *v, int value)
{
    return parms_SetViewNumber(b, cap, v, kCPYGRP, value);
}
ParmsRC ParmsSetViewLockHeaderRows(char *b, size_t cap, const char *v, int value)
{
    return parms_SetViewNumber(b, cap, v, kLOCKHDR, value);
}
ParmsRC ParmsSetViewNumLockedFields(char *b, size_t cap, const char *v, int value)
{
    return parms_SetViewNumber(b, cap, v, kLOCKEDFLDS, value);
}

ParmsRC ParmsSetViewFieldDisplayOrder(char *b, size_t cap, const char *view, int count,
                                      const long *numbers)
{
    std::string val;
    if (count < 0) {
        // Any negative count stores this one number and leaves numbers unread, so null is fine
        // there. ParmsGetViewFieldDisplayOrder then returns -66 followed by -1.
        val = "-66";
    } else {
        if (count > PARMS_MAX_DISPORD)
            count = PARMS_MAX_DISPORD;
        // Tested after the negative case and only for a positive count. A count of 0 writes an
        // empty value, which reads back as a list with nothing but the end mark.
        if (count > 0 && numbers == nullptr)
            return PARMS_BAD_VALUE;
        for (int i = 0; i < count; ++i)
            val += (i == 0 ? "" : ",") + std::to_string(numbers[i]);
    }
    return ParmsAddOrReplaceEntry(b, cap, parms_Internal(view).c_str(), kFLDDISPORD, val.c_str());
}

/* ---- print options ------------------------------------------------------------------------------
 */

char *ParmsGetPrtOptions(const char *b, const char *key)
{
    // The row is built on the stack around the caller's key, which only has to last for this call.
    // A missing key gives null, not an empty copy.
    TextKey k = {key, PARMS_OPTIONS_LEN, nullptr};
    return parms_GetText(b, PRINT_OPTIONS_SECTION, k);
}
// Stores the value at full length; the limit of PARMS_OPTIONS_LEN characters is applied when
// ParmsGetPrtOptions reads it.
ParmsRC ParmsSetPrtOptions(char *b, size_t cap, const char *key, const char *value)
{
    return parms_SetText(b, cap, PRINT_OPTIONS_SECTION, key, value);
}

int ParmsGetPrtOptionsCopies(const char *b)
{
    int n = parms_GetNumber(b, PRINT_OPTIONS_SECTION, "Copies", 1);
    // The range is enforced on reading: a missing key, 0 and negative numbers give 1, and larger
    // numbers are held to PARMS_PRTOPT_MAX_COPIES. The setter writes its number unchanged, so code
    // that reads the key some other way gets no such limit.
    if (n <= 0)
        return 1;
    return n > PARMS_PRTOPT_MAX_COPIES ? PARMS_PRTOPT_MAX_COPIES : n;
}
ParmsRC ParmsSetPrtOptionsCopies(char *b, size_t cap, int value)
{
    return parms_SetNumber(b, cap, PRINT_OPTIONS_SECTION, "Copies", value);
}

char *ParmsGetPrtOptionsRecipientAttn(const char *b)
{
    return ParmsGetPrtOptions(b, "RAttn");
}
char *ParmsGetPrtOptionsRecipientCompany(const char *b)
{
    return ParmsGetPrtOptions(b, "RCompany");
}
char *ParmsGetPrtOptionsRecipientFax(const char *b)
{
    return ParmsGetPrtOptions(b, "RFax");
}
char *ParmsGetPrtOptionsSenderFrom(const char *b)
{
    return ParmsGetPrtOptions(b, "SFrom");
}
char *ParmsGetPrtOptionsSenderCompany(const char *b)
{
    return ParmsGetPrtOptions(b, "SCompany");
}
char *ParmsGetPrtOptionsSenderTelephone(const char *b)
{
    return ParmsGetPrtOptions(b, "SPhone");
}
char *ParmsGetPrtOptionsSenderFax(const char *b)
{
    return ParmsGetPrtOptions(b, "SFax");
}
char *ParmsGetPrtOptionsSenderCoverpage(const char *b)
{
    return ParmsGetPrtOptions(b, "SCoverPage");
}
char *ParmsGetPrtOptionsSenderSubject(const char *b)
{
    return ParmsGetPrtOptions(b, "SSubject");
}
// The number becomes part of the key without padding, so 3 reads FROM_3. The setter builds its key
// the same way, and the two formats have to stay equal.
char *ParmsGetPrtOptionsFrom(const char *b, int n)
{
    return ParmsGetPrtOptions(b, parms_NumberedKey("FROM_%d", n).c_str());
}
char *ParmsGetPrtOptionsTo(const char *b, int n)
{
    return ParmsGetPrtOptions(b, parms_NumberedKey("TO_%d", n).c_str());
}
ParmsRC ParmsSetPrtOptionsRecipientAttn(char *b, size_t cap, const char *value)
{
    return ParmsSetPrtOptions(b, cap, "RAttn", value);
}
ParmsRC ParmsSetPrtOptionsRecipientCompany(char *b, size_t cap, const char *value)
{
    return ParmsSetPrtOptions(b, cap, "RCompany", value);
}
ParmsRC ParmsSetPrtOptionsRecipientFax(char *b, size_t cap, const char *value)
{
    return ParmsSetPrtOptions(b, cap, "RFax", value);
}
ParmsRC ParmsSetPrtOptionsSenderFrom(char *b, size_t cap, const char *value)
{
    return ParmsSetPrtOptions(b, cap, "SFrom", value);
}
ParmsRC ParmsSetPrtOptionsSenderCompany(char *b, size_t cap, const char *value)
{
    return ParmsSetPrtOptions(b, cap, "SCompany", value);
}
ParmsRC ParmsSetPrtOptionsSenderTelephone(char *b, size_t cap, const char *value)
{
    return ParmsSetPrtOptions(b, cap, "SPhone", value);
}
ParmsRC ParmsSetPrtOptionsSenderFax(char *b, size_t cap, const char *value)
{
    return ParmsSetPrtOptions(b, cap, "SFax", value);
}
ParmsRC ParmsSetPrtOptionsSenderCoverpage(char *b, size_t cap, const char *value)
{
    return ParmsSetPrtOptions(b, cap, "SCoverPage", value);
}
ParmsRC ParmsSetPrtOptionsSenderSubject(char *b, size_t cap, const char *value)
{
    return ParmsSetPrtOptions(b, cap, "SSubject", value);
}
ParmsRC ParmsSetPrtOptionsFrom(char *b, size_t cap, int n, const char *value)
{
    return ParmsSetPrtOptions(b, cap, parms_NumberedKey("FROM_%d", n).c_str(), value);
}
ParmsRC ParmsSetPrtOptionsTo(char *b, size_t cap, int n, const char *value)
{
    return ParmsSetPrtOptions(b, cap, parms_NumberedKey("TO_%d", n).c_str(), value);
}

// Either output pointer may be null when the caller needs only one end. A range that is not stored
// gives 0 for both.
void ParmsGetPrtOptionsPageRange(const char *b, long *begin, long *end, int n)
{
    long        bgn = 0;
    long        fin = 0;
    size_t      len = 0;
    const char *v = parms_Value(b, PRINT_OPTIONS_SECTION,
                                parms_NumberedKey("PAGE_RANGE_BGN_%d", n).c_str(), &len);
    // The end is looked up only when the beginning exists, so a lone PAGE_RANGE_END entry is
    // ignored. A beginning without an end gives 0 as the end.
    if (v != nullptr) {
        // Read with strtol directly, because the outputs are long and parms_Number would limit
        // them to the range of int.
        bgn = strtol(v, nullptr, 10);
        const char *e = parms_Value(b, PRINT_OPTIONS_SECTION,
                                    parms_NumberedKey("PAGE_RANGE_END_%d", n).c_str(), &len);
        if (e != nullptr)
            fin = strtol(e, nullptr, 10);
    }
    if (begin != nullptr)
        *begin = bgn;
    if (end != nullptr)
        *end = fin;
}

ParmsRC ParmsSetPrtOptionsPageRange(char *b, size_t cap, long begin, long end, int n)
{
    // Both ends are written in one edit, so a failure on the second can't leave a new beginning
    // paired with an old end.
    return parms_Edit(b, cap, [&](char *t) {
        ParmsRC rc = parms_SetNumber(t, cap, PRINT_OPTIONS_SECTION,
                                     parms_NumberedKey("PAGE_RANGE_BGN_%d", n).c_str(), begin);
        if (rc != PARMS_OK)
            return rc;
        return parms_SetNumber(t, cap, PRINT_OPTIONS_SECTION,
                               parms_NumberedKey("PAGE_RANGE_END_%d", n).c_str(), end);
    });
}

/* ---- other sections
 * ------------------------------------------------------------------------------- */

char *ParmsGetLocalPrintImageOverlay(const char *b, char **name, char **file, int n)
{
    // The limit is set once and copied to kf before the keys go in. The key strings are held in
    // local variables because the rows keep only pointers to them.
    TextKey     kn = {nullptr, PARMS_OPTIONS_LEN, nullptr};
    TextKey     kf = kn;
    std::string name_key = parms_NumberedKey("IMAGE_OVERLAY_NAME_%d", n);
    std::string file_key = parms_NumberedKey("IMAGE_OVERLAY_FILE_%d", n);
    kn.key = name_key.c_str();
    kf.key = file_key.c_str();
    char *n_copy = parms_GetText(b, LOCAL_PRINT_SECTION, kn);
    char *f_copy = parms_GetText(b, LOCAL_PRINT_SECTION, kf);
    // A pair counts only when both parts are there. If one is missing or could not be copied, the
    // other is freed and the caller gets null for both.
    if (n_copy == nullptr || f_copy == nullptr) {
        free(n_copy);
        free(f_copy);
        n_copy = f_copy = nullptr;
    }
    // The name copy is handed over through name or freed here, as nothing else would return it.
    if (name != nullptr)
        *name = n_copy;
    else
        free(n_copy);
    // The same pointer goes out through file and as the return value, so a caller that takes both
    // must free it once only. With a null file the return value is the only way to reach the copy.
    if (file != nullptr)
        *file = f_copy;
    return f_copy;
}

ParmsRC ParmsSetLocalPrintImageOverlay(char *b, size_t cap, const char *name, const char *file,
                                       int n)
{
    // Number 0 is a command and not an index: it removes the whole section with all its overlays
    // and ignores name and file.
    if (n == 0) {
        if (b == nullptr)
            return PARMS_BAD_VALUE;
        ParmsDeleteSection(b, LOCAL_PRINT_SECTION);
        return PARMS_OK;
    }
    // Name and file are written together or not at all, to match the getter, which returns nothing
    // for half a pair. A null name or file is refused and leaves the text unchanged.
    return parms_Edit(b, cap, [&](char *t) {
        ParmsRC rc = parms_SetText(t, cap, LOCAL_PRINT_SECTION,
                                   parms_NumberedKey("IMAGE_OVERLAY_NAME_%d", n).c_str(), name);
        if (rc != PARMS_OK)
            return rc;
        return parms_SetText(t, cap, LOCAL_PRINT_SECTION,
                             parms_NumberedKey("IMAGE_OVERLAY_FILE_%d", n).c_str(), file);
    });
}

int ParmsGetLoadPageIdentifier(const char *b)
{
    return parms_GetNumber(b, LOAD_PAGE_ID, "PageId", 0);
}
ParmsRC ParmsSetLoadPageIdentifier(char *b, size_t cap, int value)
{
    return parms_SetNumber(b, cap, LOAD_PAGE_ID, "PageId", value);
}

char *ParmsGetPostProcess(const char *b)
{
    // A max of 0 copies the command text up to the line feed, whatever its length.
    TextKey k = {"Commands", 0, nullptr};
    return parms_GetText(b, "PostProcess", k);
}
ParmsRC ParmsSetPostProcess(char *b, size_t cap, const char *value)
{
    return parms_SetText(b, cap, "PostProcess", "Commands", value);
}

/* The keys of a pre-processing rule, with the member each fills. */
namespace
{
struct PreProcessKey {
    const char *key;
    // The getter and the setter both reach the member through this byte offset, so one more text
    // member needs only one more row in the table.
    size_t      offset;
    // The member's full size in bytes, terminator included, so 101 holds 100 characters. It is
    // written as a number in the rows and must not exceed the array in ParmsPreProcessField, or
    // parms_Member would write into the next member.
    size_t      size;
};
const PreProcessKey kPreProcessKeys[] = {
    {"FieldName", offsetof(ParmsPreProcessField, fld_name), 101},
    {"StripChars", offsetof(ParmsPreProcessField, strip), 65},
    {"LeadingCharsToRemove", offsetof(ParmsPreProcessField, leading), 65},
    {"TrailingCharsToRemove", offsetof(ParmsPreProcessField, trailing), 65},
    {"DateFormat", offsetof(ParmsPreProcessField, date_format), 61},
    {"DefaultValue", offsetof(ParmsPreProcessField, def), 255},
};
} // namespace

ParmsPreProcessField *ParmsGetPreProcessField(const char *b, const char *fld)
{
    ParmsPreProcessField *rule =
        static_cast<ParmsPreProcessField *>(calloc(1, sizeof(ParmsPreProcessField)));
    // Null is returned only when memory runs out. A field without a rule gets a record with empty
    // texts and a divisor of 1, so callers need no special case for it. The caller frees the
    // record.
    if (rule == nullptr)
        return nullptr;
    const char *sec = ParmsFindSection(b, fld);
    for (const PreProcessKey &k : kPreProcessKeys) {
        const char *v = ParmsFindEntry(sec, k.key);
        if (v != nullptr)
            parms_Member(reinterpret_cast<char *>(rule) + k.offset, k.size, v, strcspn(v, "\n"));
    }
    const char *d = ParmsFindEntry(sec, "DivideBy");
    rule->divide_by = d != nullptr ? strtol(d, nullptr, 10) : 0;
    // A missing key and a stored 0 both become 1, which changes nothing in a division and keeps
    // callers from dividing by zero.
    if (rule->divide_by == 0)
        rule->divide_by = 1;
    return rule;
}

ParmsRC ParmsSetPreProcessField(char *b, size_t cap, const char *fld,
                                const ParmsPreProcessField *rule)
{
    if (rule == nullptr || fld == nullptr)
        return PARMS_BAD_VALUE;
    return parms_Edit(b, cap, [&](char *t) {
        // All the keys are written, empty ones included, so a text cleared in rule also replaces
        // its old value in the section.
        for (const PreProcessKey &k : kPreProcessKeys) {
            const char *member = reinterpret_cast<const char *>(rule) + k.offset;
            // The length is bounded by the member's size, so a member filled to its last byte
            // without a terminator is not read beyond its end.
            std::string value(member, strnlen(member, k.size));
            ParmsRC     rc = ParmsAddOrReplaceEntry(t, cap, fld, k.key, value.c_str());
            if (rc != PARMS_OK)
                return rc;
        }
        return parms_SetNumber(t, cap, fld, "DivideBy", rule->divide_by == 0 ? 1 : rule->divide_by);
    });
}

/* ---- named queries
 * --------------------------------------------------------------------------------- */

namespace
{
// A positive len is an upper limit, and the value also ends at an earlier terminator: "ABCDEF"
// with 3 gives "ABC". With a len of 0 or less, p has to be terminated. A null p gives an empty
// value.
std::string parms_QueryValue(const char *p, int len)
{
    if (p == nullptr)
        return "";
    if (len > 0)
        return std::string(p, strnlen(p, static_cast<size_t>(len)));
    return p;
}
} // namespace

ParmsRC ParmsSetNamedQuery(char *b, size_t cap, const char *name, int count,
                           const ParmsNamedQueryField *fields)
{
    if (name == nullptr || (count > 0 && fields == nullptr))
        return PARMS_BAD_VALUE;
    return parms_Edit(b, cap, [&](char *t) {
        // The text is emptied first, so afterwards it holds this one query and nothing else that
        // was in b. As this happens on the work copy, a failure keeps the old text, and values
        // that point into b stay readable while the new text is built.
        t[0] = '\0';
        char *sec = ParmsAddSection(t, cap, name);
        if (sec == nullptr)
            return PARMS_NO_ROOM;
        for (int i = 0; i < count; ++i) {
            const ParmsNamedQueryField &f = fields[i];
            // A tab ends each part, the last one too, because ParmsGetNamedQuery accepts a value
            // only when it finds the tab behind it. An operator 3 with "A" and no second value
            // becomes 3, tab, A, tab, tab.
            std::string                 value = std::to_string(f.opr) + "\t" +
                                parms_QueryValue(f.pValue1, f.value1_len) + "\t" +
                                parms_QueryValue(f.pValue2, f.value2_len) + "\t";
            /* Key i follows key i - 1, so the entries keep their order. */
            char   *end = t + strlen(t);
            ParmsRC rc = ParmsAddEntry(t, cap, end, std::to_string(i).c_str(), value.c_str());
            if (rc != PARMS_OK)
                return rc;
        }
        return PARMS_OK;
    });
}

// Fills fields from the entries 0, 1, 2 and so on, up to the first missing number or capacity, and
// returns how many were filled. The values are not copied: they point into b, have no terminator
// of their own, and hold only while b stays unchanged, so callers must use the lengths and free
// nothing.
int ParmsGetNamedQuery(const char *b, const char *name, ParmsNamedQueryField *fields, int capacity)
{
    const char *sec = ParmsFindSection(b, name);
    if (sec == nullptr || fields == nullptr)
        return 0;
    int n = 0;
    for (; n < capacity; ++n) {
        char *v = ParmsFindEntry(sec, std::to_string(n).c_str());
        if (v == nullptr)
            break;
        ParmsNamedQueryField &f = fields[n];
        // Cleared first so that a line which breaks off early leaves null values and zero lengths
        // instead of what the caller had there.
        memset(&f, 0, sizeof f);
        f.opr = static_cast<int>(parms_Number(v));
        size_t len = strcspn(v, "\n");
        // All searches for tabs end here; otherwise a short line would pick up a tab from the
        // entry after it.
        char  *line_end = v + len;
        char  *t1 = static_cast<char *>(memchr(v, '\t', len));
        // A line with too few tabs still counts as a field, because continue goes on to ++n; only
        // the parts that are complete get filled.
        if (t1 == nullptr)
            continue;
        char *t2 =
            static_cast<char *>(memchr(t1 + 1, '\t', static_cast<size_t>(line_end - t1 - 1)));
        if (t2 == nullptr)
            continue;
        f.pValue1 = t1 + 1;
        // The length lies between the two tabs: for 3, tab, A, tab, tab the tabs are at 1, 3 and
        // 4, so the first value has 3 - 1 - 1 = 1 character and the second has 4 - 3 - 1 = 0.
        f.value1_len = static_cast<int>(t2 - t1 - 1);
        char *t3 =
            static_cast<char *>(memchr(t2 + 1, '\t', static_cast<size_t>(line_end - t2 - 1)));
        if (t3 == nullptr)
            continue;
        f.pValue2 = t2 + 1;
        f.value2_len = static_cast<int>(t3 - t2 - 1);
    }
    return n;
}

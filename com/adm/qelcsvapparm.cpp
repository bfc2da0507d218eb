/*
 * qelcsvapparm.cpp - the application parameter getters of client services:
 * the parameter engine's accessors under client-services names, the
 * enumerations as letters (one table for all ten), and copies of a
 * preprocessor rule and of a fixed view's fields.
 *
 * Null texts are handed on: the engine answers its documented defaults for
 * them. Copies are plain heap records the caller frees with free().
 */
#include <cstdlib>
#include <cstring>

#include "com/adm/qelcsvadm.h"
#include "cs/base/qelparms.h"

namespace
{

/* The letters of each enumeration, indexed by its value (the engine's
 * enumerations count from 0 in the order listed here). */
enum PaMap {
    // The values index PaLetters, so the order here is the order of its rows: PA_PAGES is 0 and
    // takes the first row, PA_GRAYSCALE is 9 and takes the last. A new map needs its row at the
    // same place, and one added after PA_GRAYSCALE has to replace it in the count check below.
    PA_PAGES,
    PA_RECFM,
    PA_ORIENT,
    PA_PRMODE,
    PA_CCTYPE,
    PA_COLOR,
    PA_OVERSTRIKE,
    PA_IMAGE_INTENSITY,
    PA_TEXT_FIDELITY,
    PA_GRAYSCALE
};
// A value picks its letter by position: ORIENT_90 is 1 and gives '9', the second letter of "0912".
// The length of a row is also the range of its enumeration, so a letter left out turns the highest
// value into 0.
const char *const PaLetters[] = {
    "ACS",          /* PAGES_ALL, _CURRENT, _SELECTED */
    "FVS",          /* RECFM_FIXED, _VARIABLE, _STREAM */
    "0912",         /* ORIENT_0, _90, _180, _270 */
    "N123",         /* PRMODE_NONE, _SOSI1, _SOSI2, _SOSI3 */
    "NAM",          /* CCTYPE_NONE, _ANSI, _MACHINE */
    "NWBRLGYMCODX", /* COLOR_NONE ... _GREEN_BAR */
    "SMF",          /* OVERSTRIKE_SEPARATE, _MERGE, _FULL */
    "MLN",          /* IMAGE_INTENSITY_NORMAL, _LIGHT, _NONE */
    "LWCD2",        /* TEXT_FIDELITY_LINE, _WORD, _CHAR, _DRAFT, _240 */
    "SC",           /* GRAYSCALE_SCALE, _COLOR */
};
// This catches a missing or a surplus row, but not two rows in the wrong order.
static_assert(sizeof PaLetters / sizeof PaLetters[0] == PA_GRAYSCALE + 1, "one row per map");
// The last value of three enumerations is checked against its row: COLOR_GREEN_BAR is 11, the last
// of twelve letters, TEXT_FIDELITY_240 is 4 of five and ORIENT_270 is 3 of four. The other rows
// rest on the order given in their comments.
static_assert(COLOR_GREEN_BAR == 11 && TEXT_FIDELITY_240 == 4 && ORIENT_270 == 3,
              "the letter rows follow the enumerations' values");

/* The letter of value in map; 0 for a value outside it. */
unsigned char pa_Letter(PaMap map, int value)
{
    const char *row = PaLetters[map];
    // The limit is the row's length, so the terminating null is not taken for a letter. With "ACS"
    // the value 2 gives 'S', while 3 and -1 give 0.
    return value >= 0 && static_cast<size_t>(value) < strlen(row)
               ? static_cast<unsigned char>(row[value])
               : 0;
}

} // namespace

/* Pass-through calls: one row each (call, result type, accessor). */
#define PA_PASS1(call, type, acc)                                                                  \
    type call(const char *text)                                                                    \
    {                                                                                              \
        return static_cast<type>(acc(text));                                                       \
    }
// The same for accessors that need a view's name beside the parameter text. The cast turns the
// engine's result into the type of the call, and both arguments go on unchecked.
#define PA_PASS2(call, type, acc)                                                                  \
    type call(const char *buffer, const char *view_name)                                           \
    {                                                                                              \
        return static_cast<type>(acc(buffer, view_name));                                          \
    }
// Pointer results are the engine's own answers, returned without a copy here. The type in a row
// has to be one that static_cast can reach from the accessor's result.
PA_PASS1(CsvParmsGetPrintOptions, char *, ParmsGetPrintOptions)
PA_PASS1(CsvParmsGetAfpToLineCommand, char *, ParmsGetAfpToLineCommand)
PA_PASS1(CsvParmsGetPreviewExitParms, char *, ParmsGetPreviewExitParms)
PA_PASS1(CsvParmsGetServerWexoPrintOptions, char *, ParmsGetServerWexoPrintOptions)
PA_PASS1(CsvParmsGetRecordDelimiter, char *, ParmsGetRecordDelimiter)
PA_PASS1(CsvParmsGetExtension, char *, ParmsGetExtension)
PA_PASS1(CsvParmsGetHeaderValidationValue, char *, ParmsGetHeaderValidationValue)
PA_PASS1(CsvParmsGetPostProcess, char *, ParmsGetPostProcess)
PA_PASS1(CsvParmsGetDefaultViewName, char *, ParmsGetDefaultViewName)
PA_PASS1(CsvParmsGetLrecl, int, ParmsGetLrecl)
PA_PASS1(CsvParmsGetLinecount, int, ParmsGetLinecount)
PA_PASS1(CsvParmsGetCodepage, int, ParmsGetCodepage)
PA_PASS1(CsvParmsGetNumPageHeaderRows, int, ParmsGetNumPageHeaderRows)
PA_PASS1(CsvParmsGetNumFieldHeaderRows, int, ParmsGetNumFieldHeaderRows)
PA_PASS1(CsvParmsGetHeaderValidationRow, int, ParmsGetHeaderValidationRow)
PA_PASS1(CsvParmsGetHeaderValidationCol, int, ParmsGetHeaderValidationCol)
PA_PASS1(CsvParmsGetNumFields, int, ParmsGetNumFields)
PA_PASS1(CsvParmsGetLoadPageIdentifier, int, ParmsGetLoadPageIdentifier)
PA_PASS1(CsvParmsGetNumViews, int, ParmsGetNumViews)
PA_PASS1(CsvParmsGetUsePreviewExit, CsvBool, ParmsGetUsePreviewExit)
PA_PASS1(CsvParmsGetTrcPresent, CsvBool, ParmsGetTrcPresent)
PA_PASS1(CsvParmsGetPaperWidth, float, ParmsGetPaperWidth)
PA_PASS1(CsvParmsGetPaperLength, float, ParmsGetPaperLength)
PA_PASS1(CsvParmsGetViewNames, char **, ParmsGetViewNames)
PA_PASS2(CsvParmsGetViewNumLockedFields, int, ParmsGetViewNumLockedFields)
PA_PASS2(CsvParmsGetViewZoom, int, ParmsGetViewZoom)
PA_PASS2(CsvParmsGetViewContrast, int, ParmsGetViewContrast)
PA_PASS2(CsvParmsGetViewBrightness, int, ParmsGetViewBrightness)
PA_PASS2(CsvParmsGetViewCopyGroup, int, ParmsGetViewCopyGroup)
PA_PASS2(CsvParmsGetViewLockHeaderRows, CsvBool, ParmsGetViewLockHeaderRows)
PA_PASS2(CsvParmsGetViewFieldDisplayOrder, long *, ParmsGetViewFieldDisplayOrder)
#undef PA_PASS1
#undef PA_PASS2

void CsvParmsGetLocalPrintImageOverlay(const char *buffer, char **name, char **file, int index)
{
    (void)ParmsGetLocalPrintImageOverlay(buffer, name, file, index);
}

/* Letter calls: one row each (call, letter type, accessor, map). */
#define PA_LETTER1(call, type, acc, map)                                                           \
    type call(const char *fixed_view)                                                              \
    {                                                                                              \
        return pa_Letter(map, static_cast<int>(acc(fixed_view)));                                  \
    }
// The cast to int lets one lookup serve the different enumeration types; nothing but the map named
// in the row ties an accessor to its letters.
#define PA_LETTER2(call, type, acc, map)                                                           \
    type call(const char *buffer, const char *view_name)                                           \
    {                                                                                              \
        return pa_Letter(map, static_cast<int>(acc(buffer, view_name)));                           \
    }
// A record format of 1, variable, comes out as 'V'. The four colour calls further down share one
// map.
PA_LETTER1(CsvParmsGetPages, CsvPages, ParmsGetPages, PA_PAGES)
PA_LETTER1(CsvParmsGetRecFm, CsvRecFmt, ParmsGetRecFm, PA_RECFM)
PA_LETTER1(CsvParmsGetOrient, CsvRotation, ParmsGetOrient, PA_ORIENT)
PA_LETTER1(CsvParmsGetPrMode, CsvPrMode, ParmsGetPrMode, PA_PRMODE)
PA_LETTER1(CsvParmsGetCCType, CsvCarCtl, ParmsGetCCType, PA_CCTYPE)
PA_LETTER2(CsvParmsGetViewImageColor, CsvColor, ParmsGetViewImageColor, PA_COLOR)
PA_LETTER2(CsvParmsGetViewBackgroundColor, CsvColor, ParmsGetViewBackgroundColor, PA_COLOR)
PA_LETTER2(CsvParmsGetViewHeadingColor, CsvColor, ParmsGetViewHeadingColor, PA_COLOR)
PA_LETTER2(CsvParmsGetViewSelectedAreaColor, CsvColor, ParmsGetViewSelectedAreaColor, PA_COLOR)
PA_LETTER2(CsvParmsGetViewOverstrike, CsvOverstrike, ParmsGetViewOverstrike, PA_OVERSTRIKE)
PA_LETTER2(CsvParmsGetViewImageIntensity, CsvImageIntensity, ParmsGetViewImageIntensity,
           PA_IMAGE_INTENSITY)
PA_LETTER2(CsvParmsGetViewTextFidelity, CsvTextFidelity, ParmsGetViewTextFidelity, PA_TEXT_FIDELITY)
PA_LETTER2(CsvParmsGetViewGrayscale, CsvGrayscale, ParmsGetViewGrayscale, PA_GRAYSCALE)
#undef PA_LETTER1
#undef PA_LETTER2

CsvParmsPreProcessFld *CsvParmsGetPreProcessField(const char *preprocessor, const char *name)
{
    // A missing name is answered here without asking the engine, while a null preprocessor text is
    // handed on.
    if (name == nullptr)
        return nullptr;
    // The rule is a heap record that this call has to free, so the exits below this point must
    // pass the free() at the end.
    ParmsPreProcessField *rule = ParmsGetPreProcessField(preprocessor, name);
    if (rule == nullptr)
        return nullptr;
    // Zeroed memory keeps a member that is not copied below at zero instead of at random bytes.
    CsvParmsPreProcessFld *out =
        static_cast<CsvParmsPreProcessFld *>(calloc(1, sizeof(CsvParmsPreProcessFld)));
    // Without memory the copying is skipped but the rule is still freed, and the caller gets null.
    // Null can thus mean no name, no rule or no memory.
    if (out != nullptr) {
        // The assertion covers three of the six texts. The leading, trailing and strip texts are
        // copied by the size of the target too, so their source must be at least as wide.
        static_assert(sizeof out->fld_name == sizeof rule->fld_name &&
                          sizeof out->def == sizeof rule->def &&
                          sizeof out->date_format == sizeof rule->date_format,
                      "the copy has the rule's text widths");
        // Whole arrays are copied, not strings, so each text keeps the terminator it has in the
        // rule.
        memcpy(out->fld_name, rule->fld_name, sizeof out->fld_name);
        memcpy(out->leading, rule->leading, sizeof out->leading);
        memcpy(out->trailing, rule->trailing, sizeof out->trailing);
        memcpy(out->strip, rule->strip, sizeof out->strip);
        memcpy(out->date_format, rule->date_format, sizeof out->date_format);
        memcpy(out->def, rule->def, sizeof out->def);
        // The divisor is narrowed to the 32 bits of the client record.
        out->divide_by = static_cast<int32_t>(rule->divide_by);
    }
    free(rule);
    return out;
}

// The array comes without its length; the caller takes that from CsvParmsGetNumFields on the same
// text. Null is a failure, not an empty view.
csvfield *CsvParmsGetFields(const char *fixed_view)
{
    int         n = ParmsGetNumFields(fixed_view);
    // The engine is asked for fields just when the count is positive, so a null answer can be told
    // from a view without fields.
    ParmsField *fields = n > 0 ? ParmsGetFields(fixed_view) : nullptr;
    if (n > 0 && fields == nullptr)
        return nullptr;
    /* At least one zeroed entry, so that no fields is an empty array and
     * not a failure. */
    csvfield *out =
        static_cast<csvfield *>(calloc(n > 0 ? static_cast<size_t>(n) : 1, sizeof(csvfield)));
    // The null test sits in the loop condition so that a failed allocation still reaches the
    // free() below. PARMS_MAX_FIELDS caps the reading of the engine's array; entries beyond it
    // stay zeroed.
    for (int i = 0; out != nullptr && i < n && i < PARMS_MAX_FIELDS; i++) {
        static_assert(sizeof out->db_name == sizeof fields->db_name &&
                          sizeof out->desc == sizeof fields->desc,
                      "the copy has the field's text widths");
        out[i].start_col = fields[i].start_col;
        out[i].end_col = fields[i].end_col;
        memcpy(out[i].db_name, fields[i].db_name, sizeof out[i].db_name);
        memcpy(out[i].desc, fields[i].desc, sizeof out[i].desc);
    }
    // With no fields the pointer is null, which free() accepts.
    free(fields);
    return out;
}

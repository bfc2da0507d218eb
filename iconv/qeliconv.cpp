/*
 * qeliconv.cpp - the code-page conversion interface: the start-up handle,
 * conversion handles of one or two steps, conversion into a caller buffer or
 * a new one, the built-in fallback tables and the code-page classes.
 *
 * A step is a plain copy (a null step), a converter opened through the
 * dispatcher, a layout object between two bidirectional pages, or, when
 * opening failed and QEL_IGN_ICONV_ERR allows it, the built-in fallback (a
 * step whose pri is null). The orientation of a layout step (normal, search
 * string, copy handle) is handed down by the call that opens it, never kept
 * in the shared start-up handle.
 *
 * A converter keeps its shift state from call to call on the same handle, in
 * both directions, so that a text may be converted in pieces; no call adds a
 * closing shift-in by itself. A whole value is ended with ArcICONV_Flush (or
 * converted with ArcICONV_ConvertValue, which does both), so that it ends in
 * the single-byte state and the next value starts clean. A call whose output
 * overflows puts every converter back into the state the call began with, so
 * that repeating it with more room (as ArcICONV_ConvertAndAlloc does) never
 * repeats or loses a shift.
 */
#include "qeliconv.h"
#include "qeliconv_tab.h"
#include "qeliconvp.h"
#include "qellayout.h"
#include "ybiconv.h"

#include "config/qelyb.h"
#include "os/qelos.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace qeliconv;

namespace
{

/* ---- code-page classes ---------------------------------------------------------- */

struct CpRange {
    ArcIconvCP first;
    ArcIconvCP last;
};

bool in_ranges(ArcIconvCP cp, const CpRange *ranges, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (cp >= ranges[i].first && cp <= ranges[i].last)
            return true;
    return false;
}

#define IN_RANGES(cp, table) in_ranges((cp), (table), sizeof(table) / sizeof((table)[0]))

const CpRange stateful_pages[] = {{930, 930}, {933, 933},   {935, 935},   {937, 937},
                                  {939, 939}, {1388, 1388}, {5026, 5026}, {5035, 5035}};

const CpRange ebcdic_pages[] = {
    {37, 37},     {256, 256},   {273, 275},   {277, 278},  {280, 280}, {282, 282},   {284, 285},
    {290, 290},   {297, 297},   {300, 300},   {420, 420},  {423, 425}, {500, 500},   {833, 838},
    {870, 871},   {875, 875},   {880, 880},   {918, 918},  {924, 924}, {1025, 1027}, {1047, 1047},
    {1097, 1097}, {1112, 1112}, {1122, 1123}, {1140, 1149}};

const CpRange bidi_pages[] = {{420, 421},   {424, 425},   {720, 720},   {803, 803},    {856, 856},
                              {862, 862},   {864, 864},   {868, 868},   {916, 916},    {918, 918},
                              {1008, 1008}, {1046, 1046}, {1089, 1089}, {1097, 1098},  {1127, 1127},
                              {1200, 1200}, {1255, 1256}, {5352, 5352}, {13488, 13488}};

const CpRange dbcs_pages[] = {{300, 301},   {834, 837},   {927, 927},   {932, 932},   {934, 934},
                              {936, 936},   {938, 938},   {941, 942},   {944, 944},   {946, 948},
                              {951, 952},   {955, 955},   {960, 960},   {963, 963},   {971, 971},
                              {1351, 1351}, {1380, 1380}, {1382, 1382}, {5037, 5037}, {5048, 5049},
                              {5067, 5067}, {5478, 5478}, {9145, 9145}};

const CpRange mbcs_pages[] = {{942, 943},   {946, 946},   {948, 950},   {954, 954},   {961, 961},
                              {964, 964},   {970, 970},   {1350, 1350}, {1363, 1363}, {1381, 1381},
                              {1383, 1383}, {1386, 1386}, {5039, 5039}};

/* ---- handle blocks -------------------------------------------------------------- */

/* A caller's handle and a step are each one allocation with their private
 * part. */
struct HandleBlock {
    ArcIconvHandle  h;
    ArcIconvHandle2 p;
};

struct StepBlock {
    ArcIconvHandle    h;
    ArcIconvHandlePri p;
};

ArcIconvRC map_errno(int err)
{
    switch (err) {
    case ENOMEM:
        return ARCICONV_MEMORY;
    case EINVAL:
        return ARCICONV_UNSUPPORTED_CP;
    case ENFILE:
    case EMFILE:
        return ARCICONV_NO_HANDLES;
    default:
        return ARCICONV_FAILED;
    }
}

ArcIconvRC map_convert_errno(int err)
{
    switch (err) {
    case 0:
        return ARCICONV_OKAY;
    case E2BIG:
        return ARCICONV_OUTPUT_OVERFLOW;
    case EINVAL:
        return ARCICONV_INPUT_TRUNCATED;
    case EILSEQ:
        return ARCICONV_UNUSABLE_CHAR;
    default:
        return ARCICONV_FAILED;
    }
}

/* ---- layout steps ----------------------------------------------------------------- */

/* The CCSID by which the layout engine names a page: 5351 and 5352 are the
 * engine's 1255 and 1256. */
ArcIconvCP layout_name_cp(ArcIconvCP cp)
{
    return (cp == 5351 || cp == 5352) ? cp - 4096 : cp;
}

/* Makes the layout object of a step between two bidirectional pages; null
 * with errno set when the engine does not know a page. */
LayoutObject open_layout(ArcIconvCP in_cp, ArcIconvCP out_cp, int32_t bidi_orientation)
{
    char name[32];
    snprintf(name, sizeof name, "Arabic.%u", (unsigned)layout_name_cp(in_cp));
    LayoutObject lo = m_create_layout(name, nullptr);
    if (lo == nullptr)
        return nullptr;
    (void)ArcICONV_SetLayoutValues(lo, in_cp, out_cp, bidi_orientation);
    /* An output page that the engine has no table for leaves the object
     * converting into its input page: refuse the step rather than convert
     * into the wrong page. */
    char           want[16], have[LAYOUT_CHARSET_SIZE] = {0};
    LayoutValueRec q[] = {{LAYOUT_SHAPECHARSET, have}, {0, nullptr}};
    snprintf(want, sizeof want, "%u", (unsigned)layout_name_cp(out_cp));
    if (m_getvalues_layout(lo, q, nullptr) != 0 || strcmp(want, have) != 0) {
        m_destroy_layout(lo);
        errno = EINVAL;
        return nullptr;
    }
    return lo;
}

/* Transforms the whole input through a layout step. Each conversion is a
 * text of its own: the object's state is reset first, so a retry after an
 * overflow starts from the same state. UCS-2 sides are counted in
 * characters; buffers that are not aligned for 16-bit units go through an
 * aligned copy. */
ArcIconvRC layout_convert(const ArcIconvHandle *step, LayoutObject lo, const char *in,
                          size_t in_size, char *out, size_t *out_size)
{
    bool   uni_in = ArcICONV_IsUNICODE(step->in_cp) != 0;
    bool   uni_out = ArcICONV_IsUNICODE(step->out_cp) != 0;
    size_t unit_out = uni_out ? 2 : 1;
    size_t room = *out_size / unit_out;
    size_t none = 0;
    m_wtransform_layout(lo, nullptr, 0, nullptr, &none, nullptr, nullptr, nullptr, nullptr);
    *out_size = 0;
    if (room == 0)
        return ARCICONV_OUTPUT_OVERFLOW;

    LayoutWChar *in_copy = nullptr;
    char        *out_copy = nullptr;
    const void  *src = in;
    void        *dst = out;
    if (uni_in && reinterpret_cast<uintptr_t>(in) % alignof(LayoutWChar) != 0) {
        in_copy = static_cast<LayoutWChar *>(malloc(in_size + 1));
        if (in_copy == nullptr)
            return ARCICONV_MEMORY;
        memcpy(in_copy, in, in_size);
        src = in_copy;
    }
    if (uni_out && reinterpret_cast<uintptr_t>(out) % alignof(LayoutWChar) != 0) {
        out_copy = static_cast<char *>(malloc(room * unit_out));
        if (out_copy == nullptr) {
            free(in_copy);
            return ARCICONV_MEMORY;
        }
        dst = out_copy;
    }
    errno = 0;
    int r;
    if (uni_in)
        r = m_wtransform_layout(lo, static_cast<const LayoutWChar *>(src), in_size / 2, dst, &room,
                                nullptr, nullptr, nullptr, nullptr);
    else
        r = m_transform_layout(lo, static_cast<const char *>(src), in_size, dst, &room, nullptr,
                               nullptr, nullptr, nullptr);
    /* Any nonzero result is a failure, also the one (out of memory) that
     * is not -1. */
    int err = r == 0 ? 0 : (errno != 0 ? errno : ENOMEM);
    *out_size = room * unit_out;
    if (out_copy != nullptr)
        memcpy(out, out_copy, *out_size);
    free(in_copy);
    free(out_copy);
    /* Half a UCS-2 character left at the end is truncated input, as on the
     * converter road. */
    if (err == 0 && uni_in && in_size % 2 != 0)
        return ARCICONV_INPUT_TRUNCATED;
    return map_convert_errno(err);
}

ArcIconvRC ArcICONVP_Init(ArcIconvStartupHandle startup_hndl, ArcIconvCP in_cp, ArcIconvCP out_cp,
                          ArcIconvPrMode mode, int32_t bidi_orientation, ArcIconvHandle **hndl_ptr)
{
    *hndl_ptr = nullptr;
    if (startup_hndl == nullptr)
        return ARCICONV_FAILED;
    /* Equal pages, or UCS-2 on both sides, are a plain copy unless both are
     * bidirectional: those get a layout object. */
    bool bidi = ArcICONV_IsBIDI(in_cp) && ArcICONV_IsBIDI(out_cp);
    if ((in_cp == out_cp || (ArcICONV_IsUNICODE(in_cp) && ArcICONV_IsUNICODE(out_cp))) && !bidi)
        return ARCICONV_OKAY;

    StepBlock *step = static_cast<StepBlock *>(calloc(1, sizeof(StepBlock)));
    if (step == nullptr)
        return ARCICONV_MEMORY;
    ArcIconvHandle *h = &step->h;
    h->in_cp = in_cp;
    h->out_cp = out_cp;
    h->mode = mode;
    h->startup_hndl = startup_hndl;
    ArcIconvRC rc = ArcICONV_CodePageToCodeSet(startup_hndl, in_cp, h->in_cs);
    if (rc == ARCICONV_OKAY)
        rc = ArcICONV_CodePageToCodeSet(startup_hndl, out_cp, h->out_cs);
    if (rc != ARCICONV_OKAY) {
        free(step);
        return rc;
    }
    errno = 0;
    bool opened;
    if (bidi) {
        LayoutObject lo = open_layout(in_cp, out_cp, bidi_orientation);
        opened = lo != nullptr;
        step->p.use_bidi_transform = opened ? 1 : 0;
        step->p.layoutObj = lo;
    } else {
        ybiconv_t cd = ybiconv_open(startup_hndl, h->out_cs, h->in_cs, mode);
        opened = cd != YBICONV_NONE;
        if (opened)
            step->p.yb_fd = cd;
    }
    if (!opened) {
        rc = map_errno(errno);
        if (startup_hndl->ign_iconv_err == 0) {
            free(step);
            return rc;
        }
        h->pri = nullptr; /* the built-in fallback */
    } else {
        h->pri = &step->p;
    }
    *hndl_ptr = h;
    return ARCICONV_OKAY;
}

ArcIconvRC ArcICONVP_Term(ArcIconvHandle *step)
{
    if (step == nullptr)
        return ARCICONV_OKAY;
    ArcIconvRC         rc = ARCICONV_OKAY;
    ArcIconvHandlePri *pri = static_cast<ArcIconvHandlePri *>(step->pri);
    if (pri != nullptr && pri->use_bidi_transform) {
        if (m_destroy_layout(static_cast<LayoutObject>(pri->layoutObj)) != 0)
            rc = ARCICONV_FAILED;
    } else if (pri != nullptr && pri->yb_fd != nullptr &&
               ybiconv_close(step->startup_hndl, pri->yb_fd) != 0) {
        rc = ARCICONV_FAILED;
    }
    free(reinterpret_cast<StepBlock *>(step));
    return rc;
}

/* ---- built-in fallback ------------------------------------------------------------ */

struct FallbackTables {
    ArcIconvCP     cp;
    const uint8_t *ascii850_to_ebcdic;
    const uint8_t *ebcdic_to_ascii850;
    const uint8_t *unicode_to_ebcdic;
    const uint8_t *ebcdic_to_unicode;
    uint8_t        variants[3]; /* left bracket, right bracket, commercial at */
};

const FallbackTables fallback_tables[] = {
    {37,
     ascii850_to_ebcdic37,
     ebcdic37_to_ascii850,
     unicode_to_ebcdic37,
     ebcdic37_to_unicode,
     {0xBA, 0xBB, 0x7C}},
    {277,
     ascii850_to_ebcdic277,
     ebcdic277_to_ascii850,
     unicode_to_ebcdic277,
     ebcdic277_to_unicode,
     {0x9E, 0x9F, 0x80}},
    {500,
     ascii850_to_ebcdic500,
     ebcdic500_to_ascii850,
     unicode_to_ebcdic500,
     ebcdic500_to_unicode,
     {0x4A, 0x5A, 0x7C}},
    {1047,
     ascii850_to_ebcdic1047,
     ebcdic1047_to_ascii850,
     unicode_to_ebcdic1047,
     ebcdic1047_to_unicode,
     {0xAD, 0xBD, 0x7C}},
};

/* The tables of an EBCDIC page: its own, else those of 500. */
const FallbackTables &tables_of(ArcIconvCP cp)
{
    for (const FallbackTables &t : fallback_tables)
        if (t.cp == cp)
            return t;
    return fallback_tables[2];
}

/* The variant characters of one of the four pages that have them. */
const uint8_t *variants_of(ArcIconvCP cp)
{
    for (const FallbackTables &t : fallback_tables)
        if (t.cp == cp)
            return t.variants;
    return nullptr;
}

void translate(uint8_t *buf, size_t n, const uint8_t *table)
{
    for (size_t i = 0; i < n; ++i)
        buf[i] = table[buf[i]];
}

/* UTF-8 length and form of one UCS-2 unit; a surrogate half (which has no
 * UTF-8 form of its own) is written as '?'. */
size_t utf8_encode(uint16_t c, uint8_t *out)
{
    if (c >= 0xD800 && c <= 0xDFFF)
        c = '?';
    if (c < 0x80) {
        out[0] = static_cast<uint8_t>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
        out[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        return 2;
    }
    out[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
    out[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    return 3;
}

/* Writes units as UTF-8 into out, or answers overflow without writing. */
ArcIconvRC utf8_out(const uint16_t *units, size_t n, uint8_t *out, size_t *out_size)
{
    uint8_t tmp[3];
    size_t  need = 0;
    for (size_t i = 0; i < n; ++i)
        need += utf8_encode(units[i], tmp);
    if (need > *out_size)
        return ARCICONV_OUTPUT_OVERFLOW;
    size_t used = 0;
    for (size_t i = 0; i < n; ++i)
        used += utf8_encode(units[i], out + used);
    *out_size = used;
    return ARCICONV_OKAY;
}

ArcIconvRC fallback_convert(const ArcIconvHandle *step, const char *in, size_t in_size, char *out,
                            size_t *out_size)
{
    ArcIconvCP     in_cp = step->in_cp;
    ArcIconvCP     out_cp = step->out_cp;
    const uint8_t *src = reinterpret_cast<const uint8_t *>(in);
    uint8_t       *dst = reinterpret_cast<uint8_t *>(out);

    if (ArcICONV_IsUNICODE(in_cp)) {
        if (in_size % 2 != 0)
            return ARCICONV_UNUSABLE_CHAR;
        size_t n = in_size / 2;
        if (ArcICONV_IsUTF8(out_cp)) {
            uint16_t *units = static_cast<uint16_t *>(malloc(n * 2 + 1));
            if (units == nullptr)
                return ARCICONV_MEMORY;
            memcpy(units, in, n * 2);
            ArcIconvRC rc = utf8_out(units, n, dst, out_size);
            free(units);
            return rc;
        }
        if (*out_size < n)
            return ARCICONV_OUTPUT_OVERFLOW;
        for (size_t i = 0; i < n; ++i) {
            uint16_t c;
            memcpy(&c, src + 2 * i, 2);
            dst[i] = static_cast<uint8_t>(c & 0xFF); /* the high-order byte is dropped */
        }
        if (ArcICONV_IsEBCDIC(out_cp))
            translate(dst, n, tables_of(out_cp).unicode_to_ebcdic);
        *out_size = n;
        return ARCICONV_OKAY;
    }

    if (ArcICONV_IsEBCDIC(out_cp)) {
        if (*out_size < in_size)
            return ARCICONV_OUTPUT_OVERFLOW;
        memcpy(dst, src, in_size);
        if (ArcICONV_IsASCII(in_cp)) {
            translate(dst, in_size, tables_of(out_cp).ascii850_to_ebcdic);
        } else {
            const uint8_t *from = variants_of(in_cp);
            const uint8_t *to = variants_of(out_cp);
            if (from != nullptr && to != nullptr) {
                for (size_t i = 0; i < in_size; ++i) {
                    for (int k = 0; k < 3; ++k) {
                        if (src[i] == from[k]) {
                            dst[i] = to[k];
                            break;
                        }
                    }
                }
            }
        }
        *out_size = in_size;
        return ARCICONV_OKAY;
    }

    if (ArcICONV_IsASCII(out_cp)) {
        if (*out_size < in_size)
            return ARCICONV_OUTPUT_OVERFLOW;
        memcpy(dst, src, in_size);
        if (ArcICONV_IsEBCDIC(in_cp))
            translate(dst, in_size, tables_of(in_cp).ebcdic_to_ascii850);
        *out_size = in_size;
        return ARCICONV_OKAY;
    }

    /* Unicode or UTF-8 target: each byte is one character (ISO 8859-1). */
    uint8_t *scratch = static_cast<uint8_t *>(malloc(in_size + 1));
    if (scratch == nullptr)
        return ARCICONV_MEMORY;
    memcpy(scratch, src, in_size);
    if (ArcICONV_IsEBCDIC(in_cp))
        translate(scratch, in_size, tables_of(in_cp).ebcdic_to_unicode);
    ArcIconvRC rc = ARCICONV_OKAY;
    if (ArcICONV_IsUTF8(out_cp)) {
        /* Never invalid UTF-8: bytes from 0x80 up take their two-byte form. */
        size_t need = 0;
        for (size_t i = 0; i < in_size; ++i)
            need += scratch[i] < 0x80 ? 1 : 2;
        if (need > *out_size) {
            rc = ARCICONV_OUTPUT_OVERFLOW;
        } else {
            size_t used = 0;
            for (size_t i = 0; i < in_size; ++i)
                used += utf8_encode(scratch[i], dst + used);
            *out_size = used;
        }
    } else if (*out_size < in_size * 2) {
        rc = ARCICONV_OUTPUT_OVERFLOW;
    } else {
        for (size_t i = 0; i < in_size; ++i) {
            uint16_t c = scratch[i];
            memcpy(dst + 2 * i, &c, 2);
        }
        *out_size = in_size * 2;
    }
    free(scratch);
    return rc;
}

/* ---- converting one step ---------------------------------------------------------- */

ArcIconvRC ArcICONVP_Convert(ArcIconvHandle *step, const char *in, size_t in_size, char *out,
                             size_t *out_size)
{
    if (in_size == 0) {
        *out_size = 0;
        return ARCICONV_OKAY;
    }
    if (step == nullptr) {
        if (in_size > *out_size)
            return ARCICONV_OUTPUT_OVERFLOW;
        memcpy(out, in, in_size);
        *out_size = in_size;
        return ARCICONV_OKAY;
    }
    ArcIconvHandlePri *pri = static_cast<ArcIconvHandlePri *>(step->pri);
    if (pri == nullptr)
        return fallback_convert(step, in, in_size, out, out_size);
    if (pri->use_bidi_transform)
        return layout_convert(step, static_cast<LayoutObject>(pri->layoutObj), in, in_size, out,
                              out_size);

    /* The converter goes on from the state the previous call left; an
     * overflow puts it back, since the caller throws that output away. */
    ybiconv_state entry;
    ybiconv_save_state(pri->yb_fd, &entry);
    const char *src = in;
    size_t      left = in_size;
    char       *dst = out;
    size_t      room = *out_size;
    errno = 0;
    size_t     r = ybiconv(pri->yb_fd, &src, &left, &dst, &room);
    ArcIconvRC rc = ARCICONV_OKAY;
    if (r == static_cast<size_t>(-1))
        rc = map_convert_errno(errno);
    if (rc == ARCICONV_OUTPUT_OVERFLOW)
        ybiconv_restore_state(pri->yb_fd, &entry);
    *out_size = static_cast<size_t>(dst - out);
    return rc;
}

/* The converter of a step, or null for a copy, layout or fallback step
 * (which keep no state between calls). */
ybiconv_t step_converter(const ArcIconvHandle *step)
{
    if (step == nullptr)
        return nullptr;
    const ArcIconvHandlePri *pri = static_cast<const ArcIconvHandlePri *>(step->pri);
    if (pri == nullptr || pri->use_bidi_transform)
        return nullptr;
    return pri->yb_fd;
}

void save_step(const ArcIconvHandle *step, ybiconv_state *st)
{
    ybiconv_t cd = step_converter(step);
    if (cd != nullptr)
        ybiconv_save_state(cd, st);
}

void restore_step(const ArcIconvHandle *step, const ybiconv_state *st)
{
    ybiconv_t cd = step_converter(step);
    if (cd != nullptr)
        ybiconv_restore_state(cd, st);
}

/* The reset of one step: back to the initial state, with the closing shift
 * written to *dst when dst is given. */
ArcIconvRC reset_step(const ArcIconvHandle *step, char **dst, size_t *room)
{
    ybiconv_t cd = step_converter(step);
    if (cd == nullptr)
        return ARCICONV_OKAY;
    errno = 0;
    if (ybiconv(cd, nullptr, nullptr, dst, room) == static_cast<size_t>(-1))
        return map_convert_errno(errno);
    return ARCICONV_OKAY;
}

ArcIconvRC ArcICONVP_ConvertAndAlloc(ArcIconvHandle *step, const char *in, size_t in_size,
                                     char **out, size_t *out_size)
{
    *out = nullptr;
    *out_size = 0;
    size_t size = in_size;
    if (step != nullptr) {
        ArcIconvCP in_cp = step->in_cp;
        ArcIconvCP out_cp = step->out_cp;
        if (ArcICONV_IsUNICODE(out_cp) || ArcICONV_IsUTF8(out_cp))
            size = ArcICONV_IsBIDI(in_cp) ? in_size * 8 : in_size * 2;
        else if (ArcICONV_IsUNICODE(in_cp) && (!ArcICONV_IsMBCS(out_cp) || ArcICONV_IsBIDI(out_cp)))
            size = in_size / 2;
        /* A layout step into a page without Lam-Alef ligatures splits each
         * into two letters, but only while the output has room; short of
         * room the ligature becomes the substitute. Up to two cells per
         * input character. */
        const ArcIconvHandlePri *pri = static_cast<const ArcIconvHandlePri *>(step->pri);
        if (pri != nullptr && pri->use_bidi_transform && !ArcICONV_IsUNICODE(out_cp)) {
            size_t chars = ArcICONV_IsUNICODE(in_cp) ? in_size / 2 : in_size;
            if (size < 2 * chars)
                size = 2 * chars;
        }
    }
    size_t grow = (in_size + 1) & ~static_cast<size_t>(1);
    /* No page takes more than 32 bytes per UCS-2 unit: a converter still
     * reporting overflow beyond that is failing. */
    size_t limit = in_size * 32 + 64;
    for (;;) {
        char *buf = static_cast<char *>(malloc(size > 0 ? size : 1));
        if (buf == nullptr)
            return ARCICONV_MEMORY;
        size_t     written = size;
        ArcIconvRC rc = ArcICONVP_Convert(step, in, in_size, buf, &written);
        if (rc == ARCICONV_OKAY) {
            if (written > 0 && written < size) {
                char *shrunk = static_cast<char *>(realloc(buf, written));
                if (shrunk != nullptr)
                    buf = shrunk;
            }
            *out = buf;
            *out_size = written;
            return ARCICONV_OKAY;
        }
        free(buf);
        if (rc != ARCICONV_OUTPUT_OVERFLOW)
            return rc;
        if (size > limit)
            return ARCICONV_FAILED;
        size += grow;
    }
}

} // namespace

/* ---- start-up and shutdown ------------------------------------------------------- */

ArcIconvRC ArcICONV_Startup(ArcIconvStartupHandle *startup_hndl_ptr, const char *locpath)
{
    if (startup_hndl_ptr == nullptr)
        return ARCICONV_FAILED;
    *startup_hndl_ptr = nullptr;
    ArcIconvStartupHandlePri *pri =
        static_cast<ArcIconvStartupHandlePri *>(calloc(1, sizeof(ArcIconvStartupHandlePri)));
    if (pri == nullptr)
        return ARCICONV_MEMORY;

    const char *ign = ArcOS_GetEnv("QEL_IGN_ICONV_ERR");
    if (ign != nullptr && *ign != '\0')
        pri->ign_iconv_err = static_cast<int32_t>(strtol(ign, nullptr, 10));

    /* The whole text is kept: the map is read from its part before the
     * first colon, tables are searched along the list. */
    const char *env = ArcOS_GetEnv("YBLOCPATH");
    if (locpath != nullptr)
        snprintf(pri->locale_dir, sizeof pri->locale_dir, "%s", locpath);
    else if (env != nullptr)
        snprintf(pri->locale_dir, sizeof pri->locale_dir, "%s", env);
    else
        QelYb_GetLocaleDir(pri->locale_dir, sizeof pri->locale_dir);

    ArcIconvRC rc = ArcICONVP_ParseConfigFile(pri);
    if (rc == ARCICONV_OKAY) {
        pri->mutex = ArcOS_CreateMutex();
        if (pri->mutex == nullptr)
            rc = ARCICONV_FAILED;
    }
    if (rc != ARCICONV_OKAY) {
        free(pri->array.cpcs);
        free(pri);
        return rc;
    }
    *startup_hndl_ptr = pri;
    return ARCICONV_OKAY;
}

int ArcICONV_Shutdown(ArcIconvStartupHandle startup_hndl)
{
    if (startup_hndl == nullptr)
        return 0;
    free(startup_hndl->array.cpcs);
    ArcOS_DestroyMutex(startup_hndl->mutex);
    free(startup_hndl);
    return 0;
}

/* ---- conversion handles -------------------------------------------------------------- */

static ArcIconvRC open_handle(ArcIconvStartupHandle startup_hndl, ArcIconvCP in_cp,
                              ArcIconvCP out_cp, ArcIconvPrMode mode, int32_t bidi_orientation,
                              ArcIconvHandle **hndl_ptr);

ArcIconvRC ArcICONV_Init(ArcIconvStartupHandle startup_hndl, ArcIconvCP in_cp, ArcIconvCP out_cp,
                         ArcIconvHandle **hndl_ptr)
{
    return ArcICONV_InitWithParms(startup_hndl, in_cp, out_cp, 'N', hndl_ptr);
}

ArcIconvRC ArcICONV_InitWithParms(ArcIconvStartupHandle startup_hndl, ArcIconvCP in_cp,
                                  ArcIconvCP out_cp, ArcIconvPrMode mode, ArcIconvHandle **hndl_ptr)
{
    return open_handle(startup_hndl, in_cp, out_cp, mode, 0, hndl_ptr);
}

/* Opens a caller's handle; bidi_orientation (0 normal, 1 search string, 2
 * copy handle) chooses the values of its layout steps. */
static ArcIconvRC open_handle(ArcIconvStartupHandle startup_hndl, ArcIconvCP in_cp,
                              ArcIconvCP out_cp, ArcIconvPrMode mode, int32_t bidi_orientation,
                              ArcIconvHandle **hndl_ptr)
{
    if (hndl_ptr == nullptr)
        return ARCICONV_FAILED;
    *hndl_ptr = nullptr;
    HandleBlock *blk = static_cast<HandleBlock *>(calloc(1, sizeof(HandleBlock)));
    if (blk == nullptr)
        return ARCICONV_MEMORY;
    ArcIconvHandle *h = &blk->h;
    h->in_cp = in_cp;
    h->out_cp = out_cp;
    h->pri = &blk->p;
    ArcIconvRC rc = ArcICONV_CodePageToCodeSet(startup_hndl, in_cp, h->in_cs);
    if (rc == ARCICONV_OKAY)
        rc = ArcICONV_CodePageToCodeSet(startup_hndl, out_cp, h->out_cs);
    if (rc == ARCICONV_OKAY) {
        rc = ArcICONVP_Init(startup_hndl, in_cp, out_cp, mode, bidi_orientation, &blk->p.h1);
        if (rc == ARCICONV_OKAY) {
            blk->p.single = 1;
        } else {
            bool       uni_in = ArcICONV_IsUNICODE(in_cp) != 0;
            bool       uni_out = ArcICONV_IsUNICODE(out_cp) != 0;
            bool       utf8 = ArcICONV_IsUTF8(in_cp) || ArcICONV_IsUTF8(out_cp);
            ArcIconvCP inter = 0;
            if (!uni_in && !uni_out)
                inter = 13488;
            else if (!utf8)
                inter = 1208;
            if (inter != 0) {
                rc = ArcICONVP_Init(startup_hndl, in_cp, inter, mode, bidi_orientation, &blk->p.h1);
                if (rc == ARCICONV_OKAY) {
                    rc = ArcICONVP_Init(startup_hndl, inter, out_cp, mode, bidi_orientation,
                                        &blk->p.h2);
                    if (rc != ARCICONV_OKAY) {
                        ArcICONVP_Term(blk->p.h1);
                        blk->p.h1 = nullptr;
                    }
                }
                blk->p.single = 0;
            }
        }
    }
    if (rc != ARCICONV_OKAY) {
        free(blk);
        return rc;
    }
    *hndl_ptr = h;
    return ARCICONV_OKAY;
}

ArcIconvRC ArcICONV_Term(ArcIconvHandle *hndl)
{
    if (hndl == nullptr)
        return ARCICONV_OKAY;
    ArcIconvHandle2 *p = static_cast<ArcIconvHandle2 *>(hndl->pri);
    ArcIconvRC       rc = ARCICONV_OKAY;
    if (p != nullptr) {
        rc = ArcICONVP_Term(p->h1);
        ArcIconvRC rc2 = p->single ? ARCICONV_OKAY : ArcICONVP_Term(p->h2);
        if (rc == ARCICONV_OKAY)
            rc = rc2;
    }
    free(reinterpret_cast<HandleBlock *>(hndl));
    return rc;
}

ArcIconvRC ArcICONV_InitCpAndUnicode(ArcIconvStartupHandle startup_hndl, ArcIconvCP in_cp,
                                     ArcIconvHandle **in_hndl_ptr, ArcIconvHandle **out_hndl_ptr)
{
    if (in_hndl_ptr == nullptr || out_hndl_ptr == nullptr)
        return ARCICONV_FAILED;
    *in_hndl_ptr = nullptr;
    *out_hndl_ptr = nullptr;
    ArcIconvRC rc = ArcICONV_Init(startup_hndl, 13488, in_cp, in_hndl_ptr);
    if (rc != ARCICONV_OKAY)
        return rc;
    rc = ArcICONV_Init(startup_hndl, in_cp, 13488, out_hndl_ptr);
    if (rc != ARCICONV_OKAY) {
        ArcICONV_Term(*in_hndl_ptr);
        *in_hndl_ptr = nullptr;
    }
    return rc;
}

ArcIconvRC ArcICONV_TermCpAndUnicode(ArcIconvHandle *in_hndl, ArcIconvHandle *out_hndl)
{
    ArcIconvRC a = ArcICONV_Term(in_hndl);
    ArcIconvRC b = ArcICONV_Term(out_hndl);
    return a != ARCICONV_OKAY ? a : b;
}

/* A handle from in_cp to itself whose layout step stores text as it is
 * displayed (orientation 2). */
ArcIconvRC ArcICONV_BIDICopyInit(ArcIconvStartupHandle startup_hndl, ArcIconvCP in_cp,
                                 ArcIconvHandle **hndl)
{
    return open_handle(startup_hndl, in_cp, in_cp, 'N', 2, hndl);
}

ArcIconvRC ArcICONV_BIDICopyTerm(ArcIconvStartupHandle, ArcIconvHandle *hndl)
{
    return ArcICONV_Term(hndl);
}

/* Turns a search text typed in logical order into the order of the page as
 * displayed (orientation 1). A conversion that fails makes the call fail. */
ArcIconvRC ArcICONV_BIDIFindString(ArcIconvStartupHandle startup_hndl, ArcIconvCP in_cp,
                                   const char *in, size_t in_size, char *out, size_t *out_size)
{
    ArcIconvHandle *h = nullptr;
    ArcIconvRC      rc = open_handle(startup_hndl, in_cp, in_cp, 'N', 1, &h);
    if (rc != ARCICONV_OKAY)
        return rc;
    rc = ArcICONV_Convert(h, in, in_size, out, out_size);
    ArcIconvRC close_rc = ArcICONV_Term(h);
    return rc != ARCICONV_OKAY ? rc : close_rc;
}

/* ---- layout values -------------------------------------------------------------------- */

namespace
{

/* The rows of the layout value table that a page takes. */
enum LayoutGroup { LG_NONE, LG_VISUAL, LG_UNICODE, LG_OTHER };

LayoutGroup layout_group(ArcIconvCP cp)
{
    switch (cp) {
    case 420:
    case 424:
    case 862:
        return LG_VISUAL;
    case 1200:
    case 13488:
        return LG_UNICODE;
    case 425:
    case 720:
    case 856:
    case 864:
    case 916:
    case 1046:
    case 1089:
    case 1255:
    case 1256:
    case 5351:
    case 5352:
        return LG_OTHER;
    default:
        return LG_NONE;
    }
}

/* One side's orientation, type of text, shaping, numerals, swapping and
 * Lam-Alef mode; false for a page without a row (its side is left alone). */
bool side_values(ArcIconvCP cp, bool output, ArcIconvCP in_cp, int32_t orientation, uint32_t v[6])
{
    LayoutGroup g = layout_group(cp);
    if (g == LG_OTHER && output && layout_group(in_cp) == LG_VISUAL)
        g = LG_VISUAL;
    uint32_t ltr_or_rtl =
        (orientation == 1 || orientation == 2) ? ORIENTATION_LTR : ORIENTATION_RTL;
    switch (g) {
    case LG_VISUAL: {
        const uint32_t row[6] = {ORIENTATION_LTR,  TEXT_VISUAL, TEXT_SHAPED,
                                 NUMERALS_NOMINAL, SWAPPING_NO, 0};
        memcpy(v, row, sizeof row);
        return true;
    }
    case LG_UNICODE: {
        const uint32_t row[6] = {ORIENTATION_CONTEXTUAL, TEXT_IMPLICIT, TEXT_NOMINAL,
                                 NUMERALS_NOMINAL,       SWAPPING_YES,  LAMALEF_SPLIT};
        memcpy(v, row, sizeof row);
        return true;
    }
    case LG_OTHER:
        v[0] = ltr_or_rtl;
        if (!output) {
            v[1] = orientation == 2 ? TEXT_VISUAL : TEXT_IMPLICIT;
            v[2] = TEXT_NOMINAL;
            v[4] = SWAPPING_NO;
        } else {
            v[1] = orientation == 1 ? TEXT_VISUAL : TEXT_IMPLICIT;
            v[2] = orientation == 1 ? TEXT_SHFORM4 : orientation == 2 ? TEXT_SHAPED : TEXT_NOMINAL;
            v[4] = SWAPPING_YES;
        }
        v[3] = NUMERALS_NOMINAL;
        v[5] = LAMALEF_SPLIT;
        return true;
    default:
        return false;
    }
}

} // namespace

int ArcICONV_SetLayoutValues(LayoutObject layoutObj, ArcIconvCP in_cp, ArcIconvCP out_cp,
                             int32_t BidiOrientation)
{
    static const uint32_t masks[6] = {LAYOUT_ORIENTATION, LAYOUT_TYPEOFTEXT, LAYOUT_TEXTSHAPING,
                                      LAYOUT_NUMERALS,    LAYOUT_SWAPPING,   LAYOUT_LAMALEFMODE};
    /* A side without a row keeps the object's own values. */
    LayoutTextDescriptorRec values[6];
    LayoutValueRec          list[8];
    for (int i = 0; i < 6; i++)
        list[i] = {masks[i], &values[i]};
    list[6] = {0, nullptr};
    int index = 0;
    int rc = m_getvalues_layout(layoutObj, list, &index);
    if (rc != 0)
        return rc;
    uint32_t in_side[6], out_side[6];
    bool     have_in = side_values(in_cp, false, in_cp, BidiOrientation, in_side);
    bool     have_out = side_values(out_cp, true, in_cp, BidiOrientation, out_side);
    for (int i = 0; i < 6; i++) {
        if (have_in)
            values[i].inp = in_side[i];
        if (have_out)
            values[i].out = out_side[i];
    }
    char charset[16];
    snprintf(charset, sizeof charset, "%u", (unsigned)layout_name_cp(out_cp));
    list[0] = {LAYOUT_SHAPECHARSET, charset};
    for (int i = 0; i < 6; i++)
        list[i + 1] = {masks[i], &values[i]};
    list[7] = {0, nullptr};
    rc = m_setvalues_layout(layoutObj, list, &index);
    if (rc != 0)
        fprintf(stderr, "\nError %d: There is a problem in Attribute no. %d \n", rc, index);
    return rc;
}

/* ---- conversion ------------------------------------------------------------------------ */

ArcIconvRC ArcICONV_Convert(ArcIconvHandle *hndl, const char *in, size_t in_size, char *out,
                            size_t *out_size)
{
    if (hndl == nullptr || hndl->pri == nullptr || out_size == nullptr ||
        (in == nullptr && in_size > 0))
        return ARCICONV_FAILED;
    ArcIconvHandle2 *p = static_cast<ArcIconvHandle2 *>(hndl->pri);
    if (p->single)
        return ArcICONVP_Convert(p->h1, in, in_size, out, out_size);
    ybiconv_state first = {{0, 0}};
    save_step(p->h1, &first);
    char      *tmp = nullptr;
    size_t     tmp_size = 0;
    ArcIconvRC rc = ArcICONVP_ConvertAndAlloc(p->h1, in, in_size, &tmp, &tmp_size);
    if (rc != ARCICONV_OKAY)
        return rc;
    rc = ArcICONVP_Convert(p->h2, tmp, tmp_size, out, out_size);
    if (rc == ARCICONV_OUTPUT_OVERFLOW)
        restore_step(p->h1, &first);
    free(tmp);
    return rc;
}

ArcIconvRC ArcICONV_ConvertAndAlloc(ArcIconvHandle *hndl, const char *in, size_t in_size,
                                    char **out, size_t *out_size)
{
    if (out != nullptr)
        *out = nullptr;
    if (hndl == nullptr || hndl->pri == nullptr || out == nullptr || out_size == nullptr ||
        (in == nullptr && in_size > 0))
        return ARCICONV_FAILED;
    ArcIconvHandle2 *p = static_cast<ArcIconvHandle2 *>(hndl->pri);
    if (p->single)
        return ArcICONVP_ConvertAndAlloc(p->h1, in, in_size, out, out_size);
    char      *tmp = nullptr;
    size_t     tmp_size = 0;
    ArcIconvRC rc = ArcICONVP_ConvertAndAlloc(p->h1, in, in_size, &tmp, &tmp_size);
    if (rc != ARCICONV_OKAY)
        return rc;
    rc = ArcICONVP_ConvertAndAlloc(p->h2, tmp, tmp_size, out, out_size);
    free(tmp);
    return rc;
}

ArcIconvRC ArcICONV_Flush(ArcIconvHandle *hndl, char *out, size_t *out_size)
{
    if (hndl == nullptr || hndl->pri == nullptr || (out != nullptr && out_size == nullptr))
        return ARCICONV_FAILED;
    ArcIconvHandle2 *p = static_cast<ArcIconvHandle2 *>(hndl->pri);
    /* The first of two steps writes UCS-2 or UTF-8, which have no shifts. */
    if (!p->single)
        reset_step(p->h1, nullptr, nullptr);
    const ArcIconvHandle *last = p->single ? p->h1 : p->h2;
    char                 *dst = out;
    size_t                room = out != nullptr ? *out_size : 0;
    ArcIconvRC            rc = reset_step(last, out != nullptr ? &dst : nullptr, &room);
    if (out_size != nullptr)
        *out_size = out != nullptr ? static_cast<size_t>(dst - out) : 0;
    return rc;
}

ArcIconvRC ArcICONV_ConvertValue(ArcIconvHandle *hndl, const char *in, size_t in_size, char *out,
                                 size_t *out_size)
{
    if (out_size == nullptr)
        return ARCICONV_FAILED;
    size_t     cap = *out_size;
    ArcIconvRC rc = ArcICONV_Convert(hndl, in, in_size, out, out_size);
    if (rc == ARCICONV_OKAY) {
        size_t room = cap - *out_size;
        rc = ArcICONV_Flush(hndl, out + *out_size, &room);
        if (rc == ARCICONV_OKAY)
            *out_size += room;
    }
    /* A value that failed leaves no state behind for the next one. */
    if (rc != ARCICONV_OKAY && hndl != nullptr && hndl->pri != nullptr)
        ArcICONV_Flush(hndl, nullptr, nullptr);
    return rc;
}

ArcIconvRC ArcICONV_ConvertValueAndAlloc(ArcIconvHandle *hndl, const char *in, size_t in_size,
                                         char **out, size_t *out_size)
{
    ArcIconvRC rc = ArcICONV_ConvertAndAlloc(hndl, in, in_size, out, out_size);
    if (rc == ARCICONV_OKAY) {
        char   tail[8]; /* a closing shift is one byte */
        size_t n = sizeof tail;
        rc = ArcICONV_Flush(hndl, tail, &n);
        if (rc == ARCICONV_OKAY && n > 0) {
            char *grown = static_cast<char *>(realloc(*out, *out_size + n));
            if (grown == nullptr) {
                rc = ARCICONV_MEMORY;
            } else {
                memcpy(grown + *out_size, tail, n);
                *out = grown;
                *out_size += n;
            }
        }
        if (rc != ARCICONV_OKAY) {
            free(*out);
            *out = nullptr;
            *out_size = 0;
        }
    }
    if (rc != ARCICONV_OKAY && hndl != nullptr && hndl->pri != nullptr)
        ArcICONV_Flush(hndl, nullptr, nullptr);
    return rc;
}

/* ---- code sets and classes ----------------------------------------------------------- */

ArcIconvRC ArcICONV_CodePageToCodeSet(ArcIconvStartupHandle startup_hndl, ArcIconvCP cp, char *cs)
{
    if (cs == nullptr)
        return ARCICONV_FAILED;
    return ArcICONVP_CodePageCodeSet(startup_hndl, &cp, cs, 1);
}

ArcIconvCP ArcICONV_CodeSetToCodePage(ArcIconvStartupHandle startup_hndl, const char *cs)
{
    ArcIconvCP cp = 0;
    if (cs == nullptr)
        return 0;
    ArcICONVP_CodePageCodeSet(startup_hndl, &cp, const_cast<char *>(cs), 0);
    return cp;
}

int ArcICONV_IsEBCDICStatefull(ArcIconvCP cp)
{
    return IN_RANGES(cp, stateful_pages) ? 1 : 0;
}

int ArcICONV_IsEBCDIC(ArcIconvCP cp)
{
    return (IN_RANGES(cp, ebcdic_pages) || ArcICONV_IsEBCDICStatefull(cp)) ? 1 : 0;
}

int ArcICONV_IsUNICODE(ArcIconvCP cp)
{
    return (cp == 1200 || cp == 13488) ? 1 : 0;
}

int ArcICONV_IsUTF8(ArcIconvCP cp)
{
    return cp == 1208 ? 1 : 0;
}

int ArcICONV_IsASCII(ArcIconvCP cp)
{
    return (!ArcICONV_IsEBCDIC(cp) && !ArcICONV_IsUNICODE(cp) && !ArcICONV_IsUTF8(cp)) ? 1 : 0;
}

int ArcICONV_IsBIDI(ArcIconvCP cp)
{
    return IN_RANGES(cp, bidi_pages) ? 1 : 0;
}

int ArcICONV_IsDBCS(ArcIconvCP cp)
{
    return (IN_RANGES(cp, dbcs_pages) || ArcICONV_IsUNICODE(cp) || ArcICONV_IsUTF8(cp)) ? 1 : 0;
}

int ArcICONV_IsMBCS(ArcIconvCP cp)
{
    return (IN_RANGES(cp, mbcs_pages) || ArcICONV_IsDBCS(cp)) ? 1 : 0;
}

int ArcICONV_IsSBCS(ArcIconvCP cp)
{
    return (!ArcICONV_IsDBCS(cp) && !ArcICONV_IsMBCS(cp) && !ArcICONV_IsEBCDICStatefull(cp)) ? 1
                                                                                             : 0;
}

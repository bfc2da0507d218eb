/*
 * uc_check.cpp - structural check of a conversion table image. The loader
 * runs it on every table before any converter reads it, so the conversion
 * routines may follow offsets without bounds tests.
 */
#include "uc_conv.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

namespace qeliconv
{

namespace
{

// Numbers are stored low-order byte first and put together bytewise, so they read the same on any
// host and at any offset: bytes 34 12 give 0x1234.
uint16_t get16(const uint8_t *t, size_t off)
{
    return static_cast<uint16_t>(t[off] | (t[off + 1] << 8));
}

uint32_t get32(const uint8_t *t, size_t off)
{
    return static_cast<uint32_t>(t[off]) | (static_cast<uint32_t>(t[off + 1]) << 8) |
           (static_cast<uint32_t>(t[off + 2]) << 16) | (static_cast<uint32_t>(t[off + 3]) << 24);
}

// Answers -1 in every case, so a test can return it directly. why may be null; otherwise it must
// have room for 128 bytes.
int fail(char *why, const char *fmt, unsigned a = 0, unsigned b = 0)
{
    if (why != nullptr)
        snprintf(why, 128, fmt, a, b);
    return -1;
}

/* Every entry of an offset array names a row of row_bytes inside the image. */
int check_rows(const uint8_t *t, size_t length, size_t array_off, size_t row_bytes,
               const char *what, char *why)
{
    for (unsigned i = 0; i < 256; ++i) {
        // Offsets count units of four bytes: an entry of 0x0200 names the row at byte 2048, and a
        // 512-byte row there needs an image of at least 2560 bytes.
        size_t row = static_cast<size_t>(get16(t, array_off + 2 * i)) * 4;
        if (row < UC_HDR_SIZE || row + row_bytes > length)
            return fail(why, what, i, static_cast<unsigned>(row));
    }
    return 0;
}

// Follows the rows a multi-byte character takes from page to UCS-2. A row is a slot count, its
// lowest byte and one 16-bit entry per slot: a further row or, in the last row, a character.
struct MbcsWalk {
    const uint8_t                     *t;
    size_t                             length;
    std::set<std::pair<uint32_t, int>> seen;

    /* A row at unit offset off, with depth more bytes below it. */
    bool row_ok(uint32_t off, int depth)
    {
        // The depth belongs to the key, since entries are offsets at one depth and characters at
        // another. A row seen before has passed, because the first failure ends the whole check.
        if (!seen.insert({off, depth}).second)
            return true;
        size_t row = static_cast<size_t>(off) * 4;
        if (row < UC_HDR_SIZE || row + 4 > length)
            return false;
        size_t n = get16(t, row);
        if (row + 4 + 2 * n > length)
            return false;
        if (depth <= 1)
            return true;
        for (size_t i = 0; i < n; ++i) {
            uint16_t next = get16(t, row + 4 + 2 * i);
            if (next != UC_UNDEF && !row_ok(next, depth - 1))
                return false;
        }
        return true;
    }
};

} // namespace

int _uc_check_table(const uint8_t *t, size_t length, char *why)
{
    if (t == nullptr || length < UC_HDR_SIZE)
        return fail(why, "shorter than the header");
    if (length > UC_TABLE_MAX)
        return fail(why, "longer than any table (%u bytes)", static_cast<unsigned>(length));
    if (get32(t, UC_OFF_SIZE) != length)
        return fail(why, "size %u differs from the file length %u", get32(t, UC_OFF_SIZE),
                    static_cast<unsigned>(length));
    if (get32(t, UC_OFF_BOM) != UC_BOM_VERSION)
        return fail(why, "byte-order mark or version 0x%08x refused", get32(t, UC_OFF_BOM));
    if (memchr(t + UC_OFF_SUBCHAR, 0, UC_SUBCHAR_SIZE) == nullptr)
        return fail(why, "substitution text not terminated");

    unsigned cls = get16(t, UC_OFF_CLASS);
    size_t   minimum;
    switch (cls) {
    case UC_CLASS_SBCS:
        minimum = UC_OFF_UNDEF_CHAR + 2;
        break;
    case UC_CLASS_DBCS:
    case UC_CLASS_MBCS:
        minimum = UC_OFF_CODE_LEN + 512;
        break;
    case UC_CLASS_EBCDIC_S:
        minimum = UC_OFF_M2U + 512;
        break;
    default:
        return fail(why, "class %u unknown", cls);
    }
    // Must hold before the arrays are read below, as check_rows tests the rows but not the array
    // that names them.
    if (length < minimum)
        return fail(why, "class %u needs %u bytes", cls, static_cast<unsigned>(minimum));

    switch (cls) {
    case UC_CLASS_SBCS:
        return check_rows(t, length, UC_OFF_U2M, 256, "row %u at %u outside the table", why);
    case UC_CLASS_DBCS:
    case UC_CLASS_EBCDIC_S:
        if (check_rows(t, length, UC_OFF_U2M, 512, "row %u at %u outside the table", why) != 0 ||
            check_rows(t, length, UC_OFF_M2U, 512, "page row %u at %u outside the table", why) != 0)
            return -1;
        if (cls == UC_CLASS_DBCS) {
            for (unsigned b = 0; b < 256; ++b) {
                unsigned len = get16(t, UC_OFF_CODE_LEN + 2 * b);
                // m2u_plain takes any length but 1 as two bytes, so other numbers are refused.
                if (len != 1 && len != 2)
                    return fail(why, "code length %u of byte %u", len, b);
            }
        }
        return 0;
    default:
        break;
    }

    /* Multi-byte. */
    if (check_rows(t, length, UC_OFF_U2M, 1024, "row %u at %u outside the table", why) != 0)
        return -1;
    for (unsigned hi = 0; hi < 256; ++hi) {
        size_t row = static_cast<size_t>(get16(t, UC_OFF_U2M + 2 * hi)) * 4;
        for (unsigned lo = 0; lo < 256; ++lo) {
            uint16_t stem = get16(t, row + 4 * lo);
            uint16_t code = get16(t, row + 4 * lo + 2);
            // lookup_u2m uses no stem for these entries, so theirs may hold anything.
            if (code < 256 || stem == UC_UNDEF)
                continue;
            size_t rec = UC_OFF_STEMS + static_cast<size_t>(stem) * UC_STEM_SIZE;
            // The byte count stands behind the stem bytes. lookup_u2m copies as many bytes as it
            // says into a buffer of UC_STEM_MAX + 2, which a larger count could overrun.
            if (rec + UC_STEM_SIZE > length || get16(t, rec + UC_STEM_MAX) > UC_STEM_MAX)
                return fail(why, "stem %u of U+%04X", stem, (hi << 8) | lo);
        }
    }
    MbcsWalk walk{t, length, {}};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned len = get16(t, UC_OFF_CODE_LEN + 2 * b);
        if (len == UC_UNDEF || len == 1)
            continue;
        // m2u_plain advances by this length, so 0 would leave it on the same byte.
        if (len == 0 || len > UC_STEM_MAX + 2)
            return fail(why, "code length %u of byte %u", len, b);
        // Each byte after the lead byte uses up one row: length 3 walks a row of offsets, then a
        // row of characters.
        if (!walk.row_ok(get16(t, UC_OFF_M2U + 2 * b), static_cast<int>(len) - 1))
            return fail(why, "rows of lead byte %u outside the table", b);
    }
    return 0;
}

} // namespace qeliconv

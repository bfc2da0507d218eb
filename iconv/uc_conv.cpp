/*
 * uc_conv.cpp - the table engine: one pair of conversion routines per table
 * class, dispatched on the class of the loaded table.
 *
 * The loader has checked every offset of the table (uc_check), so the
 * routines index rows without bounds tests. UCS-2 units are read and written
 * in machine order through memcpy, at any alignment.
 */
#include "qeliconvp.h"
#include "uc_conv.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qeliconv
{

namespace
{

inline uint16_t get16(const uint8_t *t, size_t off)
{
    return static_cast<uint16_t>(t[off] | (t[off + 1] << 8));
}

/* The row of the U2M table for the high-order byte of c. */
inline size_t u2m_row(const uint8_t *t, uint16_t c)
{
    return static_cast<size_t>(get16(t, UC_OFF_U2M + 2 * (c >> 8))) * 4;
}

// For the double-byte and stateful classes, where an entry names a row of 256 characters and row 0
// holds the single-byte ones. The other classes use the same array differently.
inline size_t m2u_row(const uint8_t *t, unsigned b)
{
    return static_cast<size_t>(get16(t, UC_OFF_M2U + 2 * b)) * 4;
}

/* The double-byte and stateful U2M entry of c: a code, UC_UNDEF when none. */
inline unsigned dbcs_code(const uint8_t *t, uint16_t c)
{
    // Codes are stored high-order byte first, unlike the offsets that get16 reads: bytes 42 81
    // give 0x4281. A value below 256 is a one-byte code.
    size_t e = u2m_row(t, c) + 2 * (c & 0xFF);
    return (static_cast<unsigned>(t[e]) << 8) | t[e + 1];
}

bool sub_from_ucs(const _uc_ch_rec *ch)
{
    return ch->sub == UC_SUB_FROM_UCS || ch->sub == UC_SUB_YES;
}

bool sub_to_ucs(const _uc_ch_rec *ch)
{
    return ch->sub == UC_SUB_TO_UCS || ch->sub == UC_SUB_YES;
}

/* Output helper: writes n bytes when they fit; in counting mode (cap 0)
 * only counts. */
struct Out {
    uint8_t *buf;
    size_t   cap;
    size_t   used;
    bool     count_only;

    // put does not test for room, so a caller asks for the whole character, shift included, before
    // the first put. That keeps a character from being cut in two at the end of the buffer.
    bool fits(size_t n) const { return count_only || used + n <= cap; }
    void put(uint8_t b)
    {
        if (!count_only)
            buf[used] = b;
        ++used;
    }
};

/* ---- UCS-2 to page ---------------------------------------------------------- */

/* Looks up the page bytes of c for the classes without shift state: the
 * bytes go to code[], their number is answered (0: undefined). */
int lookup_u2m(const _uc_ch_rec *ch, const uint8_t *t, uint16_t c, uint8_t *code)
{
    // code must have room for UC_STEM_MAX + 2 bytes, the longest multi-byte character the table
    // check lets through.
    switch (ch->uconv_class) {
    case UC_CLASS_SBCS: {
        uint8_t b = t[u2m_row(t, c) + (c & 0xFF)];
        // Undefined characters hold the byte at UC_OFF_UNDEF_CHAR in their row. One character, the
        // one at UC_OFF_UNDEF_UNI, converts to that byte for real, so the byte alone does not
        // tell.
        if (b == t[UC_OFF_UNDEF_CHAR] && c != get16(t, UC_OFF_UNDEF_UNI))
            return 0;
        code[0] = b;
        return 1;
    }
    case UC_CLASS_DBCS: {
        // Under UC_MAP_IRV the characters below 0x80 go out unchanged whatever the table says;
        // m2u_plain does the same on the way back.
        if (ch->map == UC_MAP_IRV && c < 0x80) {
            code[0] = static_cast<uint8_t>(c);
            return 1;
        }
        unsigned v = dbcs_code(t, c);
        if (v == UC_UNDEF)
            return 0;
        if (v < 256) {
            code[0] = static_cast<uint8_t>(v);
            return 1;
        }
        code[0] = static_cast<uint8_t>(v >> 8);
        code[1] = static_cast<uint8_t>(v);
        return 2;
    }
    default: { /* multi-byte */
        if (ch->map == UC_MAP_IRV && c < 0x80) {
            code[0] = static_cast<uint8_t>(c);
            return 1;
        }
        size_t   e = u2m_row(t, c) + 4 * (c & 0xFF);
        uint16_t stem = get16(t, e);
        uint16_t v = get16(t, e + 2);
        // Tested before the stem, because a one-byte code counts even when the entry has no stem.
        if (v < 256) {
            code[0] = static_cast<uint8_t>(v);
            return 1;
        }
        if (stem == UC_UNDEF)
            return 0;
        // A longer code is split into a stem and its last two bytes. With the stem 81 30 and v
        // 0x8431, n is 2 and code becomes 81 30 84 31, length 4.
        size_t   rec = UC_OFF_STEMS + static_cast<size_t>(stem) * UC_STEM_SIZE;
        unsigned n = get16(t, rec + UC_STEM_MAX);
        memcpy(code, t + rec, n);
        code[n] = static_cast<uint8_t>(v >> 8);
        code[n + 1] = static_cast<uint8_t>(v);
        return static_cast<int>(n + 2);
    }
    }
}

/* Single-byte pages: one lookup per character while nothing is undefined;
 * the first undefined character goes to the general loop. */
size_t u2m_sbcs_run(const uint8_t *t, const uint8_t *in, size_t n, uint8_t *out)
{
    const uint8_t  undef_char = t[UC_OFF_UNDEF_CHAR];
    const uint16_t undef_uni = get16(t, UC_OFF_UNDEF_UNI);
    size_t         i = 0;
    for (; i < n; ++i) {
        uint16_t c = uc_load_ucs(in + 2 * i);
        uint8_t  b = t[u2m_row(t, c) + (c & 0xFF)];
        if (b == undef_char && c != undef_uni)
            break;
        out[i] = b;
    }
    return i;
}

// The counterpart of u2m_sbcs_run. n must not exceed the room in out, counted in characters.
size_t m2u_sbcs_run(const uint8_t *t, const uint8_t *in, size_t n, uint8_t *out)
{
    size_t i = 0;
    for (; i < n; ++i) {
        uint16_t u = get16(t, UC_OFF_M2U + 2 * in[i]);
        if (u == UC_UNDEF)
            break;
        uc_store_ucs(out + 2 * i, u);
    }
    return i;
}

// Sizes go both ways: *in_size is characters offered, then characters consumed; *out_size is bytes
// of room, then bytes produced. An *out_size of 0 asks for the count alone. On a refusal *in_size
// is the index of the character that could not be converted.
int u2m_plain(_uc_ch_rec *ch, const uint8_t *in, size_t *in_size, uint8_t *out_buf,
              size_t *out_size, size_t *subs)
{
    const uint8_t *t = ch->uc_table->table;
    if (ch->uconv_class == UC_CLASS_SBCS && *out_size == 0) {
        *out_size = *in_size; /* one byte per character */
        return UC_OK;
    }
    size_t done = 0;
    if (ch->uconv_class == UC_CLASS_SBCS) {
        // The run may end at an undefined character or at the end of the room, and the loop below
        // finds out which. With 10 defined characters and room for 6 it answers 6; the loop then
        // looks up the seventh, finds 6 + 1 over 6 and ends with UC_OUT_FULL.
        done = u2m_sbcs_run(t, in, *in_size < *out_size ? *in_size : *out_size, out_buf);
        if (done == *in_size) {
            *out_size = done;
            return UC_OK;
        }
    }
    Out     out{out_buf, *out_size, done, *out_size == 0};
    size_t  i = done;
    int     rc = UC_OK;
    uint8_t code[UC_STEM_MAX + 2];
    for (; i < *in_size; ++i) {
        uint16_t c = uc_load_ucs(in + 2 * i);
        int      n = lookup_u2m(ch, t, c, code);
        if (n == 0) {
            // An empty substitute is refused like substitution turned off; else the character
            // would vanish from the output.
            if (!sub_from_ucs(ch) || ch->subchar_len == 0) {
                rc = UC_BAD_CHAR;
                break;
            }
            if (!out.fits(static_cast<size_t>(ch->subchar_len))) {
                rc = UC_OUT_FULL;
                break;
            }
            for (int k = 0; k < ch->subchar_len; ++k)
                out.put(ch->subchar[k]);
            ++*subs;
            continue;
        }
        if (!out.fits(static_cast<size_t>(n))) {
            rc = UC_OUT_FULL;
            break;
        }
        for (int k = 0; k < n; ++k)
            out.put(code[k]);
    }
    *in_size = i;
    *out_size = out.used;
    return rc;
}

// Keeps the shift state across calls, so a text may be converted in pieces. It leaves the text in
// the state of the last character; going back to the single-byte state at the end is left to
// resetState.
int u2m_stateful(_uc_ch_rec *ch, const uint8_t *in, size_t *in_size, uint8_t *out_buf,
                 size_t *out_size, size_t *subs)
{
    const uint8_t *t = ch->uc_table->table;
    Out            out{out_buf, *out_size, 0, *out_size == 0};
    size_t         i = 0;
    int            rc = UC_OK;
    // Worked on as a copy and stored back just when bytes were really written, so a counting call
    // leaves the handle as it was and the conversion that follows gives the same length.
    int32_t        state = ch->state_flag;
    for (; i < *in_size; ++i) {
        uint16_t c = uc_load_ucs(in + 2 * i);
        unsigned v = dbcs_code(t, c);
        uint8_t  code[2];
        int      n;
        bool     dbcs;
        if (v == UC_UNDEF) {
            /* The substitute of the state the character is met in. */
            const uint8_t *s = state ? ch->subchar2 : ch->subchar;
            int            len = state ? ch->subchar2_len : ch->subchar_len;
            if (!sub_from_ucs(ch) || len == 0) {
                rc = UC_BAD_CHAR;
                break;
            }
            if (!out.fits(static_cast<size_t>(len))) {
                rc = UC_OUT_FULL;
                break;
            }
            for (int k = 0; k < len; ++k)
                out.put(s[k]);
            ++*subs;
            continue;
        }
        if (v < 256) {
            code[0] = static_cast<uint8_t>(v);
            n = 1;
            dbcs = false;
        } else {
            code[0] = static_cast<uint8_t>(v >> 8);
            code[1] = static_cast<uint8_t>(v);
            n = 2;
            dbcs = true;
        }
        // A shift is due when the kind of character and the state differ. From the single-byte
        // state the code 0x4281 takes three bytes, the shift-out, 42 and 81; a second double-byte
        // character takes two.
        bool shift = (dbcs != (state != 0));
        // Shift and character are tested together, before the state changes. With room for the
        // shift alone nothing is written, and the next call can start again at this character.
        if (!out.fits(static_cast<size_t>(n) + (shift ? 1 : 0))) {
            rc = UC_OUT_FULL;
            break;
        }
        if (shift) {
            out.put(dbcs ? UC_SHIFT_OUT : UC_SHIFT_IN);
            state = dbcs ? 1 : 0;
        }
        for (int k = 0; k < n; ++k)
            out.put(code[k]);
    }
    if (!out.count_only)
        ch->state_flag = state;
    *in_size = i;
    *out_size = out.used;
    return rc;
}

/* ---- page to UCS-2 ---------------------------------------------------------- */

struct UcsOut {
    uint8_t *buf;
    size_t   cap; /* characters */
    size_t   used;
    bool     count_only;

    bool fits(size_t n) const { return count_only || used + n <= cap; }
    void put(uint16_t c)
    {
        if (!count_only)
            uc_store_ucs(buf + 2 * used, c);
        ++used;
    }
};

/* An undefined character: the substitute or a refusal. */
inline int undefined_to_ucs(const _uc_ch_rec *ch, UcsOut &out, size_t *subs)
{
    if (!sub_to_ucs(ch))
        return UC_BAD_CHAR;
    if (!out.fits(1))
        return UC_OUT_FULL;
    out.put(ch->sub_uni);
    ++*subs;
    return UC_OK;
}

// The units are the reverse of u2m_plain: *in_size is bytes and *out_size is characters.
int m2u_plain(_uc_ch_rec *ch, const uint8_t *in, size_t *in_size, uint8_t *out_buf,
              size_t *out_size, size_t *subs)
{
    const uint8_t *t = ch->uc_table->table;
    size_t         done = 0;
    if (ch->uconv_class == UC_CLASS_SBCS && *out_size != 0) {
        done = m2u_sbcs_run(t, in, *in_size < *out_size ? *in_size : *out_size, out_buf);
        if (done == *in_size) {
            *out_size = done;
            return UC_OK;
        }
    }
    UcsOut out{out_buf, *out_size, done, *out_size == 0};
    size_t i = done;
    size_t len = *in_size;
    int    rc = UC_OK;
    while (i < len) {
        unsigned b = in[i];
        unsigned n = 1;
        uint16_t u;
        switch (ch->uconv_class) {
        case UC_CLASS_SBCS:
            u = get16(t, UC_OFF_M2U + 2 * b);
            break;
        case UC_CLASS_DBCS:
            n = get16(t, UC_OFF_CODE_LEN + 2 * b);
            if (n == 1) {
                u = (ch->map == UC_MAP_IRV && b < 0x80) ? static_cast<uint16_t>(b)
                                                        : get16(t, m2u_row(t, 0) + 2 * b);
            } else {
                // A lead byte at the end of the input is left unconsumed, so the caller can offer
                // it again together with its second byte.
                if (len - i < 2) {
                    rc = UC_TRUNCATED;
                    goto stop;
                }
                u = get16(t, m2u_row(t, b) + 2 * in[i + 1]);
            }
            break;
        default: /* multi-byte */
            n = get16(t, UC_OFF_CODE_LEN + 2 * b);
            // Refused even with substitution on: without a length there is no telling how many
            // bytes to pass over.
            if (n == UC_UNDEF) {
                rc = UC_BAD_CHAR;
                goto stop;
            }
            if (len - i < n) {
                rc = UC_TRUNCATED;
                goto stop;
            }
            if (n == 1) {
                u = (ch->map == UC_MAP_IRV && b < 0x80) ? static_cast<uint16_t>(b)
                                                        : get16(t, UC_OFF_M2U + 2 * b);
            } else {
                uint32_t off = get16(t, UC_OFF_M2U + 2 * b);
                u = UC_UNDEF;
                // Each further byte picks a slot in the current row, which gives the next row or,
                // after the last byte, the character. A row with low 0x81 and 126 slots takes the
                // bytes 0x81 to 0xFE; byte 0x83 is slot 2, read at row + 8.
                for (unsigned k = 1; k < n; ++k) {
                    size_t   row = static_cast<size_t>(off) * 4;
                    unsigned slots = get16(t, row);
                    unsigned low = get16(t, row + 2);
                    unsigned v = in[i + k];
                    if (v < low || v - low >= slots) {
                        off = UC_UNDEF;
                        break;
                    }
                    off = get16(t, row + 4 + 2 * (v - low));
                    if (off == UC_UNDEF)
                        break;
                }
                u = static_cast<uint16_t>(off);
            }
            break;
        }
        if (u == UC_UNDEF) {
            rc = undefined_to_ucs(ch, out, subs);
            if (rc != UC_OK)
                goto stop;
        } else {
            if (!out.fits(1)) {
                rc = UC_OUT_FULL;
                goto stop;
            }
            out.put(u);
        }
        // Advances by the full length for an undefined character as well, so one substitute stands
        // for all of its bytes.
        i += n;
    }
stop:
    *in_size = i;
    *out_size = out.used;
    return rc;
}

// Follows the shift bytes of the input: in the single-byte state a byte is looked up in row 0, in
// the double-byte state a pair uses the row of its first byte.
int m2u_stateful(_uc_ch_rec *ch, const uint8_t *in, size_t *in_size, uint8_t *out_buf,
                 size_t *out_size, size_t *subs)
{
    const uint8_t *t = ch->uc_table->table;
    UcsOut         out{out_buf, *out_size, 0, *out_size == 0};
    size_t         i = 0;
    size_t         len = *in_size;
    int            rc = UC_OK;
    int32_t        state = ch->state_flag;
    while (i < len) {
        unsigned b = in[i];
        if (b == UC_SHIFT_OUT || b == UC_SHIFT_IN) {
            bool to_dbcs = (b == UC_SHIFT_OUT);
            if (to_dbcs == (state != 0)) {
                rc = UC_BAD_CHAR; /* shift into the state already held */
                break;
            }
            // Blanks in place of the shifts. Mode '1' gives one for each shift, mode '3' none for
            // the shift-out and two for the shift-in, so both add two to a complete double-byte
            // run; with other modes the shifts vanish.
            size_t spaces = 0;
            if (ch->mode == '1')
                spaces = 1;
            else if (ch->mode == '3' && !to_dbcs)
                spaces = 2;
            if (!out.fits(spaces)) {
                rc = UC_OUT_FULL;
                break;
            }
            for (size_t k = 0; k < spaces; ++k)
                out.put(0x0020);
            // Changed after the blanks have fitted, so a call that ends with UC_OUT_FULL meets the
            // shift again in the old state.
            state = to_dbcs ? 1 : 0;
            ++i;
            continue;
        }
        unsigned n = 1;
        uint16_t u;
        if (state == 0) {
            u = get16(t, m2u_row(t, 0) + 2 * b);
        } else {
            if (len - i < 2) {
                rc = UC_TRUNCATED;
                break;
            }
            u = get16(t, m2u_row(t, b) + 2 * in[i + 1]);
            n = 2;
        }
        if (u == UC_UNDEF) {
            rc = undefined_to_ucs(ch, out, subs);
            if (rc != UC_OK)
                break;
        } else {
            if (!out.fits(1)) {
                rc = UC_OUT_FULL;
                break;
            }
            out.put(u);
        }
        i += n;
    }
    if (!out.count_only)
        ch->state_flag = state;
    *in_size = i;
    *out_size = out.used;
    return rc;
}

/* The substitute U+001A converts to through the table itself (substitution
 * off), for a table whose header names none. */
int derive_subchar(_uc_ch_rec *ch, uint8_t *sub, int32_t *sub_len)
{
    uint8_t in[2];
    uc_store_ucs(in, 0x001A);
    uint8_t out[UC_STEM_MAX + 4];
    size_t  in_n = 1;
    size_t  out_n = sizeof out;
    size_t  subs = 0;
    // Substitution has to be off, since the substitute is what is being looked for and an
    // undefined U+001A must come back as an error. State 0 makes a double-byte result start with a
    // shift-out, which the test below relies on.
    int32_t saved_sub = ch->sub;
    int32_t saved_state = ch->state_flag;
    ch->sub = UC_SUB_NO;
    ch->state_flag = 0;
    int rc = (ch->uconv_class == UC_CLASS_EBCDIC_S)
                 ? u2m_stateful(ch, in, &in_n, out, &out_n, &subs)
                 : u2m_plain(ch, in, &in_n, out, &out_n, &subs);
    ch->sub = saved_sub;
    ch->state_flag = saved_state;
    if (rc != UC_OK || in_n != 1 || out_n == 0 || out_n > 31)
        return -1;
    /* A stateful page's single-byte substitute is written without shifts. */
    if (ch->uconv_class == UC_CLASS_EBCDIC_S && out[0] == UC_SHIFT_OUT)
        return -1;
    memcpy(sub, out, out_n);
    *sub_len = static_cast<int32_t>(out_n);
    return 0;
}

/* Sets errno from a conversion result and passes the result on. */
int with_errno(int rc)
{
    // These are the errno values iconv() uses for the same cases; other results, UC_OK among them,
    // leave errno alone.
    if (rc == UC_OUT_FULL)
        errno = E2BIG;
    else if (rc == UC_BAD_CHAR)
        errno = EILSEQ;
    else if (rc == UC_TRUNCATED)
        errno = EINVAL;
    return rc;
}

int fail(int err, int rc)
{
    errno = err;
    return rc;
}

} // namespace

// Opens a converter: finds the table by name, loads it and settles the substitute. *conv_handle
// stays null on every failure, and a table already loaded is given back before the return. On
// success the caller ends with UCCTERM.
int UCCINIT(ArcIconvStartupHandle pri, const char *cs_name, int map, int sub, ArcIconvPrMode mode,
            uint16_t sub_uni, const char *subchar, _uc_ch_rec **conv_handle)
{
    *conv_handle = nullptr;
    if (cs_name == nullptr || *cs_name == '\0')
        return fail(EINVAL, UC_NO_NAME);
    char *path = static_cast<char *>(malloc(ARCICONV_LOCALE_DIR_SIZE));
    if (path == nullptr)
        return fail(ENOMEM, UC_NO_MEMORY);
    int            rc = getTableName(pri, cs_name, path);
    _uc_table_rec *table = nullptr;
    if (rc == UC_OK)
        rc = getUcTable(pri, path, &table);
    free(path);
    if (rc != UC_OK)
        return rc;

    _uc_ch_rec *ch = static_cast<_uc_ch_rec *>(calloc(1, sizeof(_uc_ch_rec)));
    if (ch == nullptr) {
        freeUcTable(pri, table);
        return fail(ENOMEM, UC_NO_MEMORY);
    }
    // derive_subchar converts through this handle, so table, class and map must be set before the
    // substitute is settled.
    ch->uc_table = table;
    ch->uconv_class = get16(table->table, UC_OFF_CLASS);
    ch->state_flag = 0;
    ch->map = map;
    ch->sub = sub;
    ch->mode = mode;
    ch->sub_uni = sub_uni;

    /* The substitute: the modifier's text, else the header's, else what
     * U+001A converts to. It must fit the class. */
    size_t max_len = 0;
    switch (ch->uconv_class) {
    case UC_CLASS_SBCS:
        max_len = 1;
        break;
    case UC_CLASS_DBCS:
    case UC_CLASS_EBCDIC_S:
        max_len = 2;
        break;
    default:
        max_len = 31;
        break;
    }
    int         sub_rc = UC_OK;
    const char *text = subchar;
    if (text == nullptr || *text == '\0') {
        const char *hdr = reinterpret_cast<const char *>(table->table + UC_OFF_SUBCHAR);
        text = hdr; /* terminated within its 32 bytes (checked at load) */
    }
    size_t text_len = strlen(text);
    if (text_len > max_len) {
        // The result tells whose text is too long: the caller's or the one in the table's header.
        sub_rc = (subchar != nullptr && *subchar != '\0') ? UC_SUB_LONG : UC_BAD_TABLE;
    } else if (text_len > 0) {
        memcpy(ch->subchar, text, text_len);
        ch->subchar_len = static_cast<int32_t>(text_len);
    } else if (derive_subchar(ch, ch->subchar, &ch->subchar_len) != 0) {
        ch->subchar_len = 0;
        sub_rc = UC_NO_NAME;
    }
    if (ch->uconv_class == UC_CLASS_EBCDIC_S && sub_rc == UC_OK) {
        /* One substitute per shift state: a two-byte text serves the
         * double-byte state and U+001A the single-byte one; a one-byte text
         * serves the single-byte state and FE FE the double-byte one. */
        if (ch->subchar_len == 2) {
            // The copy has to come first, because derive_subchar then overwrites subchar with the
            // single-byte substitute.
            memcpy(ch->subchar2, ch->subchar, 2);
            ch->subchar2_len = 2;
            if (derive_subchar(ch, ch->subchar, &ch->subchar_len) != 0 || ch->subchar_len != 1) {
                ch->subchar[0] = 0x3F;
                ch->subchar_len = 1;
            }
        } else {
            ch->subchar2[0] = 0xFE;
            ch->subchar2[1] = 0xFE;
            ch->subchar2_len = 2;
        }
    }
    // A missing or unfit substitute matters just when undefined characters from UCS-2 are to be
    // replaced; otherwise the handle is opened all the same.
    if (sub_rc != UC_OK && sub_from_ucs(ch)) {
        freeUcTable(pri, table);
        free(ch);
        return fail(EINVAL, sub_rc);
    }
    *conv_handle = ch;
    return UC_OK;
}

int UCCTERM(ArcIconvStartupHandle pri, _uc_ch_rec *ch)
{
    if (ch == nullptr || ch->uc_table == nullptr)
        return fail(EBADF, UC_BAD_HANDLE);
    // The handle is freed whether or not the table could be given back, so it must not be used
    // after a failure here either.
    int rc = freeUcTable(pri, ch->uc_table);
    free(ch);
    return rc;
}

int UCCU2M(_uc_ch_rec *ch, const uint8_t *in_buf, size_t *in_size, uint8_t *out_buf,
           size_t *out_size, size_t *subs)
{
    if (ch == nullptr || ch->uc_table == nullptr)
        return fail(EBADF, UC_BAD_HANDLE);
    return with_errno((ch->uconv_class == UC_CLASS_EBCDIC_S)
                          ? u2m_stateful(ch, in_buf, in_size, out_buf, out_size, subs)
                          : u2m_plain(ch, in_buf, in_size, out_buf, out_size, subs));
}

int UCCM2U(_uc_ch_rec *ch, const uint8_t *in_buf, size_t *in_size, uint8_t *out_buf,
           size_t *out_size, size_t *subs)
{
    if (ch == nullptr || ch->uc_table == nullptr)
        return fail(EBADF, UC_BAD_HANDLE);
    return with_errno((ch->uconv_class == UC_CLASS_EBCDIC_S)
                          ? m2u_stateful(ch, in_buf, in_size, out_buf, out_size, subs)
                          : m2u_plain(ch, in_buf, in_size, out_buf, out_size, subs));
}

int resetState(_uc_ch_rec *ch, char **out_buf, size_t *out_left, int to_ebc)
{
    // Nothing to do, and no error, for pages without shift state and for a text already in the
    // single-byte state.
    if (ch == nullptr || ch->uconv_class != UC_CLASS_EBCDIC_S || ch->state_flag == 0)
        return 0;
    // Without an output buffer, or on the way to UCS-2, the state is cleared and no byte is
    // written.
    if (to_ebc && out_buf != nullptr && *out_buf != nullptr && out_left != nullptr) {
        // With no room left the state is kept, so the call can be repeated with a larger buffer.
        if (*out_left < 1) {
            errno = E2BIG;
            return -1;
        }
        **out_buf = static_cast<char>(UC_SHIFT_IN);
        ++*out_buf;
        --*out_left;
    }
    ch->state_flag = 0;
    return 0;
}

} // namespace qeliconv

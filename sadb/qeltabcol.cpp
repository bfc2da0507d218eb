/*
 * qeltabcol.cpp - the one reader and the one writer of catalogue records:
 * they walk a table of ArcDBCol rows (sadb/qeltab.h).
 *
 * Values are decimal text: a letter field holds its character code, a
 * double is written "%f"; numbers are parsed base 10 with leading blanks
 * skipped and trailing text ignored, then cut to the field's width (so
 * 65535 and -1 are one 16-bit value).
 */
#include "sadb/qeltab.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// Both conditions must hold. The tests for 0 matter because strchr finds the terminating NUL of
// the string, so a selection without a type or qualifier would otherwise match every restricted
// column.
bool qeltabcol_Applies(const ArcDBCol &c, ArcDBColSel sel)
{
    if (c.types != nullptr && (sel.type == 0 || strchr(c.types, sel.type) == nullptr))
        return false;
    if ((c.flags & ARCDB_DATEQ) != 0 && (sel.qual == 0 || strchr("CDTZ", sel.qual) == nullptr))
        return false;
    return true;
}

template <class T>
void qeltabcol_Store(void *at, int64_t v)
{
    // The cast does the cut to the field's width: 300 stored as unsigned char becomes 44. memcpy
    // then writes the bytes, so the field's address needs no particular alignment.
    T t = static_cast<T>(v);
    memcpy(at, &t, sizeof t);
}

// Widens by the signedness of T: the byte 0xFF loads as -1 through signed char and as 255 through
// unsigned char. T must therefore match the column kind here as in Store.
template <class T>
int64_t qeltabcol_Load(const void *at)
{
    T t;
    memcpy(&t, at, sizeof t);
    return static_cast<int64_t>(t);
}

/* Puts a value text into the field; false without memory. */
bool qeltabcol_Set(const ArcDBCol &c, void *rec, const std::string &v)
{
    char *at = static_cast<char *>(rec) + c.off;
    switch (c.kind) {
    case ARCDB_COL_TEXT: {
        // Leaves room for the NUL: with size 8, a text of 10 characters keeps its first 7. The
        // size of a text column must be at least 1.
        size_t n = v.size() < c.size ? v.size() : c.size - 1;
        memcpy(at, v.data(), n);
        at[n] = '\0';
        return true;
    }
    case ARCDB_COL_STRP: {
        // The size limits the copied text, not the pointer field: 255 keeps at most 254
        // characters, and 0 means no limit. The copy belongs to the record until it is released
        // with free.
        char *p = ArcDBP_Dup(v.substr(0, c.size > 0 ? c.size - 1 : v.size()));
        if (p == nullptr)
            return false;
        /* The record comes cleared: a text pointer in it is not ours to
         * free. */
        memcpy(at, &p, sizeof p);
        return true;
    }
    case ARCDB_COL_DBL: {
        double d = strtod(v.c_str(), nullptr);
        memcpy(at, &d, sizeof d);
        return true;
    }
    case ARCDB_COL_EMPTY:
        return true;
    default:
        break;
    }
    // Only the integer kinds get here, so they share one parse; each case below differs only in
    // the width it stores.
    int64_t n = ArcDBP_Number(v);
    switch (c.kind) {
    case ARCDB_COL_S8:
        qeltabcol_Store<signed char>(at, n);
        break;
    case ARCDB_COL_U8:
        qeltabcol_Store<unsigned char>(at, n);
        break;
    case ARCDB_COL_S16:
        qeltabcol_Store<int16_t>(at, n);
        break;
    case ARCDB_COL_U16:
        qeltabcol_Store<uint16_t>(at, n);
        break;
    case ARCDB_COL_S32:
        qeltabcol_Store<int32_t>(at, n);
        break;
    case ARCDB_COL_U32:
        qeltabcol_Store<uint32_t>(at, n);
        break;
    // The 64-bit kind has no case of its own and is stored here uncut.
    default:
        qeltabcol_Store<int64_t>(at, n);
        break;
    }
    return true;
}

} // namespace

std::string ArcDBP_ColText(const ArcDBCol &c, const void *rec)
{
    const char *at = static_cast<const char *>(rec) + c.off;
    int64_t     n = 0;
    switch (c.kind) {
    case ARCDB_COL_TEXT:
        // strnlen stops at the field size, so a text that fills its array without a NUL is still
        // read within bounds.
        return std::string(at, strnlen(at, c.size));
    case ARCDB_COL_STRP: {
        const char *p;
        memcpy(&p, at, sizeof p);
        return p != nullptr ? std::string(p) : std::string();
    }
    case ARCDB_COL_DBL: {
        double d;
        memcpy(&d, at, sizeof d);
        // The longest finite double in "%f" form takes 317 characters: a sign, 309 digits, the
        // point and 6 decimals. The buffer holds that with its NUL.
        char buf[512];
        snprintf(buf, sizeof buf, "%f", d);
        return buf;
    }
    case ARCDB_COL_EMPTY:
        return std::string();
    case ARCDB_COL_S8:
        n = qeltabcol_Load<signed char>(at);
        break;
    case ARCDB_COL_U8:
        n = qeltabcol_Load<unsigned char>(at);
        break;
    case ARCDB_COL_S16:
        n = qeltabcol_Load<int16_t>(at);
        break;
    case ARCDB_COL_U16:
        n = qeltabcol_Load<uint16_t>(at);
        break;
    case ARCDB_COL_S32:
        n = qeltabcol_Load<int32_t>(at);
        break;
    case ARCDB_COL_U32:
        n = qeltabcol_Load<uint32_t>(at);
        break;
    case ARCDB_COL_S64:
        n = qeltabcol_Load<int64_t>(at);
        break;
    }
    // Applied only on the way out: a 0 in the record is written as -1, and reading does not turn
    // it back, so the record then holds -1.
    if (n == 0 && (c.flags & ARCDB_ZERO_NEG1) != 0)
        n = -1;
    return std::to_string(n);
}

// A missing required key does not stop the walk: the remaining columns are still filled, and rc
// keeps the latest problem met. Callers can thus receive a partly filled record together with an
// error.
ArcCS ArcDBP_ReadCols(const ArcDBIni &ini, const char *section, const ArcDBCol *cols, size_t n,
                      void *rec, ArcDBColSel sel)
{
    ArcCS rc = ARCCS_OKAY;
    for (size_t i = 0; i < n; ++i) {
        const ArcDBCol &c = cols[i];
        if ((c.flags & ARCDB_NOREAD) != 0 || !qeltabcol_Applies(c, sel))
            continue;
        std::string v = ArcDBP_IniGet(ini, section, c.key);
        if (v.empty()) {
            if ((c.flags & ARCDB_REQ) != 0)
                rc = ARCCS_FAILED;
            // Without a default the field keeps what the record already held, which is why the
            // record's initial content matters.
            if (c.def == nullptr)
                continue;
            v = c.def;
            // An empty default allocates nothing for a text pointer; it stays as it was, null in a
            // cleared record.
            if (v.empty() && c.kind == ARCDB_COL_STRP)
                continue;
        }
        if (!qeltabcol_Set(c, rec, v))
            rc = ARCCS_MEMORY;
    }
    return rc;
}

// Puts the columns into the edit in table order and stops at the first failure. Committing is left
// to the caller, which can drop the puts already made by not committing.
ArcCS ArcDBP_WriteCols(ArcDBEdit &e, const char *section, const ArcDBCol *cols, size_t n,
                       const void *rec, uint16_t mode, ArcDBColSel sel)
{
    for (size_t i = 0; i < n; ++i) {
        const ArcDBCol &c = cols[i];
        if ((c.flags & mode) == 0 || !qeltabcol_Applies(c, sel))
            continue;
        std::string v = ArcDBP_ColText(c, rec);
        // SET_ONLY leaves out an empty value in both modes. ADD_SET does so only on an add; an
        // update still puts the empty value, so that a text can be cleared.
        if (v.empty() && ((c.flags & ARCDB_SET_ONLY) != 0 ||
                          ((c.flags & ARCDB_ADD_SET) != 0 && mode == ARCDB_ADD)))
            continue;
        // The first matching flag wins: CHECKED before QUOTED before BARE_EMPTY. The last one
        // quotes a value with text in it and leaves an empty one plain.
        ArcDBPut how = ARCDB_PUT_PLAIN;
        if ((c.flags & ARCDB_CHECKED) != 0)
            how = ARCDB_PUT_CHECKED;
        else if ((c.flags & ARCDB_QUOTED) != 0)
            how = ARCDB_PUT_QUOTED;
        else if ((c.flags & ARCDB_BARE_EMPTY) != 0 && !v.empty())
            how = ARCDB_PUT_QUOTED;
        ArcCS rc = ArcDBP_EditPut(e, section, c.key, v.c_str(), how);
        if (rc != ARCCS_OKAY)
            return rc;
    }
    return ARCCS_OKAY;
}

// Takes no type selection, so every text pointer column of the table must really hold a pointer,
// or null, in this record.
void ArcDBP_FreeCols(const ArcDBCol *cols, size_t n, void *rec)
{
    for (size_t i = 0; i < n; ++i) {
        if (cols[i].kind != ARCDB_COL_STRP)
            continue;
        char *at = static_cast<char *>(rec) + cols[i].off;
        char *p;
        memcpy(&p, at, sizeof p);
        free(p);
        // Resetting the pointer lets the function run twice on one record, since free does nothing
        // with null.
        p = nullptr;
        memcpy(at, &p, sizeof p);
    }
}

/*
 * qelndxrow.cpp - the record of one document in a segment (Ndx::findRow,
 * sadb/qelndx.h): what a retrieval checks before it serves a handle.
 *
 * Every field of the group has a key member whose keys are the value bytes
 * followed by the 4-byte big-endian record position, so the records that
 * hold one field's value are one run of keys in position order. The record
 * whose every field holds doc's value is found by stepping the runs of all
 * fields together: each search asks a field for its first key at or past
 * the highest position seen so far; when every field answers the same
 * position, that record holds all the values. A handful of searches find
 * it however common each value is alone, and no hit array is touched, so a
 * query walk in progress is not disturbed.
 */
#include "sadb/qelndx.h"

#include "sadb/qeldb.h"
#include "sadb/qelndxgen.h"

#include <cstring>
#include <memory>
#include <new>

namespace
{

void qelndxrow_PutPosition(unsigned char *at, uint32_t pos)
{
    at[0] = static_cast<unsigned char>(pos >> 24);
    at[1] = static_cast<unsigned char>(pos >> 16);
    at[2] = static_cast<unsigned char>(pos >> 8);
    at[3] = static_cast<unsigned char>(pos);
}

} // namespace

ArcCS Ndx::findRow(const ArcDoc *doc, const char *restriction,
                   int (*same)(const ArcDocHandle *row, const ArcDocHandle *asked))
{
    if (doc == nullptr || doc->flds == nullptr || doc->handle == nullptr || same == nullptr ||
        numFields <= 0)
        return ARCCS_NOT_EXIST;
    try {
        std::unique_ptr<SQLExpr> restr;
        size_t                   rl = restriction != nullptr ? strlen(restriction) : 0;
        if (rl != 0 && strspn(restriction, " \t\r\n") != rl) {
            int rc = qelsql_Parse(restriction, rl, indexFT, fieldNames,
                                  static_cast<unsigned>(numFields), restr);
            if (rc != ARCCS_OKAY)
                return ARCCS_FAILED;
        }
        /* Each field's search key: its value in key form, then the position. */
        const unsigned           n = static_cast<unsigned>(numFields);
        std::vector<std::string> keys(n);
        for (unsigned f = 0; f < n; ++f) {
            keys[f].assign(static_cast<size_t>(fieldSize[f]) + KF_KEY_SUFFIX, '\0');
            if (fieldLetter[f] == 'S' && doc->flds[f].str == nullptr)
                return ARCCS_NOT_EXIST;
            if (ArcDBP_FieldKey(fieldLetter[f], &doc->flds[f], static_cast<unsigned>(fieldSize[f]),
                                reinterpret_cast<unsigned char *>(&keys[f][0])) != 0)
                return ARCCS_NOT_EXIST;
        }
        std::vector<unsigned char> rec(static_cast<size_t>(recordSize));
        unsigned char              buffer[KF_MAX_KEYLEN + 1];
        uint32_t                   pos = 0;
        unsigned                   agreed = 0;
        for (unsigned f = 0; !stop(); f = (f + 1) % n) {
            std::string &key = keys[f];
            size_t       w = static_cast<size_t>(fieldSize[f]);
            qelndxrow_PutPosition(reinterpret_cast<unsigned char *>(&key[w]), pos);
            uint32_t at = GTEKEY(kf, static_cast<int>(f), key.data(), buffer);
            if (at == 0)
                return uerr_cod != 0 ? ARCCS_FAILED : ARCCS_NOT_EXIST;
            if (memcmp(buffer, key.data(), w) != 0)
                return ARCCS_NOT_EXIST; /* no further record holds this value */
            if (at != pos || agreed == 0) {
                pos = at;
                agreed = 1;
                continue;
            }
            if (++agreed < n)
                continue;
            /* Every field holds doc's value at pos: is it doc's record? */
            uint32_t rs = static_cast<uint32_t>(recordSize);
            bool     row = pos % rs == 0 && pos / rs >= static_cast<uint32_t>(blockSize) &&
                       pos / rs - static_cast<uint32_t>(blockSize) < indexItems;
            if (row) {
                if (REDREC(kf, numFields, pos, rec.data()) != 0)
                    return ARCCS_FAILED;
                ArcDocHandle h;
                memset(&h, 0, sizeof h);
                ArcSADB_XDRDocHandle(&h, rec.data() + ARCDB_REC_HANDLE_OFFSET, ARCXDR_OP_DECODE);
                h.name[sizeof h.name - 1] = '\0';
                if (same(&h, doc->handle) == 0) {
                    if (restr && !testExpr(restr.get(), rec.data()))
                        return ARCCS_PERMISSIONS;
                    return ARCCS_OKAY;
                }
            }
            /* Not this one: the runs go on past it. */
            if (pos > UINT32_MAX - rs)
                return ARCCS_NOT_EXIST;
            pos += rs;
            agreed = 0;
        }
        return ARCCS_CANCEL;
    } catch (const std::bad_alloc &) {
        return ARCCS_MEMORY;
    }
}

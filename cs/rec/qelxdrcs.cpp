/*
 * qelxdrcs.cpp - record codecs and protocol levels.
 *
 * Most records are one field list (a table of rows: kind, level, offset and
 * the kind's parameters, cs/rec/qelxdrrow.h) walked by ArcXDR_RunRows in all
 * three directions; the engine lives here and also walks the parameter rows
 * of the request envelopes. Records whose form depends on other values (field
 * types, qualifiers, counts sent twice, lists) have a hand-written codec
 * built from the same helpers.
 */
#include "cs/rec/qelxdrcs.h"
#include "cs/rec/qelxdrrow.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace
{

/* ---- level bits -------------------------------------------------------------------- */

bool at(const ArcXDR *xdrs, uint32_t levels)
{
    // In free mode this is true whatever the level bits say, so memory behind a row of a newer
    // level is released even on a stream of an older one. Otherwise each bit asked for must be
    // set: a row marked L2210 | L7100 is left out when just one of the two is on, and a row with
    // levels 0 is taken at any level.
    return xdrs->x_op == ARCXDR_OP_FREE || (xdrs->resv3 & levels) == levels;
}

// The protocol levels are bits of resv3, set and cleared independently of one another. Switching
// on a newer level does not switch on the older ones.
void set_level(ArcXDR *xdrs, uint32_t bit, int on)
{
    if (on)
        xdrs->resv3 |= bit;
    else
        xdrs->resv3 &= ~bit;
}

/* ---- small codecs shared by the records ---------------------------------------------- */

/* A date in one 4-byte signed value: dates outside its range go as its
 * nearest end, never as their low 32 bits (which would name a time decades
 * away). Decoding sign-extends. */
int date32(ArcXDR *xdrs, ArcDateType *d)
{
    // Example: 5000000000 is sent as 2147483647. The value is computed in decoding too, but there
    // ArcXDR_long replaces it with the one received.
    int32_t v = *d > INT32_MAX ? INT32_MAX : *d < INT32_MIN ? INT32_MIN : static_cast<int32_t>(*d);
    if (!ArcXDR_long(xdrs, &v))
        return 0;
    if (xdrs->x_op == ARCXDR_OP_DECODE)
        *d = v;
    return 1;
}

int byte1(ArcXDR *xdrs, void *p)
{
    return ArcXDR_opaque(xdrs, static_cast<char *>(p), 1);
}

/* A string held in a fixed buffer of held bytes: decoded with capacity cap,
 * or cap7100 at level 7100 (0: the same). */
int tbuf(ArcXDR *xdrs, char *buf, size_t held, long cap, long cap7100)
{
    // Only decoding uses this capacity. With cap 21 and cap7100 129, as for ArcUser.userid, a
    // stream at level 7100 accepts up to 129 bytes and an older one 21.
    long n = (cap7100 != 0 && (xdrs->resv3 & ARCXDR_LEVEL_7100) != 0) ? cap7100 : cap;
    if (xdrs->x_op == ARCXDR_OP_ENCODE) /* sends the whole text held */
        return ArcXDR_opaque_string(xdrs, buf, static_cast<long>(held));
    if (n > static_cast<long>(held))
        n = static_cast<long>(held); /* never past the record's buffer */
    return ArcXDR_opaque_string(xdrs, buf, n);
}

// Codes one value slot by its type letter. Encoder and decoder must agree on the letter
// beforehand, since it is not part of what is sent here; cap bears on the string types alone.
int field_value(ArcXDR *xdrs, ArcField *v, ArcFieldType type, long cap)
{
    switch (type) {
    case 'N':
        return ArcXDR_short(xdrs, &v->n);
    case 'I':
        return ArcXDR_long(xdrs, &v->i);
    case 'B':
        return ArcXDR_int64(xdrs, &v->b);
    case 'D':
        return ArcXDR_double(xdrs, &v->d);
    case 'S':
    case 'T':
        return ArcXDR_string(xdrs, &v->str, cap);
    default:
        // An unknown type moves no bytes and still succeeds. Both sides stay in step as long as
        // they hold the same type letter, and a decoded slot keeps what it held.
        return 1;
    }
}

/* Element codec of alias tables: an 8-byte value slot holding a string. */
int field_str_proc(ArcXDR *xdrs, void *objp, long)
{
    return field_value(xdrs, static_cast<ArcField *>(objp), 'S', 255);
}

/* An array whose count travels again although the record holds it once
 * already: the count received must equal count, checked before anything is
 * allocated. */
int array_again(ArcXDR *xdrs, void **addrp, uint16_t count, size_t elsize, arcxdr_proc_t proc,
                long extra)
{
    // Works on a copy, so the count in the record, which the first array has already set, cannot
    // be changed by the second one.
    uint16_t n = count;
    if (xdrs->x_op != ARCXDR_OP_DECODE)
        return ArcXDR_array(xdrs, addrp, &n, ARCXDR_MAX_ARRAY, elsize, proc, extra);
    // Example: with an alias_num of 3, a second count of 2 or 4 fails here. Taking the received
    // count instead would leave two arrays of different length under one count in the record.
    if (!ArcXDR_u_short(xdrs, &n) || n != count)
        return 0;
    if (n == 0)
        return 1;
    // An array already in the record is decoded into in place and must have room for count
    // elements. A new one is zeroed and stored in the record before its elements are read, so a
    // failure halfway leaves it where releasing the record can find it.
    char *arr = static_cast<char *>(*addrp);
    if (arr == nullptr) {
        arr = static_cast<char *>(calloc(n, elsize));
        if (arr == nullptr)
            return 0;
        *addrp = arr;
    }
    for (uint16_t i = 0; i < n; ++i)
        if (!proc(xdrs, arr + static_cast<size_t>(i) * elsize, extra))
            return 0;
    return 1;
}

/* ---- the row engine (cs/rec/qelxdrrow.h) ------------------------------------------------- */

using namespace qelxdrrow;

// Nothing checks the type or the offset here: a row's kind must match the real type of the member
// it names, and cnt must name a 16-bit count for arrays, a 32-bit length for data blocks and a
// 32-bit flag for AGEND_IF.
template <typename T>
T &member(char *rec, size_t off)
{
    return *reinterpret_cast<T *>(rec + off);
}

ArcApplGroup **group_at(char *rec, const ArcXDRRow &r)
{
    return &member<ArcApplGroup *>(rec, r.off);
}

// The direction comes from x_op: the same call sends a group, reads one, or in free mode releases
// the one the member points to. That is why the AG and AGEND rows decide when it may run.
int code_group(ArcXDR *xdrs, ArcApplGroup **g)
{
    return ArcXDR_pointer(xdrs, reinterpret_cast<void **>(g), sizeof(ArcApplGroup),
                          ArcXDR_ArcApplGroup);
}

/* One row other than the skips. */
int run_row(ArcXDR *xdrs, char *rec, const ArcXDRRow &r)
{
    // Most kinds work on the member at r.off alone. Custom rows are given the whole record
    // instead, because they need values that other rows have filled.
    void *p = rec + r.off;
    switch (r.kind) {
    case ARCXDR_ROW_I32:
        return ArcXDR_long(xdrs, static_cast<int32_t *>(p));
    case ARCXDR_ROW_U32:
        return ArcXDR_u_long(xdrs, static_cast<uint32_t *>(p));
    case ARCXDR_ROW_I16:
        return ArcXDR_short(xdrs, static_cast<int16_t *>(p));
    case ARCXDR_ROW_U16:
        return ArcXDR_u_short(xdrs, static_cast<uint16_t *>(p));
    case ARCXDR_ROW_BYTE:
        return byte1(xdrs, p);
    case ARCXDR_ROW_DATE:
        return ArcXDR_ArcDateType(xdrs, static_cast<ArcDateType *>(p));
    case ARCXDR_ROW_DATE32:
        return date32(xdrs, static_cast<ArcDateType *>(p));
    case ARCXDR_ROW_I64:
        return ArcXDR_int64(xdrs, static_cast<int64_t *>(p));
    case ARCXDR_ROW_F64:
        return ArcXDR_double(xdrs, static_cast<double *>(p));
    case ARCXDR_ROW_TBUF:
        return tbuf(xdrs, static_cast<char *>(p), r.size, r.a, r.b);
    case ARCXDR_ROW_TPTR:
        return ArcXDR_string(xdrs, static_cast<char **>(p), r.a);
    case ARCXDR_ROW_OPAQUE:
        return ArcXDR_opaque(xdrs, static_cast<char *>(p), static_cast<size_t>(r.a));
    case ARCXDR_ROW_REC:
        return r.proc(xdrs, p, -1);
    case ARCXDR_ROW_PTR:
        return ArcXDR_pointer(xdrs, static_cast<void **>(p), r.size, r.proc);
    case ARCXDR_ROW_ARRAY:
        return ArcXDR_array(xdrs, static_cast<void **>(p), &member<uint16_t>(rec, r.cnt),
                            ARCXDR_MAX_ARRAY, r.size, r.proc, -1);
    case ARCXDR_ROW_FVAL_S:
        return field_value(xdrs, static_cast<ArcField *>(p), 'S', 255);
    case ARCXDR_ROW_DATA: {
        // The length member serves twice: as the length sent or received, and, passed by value, as
        // the capacity of a buffer the record already holds. A caller that supplies its own buffer
        // for decoding must therefore set the length member to the buffer's size first.
        uint32_t &len = member<uint32_t>(rec, r.cnt);
        return ArcXDR_DATA(xdrs, static_cast<char **>(p), &len, len);
    }
    case ARCXDR_ROW_CUSTOM:
        return r.proc(xdrs, rec, 0);
    case ARCXDR_ROW_ONES:
        // Moves no bytes. The mode stays in force for all that follows on this stream until
        // something sets x_cs again, so a table that turns it on needs another such row to turn it
        // off.
        xdrs->x_cs = r.a ? ARCXDR_CS_ONES_COMPLEMENT : ARCXDR_CS_NONE;
        return 1;
    case ARCXDR_ROW_AG:
        /* In free mode the group outlives the documents it types; it is
         * released at its AGEND row. A group decoded is a new record, never
         * decoded over the one a holder put in the member (the group sent
         * last, for a bulk request that sends none). */
        if (xdrs->x_op == ARCXDR_OP_DECODE)
            *group_at(rec, r) = nullptr;
        if (xdrs->x_op != ARCXDR_OP_FREE && !code_group(xdrs, group_at(rec, r)))
            return 0;
        // From here on the document codecs find the field types through this group. The row must
        // stand before the rows of the documents it describes.
        ArcXDR_SetArcApplicationGroup(xdrs, *group_at(rec, r));
        return 1;
    case ARCXDR_ROW_AGUSE:
        // Takes the group the record already holds and sends nothing, for documents whose group
        // travelled earlier or is known to both sides.
        ArcXDR_SetArcApplicationGroup(xdrs, *group_at(rec, r));
        return 1;
    case ARCXDR_ROW_AGEND:
    case ARCXDR_ROW_AGEND_IF:
        // The stream lets go of the group before it is released below, so no later row can read
        // field types from freed memory.
        ArcXDR_SetArcApplicationGroup(xdrs, nullptr);
        // AGEND releases the group in every case, AGEND_IF only when the 32-bit member at r.cnt is
        // nonzero, so a record can hold a group it does not own. In encoding and decoding both
        // kinds merely end the group's use.
        if (xdrs->x_op == ARCXDR_OP_FREE &&
            (r.kind == ARCXDR_ROW_AGEND || member<int32_t>(rec, r.cnt) != 0))
            code_group(xdrs, group_at(rec, r));
        return 1;
    case ARCXDR_ROW_AGCLR:
        ArcXDR_SetArcApplicationGroup(xdrs, nullptr);
        return 1;
    case ARCXDR_ROW_IFZ:
    case ARCXDR_ROW_IFNZ:
        return 1; /* the walker applies skips */
    }
    // A row kind that the switch does not know fails the record rather than being passed over,
    // which would put the two sides out of step.
    return 0;
}

// The row count is deduced from the array type, so it cannot drift from the table. A table passed
// as a plain pointer has to go through ArcXDR_RunRows with its count.
template <size_t N>
int run_rows(ArcXDR *xdrs, void *rec, const ArcXDRRow (&rows)[N])
{
    return ArcXDR_RunRows(xdrs, rec, rows, N);
}

/* ---- message information ----------------------------------------------------------- */

int msg_info_21(ArcXDR *xdrs, void *objp, long)
{
    // Always asks for the short form of the user id, whatever the level bits say. The server
    // record uses it in place of ArcXDR_ArcMsgInfo, which picks the form by level.
    return ArcXDR_ArcMsgInfo1(xdrs, static_cast<ArcMsgInfo *>(objp), 0);
}

/* ---- field definitions --------------------------------------------------------------- */

bool is_date_qual(ArcFieldTypeQual q)
{
    // These qualifiers mark a number field as holding a date or time, and such a field has date
    // defaults after its bounds (see ArcXDR_ArcFieldTypeInfo).
    return q == 'C' || q == 'D' || q == 'T' || q == 'Z';
}

const ArcXDRRow date_info_rows[] = {
    TBF(ArcFieldDateInfo, def_fmt, 61, 0),
    TBF(ArcFieldDateInfo, dspl_fmt, 61, 0),
    BYT(ArcFieldDateInfo, def),
    I32(ArcFieldDateInfo, def_i),
};

// Relies on f->type, so its row must come after the row of type: in decoding the type has then
// just arrived.
int fixed_info_part(ArcXDR *xdrs, void *rec, long)
{
    ArcFieldFixedInfo *f = static_cast<ArcFieldFixedInfo *>(rec);
    return ArcXDR_ArcFieldTypeFixedInfo(xdrs, &f->info, f->type);
}

/* The alias table: internal, then external, each sent with alias_num. */
int alias_part(ArcXDR *xdrs, void *rec, long)
{
    ArcFieldFixedInfo *f = static_cast<ArcFieldFixedInfo *>(rec);
    // This first array carries the count into alias_num in decoding; the external array after it
    // must repeat that count exactly. The order of the two calls can therefore not be swapped.
    if (!ArcXDR_array(xdrs, reinterpret_cast<void **>(&f->internal), &f->alias_num,
                      ARCXDR_MAX_ARRAY, sizeof(ArcField), field_str_proc, 255))
        return 0;
    return array_again(xdrs, reinterpret_cast<void **>(&f->external), f->alias_num,
                       sizeof(ArcField), field_str_proc, 255);
}

// In this and the other tables the order of rows is the order of the bytes on the wire. Moving,
// adding or dropping a row changes the protocol for every peer, so a new member needs a level bit
// that older peers do not have set.
const ArcXDRRow field_fixed_rows[] = {
    TBF(ArcFieldFixedInfo, db_name, 19, 0),
    BYT(ArcFieldFixedInfo, type),
    BYT(ArcFieldFixedInfo, qual),
    CUS(fixed_info_part),
    U16(ArcFieldFixedInfo, mask),
    CUS(alias_part),
    TBF(ArcFieldFixedInfo, q_leading, 9, 0),
    TBF(ArcFieldFixedInfo, q_strip, 9, 0),
    TBF(ArcFieldFixedInfo, q_trailing, 9, 0),
};

// Needs both type and qual from the rows before it, since they decide which bounds and defaults
// follow.
int field_id_part(ArcXDR *xdrs, void *rec, long)
{
    ArcFieldInfo *f = static_cast<ArcFieldInfo *>(rec);
    return ArcXDR_ArcFieldIdInfo(xdrs, &f->id_info, f->type, f->qual);
}

// clang-format off
const ArcXDRRow field_info_rows[] = {
    TBF(ArcFieldInfo, name, 61, 0),
    TBF(ArcFieldInfo, desc, 121, 0),
    BYT(ArcFieldInfo, type),
    BYT(ArcFieldInfo, qual),
    U16(ArcFieldInfo, map_type),
    CUS(field_id_part),
};
// clang-format on

/* ---- folder map ------------------------------------------------------------------------ */

/* One map per application group, each an array of flds_num entries. */
int folder_map_part(ArcXDR *xdrs, void *rec, long)
{
    // Depends on appl_grp_num and flds_num, which the two array rows before it in folder_rows have
    // set when decoding.
    ArcFolder *f = static_cast<ArcFolder *>(rec);
    switch (xdrs->x_op) {
    case ARCXDR_OP_ENCODE:
        if (f->appl_flds == nullptr)
            return 1;
        break;
    case ARCXDR_OP_DECODE:
        if (f->appl_grp_num == 0)
            return 1;
        if (f->appl_flds == nullptr) {
            // The table of pointers is zeroed, so when a later map fails to arrive the remaining
            // entries are null and the release below can walk all of them.
            f->appl_flds =
                static_cast<ArcFolAgFld **>(calloc(f->appl_grp_num, sizeof(ArcFolAgFld *)));
            if (f->appl_flds == nullptr)
                return 0;
        }
        break;
    default:
        if (f->appl_flds == nullptr)
            return 1;
        // The entries are pairs of 16-bit indexes that own nothing, so each map is freed directly
        // without running the element codec.
        for (ArcIndex g = 0; g < f->appl_grp_num; ++g) {
            free(f->appl_flds[g]);
            f->appl_flds[g] = nullptr;
        }
        free(f->appl_flds);
        f->appl_flds = nullptr;
        return 1;
    }
    // Each map repeats its own count, which must equal flds_num. With 2 groups and 5 folder
    // fields, two arrays go out, each a count of 5 followed by 5 pairs.
    for (ArcIndex g = 0; g < f->appl_grp_num; ++g)
        if (!array_again(xdrs, reinterpret_cast<void **>(&f->appl_flds[g]), f->flds_num,
                         sizeof(ArcFolAgFld), ArcXDR_ArcFolAgFld, -1))
            return 0;
    return 1;
}

/* ---- record field lists ------------------------------------------------------------------ */

const ArcXDRRow sec_id_rows[] = {
    I32(ArcSecId, uid),
    TPT(ArcSecId, ids, -1),
    U16(ArcSecId, admin),
    DAT(ArcSecId, last_used),
};

// Same members as sec_id_rows, but last_used always goes as a 32-bit value, where the other table
// lets the level choose between 4 and 8 bytes.
const ArcXDRRow sec_id_old_rows[] = {
    I32(ArcSecId, uid),
    TPT(ArcSecId, ids, -1),
    U16(ArcSecId, admin),
    D32(ArcSecId, last_used),
};

const ArcXDRRow system_rows[] = {
    I32(ArcSystem, passwd_exp),
    U16(ArcSystem, passwd_min_len),
    DAT(ArcSystem, time_out),
    U32(ArcSystem, syslog_mask),
    U32(ArcSystem, exitlog_mask),
    U32(ArcSystem, sys_mask),
    TBF(ArcSystem, upd_userid, 129, 0, L7100),
    DAT(ArcSystem, upd_date, L7100),
};

// Every codec named here has a form that does not depend on the level bits: the 21-byte user id,
// the 32-bit last_used, one flags word. The record therefore reads the same before and after the
// levels of a connection are set.
const ArcXDRRow server_rows[] = {
    REC(ArcServer, con_info, ArcXDR_ArcConnectInfoPartial),
    U32(ArcServer, clnt_flags),
    REC(ArcServer, os_clnt, ArcXDR_ArcOSInfo),
    REC(ArcServer, msg_info, msg_info_21),
    PTRX(ArcServer, sec_id, ArcSecId, ArcXDR_ArcSecIdOld),
};

const ArcXDRRow os_info_rows[] = {
    I32(ArcOSInfo, os),
    I32(ArcOSInfo, cp),
};

const ArcXDRRow usr_grp_id_rows[] = {
    I32(ArcUsrGrpId, id),
    I32(ArcUsrGrpId, owner_id),
    U32(ArcUsrGrpId, perms),
};

// In the rows the two numbers are the decoding capacities of a text below level 7100 and at it,
// with 0 meaning no difference. The last rows need one or two level bits; when they are skipped in
// decoding, the members keep their earlier contents.
const ArcXDRRow user_rows[] = {
    I32(ArcUser, uid),
    TBF(ArcUser, userid, 21, 129),
    TBF(ArcUser, passwd, 21, 129),
    TBF(ArcUser, desc, 121, 0),
    TBF(ArcUser, name, 61, 0),
    TBF(ArcUser, acct_info, 61, 0),
    TBF(ArcUser, company, 61, 0),
    TBF(ArcUser, title, 61, 0),
    TBF(ArcUser, addr1, 61, 0),
    TBF(ArcUser, addr2, 61, 0),
    TBF(ArcUser, addr3, 61, 0),
    TBF(ArcUser, addr4, 61, 0),
    TBF(ArcUser, dept, 61, 0),
    TBF(ArcUser, building, 61, 0),
    TBF(ArcUser, room, 61, 0),
    TBF(ArcUser, phone, 33, 0),
    TBF(ArcUser, fax, 33, 0),
    TBF(ArcUser, cover_page, 61, 0),
    I32(ArcUser, pid),
    U16(ArcUser, admin),
    DAT(ArcUser, last_pw_chng),
    DAT(ArcUser, time_out, L2210),
    U32(ArcUser, id_perms, L2210),
    TBF(ArcUser, email, 255, 0, L2210 | L7100),
    TBF(ArcUser, upd_userid, 129, 0, L2210 | L7100),
    DAT(ArcUser, upd_date, L2210 | L7100),
};

const ArcXDRRow group_rows[] = {
    I32(ArcGroup, gid),
    I32(ArcGroup, id),
    TBF(ArcGroup, name, 21, 129),
    TBF(ArcGroup, desc, 121, 0),
    TBF(ArcGroup, upd_userid, 129, 0, L7100),
    DAT(ArcGroup, upd_date, L7100),
};

const ArcXDRRow printer_rows[] = {
    I32(ArcPrinter, pid),
    TBF(ArcPrinter, name, 61, 0),
    TBF(ArcPrinter, desc, 121, 0),
    TBF(ArcPrinter, queue, 17, 61),
    BYT(ArcPrinter, type),
    TBF(ArcPrinter, upd_userid, 129, 0, L7100),
    DAT(ArcPrinter, upd_date, L7100),
};

const ArcXDRRow printer_options_rows[] = {
    I32(ArcPrinterOptions, id),
    TBF(ArcPrinterOptions, name, 61, 0),
    BYT(ArcPrinterOptions, type),
    TPT(ArcPrinterOptions, buf, 32701),
};

const ArcXDRRow id_appl_rows[] = {
    I32(ArcIdAppl, id),
    TPT(ArcIdAppl, view, 32701),
};

const ArcXDRRow appl_rows[] = {
    I32(ArcAppl, aid),
    TBF(ArcAppl, name, 61, 0),
    TBF(ArcAppl, desc, 121, 0),
    FVS(ArcAppl, alias),
    BYT(ArcAppl, doc_type),
    BYT(ArcAppl, doc_comp_type),
    BYT(ArcAppl, res_comp_type),
    BYT(ArcAppl, idx_type),
    U32(ArcAppl, comp_obj_size),
    I32(ArcAppl, pid),
    TPT(ArcAppl, fixed_view, 32701),
    TPT(ArcAppl, indexer, 32701),
    TPT(ArcAppl, preprocessor, 32701),
    REC(ArcAppl, id_info, ArcXDR_ArcIdAppl),
    TBF(ArcAppl, upd_userid, 129, 0, L7100),
    DAT(ArcAppl, upd_date, L7100),
};

const ArcXDRRow storage_node_rows[] = {
    I16(ArcStorageNode, nid),
    TBF(ArcStorageNode, name, 61, 0),
    TBF(ArcStorageNode, desc, 121, 0),
    TBF(ArcStorageNode, logon, 21, 129),
    TBF(ArcStorageNode, passwd, 21, 129),
    TBF(ArcStorageNode, hostname, 255, 0),
    U32(ArcStorageNode, status),
    I16(ArcStorageNode, sec_nid),
    TBF(ArcStorageNode, upd_userid, 129, 0, L7100),
    DAT(ArcStorageNode, upd_date, L7100),
};

const ArcXDRRow storage_set_rows[] = {
    I32(ArcStorageSet, sid),
    TBF(ArcStorageSet, name, 61, 0),
    TBF(ArcStorageSet, desc, 121, 0),
    BYT(ArcStorageSet, type),
    ARR(ArcStorageSet, nodes, node_num, ArcStorageNode),
    TBF(ArcStorageSet, upd_userid, 129, 0, L7100),
    DAT(ArcStorageSet, upd_date, L7100),
};

const ArcXDRRow id_appl_group_rows[] = {
    I32(ArcIdApplGroup, id),
    U16(ArcIdApplGroup, id_perms),
    U16(ArcIdApplGroup, doc_perms),
    U16(ArcIdApplGroup, annot_perms),
    TPT(ArcIdApplGroup, q_restrict, 32701),
};

// The flds array gives the number, order and types of the field values in a document. A group must
// therefore be decoded before the documents that belong to it.
const ArcXDRRow appl_group_rows[] = {
    I32(ArcApplGroup, agid),
    TBF(ArcApplGroup, name, 61, 0),
    TBF(ArcApplGroup, desc, 121, 0),
    TBF(ArcApplGroup, agid_name, 9, 0),
    U16(ArcApplGroup, type),
    BYT(ArcApplGroup, db_seg),
    U32(ArcApplGroup, seg_rows),
    BYT(ArcApplGroup, ann_type),
    I32(ArcApplGroup, sid),
    BYT(ArcApplGroup, exp_type),
    U32(ArcApplGroup, exp_date),
    I32(ArcApplGroup, mgrt_date),
    I32(ArcApplGroup, reimport_exp_date),
    I32(ArcApplGroup, sm_cache_exp_doc),
    I32(ArcApplGroup, sm_cache_mgrt),
    U32(ArcApplGroup, log),
    U32(ArcApplGroup, obj_size),
    I32(ArcApplGroup, partial),
    ARR(ArcApplGroup, flds, flds_num, ArcFieldFixedInfo),
    ARR(ArcApplGroup, appls, appl_num, ArcAppl),
    REC(ArcApplGroup, id_info, ArcXDR_ArcIdApplGroup),
    TBF(ArcApplGroup, upd_userid, 129, 0, L7100),
    DAT(ArcApplGroup, upd_date, L7100),
    DAT(ArcApplGroup, last_doc_date, L7100),
    TBF(ArcApplGroup, migr_srvr_str, 255, 0, L7100),
};

const ArcXDRRow id_folder_rows[] = {
    I32(ArcIdFolder, id),
    U16(ArcIdFolder, id_perms),
    I32(ArcIdFolder, hits),
};

// The short form of a folder: neither its fields, its groups nor its map travel. Decoding it
// leaves those members as they were, so the record should start out zeroed.
const ArcXDRRow folder_partial_rows[] = {
    I32(ArcFolder, fid),
    TBF(ArcFolder, name, 61, 0),
    TBF(ArcFolder, desc, 121, 0),
    REC(ArcFolder, id_info, ArcXDR_ArcIdFolder),
    TBF(ArcFolder, upd_userid, 129, 0, L7100),
    DAT(ArcFolder, upd_date, L7100),
};

const ArcXDRRow fol_ag_fld_rows[] = {
    U16(ArcFolAgFld, first),
    U16(ArcFolAgFld, second),
};

// folder_map_part has to stay behind the rows of flds and appl_grps, because it takes both counts
// from the record.
const ArcXDRRow folder_rows[] = {
    I32(ArcFolder, fid),
    TBF(ArcFolder, name, 61, 0),
    TBF(ArcFolder, desc, 121, 0),
    BYT(ArcFolder, search_type),
    REC(ArcFolder, id_info, ArcXDR_ArcIdFolder),
    ARR(ArcFolder, flds, flds_num, ArcFieldInfo),
    ARR(ArcFolder, appl_grps, appl_grp_num, ArcApplGroup),
    CUS(folder_map_part),
    TBF(ArcFolder, upd_userid, 129, 0, L7100),
    DAT(ArcFolder, upd_date, L7100),
};

// extra_info is the one member here held outside the record. That is why free_doc_parts releases
// it even for a document that is otherwise a single block.
const ArcXDRRow doc_handle_rows[] = {
    TBF(ArcDocHandle, name, 12, 0),
    U32(ArcDocHandle, off),
    U32(ArcDocHandle, len),
    U32(ArcDocHandle, comp_off),
    U32(ArcDocHandle, comp_len),
    BYT(ArcDocHandle, annot),
    BYT(ArcDocHandle, comp_type),
    I32(ArcDocHandle, rid),
    I16(ArcDocHandle, pri_nid),
    I16(ArcDocHandle, sec_nid),
    TPT(ArcDocHandle, extra_info, -1, L2114),
};

const ArcXDRRow res_handle_rows[] = {
    I32(ArcResHandle, rid),     I32(ArcResHandle, agid),      I16(ArcResHandle, pri_nid),
    I16(ArcResHandle, sec_nid), BYT(ArcResHandle, comp_type), DAT(ArcResHandle, add_date, L7100),
};

const ArcXDRRow segment_rows[] = {
    I32(ArcSegment, agid),
    TBF(ArcSegment, table_name, 19, 0),
    DAT(ArcSegment, start_date),
    DAT(ArcSegment, stop_date),
    DAT(ArcSegment, post_date),
    DAT(ArcSegment, closed_date),
    DAT(ArcSegment, reimported_date),
    DAT(ArcSegment, last_update),
    DAT(ArcSegment, last_backup),
    DAT(ArcSegment, last_stats),
    U32(ArcSegment, mask),
    U32(ArcSegment, ins_rows),
    U32(ArcSegment, upd_rows),
    U32(ArcSegment, del_rows),
    U32(ArcSegment, mod_rows),
    U32(ArcSegment, max_rows),
};

const ArcXDRRow ann_search_rows[] = {
    I32(ArcAnnSearch, search_color),
    BYT(ArcAnnSearch, color),
    TPT(ArcAnnSearch, text, -1),
};

// The image block is sent as a length and its bytes, and only from level 2210 on. In decoding
// image_buf_size doubles as the capacity when image_buf already points to a buffer.
const ArcXDRRow ann_rows[] = {
    I32(ArcAnn, id),
    TBF(ArcAnn, userid, 21, 129),
    U32(ArcAnn, type),
    DAT(ArcAnn, time_stamp),
    U32(ArcAnn, page),
    TPT(ArcAnn, text_buf, 32701),
    I32(ArcAnn, x_off),
    I32(ArcAnn, y_off),
    OPQ(ArcAnn, reserved, 32),
    DTA(ArcAnn, image_buf, image_buf_size, L2210),
    TBF(ArcAnn, table_name, 19, 0, L2210 | L7100),
    DAT(ArcAnn, doc_exp_date, L2210 | L7100),
};

const ArcXDRRow named_query_rows[] = {
    I32(ArcNamedQuery, id),
    I32(ArcNamedQuery, fid),
    TBF(ArcNamedQuery, name, 61, 0),
    TPT(ArcNamedQuery, buf, 32701),
};

const ArcXDRRow load_rows[] = {
    I32(ArcLoad, agid),  I16(ArcLoad, pri_nid), I16(ArcLoad, sec_nid),  TBF(ArcLoad, name, 12, 0),
    DAT(ArcLoad, start), DAT(ArcLoad, stop),    DAT(ArcLoad, exp_date),
};

/* ---- documents ----------------------------------------------------------------------- */

/* Bytes that a full-size (CREATE) record reserves for a string field. */
long full_string_cap(const ArcFieldFixedInfo &f)
{
    // Twice the field's length plus one, but at most 255. A length of 30 gives 61, 127 gives 255,
    // and 200 would give 401 and is held to 255. Decoding trusts that the block was laid out with
    // at least this much room for each string.
    long c = 2L * f.info.str.len + 1;
    return c < 255 ? c : 255;
}

// Only the group's types tell which slots hold pointers. Without a group the array alone is freed
// and its strings are not touched; flds itself must not be null when a group is given.
void free_field_values(const ArcApplGroup *ag, ArcField *flds)
{
    if (ag != nullptr)
        for (ArcIndex i = 0; i < ag->flds_num; ++i)
            if (ag->flds[i].type == 'S' || ag->flds[i].type == 'T') {
                free(flds[i].str);
                flds[i].str = nullptr;
            }
    free(flds);
}

/* Reads a string field into a one-block document, whose strings live inside
 * the block: a null slot can take only an empty string (nothing may be
 * allocated that freeing the block would not release). */
int block_string(ArcXDR *xdrs, char **s, long cap)
{
    // A slot that points into the block is filled in place, limited by the room that the caller
    // worked out for it.
    if (*s != nullptr)
        return ArcXDR_string(xdrs, s, cap);
    // The length word alone is a complete empty string, so reading a zero leaves the stream at the
    // next field. The slot stays null.
    uint32_t len;
    return ArcXDR_u_int(xdrs, &len) && len == 0;
}

// Codes the field values of a document by the types of the group set on the stream. A flag goes
// first: 1 means no fields, 0 means that one value per group field follows, without types or
// count. Free mode does not come here; ArcXDR_ArcDoc sends it to free_doc_parts.
int doc_fields(ArcXDR *xdrs, ArcDoc *d)
{
    const ArcApplGroup *ag = static_cast<const ArcApplGroup *>(xdrs->resv2);
    uint32_t            flag = d->flds == nullptr ? 1 : 0;

    if (xdrs->x_op == ARCXDR_OP_ENCODE) {
        if (!ArcXDR_u_int(xdrs, &flag))
            return 0;
        if (flag == 1)
            return 1;
        // Without a group the types are unknown, so a document with fields fails. One without
        // fields has already succeeded above, group or not.
        if (ag == nullptr)
            return 0;
        for (ArcIndex i = 0; i < ag->flds_num; ++i)
            if (!field_value(xdrs, &d->flds[i], ag->flds[i].type, 255))
                return 0;
        return 1;
    }

    if (!ArcXDR_u_int(xdrs, &flag))
        return 0;
    if (flag == 1) {
        // Values the caller already had are dropped when the sender has none. They are freed only
        // if they were allocated piece by piece; in a one-block document they are part of the
        // block, and clearing the pointer is enough.
        if (d->alloc_type == 0 && d->flds != nullptr)
            free_field_values(ag, d->flds);
        d->flds = nullptr;
        return 1;
    }
    if (ag == nullptr)
        return 0;
    // A one-block document must come with its field array inside the block. A separately allocated
    // array would not be released with the block, so decoding fails instead.
    if (d->flds == nullptr) {
        if (d->alloc_type != 0)
            return 0;
        // At least one element is requested because calloc may answer null for a size of zero,
        // which would look like lack of memory. The zeroed slots matter as well: their strings
        // start out null, and a failure halfway leaves a record that can be freed.
        d->flds =
            static_cast<ArcField *>(calloc(ag->flds_num ? ag->flds_num : 1, sizeof(ArcField)));
        if (d->flds == nullptr)
            return 0;
    }
    for (ArcIndex i = 0; i < ag->flds_num; ++i) {
        const ArcFieldFixedInfo &f = ag->flds[i];
        ArcField                *v = &d->flds[i];
        int                      ok;
        if ((f.type == 'S' || f.type == 'T') && d->alloc_type != 0) {
            // A full-size block has a fixed room per string. In any other block the string now in
            // the slot shows the room: "ABC" gives 4, so the new text may be no longer than the
            // old one. For a null slot the 0 is not used, since block_string then takes an empty
            // string only.
            long cap = d->alloc_type == ARC_DOC_ALLOC_FULL
                           ? full_string_cap(f)
                           : (v->str != nullptr ? static_cast<long>(strlen(v->str)) + 1 : 0);
            ok = block_string(xdrs, &v->str, cap);
        } else {
            ok = field_value(xdrs, v, f.type, 255);
        }
        if (!ok)
            return 0;
    }
    return 1;
}

int doc_handle(ArcXDR *xdrs, ArcDoc *d)
{
    /* A one-block document has its handle inside the block; a handle that a
     * decoder allocated would never be freed with it. */
    if (xdrs->x_op == ARCXDR_OP_DECODE && d->alloc_type != 0 && d->handle == nullptr) {
        // The pointer flag is 1 for null. Any other answer announces a handle for which the block
        // has no place, and the document fails.
        uint32_t flag;
        return ArcXDR_u_int(xdrs, &flag) && flag == 1;
    }
    return ArcXDR_pointer(xdrs, reinterpret_cast<void **>(&d->handle), sizeof(ArcDocHandle),
                          ArcXDR_ArcDocHandle);
}

void free_doc_parts(ArcXDR *xdrs, ArcDoc *d)
{
    // A nonzero alloc_type says that fields, strings and handle lie in the same allocation as the
    // document. Freeing them one by one would pass addresses inside a block to free.
    if (d->alloc_type != 0) {
        /* One block: only the handle's extra text is owned apart from it. */
        if (d->handle != nullptr) {
            free(d->handle->extra_info);
            d->handle->extra_info = nullptr;
        }
        return;
    }
    ArcXDR_pointer(xdrs, reinterpret_cast<void **>(&d->handle), sizeof(ArcDocHandle),
                   ArcXDR_ArcDocHandle);
    if (d->flds != nullptr) {
        // The strings are found through the group on the stream, so the group must still be set
        // and alive when its documents are released.
        free_field_values(static_cast<const ArcApplGroup *>(xdrs->resv2), d->flds);
        d->flds = nullptr;
    }
}

/* A linked list: each node's payload, then the flag of its next pointer (0
 * another node follows, 1 the end). Walked in a loop rather than by
 * recursion, so that a long list from a peer cannot exhaust the stack.
 * Decoding allocates each following node zeroed; free mode releases every
 * node's payload and every node but the first, which belongs to the caller. */
template <typename Node>
int code_list(ArcXDR *xdrs, Node *node, int (*payload)(ArcXDR *, Node *))
{
    if (xdrs->x_op == ARCXDR_OP_FREE) {
        // The payload's result is ignored on purpose of the walk: one node that reports a failure
        // must not keep the nodes after it from being released.
        payload(xdrs, node);
        Node *n = node->next;
        // The first node is detached before the rest are freed, so the caller's node does not
        // point to released memory.
        node->next = nullptr;
        while (n != nullptr) {
            // The link has to be read before the node is freed.
            Node *next = n->next;
            payload(xdrs, n);
            free(n);
            n = next;
        }
        return 1;
    }
    for (;;) {
        if (!payload(xdrs, node))
            return 0;
        // In decoding this value is only a placeholder that the received flag replaces. In
        // encoding it announces whether the loop goes round again.
        uint32_t flag = node->next == nullptr ? 1 : 0;
        if (!ArcXDR_u_int(xdrs, &flag))
            return 0;
        // If the received list ends while the caller's list still has nodes, decoding fails rather
        // than cutting them off or leaving old nodes behind new data.
        if (flag == 1) /* decoding never drops nodes the caller holds */
            return xdrs->x_op != ARCXDR_OP_DECODE || node->next == nullptr;
        if (node->next == nullptr) {
            if (xdrs->x_op != ARCXDR_OP_DECODE)
                return 0;
            // The new node is linked in zeroed before its payload is read. If that payload fails,
            // the list still ends in a null next, and free mode can release what has arrived.
            node->next = static_cast<Node *>(calloc(1, sizeof(Node)));
            if (node->next == nullptr)
                return 0;
        }
        node = node->next;
    }
}

int doc_array_per(const ArcDocArray *a)
{
    // The fallback of 1000 is the block size that decoding uses. Only the release of an array
    // relies on it; encoding refuses an array whose docs_per is 0.
    return a->docs_per != 0 ? a->docs_per : 1000;
}

} // namespace

/* ---- protocol levels ------------------------------------------------------------------ */

void ArcXDR_SetVersion2114(ArcXDR *xdrs, int on)
{
    // The six level setters each touch one bit. A caller that moves a stream to a newer protocol
    // has to set every older level too, since rows marked with two levels are sent only when both
    // bits are on.
    set_level(xdrs, ARCXDR_LEVEL_2114, on);
}
void ArcXDR_SetVersion2208(ArcXDR *xdrs, int on)
{
    set_level(xdrs, ARCXDR_LEVEL_2208, on);
}
void ArcXDR_SetVersion2209(ArcXDR *xdrs, int on)
{
    set_level(xdrs, ARCXDR_LEVEL_2209, on);
}
void ArcXDR_SetVersion2210(ArcXDR *xdrs, int on)
{
    set_level(xdrs, ARCXDR_LEVEL_2210, on);
}
void ArcXDR_SetVersion2219(ArcXDR *xdrs, int on)
{
    set_level(xdrs, ARCXDR_LEVEL_2219, on);
}
void ArcXDR_SetVersion7100(ArcXDR *xdrs, int on)
{
    set_level(xdrs, ARCXDR_LEVEL_7100, on);
}

void ArcXDR_SetArcApplicationGroup(ArcXDR *xdrs, ArcApplGroup *appl_grp)
{
    // The stream only borrows the group: it is neither copied nor released here, and it must live
    // as long as documents are coded with it. Null ends its use, after which documents with fields
    // fail.
    xdrs->resv2 = appl_grp;
}

/* ---- the row engine ------------------------------------------------------------------------ */

int ArcXDR_RunRows(ArcXDR *xdrs, void *rec, const ArcXDRRow *rows, size_t n)
{
    // The same walk serves sending, receiving and releasing; x_op decides within each codec. It
    // stops at the first row that fails, so a record half decoded is left for the caller to
    // release.
    char *base = static_cast<char *>(rec);
    for (size_t i = 0; i < n; ++i) {
        const ArcXDRRow &r = rows[i];
        // Rows of a level that the stream lacks are passed over without touching the member. In
        // free mode no row is passed over for its level.
        if (!at(xdrs, r.levels))
            continue;
        switch (r.kind) {
        case ARCXDR_ROW_IFZ:
            // The skip counts table rows, whatever their level. With a = 2 at row 4 and a nonzero
            // member, i becomes 6 and the loop goes on at row 7, past rows 5 and 6. In decoding
            // the tested member must already have been filled, and in free mode it must still have
            // the value it had when the record was coded.
            if (member<int32_t>(base, r.off) != 0)
                i += static_cast<size_t>(r.a);
            break;
        case ARCXDR_ROW_IFNZ:
            // The mirror case: the next a rows apply only when the member is nonzero.
            if (member<int32_t>(base, r.off) == 0)
                i += static_cast<size_t>(r.a);
            break;
        default:
            if (!run_row(xdrs, base, r))
                return 0;
            break;
        }
    }
    return 1;
}

/* ---- scalar codecs ----------------------------------------------------------------------- */

/* A 32-bit enumeration from the wire: a value outside the enumeration's
 * range never becomes an enumerator of it (that would be undefined); it is
 * stored as `bad` instead, or fails the codec when bad_fails is set. */
#define XDR_AS_INT32(name, T, lo, hi, bad, bad_fails)                                              \
    int ArcXDR_##name(ArcXDR *xdrs, T *objp)                                                       \
    {                                                                                              \
        int32_t v = static_cast<int32_t>(*objp);                                                   \
        if (!ArcXDR_long(xdrs, &v))                                                                \
            return 0;                                                                              \
        if (xdrs->x_op == ARCXDR_OP_DECODE) {                                                      \
            if (v < (lo) || v > (hi)) {                                                            \
                if (bad_fails)                                                                     \
                    return 0;                                                                      \
                *objp = (bad);                                                                     \
            } else {                                                                               \
                *objp = static_cast<T>(v);                                                         \
            }                                                                                      \
        }                                                                                          \
        return 1;                                                                                  \
    }
// In these one-line codecs the type name is also the function's suffix. The pointer is passed on
// without a cast, so a type whose width differs from the primitive's does not compile instead of
// coding the wrong number of bytes.
#define XDR_L(name)                                                                                \
    int ArcXDR_##name(ArcXDR *xdrs, name *objp)                                                    \
    {                                                                                              \
        return ArcXDR_long(xdrs, objp);                                                            \
    }
#define XDR_UL(name)                                                                               \
    int ArcXDR_##name(ArcXDR *xdrs, name *objp)                                                    \
    {                                                                                              \
        return ArcXDR_u_long(xdrs, objp);                                                          \
    }
#define XDR_S(name)                                                                                \
    int ArcXDR_##name(ArcXDR *xdrs, name *objp)                                                    \
    {                                                                                              \
        return ArcXDR_short(xdrs, objp);                                                           \
    }
#define XDR_US(name)                                                                               \
    int ArcXDR_##name(ArcXDR *xdrs, name *objp)                                                    \
    {                                                                                              \
        return ArcXDR_u_short(xdrs, objp);                                                         \
    }
// The type is given separately here because byte1 takes an untyped pointer and reads or writes
// exactly one byte. T must therefore be a one-byte type, which the compiler does not check.
#define XDR_B(name, T)                                                                             \
    int ArcXDR_##name(ArcXDR *xdrs, T *objp)                                                       \
    {                                                                                              \
        return byte1(xdrs, objp);                                                                  \
    }

/* An unknown result code from a peer is a failure, never success. */
XDR_AS_INT32(ArcCS, ArcCS, ARCCS_OKAY, ARCCS_VERSION, ARCCS_FAILED, false)
XDR_AS_INT32(ArcPasswdRC, ArcPasswdRC, ARC_PASSWD_OKAY, ARC_PASSWD_USEREXIT, ARC_PASSWD_OKAY, true)
XDR_AS_INT32(ArcOS, ArcOS, ARC_OS_UNKNOWN, ARC_OS_SUNOS_INTEL, ARC_OS_UNKNOWN, false)
XDR_L(ArcIdLong)
XDR_L(ArcId)
XDR_L(ArcFid)
XDR_L(ArcAgid)
XDR_L(ArcAid)
XDR_L(ArcRid)
XDR_L(ArcSid)
XDR_L(ArcPid)
XDR_L(ArcCDid)
XDR_L(ArcMsgLogId)
XDR_UL(ArcConnectFlags1)
XDR_UL(ArcConnectFlags2)
XDR_UL(ArcClientFlags)
XDR_UL(ArcMsgLogMask)
XDR_UL(ArcSystemMask)
XDR_UL(ArcUsrGrpIdPerms)
XDR_UL(ArcNodeStatus)
XDR_UL(ArcApplGroupLog)
XDR_UL(ArcSegMask)
XDR_UL(ArcAnnMask)
XDR_UL(ArcApplGroupMaintMask)
XDR_UL(ArcSMMaintMask)
XDR_S(ArcIdShort)
XDR_S(ArcNid)
XDR_US(ArcUsrAdmin)
XDR_US(ArcOps)
XDR_US(ArcFldMask)
XDR_US(ArcFldIdMask)
XDR_US(ArcIndex)
XDR_US(ArcFieldMapType)
XDR_US(ArcFolderIdPerms)
XDR_US(ArcApplGroupIdPerms)
XDR_US(ArcDataPerms)
XDR_US(ArcApplGroupType)
XDR_B(ArcByte, ArcByte)
XDR_B(ArcFieldType, ArcFieldType)
XDR_B(ArcFieldTypeQual, ArcFieldTypeQual)
XDR_B(ArcFieldDateDefault, ArcFieldDateDefault)
XDR_B(ArcFieldStringType, ArcFieldStringType)
XDR_B(ArcFieldStringCase, ArcFieldStringCase)
XDR_B(ArcFieldStringWild, ArcFieldStringWild)
XDR_B(ArcSortType, ArcSortType)
XDR_B(ArcPrinterType, ArcPrinterType)
XDR_B(ArcCompressType, unsigned char)
XDR_B(ArcDocType, ArcDocType)
XDR_B(ArcIndexType, ArcIndexType)
XDR_B(ArcStorageLoadType, ArcStorageLoadType)
XDR_B(ArcApplGroupDBSeg, ArcApplGroupDBSeg)
XDR_B(ArcAnnType, ArcAnnType)
XDR_B(ArcExpireType, ArcExpireType)
XDR_B(ArcSMMask, ArcSMMask)
XDR_B(ArcSearchType, ArcSearchType)
XDR_B(ArcDocLocation, ArcDocLocation)
XDR_B(ArcAnnColor, ArcAnnColor)
XDR_B(ArcFolderQueryType, ArcFolderQueryType)

int ArcXDR_ArcOSInfo(ArcXDR *xdrs, void *objp, long)
{
    return run_rows(xdrs, objp, os_info_rows);
}

int ArcXDR_ArcConnectInfoPartial(ArcXDR *xdrs, void *objp, long)
{
    /* Another thread may set a cancel bit of flags1 at any moment: the word
     * is read and stored whole, atomically. */
    uint32_t *flags1 = &static_cast<ArcConnectInfo *>(objp)->flags1;
    // Of the whole connection record only this word travels. The stream works on the local copy,
    // and the shared member is written in decoding alone, after the value has arrived in full.
    uint32_t  v = __atomic_load_n(flags1, __ATOMIC_SEQ_CST);
    if (!ArcXDR_u_long(xdrs, &v))
        return 0;
    if (xdrs->x_op == ARCXDR_OP_DECODE)
        __atomic_store_n(flags1, v, __ATOMIC_SEQ_CST);
    return 1;
}

int ArcXDR_ArcServerSupport(ArcXDR *xdrs, ArcServerSupport *objp)
{
    // Below level 2208 nothing is sent or read and the call still succeeds. A decoded value then
    // stays what the caller put there, so it should be set beforehand.
    if (!at(xdrs, ARCXDR_LEVEL_2208))
        return 1;
    return ArcXDR_u_long(xdrs, objp);
}

int ArcXDR_ArcDateType(ArcXDR *xdrs, ArcDateType *objp)
{
    // Dates take 8 bytes from level 2210 on and 4 before that. Both sides must have the same bit
    // set at this point, or everything after the date is read from the wrong place.
    if (at(xdrs, ARCXDR_LEVEL_2210))
        return ArcXDR_int64(xdrs, objp);
    return date32(xdrs, objp);
}

int ArcXDR_DATA(ArcXDR *xdrs, char **buf, uint32_t *buf_len, size_t buf_cap)
{
    switch (xdrs->x_op) {
    case ARCXDR_OP_ENCODE:
        // A length without a buffer fails before anything is sent. A null buffer with length 0 is
        // valid and goes out as an empty block.
        if (*buf == nullptr && *buf_len != 0)
            return 0;
        return ArcXDR_u_long(xdrs, buf_len) && ArcXDR_opaque(xdrs, *buf, *buf_len);
    case ARCXDR_OP_DECODE: {
        // The length is read into a local first, so a refused block leaves the caller's *buf_len
        // as it was.
        uint32_t len;
        if (!ArcXDR_u_long(xdrs, &len))
            return 0;
        if (len == 0) {
            /* An empty block leaves no buffer; one the caller gave stays theirs. */
            *buf = nullptr;
            *buf_len = 0;
            return 1;
        }
        if (*buf == nullptr) {
            // With no buffer given, the received length decides the allocation, so it is held to
            // the limit before memory is requested.
            if (len > ARCXDR_MAX_DATA_BYTES)
                return 0;
            *buf = ArcXDRP_OpaqueAlloc(xdrs, len, 0);
            if (*buf == nullptr)
                return 0;
            *buf_len = len;
            return 1;
        }
        // A block larger than the caller's buffer fails outright and is not cut, since the bytes
        // left unread would be taken for the next item.
        if (len > buf_cap)
            return 0;
        *buf_len = len;
        return ArcXDR_opaque(xdrs, *buf, len);
    }
    default:
        free(*buf);
        *buf = nullptr;
        return 1;
    }
}

int ArcXDR_ArcField(ArcXDR *xdrs, ArcField *value, ArcFieldType type)
{
    return field_value(xdrs, value, type, 255);
}

/* ---- records ------------------------------------------------------------------------------ */

int ArcXDR_ArcSecId(ArcXDR *xdrs, void *objp, long)
{
    return run_rows(xdrs, objp, sec_id_rows);
}
int ArcXDR_ArcSecIdOld(ArcXDR *xdrs, void *objp, long)
{
    return run_rows(xdrs, objp, sec_id_old_rows);
}

int ArcXDR_ArcMsgInfo(ArcXDR *xdrs, void *objp, long)
{
    // Picks the form of the user id by the level: the whole member at 7100, the 21-byte form
    // before it.
    return ArcXDR_ArcMsgInfo1(xdrs, static_cast<ArcMsgInfo *>(objp),
                              (xdrs->resv3 & ARCXDR_LEVEL_7100) != 0);
}

// Codes the message information in the long or the short form of the user id. The account text and
// the log number that follow are the same in both.
int ArcXDR_ArcMsgInfo1(ArcXDR *xdrs, ArcMsgInfo *objp, int mod_7100)
{
    int ok;
    if (mod_7100) {
        ok = ArcXDR_opaque_string(xdrs, objp->userid, sizeof objp->userid);
    } else if (xdrs->x_op == ARCXDR_OP_ENCODE) {
        /* The 21-byte form carries at most the first 20 characters. */
        char   cut[21];
        // The count stops at the end of the member, so an id that fills it without a terminator is
        // not read past its end. Example: an id of 25 characters is sent as its first 20, and the
        // member itself is not changed.
        size_t n = strnlen(objp->userid, sizeof objp->userid);
        if (n > 20)
            n = 20;
        memcpy(cut, objp->userid, n);
        cut[n] = 0;
        ok = ArcXDR_opaque_string(xdrs, cut, sizeof cut);
    } else {
        // The short form is received with the short capacity although the member is larger, to
        // match what the encoder above sends.
        ok = ArcXDR_opaque_string(xdrs, objp->userid, 21);
    }
    return ok && ArcXDR_opaque_string(xdrs, objp->acct_info, sizeof objp->acct_info) &&
           ArcXDR_long(xdrs, &objp->log_id);
}

int ArcXDR_ArcSystem(ArcXDR *xdrs, void *objp, long)
{
    return run_rows(xdrs, objp, system_rows);
}
int ArcXDR_ArcServer(ArcXDR *xdrs, void *objp, long)
{
    return run_rows(xdrs, objp, server_rows);
}
int ArcXDR_ArcUsrGrpId(ArcXDR *xdrs, void *objp, long)
{
    return run_rows(xdrs, objp, usr_grp_id_rows);
}
int ArcXDR_ArcUser(ArcXDR *xdrs, void *objp, long)
{
    return run_rows(xdrs, objp, user_rows);
}
int ArcXDR_ArcGroup(ArcXDR *xdrs, void *objp, long)
{
    return run_rows(xdrs, objp, group_rows);
}
int ArcXDR_ArcFieldFixedInfo(ArcXDR *xdrs, void *objp, long)
{
    return run_rows(xdrs, objp, field_fixed_rows);
}
int ArcXDR_ArcFieldInfo(ArcXDR *xdrs, void *objp, long)
{
    return run_rows(xdrs, objp, field_info_rows);
}
int ArcXDR_ArcPrinter(ArcXDR *xdrs, void *objp, long)
{
    return run_rows(xdrs, objp, printer_rows);
}
int ArcXDR_ArcPrinterOptions(ArcXDR *xdrs, void *objp, long)
{
    return run_rows(xdrs, objp, printer_options_rows);
}
int ArcXDR_ArcIdAppl(ArcXDR *xdrs, void *objp, long)
{
    return run_rows(xdrs, objp, id_appl_rows);
}
int ArcXDR_ArcAppl(ArcXDR *xdrs, void *objp, long)
{
    return run_rows(xdrs, objp, appl_rows);
}
int ArcXDR_ArcStorageNode(ArcXDR *xdrs, void *objp, long)
{
    return run_rows(xdrs, objp, storage_node_rows);
}
int ArcXDR_ArcStorageSet(ArcXDR *xdrs, void *objp, long)
{
    return run_rows(xdrs, objp, storage_set_rows);
}
int ArcXDR_ArcIdApplGroup(ArcXDR *xdrs, void *objp, long)
{
    return run_rows(xdrs, objp, id_appl_group_rows);
}
int ArcXDR_ArcApplGroup(ArcXDR *xdrs, void *objp, long)
{
    return run_rows(xdrs, objp, appl_group_rows);
}
int ArcXDR_ArcIdFolder(ArcXDR *xdrs, void *objp, long)
{
    return run_rows(xdrs, objp, id_folder_rows);
}
int ArcXDR_ArcFolderPartial(ArcXDR *xdrs, void *objp, long)
{
    return run_rows(xdrs, objp, folder_partial_rows);
}
int ArcXDR_ArcFolAgFld(ArcXDR *xdrs, void *objp, long)
{
    return run_rows(xdrs, objp, fol_ag_fld_rows);
}
int ArcXDR_ArcFolder(ArcXDR *xdrs, void *objp, long)
{
    return run_rows(xdrs, objp, folder_rows);
}
int ArcXDR_ArcDocHandle(ArcXDR *xdrs, void *objp, long)
{
    return run_rows(xdrs, objp, doc_handle_rows);
}
int ArcXDR_ArcResHandle(ArcXDR *xdrs, void *objp, long)
{
    return run_rows(xdrs, objp, res_handle_rows);
}
int ArcXDR_ArcSegment(ArcXDR *xdrs, void *objp, long)
{
    return run_rows(xdrs, objp, segment_rows);
}
int ArcXDR_ArcAnnSearch(ArcXDR *xdrs, void *objp, long)
{
    return run_rows(xdrs, objp, ann_search_rows);
}
int ArcXDR_ArcAnn(ArcXDR *xdrs, void *objp, long)
{
    return run_rows(xdrs, objp, ann_rows);
}
int ArcXDR_ArcNamedQuery(ArcXDR *xdrs, void *objp, long)
{
    return run_rows(xdrs, objp, named_query_rows);
}
int ArcXDR_ArcLoad(ArcXDR *xdrs, void *objp, long)
{
    return run_rows(xdrs, objp, load_rows);
}

int ArcXDR_ArcFieldTypeFixedInfo(ArcXDR *xdrs, ArcFieldTypeFixedInfo *objp, ArcFieldType type)
{
    // Only 'S' fields have fixed information; for any other type, 'T' included, nothing travels.
    if (type != 'S')
        return 1;
    // The display length joined at level 7100. From an older peer it does not arrive, and the
    // member keeps the value it had.
    ArcFieldFixedStrInfo *s = &objp->str;
    return byte1(xdrs, &s->type) && ArcXDR_u_short(xdrs, &s->len) && byte1(xdrs, &s->s_case) &&
           (!at(xdrs, ARCXDR_LEVEL_7100) || ArcXDR_u_short(xdrs, &s->dspl_len));
}

int ArcXDR_ArcFieldTypeInfo(ArcXDR *xdrs, ArcFieldTypeInfo *objp, ArcFieldType type,
                            ArcFieldTypeQual qual)
{
    // Set only for the integer types, the ones that can hold a date; the other cases return before
    // it is used. It points to the qualifier part of the member that the type selects.
    ArcFieldQualInfo *q = nullptr;
    switch (type) {
    case 'N':
    case 'I':
        if (!ArcXDR_long(xdrs, &objp->i.min) || !ArcXDR_long(xdrs, &objp->i.max))
            return 0;
        q = &objp->i.qual;
        break;
    case 'B':
        if (!ArcXDR_int64(xdrs, &objp->b.min) || !ArcXDR_int64(xdrs, &objp->b.max))
            return 0;
        q = &objp->b.qual;
        break;
    case 'D':
        return ArcXDR_double(xdrs, &objp->d.min) && ArcXDR_double(xdrs, &objp->d.max) &&
               ArcXDR_u_short(xdrs, &objp->d.right);
    case 'S':
        return byte1(xdrs, &objp->str.wild);
    default:
        return 1;
    }
    // Example: type 'I' with qualifier 'D' sends minimum, maximum, then the two date formats, the
    // default kind and its number. With a qualifier that is no date, the two bounds are
    // everything.
    if (!is_date_qual(qual))
        return 1;
    return run_rows(xdrs, &q->date, date_info_rows);
}

int ArcXDR_ArcFieldIdInfo(ArcXDR *xdrs, ArcFieldIdInfo *objp, ArcFieldType type,
                          ArcFieldTypeQual qual)
{
    // The chain stops at the first part that fails. The type and qualifier are not sent here, so
    // the caller must have decoded them first. The two default values at the end have the field's
    // own type, so for a text field they are strings.
    return ArcXDR_ArcFieldTypeInfo(xdrs, &objp->info, type, qual) &&
           ArcXDR_u_short(xdrs, &objp->query_order) && ArcXDR_u_short(xdrs, &objp->dspl_order) &&
           ArcXDR_u_short(xdrs, &objp->sort_order) && byte1(xdrs, &objp->sort_type) &&
           ArcXDR_u_short(xdrs, &objp->mask) && ArcXDR_u_short(xdrs, &objp->ops) &&
           ArcXDR_u_short(xdrs, &objp->def_op) &&
           field_value(xdrs, &objp->def_value[0], type, 255) &&
           field_value(xdrs, &objp->def_value[1], type, 255);
}

int ArcXDR_ArcDoc(ArcXDR *xdrs, void *objp, long)
{
    ArcDoc *d = static_cast<ArcDoc *>(objp);
    // Release takes its own path because what may be freed depends on alloc_type, which the
    // ordinary member codecs do not look at.
    if (xdrs->x_op == ARCXDR_OP_FREE) {
        free_doc_parts(xdrs, d);
        return 1;
    }
    if (at(xdrs, ARCXDR_LEVEL_2114) && !byte1(xdrs, &d->location))
        return 0;
    // The order is fixed by the wire form: table name, handle, then the field values, which need
    // the group set on the stream.
    return ArcXDR_opaque_string(xdrs, d->table_name, sizeof d->table_name) && doc_handle(xdrs, d) &&
           doc_fields(xdrs, d);
}

int ArcXDR_ArcDocList(ArcXDR *xdrs, void *objp, long)
{
    // The plus sign turns the lambda into a plain function pointer, which the template needs to
    // match its payload parameter.
    return code_list(
        xdrs, static_cast<ArcDocList *>(objp),
        +[](ArcXDR *x, ArcDocList *n) { return ArcXDR_ArcDoc(x, &n->doc, -1); });
}

// Codes documents held in blocks, where document i lies in docs[i / docs_per] at i % docs_per. The
// wire form is the count and then the documents in a row; the block size does not travel, so
// sender and receiver may use different ones.
int ArcXDR_ArcDocArray(ArcXDR *xdrs, void *objp, long)
{
    ArcDocArray *a = static_cast<ArcDocArray *>(objp);

    if (xdrs->x_op == ARCXDR_OP_FREE) {
        if (a->docs == nullptr)
            return 1;
        uint32_t per = static_cast<uint32_t>(doc_array_per(a));
        // Rounds up: 2500 documents in blocks of 1000 give 3 blocks, the last one holding 500.
        uint32_t blocks = (a->docs_num + per - 1) / per;
        for (uint32_t b = 0; b < blocks; ++b) {
            ArcDoc *blk = a->docs[b];
            // A null block is normal after a decode that failed halfway: the count was already
            // stored, but later blocks were never allocated.
            if (blk == nullptr)
                continue;
            uint32_t in_blk = a->docs_num - b * per < per ? a->docs_num - b * per : per;
            for (uint32_t i = 0; i < in_blk; ++i)
                ArcXDR_ArcDoc(xdrs, &blk[i], -1);
            free(blk);
        }
        free(a->docs);
        // With docs null, releasing the same array a second time returns at once.
        a->docs = nullptr;
        return 1;
    }

    if (xdrs->x_op == ARCXDR_OP_ENCODE) {
        if (!ArcXDR_u_long(xdrs, &a->docs_num))
            return 0;
        if (a->docs_num == 0)
            return 1;
        // A nonzero count needs blocks and a block size; the test also keeps the division below
        // from dividing by zero.
        if (a->docs == nullptr || a->docs_per == 0)
            return 0;
        for (uint32_t i = 0; i < a->docs_num; ++i) {
            // Example with blocks of 1000: document 2345 is entry 345 of block 2.
            ArcDoc *blk = a->docs[i / a->docs_per];
            if (blk == nullptr || !ArcXDR_ArcDoc(xdrs, &blk[i % a->docs_per], -1))
                return 0;
        }
        return 1;
    }

    uint32_t n;
    if (!ArcXDR_u_long(xdrs, &n))
        return 0;
    if (n == 0) {
        a->docs_num = 0;
        return 1;
    }
    // Checks the count before anything is allocated from it. An array that already has blocks is
    // refused too, since its documents would be lost when docs is replaced.
    if (n > ARCXDR_MAX_DOCS || a->docs != nullptr)
        return 0;
    const uint32_t per = 1000;
    uint32_t       blocks = (n + per - 1) / per;
    a->docs = static_cast<ArcDoc **>(calloc(blocks, sizeof(ArcDoc *)));
    if (a->docs == nullptr)
        return 0;
    // Count and block size are stored before the first document is read, so that after a failure
    // free mode can work out which blocks to visit.
    a->docs_num = n;
    a->docs_per = per;
    /* Blocks are allocated as the documents arrive, so a count that the
     * stream does not back up costs at most one block. */
    for (uint32_t b = 0; b < blocks; ++b) {
        uint32_t in_blk = n - b * per < per ? n - b * per : per;
        a->docs[b] = static_cast<ArcDoc *>(calloc(in_blk, sizeof(ArcDoc)));
        if (a->docs[b] == nullptr)
            return 0;
        // The block is zeroed, so documents that did not arrive hold null pointers and can be
        // released like the others.
        for (uint32_t i = 0; i < in_blk; ++i)
            if (!ArcXDR_ArcDoc(xdrs, &a->docs[b][i], -1))
                return 0;
    }
    return 1;
}

// Tells whether a segment can be sent at the stream's level. A caller can ask before encoding and
// get ARCCS_VERSION as the reason, where the encoder itself can only answer that it failed.
ArcCS ArcXDR_ArcDBSegCheck(const ArcXDR *xdrs, const ArcDBSeg *seg)
{
    if (seg->type != 'B' || (xdrs->resv3 & ARCXDR_LEVEL_2210) != 0)
        return ARCCS_OKAY;
    // Both bounds must fit. A value of 2147483647 passes, and 2147483648 gives ARCCS_VERSION.
    for (const ArcField &v : seg->val)
        if (v.b < INT32_MIN || v.b > INT32_MAX)
            return ARCCS_VERSION;
    return ARCCS_OKAY;
}

int ArcXDR_ArcDBSeg(ArcXDR *xdrs, void *objp, long)
{
    ArcDBSeg *s = static_cast<ArcDBSeg *>(objp);
    if (!ArcXDR_opaque_string(xdrs, s->table_name, sizeof s->table_name))
        return 0;
    if (xdrs->x_op == ARCXDR_OP_ENCODE && s->type == 'B' && !at(xdrs, ARCXDR_LEVEL_2210)) {
        /* The older form has no 64-bit values: send 'I' when the bounds fit
         * and refuse rather than cut them otherwise. */
        if (ArcXDR_ArcDBSegCheck(xdrs, s) != ARCCS_OKAY)
            return 0;
        // Type and bounds are converted in locals, so the caller's record keeps its 64-bit form. A
        // receiver on the older level gets an ordinary 'I' segment and stores it as such.
        ArcFieldType type = 'I';
        ArcField     v0, v1;
        v0.i = static_cast<int32_t>(s->val[0].b);
        v1.i = static_cast<int32_t>(s->val[1].b);
        return byte1(xdrs, &type) && ArcXDR_u_short(xdrs, &s->op) &&
               field_value(xdrs, &v0, 'I', 255) && field_value(xdrs, &v1, 'I', 255);
    }
    // In decoding the type has just been received when the two values are read, which is why it
    // has to go first.
    return byte1(xdrs, &s->type) && ArcXDR_u_short(xdrs, &s->op) &&
           field_value(xdrs, &s->val[0], s->type, 255) &&
           field_value(xdrs, &s->val[1], s->type, 255);
}

int ArcXDR_ArcTextSearch(ArcXDR *xdrs, void *objp, long)
{
    return code_list(
        xdrs, static_cast<ArcTextSearch *>(objp), +[](ArcXDR *x, ArcTextSearch *n) {
            // Each node's payload is a field index and its search text; code_list adds the flag
            // that tells whether another node follows.
            return ArcXDR_u_short(x, &n->appl_grp_fld) && ArcXDR_string(x, &n->str, -1) ? 1 : 0;
        });
}

int ArcXDR_ArcMsgField(ArcXDR *xdrs, void *objp, long)
{
    ArcMsgField *m = static_cast<ArcMsgField *>(objp);
    // The text pointer is released whatever type says, so it must be null or an allocated text in
    // every record that is freed, also in one whose insert is not a string.
    if (xdrs->x_op == ARCXDR_OP_FREE)
        return ArcXDR_string(xdrs, &m->str, -1);
    if (!byte1(xdrs, &m->type))
        return 0;
    if (m->type == 'S')
        return ArcXDR_string(xdrs, &m->str, -1);
    // Inserts other than strings travel as text too, in the buffer inside the record, so they need
    // no allocation.
    return ArcXDR_opaque_string(xdrs, m->not_str, sizeof m->not_str);
}

int ArcXDR_ArcApplGroupList(ArcXDR *xdrs, void *objp, long)
{
    return code_list(
        xdrs, static_cast<ArcApplGroupList *>(objp), +[](ArcXDR *x, ArcApplGroupList *n) {
            // Each node owns its group through a pointer that may be null. In free mode the group
            // goes with the node.
            return ArcXDR_pointer(x, reinterpret_cast<void **>(&n->appl_grp), sizeof(ArcApplGroup),
                                  ArcXDR_ArcApplGroup);
        });
}

/* ---- releasing documents --------------------------------------------------------------------- */

namespace
{
// Releases a record together with what it points to, using a stream that exists only for this call
// and has no byte functions, since free mode transfers nothing. Null is accepted and does nothing.
void free_with_group(ArcApplGroup *appl_grp, void *rec, size_t size, arcxdr_proc_t proc)
{
    if (rec == nullptr)
        return;
    ArcXDR x;
    memset(&x, 0, sizeof x);
    x.x_op = ARCXDR_OP_FREE;
    // The group serves only to find the string fields and stays the caller's. It must be the group
    // the documents were made with: another one would name the wrong slots as strings.
    x.resv2 = appl_grp;
    x.resv3 = ARCXDR_LEVEL_2114;
    // Works on the local copy of the pointer, so the caller's own pointer is not cleared and must
    // not be used afterwards.
    ArcXDR_pointer(&x, &rec, size, proc);
}
} // namespace

namespace
{

/* The memory stream of ArcXDR_CopyRecord: encode appends, decode reads on. */
struct qelxdrcs_Sink {
    std::string bytes;
    size_t      at = 0;
};

int qelxdrcs_SinkPut(ArcXDR *x, const char *addr, size_t cnt)
{
    // Bytes are appended, so this function has no size limit to report.
    static_cast<qelxdrcs_Sink *>(x->resv1)->bytes.append(addr, cnt);
    return 1;
}

int qelxdrcs_SinkGet(ArcXDR *x, char *addr, size_t cnt)
{
    qelxdrcs_Sink *s = static_cast<qelxdrcs_Sink *>(x->resv1);
    // The read position never passes the size, so the subtraction cannot wrap. A request for more
    // than is left fails without consuming anything.
    if (s->bytes.size() - s->at < cnt)
        return 0;
    memcpy(addr, s->bytes.data() + s->at, cnt);
    s->at += cnt;
    return 1;
}

} // namespace

// Makes a deep copy by encoding the record into memory and decoding it into a new zeroed block.
// Members that the codec does not send are zero in the copy. size must be that of the record type
// the codec expects. The caller owns the result; null means that encoding, allocation or decoding
// failed.
void *ArcXDR_CopyRecord(arcxdr_proc_t codec, const void *rec, size_t size)
{
    qelxdrcs_Sink sink;
    // The stream starts without an application group. A bare document with fields therefore cannot
    // be copied with its own codec, while a codec that sets the group on the way can handle its
    // documents.
    ArcXDR        x{};
    x.put_bytes = qelxdrcs_SinkPut;
    x.get_bytes = qelxdrcs_SinkGet;
    x.resv1 = &sink;
    x.resv3 = 0x3F; /* every protocol level: every field travels */
    x.x_op = ARCXDR_OP_ENCODE;
    // The cast is needed because codecs serve all directions through one signature; in this
    // direction the record is the source.
    if (codec(&x, const_cast<void *>(rec), 0) != 1)
        return nullptr;
    void *out = calloc(1, size);
    // The same stream is turned round: decoding starts at the first byte of the sink, since
    // encoding does not move the read position.
    x.x_op = ARCXDR_OP_DECODE;
    if (out == nullptr || codec(&x, out, 0) != 1) {
        if (out != nullptr) {
            // A copy that failed halfway may already own allocated parts. They are released
            // through the codec first, and then the block itself.
            ArcXDR_Free(codec, out);
            free(out);
        }
        return nullptr;
    }
    return out;
}

void ArcXDR_FreeDoc(ArcApplGroup *appl_grp, ArcDoc *doc)
{
    // For a one-block document the fields, strings and handle go with the block, and only the
    // handle's extra text is freed separately.
    free_with_group(appl_grp, doc, sizeof(ArcDoc), ArcXDR_ArcDoc);
}

void ArcXDR_FreeDocList(ArcApplGroup *appl_grp, ArcDocList *doc_list)
{
    // The list codec releases every node but the first; the first goes here as the record itself,
    // so doc_list must have been allocated on its own.
    free_with_group(appl_grp, doc_list, sizeof(ArcDocList), ArcXDR_ArcDocList);
}

void ArcXDR_FreeDocArray(ArcApplGroup *appl_grp, ArcDocArray *doc_array)
{
    // Releases the documents, their blocks, the table of blocks and the array record. It also
    // accepts an array whose decoding failed partway.
    free_with_group(appl_grp, doc_array, sizeof(ArcDocArray), ArcXDR_ArcDocArray);
}

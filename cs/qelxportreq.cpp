/*
 * qelxportreq.cpp - request and response envelopes.
 *
 * The parameters of every request code, in both directions, are rows of one
 * table (func_table below): each row says what one element is (scalar,
 * string, record, pointer, array, data block), at which protocol levels it
 * travels, and where it lives in the code's parameter struct. A few control
 * rows switch the ones-complement scheme, set the application group that
 * types the documents that follow, or skip the next rows by the value of a
 * field already coded (the "when 0 / when nonzero" forms). One walker runs
 * the rows in all three stream directions.
 */
#include "qelxportreq.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "cs/qelxport.h"

namespace
{

/* ---- levels ------------------------------------------------------------------------ */

bool at(const ArcXDR *xdrs, uint32_t levels)
{
    // Free mode passes for any level, so memory held by a row is released whatever level the
    // stream was last set to. Otherwise all bits in levels must be present, not just one: a row
    // marked V2209 | V2219 is skipped when only one of the two is on. A levels value of 0 passes
    // in every mode, which is how an unmarked row always travels.
    return xdrs->x_op == ARCXDR_OP_FREE || (xdrs->resv3 & levels) == levels;
}

// The record stream hangs off resv1 and may be null, so callers test the result before they read
// its mod fields.
ArcXportXDR *record_stream(ArcXDR *xdrs)
{
    return static_cast<ArcXportXDR *>(xdrs->resv1);
}

/* The response and the data requests of an exchange use the levels that
 * the last server part set, kept in the record stream. */
void levels_from_stream(ArcXDR *xdrs)
{
    // With no record stream the levels already in xdrs stay as they are. Free mode needs none,
    // since at() lets every row through there.
    ArcXportXDR *p = record_stream(xdrs);
    if (p == nullptr || xdrs->x_op == ARCXDR_OP_FREE)
        return;
    ArcXDR_SetVersion2114(xdrs, p->mod_2114);
    ArcXDR_SetVersion2208(xdrs, p->mod_2208);
    ArcXDR_SetVersion2209(xdrs, p->mod_2209);
    ArcXDR_SetVersion2210(xdrs, p->mod_2210);
    ArcXDR_SetVersion2219(xdrs, p->mod_2219);
    ArcXDR_SetVersion7100(xdrs, p->mod_7100);
}

// Writes the levels twice: into xdrs for the rest of this message, and into the record stream so
// that levels_from_stream can restore them for later messages without a server part. A level added
// to one half must be added to the other and to levels_from_stream, or a request and its answer
// would be coded at different levels. With a null stream the levels last only as long as xdrs
// keeps them.
void set_levels(ArcXDR *xdrs, int l2114, int l2208, int l2209, int l2210, int l2219, int l7100)
{
    ArcXDR_SetVersion2114(xdrs, l2114);
    ArcXDR_SetVersion2208(xdrs, l2208);
    ArcXDR_SetVersion2209(xdrs, l2209);
    ArcXDR_SetVersion2210(xdrs, l2210);
    ArcXDR_SetVersion2219(xdrs, l2219);
    ArcXDR_SetVersion7100(xdrs, l7100);
    ArcXportXDR *p = record_stream(xdrs);
    if (p != nullptr) {
        p->mod_2114 = l2114;
        p->mod_2208 = l2208;
        p->mod_2209 = l2209;
        p->mod_2210 = l2210;
        p->mod_2219 = l2219;
        p->mod_7100 = l7100;
    }
}

/* ---- the row walker --------------------------------------------------------------- */

enum Kind : uint8_t {
    K_L,     /* 4 bytes */
    K_S,     /* 16 bits in 4 bytes */
    K_B,     /* one byte in 4 */
    K_D,     /* a date */
    K_TP,    /* string through a pointer */
    K_TB,    /* string in a fixed buffer: a capacity, b capacity at 7100, size */
    K_O,     /* a opaque bytes */
    K_P,     /* pointer flag and record */
    K_R,     /* record inline, no flag */
    K_A,     /* array by the 16-bit count at b */
    K_DATA,  /* data block: buffer pointer at off, 32-bit length at b */
    K_ONES,  /* a: 1 switches the ones-complement scheme on, 0 off */
    K_IFZ,   /* skip the next a rows unless the 32-bit field is 0 */
    K_IFNZ,  /* skip the next a rows unless the 32-bit field is nonzero */
    K_AG,    /* P(ArcApplGroup) that types the documents after it */
    K_AGUSE, /* the group held in the field types the documents; not coded */
    K_AGEND, /* documents done; in free mode the group is released, when the
                32-bit field at b (b nonzero) is nonzero or b is 0 */
    K_AGCLR  /* documents done; the group is the holder's */
};

// The meaning of a, b and size depends on kind. The a field is a byte count, a string capacity, a
// switch or a number of rows to skip; b is the offset of a companion field (count, length or
// condition), except in K_TB, where it is the second capacity. Offsets are 16 bits wide, so a
// field described by a row must lie within the first 64 KB of its struct.
struct PRow {
    Kind          kind;
    uint8_t       levels;
    uint16_t      off;
    int32_t       a;
    uint16_t      b;
    arcxdr_proc_t proc;
    uint32_t      size;
};

// Reads a companion field by its offset with no check on its type. T must match the declared
// field: the walker uses uint16_t for array counts, uint32_t for data lengths and int32_t for the
// K_AGEND condition.
template <typename T>
T &field(char *rec, uint16_t off)
{
    return *reinterpret_cast<T *>(rec + off);
}

// Codes a string held in a fixed buffer. The sender is bounded by the real buffer size, the
// receiver by the protocol capacity of the current level, cut down to the buffer so that a row's
// capacity can never exceed the memory behind it. With capacities 21 and 129 and a 64-byte buffer,
// a decode passes 21 below level 7100 and 64 at it. Free mode has nothing to do because the buffer
// is part of the struct.
int text_buf(ArcXDR *xdrs, char *buf, size_t held, long cap, long cap7100)
{
    if (xdrs->x_op == ARCXDR_OP_ENCODE)
        return ArcXDR_opaque_string(xdrs, buf, static_cast<long>(held));
    if (xdrs->x_op == ARCXDR_OP_FREE)
        return 1;
    long n = (xdrs->resv3 & ARCXDR_LEVEL_7100) != 0 ? cap7100 : cap;
    if (n > static_cast<long>(held))
        n = static_cast<long>(held);
    return ArcXDR_opaque_string(xdrs, buf, n);
}

// Runs the rows in table order, which is therefore also the order on the wire; reordering a table
// changes the protocol. Returns 1 when all rows pass and 0 at the first failure, with later rows
// not visited. A free pass starts again at the first row, so after a failed decode it also reaches
// fields that were never filled: the parameter struct must be initialised before decoding. An
// empty table (null rows, n of 0) succeeds at once.
int run_rows(ArcXDR *xdrs, char *rec, const PRow *rows, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const PRow &r = rows[i];
        // A row above the current level moves no bytes and, on decode, leaves its field untouched.
        // No default is stored, so a reader that looks at such a field sees what was there before
        // the call.
        if (!at(xdrs, r.levels))
            continue;
        void *p = rec + r.off;
        int   ok = 1;
        switch (r.kind) {
        case K_L:
            ok = ArcXDR_u_long(xdrs, static_cast<uint32_t *>(p));
            break;
        case K_S:
            // The field must really be 16 bits wide. Describing it with K_L instead would read and
            // write two bytes past it.
            ok = ArcXDR_short(xdrs, static_cast<int16_t *>(p));
            break;
        case K_B:
            ok = ArcXDR_opaque(xdrs, static_cast<char *>(p), 1);
            break;
        case K_D:
            ok = ArcXDR_ArcDateType(xdrs, static_cast<ArcDateType *>(p));
            break;
        case K_TP:
            ok = ArcXDR_string(xdrs, static_cast<char **>(p), -1);
            break;
        case K_TB:
            ok = text_buf(xdrs, static_cast<char *>(p), r.size, r.a, r.b);
            break;
        case K_O:
            ok = ArcXDR_opaque(xdrs, static_cast<char *>(p), static_cast<size_t>(r.a));
            break;
        case K_P:
            // The record size goes along with the codec because the record sits behind a pointer
            // and its type is not known here; size and proc must describe the same type.
            ok = ArcXDR_pointer(xdrs, static_cast<void **>(p), r.size, r.proc);
            break;
        case K_R:
            // The record is part of the parameter struct, so no flag travels and a missing record
            // cannot be expressed. In free mode the codec is handed the record's address directly,
            // without the pointer codec in between.
            ok = r.proc(xdrs, p, -1);
            break;
        case K_A:
            // The count at b is passed by address and coded with the array, which is why no table
            // has a row of its own for it. Adding one would put the count on the wire twice.
            ok = ArcXDR_array(xdrs, static_cast<void **>(p), &field<uint16_t>(rec, r.b),
                              ARCXDR_MAX_ARRAY, r.size, r.proc, -1);
            break;
        case K_DATA: {
            // The length is handed over by address and also by its value at the moment of the
            // call. What the field holds before a decode therefore reaches the block codec too, so
            // it must be set to a defined value first. Like an array count, the length needs no
            // row of its own.
            uint32_t &len = field<uint32_t>(rec, r.b);
            ok = ArcXDR_DATA(xdrs, static_cast<char **>(p), &len, len);
            break;
        }
        case K_ONES:
            // The scheme stays in xdrs until another row changes it, so it covers every row
            // between ONES_ON and ONES_OFF. A table that ended with it still on would pass it to
            // whatever is coded next through the same xdrs.
            xdrs->x_cs = r.a ? ARCXDR_CS_ONES_COMPLEMENT : ARCXDR_CS_NONE;
            break;
        case K_IFZ:
            // The field must have been coded by an earlier row, because a decode branches on the
            // value it has just received. The jump counts table rows, whatever their levels, and
            // the loop's own increment then steps past the last of them. With the condition at
            // index 1, a of 1 and a field of 5, i becomes 2 and the loop goes on at index 3. Free
            // mode branches on the same stored value and so visits the same rows.
            if (*static_cast<int32_t *>(p) != 0)
                i += static_cast<size_t>(r.a);
            break;
        case K_IFNZ:
            // Tables with two variants pair this form with K_IFZ on the same field, so exactly one
            // of the two groups of rows is coded.
            if (*static_cast<int32_t *>(p) == 0)
                i += static_cast<size_t>(r.a);
            break;
        case K_AG:
            /* In free mode the group outlives the documents it types; it is
             * released at its K_AGEND row. */
            if (xdrs->x_op != ARCXDR_OP_FREE)
                ok = ArcXDR_pointer(xdrs, static_cast<void **>(p), sizeof(ArcApplGroup),
                                    ArcXDR_ArcApplGroup);
            // The group is set only after it has been coded, since on decode the pointer is not
            // filled before that. Free mode arrives here with ok still 1 and sets the existing
            // group, so the documents are released with the same group they were coded with.
            if (ok)
                ArcXDR_SetArcApplicationGroup(xdrs, *static_cast<ArcApplGroup **>(p));
            break;
        case K_AGUSE:
            // On decode the field must already hold the group, because nothing on the wire
            // supplies it at this row. When a K_AG row ran just before, this only sets the same
            // pointer again.
            ArcXDR_SetArcApplicationGroup(xdrs, *static_cast<ArcApplGroup **>(p));
            break;
        case K_AGEND:
            // The group is taken out of xdrs before it is released, so xdrs does not keep a
            // pointer to freed memory. On encode and decode this step is all the row does.
            ArcXDR_SetArcApplicationGroup(xdrs, nullptr);
            // An offset of 0 in b means no condition, so a condition field must not be the first
            // member of its struct. With a condition, a group is released only if this message
            // brought it: in the bulk tables a new_ag of 0 leaves the group in place for the
            // messages that still use it.
            if (xdrs->x_op == ARCXDR_OP_FREE && (r.b == 0 || field<int32_t>(rec, r.b) != 0))
                ArcXDR_pointer(xdrs, static_cast<void **>(p), sizeof(ArcApplGroup),
                               ArcXDR_ArcApplGroup);
            break;
        case K_AGCLR:
            // Drops the reference in all three directions and releases nothing, the counterpart of
            // a K_AGUSE row whose group belongs to the caller.
            ArcXDR_SetArcApplicationGroup(xdrs, nullptr);
            break;
        }
        // The rows that would have switched the scheme off and cleared the group are not reached
        // after a failure, so both are reset here. Otherwise the next message through the same
        // xdrs would start with leftovers of this one.
        if (!ok) {
            xdrs->x_cs = ARCXDR_CS_NONE; /* never leave a hidden string's scheme on */
            ArcXDR_SetArcApplicationGroup(xdrs, nullptr);
            return 0;
        }
    }
    return 1;
}

/* ---- row macros (T is the parameter struct) ------------------------------------------ */

#define OFF(T, f) static_cast<uint16_t>(offsetof(T, f))
// The trailing arguments of this and the similar macros are the levels the row needs, combined
// with |; with none given, LVL() yields 0 and the row always travels. The field may be a nested
// member, as os_srvr.os in s_login, since the name only goes into offsetof.
#define RL(T, f, ...)                                                                              \
    PRow                                                                                           \
    {                                                                                              \
        K_L, LVL(__VA_ARGS__), OFF(T, f), 0, 0, nullptr, 0                                         \
    }
#define RS(T, f)                                                                                   \
    PRow                                                                                           \
    {                                                                                              \
        K_S, 0, OFF(T, f), 0, 0, nullptr, 0                                                        \
    }
#define RB(T, f, ...)                                                                              \
    PRow                                                                                           \
    {                                                                                              \
        K_B, LVL(__VA_ARGS__), OFF(T, f), 0, 0, nullptr, 0                                         \
    }
#define RD(T, f, ...)                                                                              \
    PRow                                                                                           \
    {                                                                                              \
        K_D, LVL(__VA_ARGS__), OFF(T, f), 0, 0, nullptr, 0                                         \
    }
#define RTP(T, f, ...)                                                                             \
    PRow                                                                                           \
    {                                                                                              \
        K_TP, LVL(__VA_ARGS__), OFF(T, f), 0, 0, nullptr, 0                                        \
    }
// The size of the member itself is recorded next to the two protocol capacities, so text_buf can
// clip to it. The field must be a char array: for a pointer, sizeof would give the size of the
// pointer.
#define RTB(T, f, n, n7100, ...)                                                                   \
    PRow                                                                                           \
    {                                                                                              \
        K_TB, LVL(__VA_ARGS__), OFF(T, f), n, n7100, nullptr, sizeof(T::f)                         \
    }
// Here n is taken as it stands, with no comparison against the size of the member, so it must not
// be larger than the field.
#define RO(T, f, n, ...)                                                                           \
    PRow                                                                                           \
    {                                                                                              \
        K_O, LVL(__VA_ARGS__), OFF(T, f), n, 0, nullptr, 0                                         \
    }
// The record type name is pasted into the name of its codec, so X must be spelled exactly as in
// ArcXDR_X. The same X gives the size, which keeps codec and size in step.
#define RP(T, f, X)                                                                                \
    PRow                                                                                           \
    {                                                                                              \
        K_P, 0, OFF(T, f), 0, 0, ArcXDR_##X, sizeof(X)                                             \
    }
// Names the codec separately, for a record that travels in another form than its usual one:
// s_folder_entry sends an ArcFolder through ArcXDR_ArcFolderPartial. X still gives the size of the
// whole record.
#define RPX(T, f, X, proc)                                                                         \
    PRow                                                                                           \
    {                                                                                              \
        K_P, 0, OFF(T, f), 0, 0, proc, sizeof(X)                                                   \
    }
#define RR(T, f, X)                                                                                \
    PRow                                                                                           \
    {                                                                                              \
        K_R, 0, OFF(T, f), 0, 0, ArcXDR_##X, 0                                                     \
    }
// The count field c must be a uint16_t, because the walker passes its address as one.
#define RA(T, f, c, X)                                                                             \
    PRow                                                                                           \
    {                                                                                              \
        K_A, 0, OFF(T, f), 0, OFF(T, c), ArcXDR_##X, sizeof(X)                                     \
    }
// The length field must be a uint32_t, because the walker binds a reference of that type to it.
#define RDATA(T, f, len)                                                                           \
    PRow                                                                                           \
    {                                                                                              \
        K_DATA, 0, OFF(T, f), 0, OFF(T, len), nullptr, 0                                           \
    }
#define ONES_ON                                                                                    \
    PRow                                                                                           \
    {                                                                                              \
        K_ONES, 0, 0, 1, 0, nullptr, 0                                                             \
    }
#define ONES_OFF                                                                                   \
    PRow                                                                                           \
    {                                                                                              \
        K_ONES, 0, 0, 0, 0, nullptr, 0                                                             \
    }
// The count n is written by hand and covers the rows directly after this one, including control
// rows. Whoever adds or removes a row inside the group must correct it, and also the count of any
// outer condition that spans the same rows; nothing checks it at compile time.
#define IFZ(T, f, n)                                                                               \
    PRow                                                                                           \
    {                                                                                              \
        K_IFZ, 0, OFF(T, f), n, 0, nullptr, 0                                                      \
    }
#define IFNZ(T, f, n)                                                                              \
    PRow                                                                                           \
    {                                                                                              \
        K_IFNZ, 0, OFF(T, f), n, 0, nullptr, 0                                                     \
    }
#define AG(T, f)                                                                                   \
    PRow                                                                                           \
    {                                                                                              \
        K_AG, 0, OFF(T, f), 0, 0, nullptr, 0                                                       \
    }
#define AGUSE(T, f)                                                                                \
    PRow                                                                                           \
    {                                                                                              \
        K_AGUSE, 0, OFF(T, f), 0, 0, nullptr, 0                                                    \
    }
// Closes a group opened by AG with the same field. Leaving it out would keep the group set in xdrs
// after the message and leave it unreleased in free mode, since the AG row itself does not release
// it.
#define AGEND(T, f)                                                                                \
    PRow                                                                                           \
    {                                                                                              \
        K_AGEND, 0, OFF(T, f), 0, 0, nullptr, 0                                                    \
    }
// For tables where AG itself is conditional: c must be the same field that decides whether AG
// runs, so the group is released exactly when it was received with this message.
#define AGEND_IF(T, f, c)                                                                          \
    PRow                                                                                           \
    {                                                                                              \
        K_AGEND, 0, OFF(T, f), 0, OFF(T, c), nullptr, 0                                            \
    }
#define AGCLR                                                                                      \
    PRow                                                                                           \
    {                                                                                              \
        K_AGCLR, 0, 0, 0, 0, nullptr, 0                                                            \
    }

// The overload without arguments exists for LVL() with an empty list, which the row macros produce
// when no level is given.
constexpr uint8_t lvl()
{
    return 0;
}
// Narrows to the 8 bits that PRow keeps, so each level bit must lie in the low byte. A higher one
// would be lost and its row would travel at all levels.
constexpr uint8_t lvl(unsigned levels)
{
    return static_cast<uint8_t>(levels);
}
#define LVL(...) lvl(__VA_ARGS__)

constexpr uint8_t V2208 = ARCXDR_LEVEL_2208;
constexpr uint8_t V2209 = ARCXDR_LEVEL_2209;
constexpr uint8_t V2219 = ARCXDR_LEVEL_2219;
constexpr uint8_t V7100 = ARCXDR_LEVEL_7100;

using QVer = ArcXPortReqVersion;
using QLog = ArcXPortReqLogin;
using QUsr = ArcXPortReqUser;
using QUpd = ArcXPortReqUserUpdate;
using QUQ = ArcXPortReqUsrGrpQuery;
using QGrp = ArcXPortReqGroup;
using QFol = ArcXPortReqFolder;
using QIds = ArcXPortReqIds;
using QAg = ArcXPortReqApplGroup;
using QSto = ArcXPortReqStorage;
using QAdd = ArcXPortReqDocAdd;
using QDoc = ArcXPortReqDoc;
using QAnn = ArcXPortReqAnnQuery;
using QNq = ArcXPortReqNamedQuery;
using QPrt = ArcXPortReqPrinter;
using QSys = ArcXPortReqSystem;
using QSM = ArcXPortReqSM;
using QLogAdd = ArcXPortReqSysLog;
using QBulk = ArcXPortReqBulk;
using QMnt = ArcXPortReqMaint;
using QUni = ArcXPortUnified;
using QTxt = ArcXPortReqText;
using QUg = ArcXPortReqUsrGrpId;
using SLog = ArcXPortRespLogin;
using SRec = ArcXPortRespRecord;
using SDq = ArcXPortRespDocQuery;
using SDat = ArcXPortRespData;
using SAdd = ArcXPortRespDocAdd;
using SAnn = ArcXPortRespAnn;

// clang-format off

/* ---- request rows ---------------------------------------------------------------------- */

const PRow q_version[] = {RL(QVer, version)};
// Both strings lie between the scheme rows, so user id and password are coded the same way. Any
// further hidden string must go before ONES_OFF.
const PRow q_login[] = {ONES_ON, RTB(QLog, userid, 21, 129), RTB(QLog, passwd, 21, 129), ONES_OFF};
const PRow q_user[] = {RP(QUsr, user, ArcUser)};
// Only the password lies inside the scheme; the user record before it and new_pass after it are
// coded plainly.
const PRow q_user_upd[] = {RP(QUpd, user, ArcUser), ONES_ON, RTB(QUpd, passwd, 21, 129), ONES_OFF,
                           RL(QUpd, new_pass)};
// Shared by the user query and the group query, so a change to this table changes the wire format
// of both. The same holds for the other tables named more than once in func_table.
const PRow q_usr_query[] = {RTP(QUQ, usr), RTP(QUQ, grp), RL(QUQ, agid), RL(QUQ, fid)};
const PRow q_group[] = {RP(QGrp, group, ArcGroup)};
const PRow q_group_upd[] = {RP(QGrp, group, ArcGroup), RL(QGrp, prev_owner_id)};
const PRow q_group_usr[] = {RP(QGrp, group, ArcGroup), RP(QGrp, user, ArcUser)};
const PRow q_folder[] = {RP(QFol, folder, ArcFolder)};
const PRow q_folder_id[] = {RP(QFol, folder, ArcFolder), RL(QFol, id)};
const PRow q_fid[] = {RL(QIds, fid)};
const PRow q_folder_query[] = {RTP(QIds, ids), RTP(QIds, app_grp), RTP(QIds, fold)};
const PRow q_folder_query1[] = {RTP(QIds, ids), RTP(QIds, app_grp), RTP(QIds, fold),
                                RB(QIds, query_type)};
const PRow q_fid_ids[] = {RL(QIds, fid), RTP(QIds, ids)};
const PRow q_fid_id[] = {RL(QIds, fid), RL(QIds, id)};
// The number of fields travels with the array, so fld_num has no row here although the sender must
// set it.
const PRow q_fol_ag_add[] = {RL(QIds, fid), RL(QIds, agid), RL(QIds, aid),
                             RA(QIds, flds, fld_num, ArcFolAgFld)};
const PRow q_fol_ag_del[] = {RL(QIds, fid), RL(QIds, agid), RL(QIds, aid)};
const PRow q_fol_ag_upd[] = {RL(QIds, fid), RL(QIds, agid), RA(QIds, flds, fld_num, ArcFolAgFld)};
const PRow q_ag_sid[] = {RP(QAg, appl_grp, ArcApplGroup), RL(QAg, sid)};
const PRow q_ag[] = {RP(QAg, appl_grp, ArcApplGroup)};
const PRow q_ag_query[] = {RL(QIds, get_all), RTP(QIds, ids), RTP(QIds, app_grp), RL(QIds, fid)};
const PRow q_agid_ids[] = {RL(QIds, agid), RTP(QIds, ids)};
const PRow q_ag_id_add[] = {RL(QAg, agid), RPX(QAg, ag_id_info, ArcIdApplGroup, ArcXDR_ArcIdApplGroup),
                            RL(QAg, id)};
const PRow q_agid_id[] = {RL(QAg, agid), RL(QAg, id)};
const PRow q_agid[] = {RL(QAg, agid)};
const PRow q_appl[] = {RL(QAg, agid), RP(QAg, appl, ArcAppl)};
const PRow q_agid_aid[] = {RL(QAg, agid), RL(QAg, aid)};
const PRow q_appl_id_add[] = {RL(QAg, agid), RL(QAg, aid),
                              RPX(QAg, appl_id_info, ArcIdAppl, ArcXDR_ArcIdAppl), RL(QAg, id)};
const PRow q_agid_aid_id[] = {RL(QAg, agid), RL(QAg, aid), RL(QAg, id)};
const PRow q_snode[] = {RP(QSto, snode, ArcStorageNode), RL(QSto, sid)};
const PRow q_sset[] = {RP(QSto, sset, ArcStorageSet)};
const PRow q_sid[] = {RL(QSto, sid)};
// One code carries two kinds of message, chosen by doc, which travels first. With doc 0 the data
// block at index 2 is coded, then the condition at index 3 jumps over the nine rows 4 to 12 to the
// end. With doc nonzero the data block is skipped and those nine rows are coded instead.
const PRow q_doc_add[] = {
    RL(QAdd, doc),
    IFZ(QAdd, doc, 1), RDATA(QAdd, buf, buf_len),
    IFNZ(QAdd, doc, 9), AG(QAdd, appl_grp), RP(QAdd, list, ArcDocList), AGEND(QAdd, appl_grp),
    RP(QAdd, snode_pri, ArcStorageNode), RP(QAdd, snode_sec, ArcStorageNode),
    RP(QAdd, handle, ArcDocHandle), RB(QAdd, comp_type), RB(QAdd, new_comp_type), RL(QAdd, is_func)};
// The same as q_doc_add with seg_date added after the handle, hence a skip count of 10 instead of
// 9.
const PRow q_doc_add2[] = {
    RL(QAdd, doc),
    IFZ(QAdd, doc, 1), RDATA(QAdd, buf, buf_len),
    IFNZ(QAdd, doc, 10), AG(QAdd, appl_grp), RP(QAdd, list, ArcDocList), AGEND(QAdd, appl_grp),
    RP(QAdd, snode_pri, ArcStorageNode), RP(QAdd, snode_sec, ArcStorageNode),
    RP(QAdd, handle, ArcDocHandle), RD(QAdd, seg_date), RB(QAdd, comp_type),
    RB(QAdd, new_comp_type), RL(QAdd, is_func)};
// The group comes first because it types the document, and the closing row comes after it because
// free mode needs the group until the document is released.
const PRow q_doc[] = {AG(QDoc, appl_grp), RP(QDoc, doc, ArcDoc), AGEND(QDoc, appl_grp)};
// Both documents lie between AG and AGEND, so the old and the new one are coded with the same
// group.
const PRow q_doc_upd[] = {AG(QDoc, appl_grp), RP(QDoc, doc, ArcDoc), RP(QDoc, upd_doc, ArcDoc),
                          AGEND(QDoc, appl_grp)};
const PRow q_doc_load[] = {AG(QDoc, appl_grp), RP(QDoc, doc_list, ArcDocList), AGEND(QDoc, appl_grp),
                           RP(QDoc, seg, ArcSegment), RP(QDoc, load, ArcLoad), RL(QDoc, rows)};
// The document array must stay ahead of AGEND just like the list; behind it, there would be no
// group left to type it.
const PRow q_doc_load1[] = {AG(QDoc, appl_grp), RP(QDoc, doc_list, ArcDocList),
                            RP(QDoc, doc_array, ArcDocArray), AGEND(QDoc, appl_grp),
                            RP(QDoc, seg, ArcSegment), RP(QDoc, load, ArcLoad), RL(QDoc, rows)};
// The group is an ordinary record here and not an AG row, because no document follows that needs
// it. It is released by its own row in free mode.
const PRow q_doc_unload[] = {RP(QDoc, appl_grp, ArcApplGroup), RP(QDoc, load, ArcLoad)};
const PRow q_doc_query[] = {AG(QDoc, appl_grp), RTP(QDoc, sql), RPX(QDoc, db_seg, ArcDBSeg, ArcXDR_ArcDBSeg),
                            RB(QDoc, ann_type), AGEND(QDoc, appl_grp)};
const PRow q_doc_query1[] = {AG(QDoc, appl_grp), RTP(QDoc, sql),
                             RPX(QDoc, db_seg, ArcDBSeg, ArcXDR_ArcDBSeg), RB(QDoc, ann_type),
                             RP(QDoc, text_search, ArcTextSearch), RB(QDoc, search_type),
                             AGEND(QDoc, appl_grp)};
const PRow q_doc_query2[] = {AG(QDoc, appl_grp), RTP(QDoc, sql),
                             RPX(QDoc, db_seg, ArcDBSeg, ArcXDR_ArcDBSeg), RB(QDoc, ann_type),
                             RP(QDoc, text_search, ArcTextSearch), RB(QDoc, search_type),
                             RP(QDoc, ann_search, ArcAnnSearch), AGEND(QDoc, appl_grp)};
const PRow q_doc_get[] = {AG(QDoc, appl_grp), RP(QDoc, doc, ArcDoc), AGEND(QDoc, appl_grp),
                          RP(QDoc, appl, ArcAppl), RP(QDoc, snode, ArcStorageNode),
                          RP(QDoc, res_hndl, ArcResHandle), RB(QDoc, doc_type), RB(QDoc, comp_type),
                          RB(QDoc, ann_type)};
const PRow q_res_get[] = {RP(QDoc, appl_grp, ArcApplGroup), RP(QDoc, snode, ArcStorageNode),
                          RB(QDoc, comp_type), RP(QDoc, res_hndl, ArcResHandle)};
const PRow q_res_hndl[] = {RP(QDoc, res_hndl, ArcResHandle)};
const PRow q_agid_rid[] = {RL(QIds, agid), RL(QIds, rid)};
const PRow q_ann[] = {AG(QDoc, appl_grp), RP(QDoc, doc, ArcDoc), AGEND(QDoc, appl_grp),
                      RP(QDoc, ann, ArcAnn)};
const PRow q_ann_query[] = {RL(QAnn, agid), RP(QAnn, doc_hndl, ArcDocHandle), RL(QAnn, func)};
const PRow q_named_q[] = {RP(QNq, named_q, ArcNamedQuery)};
const PRow q_named_q_del[] = {RL(QNq, uid), RL(QNq, fid), RTP(QNq, name)};
const PRow q_named_q_query[] = {RL(QNq, fid)};
const PRow q_text[] = {RTP(QTxt, str)};
const PRow q_prt[] = {RP(QPrt, prt, ArcPrinter)};
const PRow q_prt_opts[] = {RP(QPrt, opts, ArcPrinterOptions)};
const PRow q_prt_id[] = {RP(QPrt, prt, ArcPrinter), RP(QPrt, user, ArcUser), RP(QPrt, group, ArcGroup)};
const PRow q_system[] = {RP(QSys, system, ArcSystem)};
const PRow q_sm_store[] = {
    RL(QSM, obj),
    IFZ(QSM, obj, 1), RDATA(QSM, buf, buf_len),
    IFNZ(QSM, obj, 8), RP(QSM, appl_grp, ArcApplGroup), RP(QSM, snode_pri, ArcStorageNode),
    RP(QSM, snode_sec, ArcStorageNode), RB(QSM, sm_mask), RTP(QSM, name), RB(QSM, comp_type),
    RB(QSM, new_comp_type), RD(QSM, exp_date)};
const PRow q_sm_retrieve[] = {RP(QSM, appl_grp, ArcApplGroup), RP(QSM, snode_pri, ArcStorageNode),
                              RP(QSM, snode_sec, ArcStorageNode), RB(QSM, sm_mask), RTP(QSM, name),
                              RL(QSM, off), RL(QSM, len)};
const PRow q_sm_unload[] = {RP(QSM, appl_grp, ArcApplGroup), RP(QSM, snode_pri, ArcStorageNode),
                            RP(QSM, load, ArcLoad)};
const PRow q_load[] = {RP(QSM, load, ArcLoad)};
const PRow q_syslog[] = {
    RL(QLogAdd, msg),
    IFZ(QLogAdd, msg, 1), RDATA(QLogAdd, buf, buf_len),
    IFNZ(QLogAdd, msg, 5), RL(QLogAdd, msg_num), RA(QLogAdd, flds, flds_num, ArcMsgField),
    RP(QLogAdd, hndl, ArcDocHandle), RB(QLogAdd, comp_type), RL(QLogAdd, is_func)};
// A nonzero call sends recompress and ann_type and skips the seven rows of the document form. With
// call 0 each document follows with new_ag: if it is nonzero, AG codes a group; if it is 0, only
// that one row is skipped and AGUSE takes the group already in appl_grp. A reader must therefore
// keep appl_grp between documents.
const PRow q_bulk[] = {
    RL(QBulk, call),
    IFNZ(QBulk, call, 2), RL(QBulk, recompress), RB(QBulk, ann_type),
    IFZ(QBulk, call, 7), RL(QBulk, new_ag), IFNZ(QBulk, new_ag, 1), AG(QBulk, appl_grp),
    AGUSE(QBulk, appl_grp), RP(QBulk, doc, ArcDoc), AGEND_IF(QBulk, appl_grp, new_ag), RL(QBulk, id)};
// Follows the pattern of q_bulk with three opening rows instead of two. The second condition still
// counts seven rows: new_ag, its condition, AG, AGUSE, the application, the document and AGEND_IF.
const PRow q_bulk_print[] = {
    RL(QBulk, call),
    IFNZ(QBulk, call, 3), RP(QBulk, prt, ArcPrinter), RTP(QBulk, options), RTP(QBulk, notes),
    IFZ(QBulk, call, 7), RL(QBulk, new_ag), IFNZ(QBulk, new_ag, 1), AG(QBulk, appl_grp),
    AGUSE(QBulk, appl_grp), RP(QBulk, appl, ArcAppl), RP(QBulk, doc, ArcDoc),
    AGEND_IF(QBulk, appl_grp, new_ag)};
// The document form has eight rows here, since id follows AGEND_IF. Both the inner condition and
// id are part of that count.
const PRow q_bulk_search[] = {
    RL(QBulk, call),
    IFNZ(QBulk, call, 1), RP(QBulk, text_search, ArcTextSearch),
    IFZ(QBulk, call, 8), RL(QBulk, new_ag), IFNZ(QBulk, new_ag, 1), AG(QBulk, appl_grp),
    AGUSE(QBulk, appl_grp), RP(QBulk, appl, ArcAppl), RP(QBulk, doc, ArcDoc),
    AGEND_IF(QBulk, appl_grp, new_ag), RL(QBulk, id)};
// The group is set over the storage nodes and mask as well, but it is the document at the end of
// the bracket that makes the order matter.
const PRow q_sm_query[] = {AG(QSM, appl_grp), RP(QSM, snode_pri, ArcStorageNode),
                           RP(QSM, snode_sec, ArcStorageNode), RB(QSM, sm_mask), RP(QSM, doc, ArcDoc),
                           AGEND(QSM, appl_grp), RTP(QSM, name), RL(QSM, off), RL(QSM, len)};
const PRow q_ag_maint[] = {RP(QMnt, appl_grp, ArcApplGroup), RL(QMnt, mask), RD(QMnt, date)};
const PRow q_seg_import[] = {RP(QMnt, appl_grp, ArcApplGroup), RTP(QMnt, table_name)};
const PRow q_sm_maint[] = {RPX(QMnt, ag_list, ArcApplGroupList, ArcXDR_ArcApplGroupList),
                           RL(QMnt, all_appl_grps), RL(QMnt, mask), RD(QMnt, date),
                           RL(QMnt, min_percent), RL(QMnt, max_percent), RL(QMnt, max_threshold)};
/* Unified logon, the same shape both ways. */
const PRow qs_unified[] = {
    RL(QUni, data),
    IFNZ(QUni, data, 1), RDATA(QUni, buf, size),
    IFZ(QUni, data, 3), ONES_ON, RTB(QUni, userid, 21, 129), ONES_OFF};
const PRow q_ug_get_id[] = {RL(QUg, get_user_id)};
const PRow q_ug_add[] = {RP(QUg, user, ArcUser), RP(QUg, owner_user, ArcUser),
                         RP(QUg, owner_group, ArcGroup), RL(QUg, perms)};
const PRow q_ug_del[] = {RP(QUg, user, ArcUser), RP(QUg, owner_user, ArcUser),
                         RP(QUg, owner_group, ArcGroup)};
const PRow q_ug_query[] = {RL(QUg, id)};

/* ---- response rows ---------------------------------------------------------------------- */

const PRow s_login[] = {
    RR(SLog, user, ArcUser), RR(SLog, msg_info, ArcMsgInfo), RP(SLog, sec_id, ArcSecId),
    RP(SLog, system, ArcSystem), RL(SLog, os_srvr.os), RL(SLog, os_srvr.cp, V2209),
    RO(SLog, srvr_id, XPORT_SRVR_ID_SIZE, V2209 | V2219), RL(SLog, support, V2208),
    RTP(SLog, migr_srvrs, V7100)};
// Adds two rows that travel only at level 7100. Below it the answer ends before them and
// upd_userid and upd_date keep their earlier values, so a reader must not take them for news from
// the peer.
#define UPD_TAIL RTB(SRec, upd_userid, 129, 129, V7100), RD(SRec, upd_date, V7100)
const PRow s_user_pw[] = {RP(SRec, user, ArcUser), RL(SRec, passwd_rc)};
const PRow s_user[] = {RP(SRec, user, ArcUser)};
const PRow s_group[] = {RP(SRec, group, ArcGroup)};
const PRow s_ids[] = {RTP(SRec, ids)};
const PRow s_id_upd[] = {RL(SRec, id), UPD_TAIL};
const PRow s_upd[] = {UPD_TAIL};
const PRow s_folder_entry[] = {RPX(SRec, folder, ArcFolder, ArcXDR_ArcFolderPartial)};
// Differs from s_folder_entry by one trailing count, which has no level mark: the function code,
// not the level, tells the two forms apart.
const PRow s_folder_entry1[] = {RPX(SRec, folder, ArcFolder, ArcXDR_ArcFolderPartial),
                                RL(SRec, remaining_folders)};
const PRow s_folder[] = {RP(SRec, folder, ArcFolder)};
const PRow s_folder_id[] = {RPX(SRec, fold_id_info, ArcIdFolder, ArcXDR_ArcIdFolder)};
// The capacity of 9 is the same at both levels, so only the size of the member could lower it.
const PRow s_ag_add[] = {RL(SRec, id), RTB(SRec, agid_name, 9, 9), UPD_TAIL};
const PRow s_ag[] = {RP(SRec, appl_grp, ArcApplGroup)};
const PRow s_ag_id[] = {RPX(SRec, ag_id_info, ArcIdApplGroup, ArcXDR_ArcIdApplGroup)};
const PRow s_appl_id[] = {RPX(SRec, appl_id_info, ArcIdAppl, ArcXDR_ArcIdAppl)};
const PRow s_snode_add[] = {RS(SRec, nid), UPD_TAIL};
const PRow s_sset[] = {RP(SRec, sset, ArcStorageSet)};
// The handle is part of the answer struct and travels without a flag, so it is coded even when the
// sender has left it empty.
const PRow s_doc_hndl[] = {RR(SAdd, hndl, ArcDocHandle)};
const PRow s_doc_load[] = {RR(SAdd, seg, ArcSegment), RR(SAdd, load, ArcLoad), RL(SAdd, rows)};
const PRow s_rows[] = {RL(SAdd, rows)};
// The group does not travel in the answer. The reader must place it in appl_grp before decoding,
// from its own copy, and AGCLR drops it without releasing it, so it can serve the next answer as
// well.
const PRow s_doc_query[] = {AGUSE(SDq, appl_grp), RP(SDq, doc, ArcDoc), AGCLR};
const PRow s_doc_get[] = {RB(SDat, comp_type), RB(SDat, ann_type), RDATA(SDat, buf, size)};
const PRow s_doc_get1[] = {RB(SDat, comp_type), RB(SDat, ann_type), RDATA(SDat, buf, size),
                           RB(SDat, location)};
const PRow s_opts_text[] = {RTP(SDat, opts)};
const PRow s_res_get[] = {RB(SDat, comp_type), RDATA(SDat, buf, size)};
const PRow s_res_hndl[] = {RP(SRec, hndl, ArcResHandle)};
const PRow s_id[] = {RL(SRec, id)};
const PRow s_ann_add[] = {RD(SAnn, time), RTB(SAnn, table_name, 19, 19, V7100),
                          RD(SAnn, doc_exp_date, V7100)};
const PRow s_ann_query[] = {RP(SAnn, ann, ArcAnn), RB(SAnn, ann_type)};
const PRow s_named_q[] = {RP(SRec, named_q, ArcNamedQuery)};
const PRow s_seg[] = {RP(SRec, seg, ArcSegment)};
const PRow s_prt[] = {RP(SRec, prt, ArcPrinter)};
const PRow s_prt_opts[] = {RP(SRec, opts, ArcPrinterOptions)};
const PRow s_system[] = {RP(SRec, system, ArcSystem)};
const PRow s_load_id[] = {RTB(SRec, load_id, 12, 12)};
const PRow s_stored[] = {RL(SRec, bytes_stored)};
const PRow s_data[] = {RDATA(SDat, buf, size)};
const PRow s_bulk[] = {
    RL(SDat, handle),
    IFNZ(SDat, handle, 4), RL(SDat, off), RL(SDat, len), RB(SDat, ann_type), RL(SDat, id),
    IFZ(SDat, handle, 1), RDATA(SDat, buf, size)};
// The data form has two rows, block and comp_type, so a nonzero handle skips both. In s_bulk the
// same condition counts one.
const PRow s_bulk1[] = {
    RL(SDat, handle),
    IFNZ(SDat, handle, 4), RL(SDat, off), RL(SDat, len), RB(SDat, ann_type), RL(SDat, id),
    IFZ(SDat, handle, 2), RDATA(SDat, buf, size), RB(SDat, comp_type)};
const PRow s_sm_query[] = {RB(SDat, location), RTP(SDat, info)};
const PRow s_found[] = {RL(SDat, found), RL(SDat, id)};
// The only row is bound to level 2208. Below it the answer has no parameters and support stays as
// the reader set it.
const PRow s_support[] = {RL(SRec, support, V2208)};
const PRow s_file[] = {RDATA(SDat, buf, size), RB(SDat, comp_type)};
const PRow s_ug_id[] = {RPX(SRec, ug_id, ArcUsrGrpId, ArcXDR_ArcUsrGrpId)};

// clang-format on

/* ---- the table: request and response rows of every code -------------------------------- */

struct Rows {
    // Points into one of the static tables above; the struct owns nothing.
    const PRow *rows;
    size_t      n;
};

// Takes the length from the array type, so the row count follows by itself when a table grows or
// shrinks. Only the skip counts inside the tables need care.
template <size_t N>
constexpr Rows rows(const PRow (&r)[N])
{
    return Rows{r, N};
}
// For directions without parameters. The walker's loop ends before it looks at the null pointer,
// so such a code succeeds with an empty body.
constexpr Rows none{nullptr, 0};

// Ties a function code to its rows in both directions. The rows must describe the same parameter
// struct that callers fill for that code, since the walker sees only raw offsets.
struct FuncDef {
    int  func;
    Rows req;
    Rows resp;
};

// The order of entries has no effect, because find_func indexes them by code. Each code should
// appear once, as a later entry would replace an earlier one, and must lie between 0 and
// XPORT_FUNC_MAX, the bounds of the index array.
const FuncDef func_table[] = {
    {XPORT_VERSION, rows(q_version), none},
    {XPORT_ACK, none, none},
    {XPORT_CANCEL, none, none},
    {XPORT_SERVER_LOGIN, rows(q_login), rows(s_login)},
    {XPORT_SERVER_LOGOFF, none, none},
    {XPORT_SERVER_DISCONNECT, none, none},
    {XPORT_USER_ADD, rows(q_user), rows(s_user_pw)},
    {XPORT_USER_DELETE, rows(q_user), none},
    {XPORT_USER_UPDATE, rows(q_user_upd), rows(s_user_pw)},
    {XPORT_USER_QUERY, rows(q_usr_query), rows(s_user)},
    {XPORT_GROUP_ADD, rows(q_group), rows(s_group)},
    {XPORT_GROUP_DELETE, rows(q_group), rows(s_ids)},
    {XPORT_GROUP_UPDATE, rows(q_group_upd), rows(s_group)},
    {XPORT_GROUP_QUERY, rows(q_usr_query), rows(s_group)},
    {XPORT_GROUP_ADD_USER, rows(q_group_usr), rows(s_ids)},
    {XPORT_GROUP_DELETE_USER, rows(q_group_usr), rows(s_ids)},
    {XPORT_FOLDER_ADD, rows(q_folder), rows(s_id_upd)},
    {XPORT_FOLDER_DELETE, rows(q_fid), none},
    {XPORT_FOLDER_UPDATE, rows(q_folder), rows(s_upd)},
    {XPORT_FOLDER_QUERY, rows(q_folder_query), rows(s_folder_entry)},
    {XPORT_FOLDER_GET_INFO, rows(q_fid_ids), rows(s_folder)},
    {XPORT_FOLDER_ID_ADD, rows(q_folder_id), none},
    {XPORT_FOLDER_ID_DELETE, rows(q_fid_id), none},
    {XPORT_FOLDER_ID_UPDATE, rows(q_folder_id), none},
    {XPORT_FOLDER_ID_QUERY, rows(q_fid), rows(s_folder_id)},
    {XPORT_FOLDER_APPLGROUP_ADD, rows(q_fol_ag_add), none},
    {XPORT_FOLDER_APPLGROUP_DELETE, rows(q_fol_ag_del), none},
    {XPORT_FOLDER_APPLGROUP_UPDATE, rows(q_fol_ag_upd), none},
    {XPORT_APPLGROUP_ADD, rows(q_ag_sid), rows(s_ag_add)},
    {XPORT_APPLGROUP_DELETE, rows(q_ag), none},
    {XPORT_APPLGROUP_UPDATE, rows(q_ag_sid), rows(s_upd)},
    {XPORT_APPLGROUP_QUERY, rows(q_ag_query), rows(s_ag)},
    {XPORT_APPLGROUP_GET_INFO, rows(q_agid_ids), rows(s_ag)},
    {XPORT_APPLGROUP_ID_ADD, rows(q_ag_id_add), none},
    {XPORT_APPLGROUP_ID_DELETE, rows(q_agid_id), none},
    {XPORT_APPLGROUP_ID_UPDATE, rows(q_ag_id_add), none},
    {XPORT_APPLGROUP_ID_QUERY, rows(q_agid), rows(s_ag_id)},
    {XPORT_APPLGROUP_ID_GET_INFO, rows(q_agid_id), rows(s_ag_id)},
    {XPORT_APPL_ADD, rows(q_appl), rows(s_id_upd)},
    {XPORT_APPL_DELETE, rows(q_agid_aid), none},
    {XPORT_APPL_UPDATE, rows(q_appl), rows(s_upd)},
    {XPORT_APPL_ID_ADD, rows(q_appl_id_add), none},
    {XPORT_APPL_ID_DELETE, rows(q_agid_aid_id), none},
    {XPORT_APPL_ID_UPDATE, rows(q_appl_id_add), none},
    {XPORT_APPL_ID_QUERY, rows(q_agid_aid), rows(s_appl_id)},
    {XPORT_APPL_ID_GET_INFO, rows(q_agid_aid_id), rows(s_appl_id)},
    {XPORT_SNODE_ADD, rows(q_snode), rows(s_snode_add)},
    {XPORT_SNODE_DELETE, rows(q_snode), none},
    {XPORT_SNODE_UPDATE, rows(q_snode), rows(s_upd)},
    {XPORT_SSET_ADD, rows(q_sset), rows(s_id_upd)},
    {XPORT_SSET_DELETE, rows(q_sset), none},
    {XPORT_SSET_UPDATE, rows(q_sset), rows(s_upd)},
    {XPORT_SSET_QUERY, none, rows(s_sset)},
    {XPORT_SSET_GET_INFO, rows(q_sid), rows(s_sset)},
    {XPORT_DOC_ADD, rows(q_doc_add), none},
    {XPORT_DOC_DELETE, rows(q_doc), none},
    {XPORT_DOC_UPDATE, rows(q_doc_upd), none},
    {XPORT_DOC_LOAD, rows(q_doc_load), rows(s_doc_load)},
    {XPORT_DOC_UNLOAD, rows(q_doc_unload), rows(s_rows)},
    {XPORT_DOC_QUERY, rows(q_doc_query), rows(s_doc_query)},
    {XPORT_DOC_GET, rows(q_doc_get), rows(s_doc_get)},
    {XPORT_DOC_PRINTER_OPTIONS, rows(q_doc), rows(s_opts_text)},
    {XPORT_RES_GET, rows(q_res_get), rows(s_res_get)},
    {XPORT_RES_HANDLE_ADD, rows(q_res_hndl), none},
    {XPORT_RES_HANDLE_GET_INFO, rows(q_agid_rid), rows(s_res_hndl)},
    {XPORT_RES_HANDLE_QUERY, rows(q_agid), rows(s_res_hndl)},
    {XPORT_RES_GET_ID, rows(q_agid), rows(s_id)},
    {XPORT_ANN_ADD, rows(q_ann), rows(s_ann_add)},
    {XPORT_ANN_DELETE, rows(q_ann), none},
    {XPORT_ANN_QUERY, rows(q_ann_query), rows(s_ann_query)},
    {XPORT_NAMED_QUERY_ADD, rows(q_named_q), none},
    {XPORT_NAMED_QUERY_UPDATE, rows(q_named_q), none},
    {XPORT_NAMED_QUERY_DELETE, rows(q_named_q_del), none},
    {XPORT_NAMED_QUERY_QUERY, rows(q_named_q_query), rows(s_named_q)},
    {XPORT_SEGMENT_QUERY, rows(q_text), rows(s_seg)},
    {XPORT_PRINTER_ADD, rows(q_prt), rows(s_id_upd)},
    {XPORT_PRINTER_DELETE, rows(q_prt), none},
    {XPORT_PRINTER_UPDATE, rows(q_prt), rows(s_upd)},
    {XPORT_PRINTER_QUERY, none, rows(s_prt)},
    {XPORT_PRINTER_OPTIONS_ADD, rows(q_prt_opts), none},
    {XPORT_PRINTER_OPTIONS_DELETE, rows(q_prt_opts), none},
    {XPORT_PRINTER_OPTIONS_UPDATE, rows(q_prt_opts), none},
    {XPORT_PRINTER_OPTIONS_QUERY, none, rows(s_prt_opts)},
    {XPORT_SYSTEM_UPDATE, rows(q_system), rows(s_upd)},
    {XPORT_SYSTEM_GET_INFO, none, rows(s_system)},
    {XPORT_GET_CDID, none, rows(s_id)},
    {XPORT_GET_LOAD_ID, rows(q_agid), rows(s_load_id)},
    {XPORT_SM_STORE, rows(q_sm_store), rows(s_stored)},
    {XPORT_SM_RETRIEVE, rows(q_sm_retrieve), rows(s_data)},
    {XPORT_SM_UNLOAD, rows(q_sm_unload), none},
    {XPORT_LOAD_ADD, rows(q_load), none},
    {XPORT_SYSLOG_ADD, rows(q_syslog), none},
    {XPORT_DOC_BULK_PROCESS, rows(q_bulk), rows(s_bulk)},
    {XPORT_DOC_BULK_PRINT, rows(q_bulk_print), none},
    {XPORT_DOC_ADD1, rows(q_doc_add), rows(s_doc_hndl)},
    {XPORT_DOC_ADD2, rows(q_doc_add2), rows(s_doc_hndl)},
    {XPORT_DOC_BULK_PROCESS1, rows(q_bulk), rows(s_bulk1)},
    {XPORT_ANN_UPDATE, rows(q_ann), none},
    {XPORT_DOC_QUERY1, rows(q_doc_query1), rows(s_doc_query)},
    {XPORT_DOC_GET1, rows(q_doc_get), rows(s_doc_get1)},
    {XPORT_SM_QUERY, rows(q_sm_query), rows(s_sm_query)},
    {XPORT_DOC_LOAD1, rows(q_doc_load1), rows(s_doc_load)},
    {XPORT_DOC_BULK_SEARCH, rows(q_bulk_search), rows(s_found)},
    {XPORT_APPL_GROUP_MAINT, rows(q_ag_maint), none},
    {XPORT_SEGMENT_IMPORT, rows(q_seg_import), none},
    {XPORT_SM_MAINT, rows(q_sm_maint), none},
    {XPORT_SERVER_UNIFIED_LOGIN, rows(qs_unified), rows(qs_unified)},
    {XPORT_SERVER_SUPPORT, none, rows(s_support)},
    {XPORT_STRING_LENGTH, rows(q_text), rows(s_id)},
    {XPORT_FILE_GET, rows(q_text), rows(s_file)},
    {XPORT_DOC_QUERY2, rows(q_doc_query2), rows(s_doc_query)},
    {XPORT_PRINTER_ID_ADD, rows(q_prt_id), none},
    {XPORT_PRINTER_ID_DELETE, rows(q_prt_id), none},
    {XPORT_PRINTER_ID_QUERY, rows(q_prt), rows(s_id)},
    {XPORT_USER_GROUP_GET_ID, rows(q_ug_get_id), rows(s_id)},
    {XPORT_USER_GROUP_ID_ADD, rows(q_ug_add), none},
    {XPORT_USER_GROUP_ID_DELETE, rows(q_ug_del), none},
    {XPORT_USER_GROUP_ID_UPDATE, rows(q_ug_add), none},
    {XPORT_USER_GROUP_ID_QUERY, rows(q_ug_query), rows(s_ug_id)},
    {XPORT_FOLDER_QUERY1, rows(q_folder_query1), rows(s_folder_entry1)},
};

/* The codes 94 and 98 have no entry: their codecs fail. */
const FuncDef *find_func(uint32_t func)
{
    // Static storage starts as null pointers, so a code without an entry in func_table is reported
    // as unknown without any marking.
    static const FuncDef *index[XPORT_FUNC_MAX + 1] = {};
    // Initialising this static runs the fill loop once, on the first call. The language makes
    // other threads wait until it is done, so no caller sees a half-filled index.
    static const bool     built = [] {
        for (const FuncDef &d : func_table)
            index[d.func] = &d;
        return true;
    }();
    (void)built;
    // The argument is unsigned, so a negative code from the wire becomes a large number and fails
    // the bound. A code of -1 arrives as 4294967295 and gives null.
    return func <= XPORT_FUNC_MAX ? index[func] : nullptr;
}

int code_u32(ArcXDR *xdrs, uint32_t *v)
{
    return ArcXDR_u_long(xdrs, v);
}

} // namespace

/* ---- scalar codecs ---------------------------------------------------------------------- */

int ArcXDR_ArcXPortFunc(ArcXDR *xdrs, ArcXPortFunc *objp)
{
    // The code goes through a local integer so that the codec never writes into the enum by a
    // pointer of another type. The old value is read even on decode, so the field must be
    // initialised.
    uint32_t v = static_cast<uint32_t>(*objp);
    if (!code_u32(xdrs, &v))
        return 0;
    // Only decode stores the result; encode and free leave the caller's field alone. Any 32-bit
    // value is accepted here, and it is find_func that later turns down unknown codes.
    if (xdrs->x_op == ARCXDR_OP_DECODE)
        *objp = static_cast<ArcXPortFunc>(static_cast<int32_t>(v));
    return 1;
}

int ArcXDR_ArcXPortAck(ArcXDR *xdrs, ArcXPortAck *objp)
{
    return code_u32(xdrs, objp);
}

int ArcXDR_ArcXPortVersion(ArcXDR *xdrs, ArcXPortVersion *objp)
{
    return code_u32(xdrs, objp);
}

int ArcXDR_ArcXPortResponseFlags(ArcXDR *xdrs, ArcXPortResponseFlags *objp)
{
    return code_u32(xdrs, objp);
}

int ArcXDR_ArcXPortRespBufSize(ArcXDR *xdrs, ArcXPortRespBufSize *objp)
{
    ArcXportXDR *p = record_stream(xdrs);
    // The level comes from the record stream if there is one, and from the bits in xdrs only as a
    // fallback.
    int          l2114 = p != nullptr ? p->mod_2114 : (xdrs->resv3 & ARCXDR_LEVEL_2114) != 0;
    if (xdrs->x_op == ARCXDR_OP_FREE)
        return 1;
    // Below level 2114 the size does not travel. The reader gets 0 in its place, while the
    // sender's value is dropped without an error.
    if (!l2114) {
        if (xdrs->x_op == ARCXDR_OP_DECODE)
            *objp = 0;
        return 1;
    }
    return code_u32(xdrs, objp);
}

int ArcXDR_ArcXPortResponseVersion(ArcXDR *xdrs, ArcXPortResponse *objp)
{
    // Codes the part of the answer whose shape depends on the level: flags from 2114 on, misc and
    // the server message from 2208 on. A reader below 2114 gets flags of 0, so it need not ask
    // which level was in use.
    if (at(xdrs, ARCXDR_LEVEL_2114)) {
        if (!ArcXDR_ArcXPortResponseFlags(xdrs, &objp->flags))
            return 0;
    } else if (xdrs->x_op == ARCXDR_OP_DECODE) {
        objp->flags = 0;
    }
    // In free mode at() is true here, so misc is released whatever the level. An error in the
    // string stops the message buffer from being coded.
    if (at(xdrs, ARCXDR_LEVEL_2208))
        return ArcXDR_string(xdrs, &objp->misc, -1) &&
               ArcXDR_opaque_string(xdrs, objp->srvr_msg, sizeof objp->srvr_msg);
    // Leaves an empty message rather than old text in the buffer when the peer's level does not
    // carry one. The misc pointer is not touched on this path.
    if (xdrs->x_op == ARCXDR_OP_DECODE)
        objp->srvr_msg[0] = 0;
    return 1;
}

/* ---- envelopes -------------------------------------------------------------------------- */

int ArcXPORTP_XDRRequest(ArcXDR *xdrs, void *objp, long)
{
    ArcXPortRequest *req = static_cast<ArcXPortRequest *>(objp);

    /* In free mode the server part is released here, and the level fields
     * below are skipped (free mode visits every level anyway). */
    if (!ArcXDR_pointer(xdrs, reinterpret_cast<void **>(&req->arc_srvr), sizeof(ArcServer),
                        ArcXDR_ArcServer))
        return 0;
    // Read only after the pointer has been coded, because a decode may just have filled it in.
    ArcServer *srvr = req->arc_srvr;
    if (srvr != nullptr && xdrs->x_op != ARCXDR_OP_FREE) {
        uint32_t f1 = srvr->con_info.flags1;
        // The second flag word travels only if the first one announces level 2208, so flags1 must
        // already be decoded with the server part. Example: with only the 2114 bit set, flags2 is
        // not coded, f2 counts as 0, and the levels 2209, 2210, 2219 and 7100 all stay off.
        int      l2208 = (f1 & ARC_FLAGS1_LEVEL_2208) != 0;
        if (l2208 && !ArcXDR_u_long(xdrs, &srvr->con_info.flags2))
            return 0;
        uint32_t f2 = l2208 ? srvr->con_info.flags2 : 0;
        // Must come before the remaining fields, because the buffer size, the server id, the user
        // id and the parameter rows are all chosen by these levels.
        set_levels(xdrs, (f1 & ARC_FLAGS1_LEVEL_2114) != 0, l2208,
                   (f2 & ARC_FLAGS2_LEVEL_2209) != 0, (f2 & ARC_FLAGS2_LEVEL_2210) != 0,
                   (f2 & ARC_FLAGS2_LEVEL_2219) != 0, (f2 & ARC_FLAGS2_LEVEL_7100) != 0);
    } else {
        // A request without a server part continues at the levels of the last one that had it. In
        // free mode the call does nothing.
        levels_from_stream(xdrs);
    }

    // The function code is decoded before the parameters because it selects their rows. These
    // three words travel at every level.
    if (!ArcXDR_ArcXPortFunc(xdrs, &req->func) || !ArcXDR_ArcXPortAck(xdrs, &req->req_ack) ||
        !ArcXDR_ArcXPortAck(xdrs, &req->resp_ack))
        return 0;
    if (!ArcXDR_ArcXPortRespBufSize(xdrs, &req->resp_buf_size))
        return 0;
    if (!ArcXDR_string(xdrs, &req->misc, -1))
        return 0;

    /* The server id and the message user id live in the server part; a
     * request without one sends them empty and drops them on receipt. */
    char  scratch_id[XPORT_SRVR_ID_SIZE] = {};
    char  scratch_user[XPORT_USERID_SIZE] = {};
    char *srvr_id = srvr != nullptr ? srvr->srvr_id : scratch_id;
    char *user = srvr != nullptr ? srvr->msg_info.userid : scratch_user;
    // Neither buffer owns memory, and in free mode the server part has already been released, so
    // srvr_id and user must not be used then.
    if (xdrs->x_op != ARCXDR_OP_FREE) {
        // Tests the level bits directly, each on its own. Both sides must agree on them, or every
        // byte that follows would be read from the wrong place.
        if ((xdrs->resv3 & ARCXDR_LEVEL_2219) != 0 &&
            !ArcXDR_opaque(xdrs, srvr_id, XPORT_SRVR_ID_SIZE))
            return 0;
        if ((xdrs->resv3 & ARCXDR_LEVEL_7100) != 0 &&
            !ArcXDR_opaque_string(xdrs, user, XPORT_USERID_SIZE))
            return 0;
    }

    // An unknown code fails in all three directions. Its parameters have no known shape, so free
    // mode cannot release anything inside them either.
    const FuncDef *def = find_func(static_cast<uint32_t>(req->func));
    if (def == nullptr)
        return 0;
    // The offsets in the rows count from the start of parms, so the parameter struct of each code
    // has to begin there.
    return run_rows(xdrs, reinterpret_cast<char *>(&req->parms), def->req.rows, def->req.n);
}

int ArcXPORTP_XDRResponse(ArcXDR *xdrs, void *objp, long)
{
    ArcXPortResponse *resp = static_cast<ArcXPortResponse *>(objp);
    // An answer carries no server part and so no level flags. It relies on an earlier request
    // having stored the levels in the same record stream; without that the two sides could read
    // the fields differently.
    levels_from_stream(xdrs);

    // Coded through a local of fixed width, so the range can be checked before anything is stored
    // as an ArcCS.
    int32_t rc = static_cast<int32_t>(resp->rc);
    if (!ArcXDR_long(xdrs, &rc))
        return 0;
    /* A result code this side does not know is a failure, never success. */
    if (xdrs->x_op == ARCXDR_OP_DECODE)
        resp->rc = rc >= ARCCS_OKAY && rc <= ARCCS_VERSION ? static_cast<ArcCS>(rc) : ARCCS_FAILED;
    if (!ArcXDR_ArcXPortFunc(xdrs, &resp->func))
        return 0;
    /* The group and working document that a reader sets before decoding
     * belong to a document query's answer. The peer names the code: an
     * answer of any other code gets fresh records, never the reader's. This
     * happens as soon as the code is known, so that free mode after any
     * later failure never takes the reader's records for the code's own. */
    if (xdrs->x_op == ARCXDR_OP_DECODE && resp->func != XPORT_DOC_QUERY &&
        resp->func != XPORT_DOC_QUERY1 && resp->func != XPORT_DOC_QUERY2) {
        // Only the pointers are cleared; the records stay with the reader, which must keep its own
        // reference to them. Since the parameters share the same storage across codes, the rows of
        // another code could otherwise find these pointers in a field of their own.
        resp->parms.doc_query.appl_grp = nullptr;
        resp->parms.doc_query.doc = nullptr;
    }
    // Comes after the code and before the parameters on the wire, so the records above are already
    // detached if it fails.
    if (!ArcXDR_ArcXPortResponseVersion(xdrs, resp))
        return 0;
    const FuncDef *def = find_func(static_cast<uint32_t>(resp->func));
    if (def == nullptr)
        return 0;
    // The rows run whatever the result code is. A failed call still has its parameters coded, so
    // the sender must leave them in a state the rows can walk.
    return run_rows(xdrs, reinterpret_cast<char *>(&resp->parms), def->resp.rows, def->resp.n);
}

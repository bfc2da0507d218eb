/*
 * qelxportargs.cpp - the call form of every request code (cs/xport/qelxportargs.h).
 *
 * Every row is checked when it is compiled: an argument's member must have
 * the type its kind stores (an integer of 1, 2 or 4 bytes, a uint32_t, a
 * date, a pointer, a text buffer), and a result is copied only into a member
 * of the same type as the response member it comes from. The table holds
 * every code from 0 to 121 in order (also checked), so a code is its index.
 */
#include "cs/xport/qelxportargs.h"

#include <stddef.h>

#include <type_traits>
#include <utility>

namespace
{

using Q = ArcXPortRequestParms;
using S = ArcXPortResponseParms;

/* ---- checks made while compiling ------------------------------------------------------- */

template <size_t O>
constexpr uint16_t off16()
{
    // XPORT_NO_MEMBER is the mark for "no member", so a real offset has to lie below it. The
    // offset is a template argument because static_assert needs a constant, which an ordinary
    // function parameter is not.
    static_assert(O < XPORT_NO_MEMBER, "an offset that does not fit the row");
    return static_cast<uint16_t>(O);
}

template <typename M>
constexpr uint16_t int_member()
{
    // is_integral lets bool and the plain integer types through but not enumerations, so a member
    // of enum type cannot be used with INT. An 8-byte integer fails on its size.
    static_assert(std::is_integral<M>::value &&
                      (sizeof(M) == 1 || sizeof(M) == 2 || sizeof(M) == 4),
                  "an int argument goes into an integer member of 1, 2 or 4 bytes");
    // The width goes into the row because a row carries only an offset and a size, not the
    // member's type. The other helpers return their sizes for the same reason.
    return sizeof(M);
}

template <typename M, typename Want>
constexpr uint16_t member_of()
{
    // The types must be identical, not merely of equal size: an int32_t member fails where a
    // uint32_t is wanted, although both have 4 bytes.
    static_assert(std::is_same<M, Want>::value, "a member of another type than the row stores");
    return sizeof(M);
}

template <typename M>
constexpr uint16_t pointer_member()
{
    static_assert(std::is_pointer<M>::value, "a pointer goes into a pointer member");
    // The size is that of the pointer itself. What it points at is neither measured nor checked
    // here.
    return sizeof(M);
}

template <typename M>
constexpr uint16_t text_member()
{
    // A char * member fails here, which matters because its sizeof would give the size of a
    // pointer instead of a text length. For a char[16] member the row gets 16, the whole buffer.
    static_assert(std::is_array<M>::value &&
                      std::is_same<typename std::remove_extent<M>::type, char>::value,
                  "a text is copied into a character buffer");
    return sizeof(M);
}

/* The request member q holds a pointer to the destination record T. */
template <typename M, typename T>
constexpr uint16_t holder(uint16_t off)
{
    static_assert(std::is_same<M, T *>::value, "the request member does not point at that record");
    // The offset comes back unchanged. The function exists so that the type check is made in the
    // same expression that puts the offset into the row.
    return off;
}

/* The response member points at a record of type T. */
template <typename M, typename T>
constexpr uint16_t pointee()
{
    static_assert(std::is_same<M, T *>::value, "the response member does not point at that record");
    // This is the size of the record, not of the pointer that leads to it, since DEREF copies the
    // record.
    return sizeof(T);
}

// decltype of a member access without extra parentheses gives the member's declared type, with no
// reference added. is_same can therefore compare it directly, and a char array keeps its length
// for text_member.
#define QTYPE(f) decltype(std::declval<Q &>().f)
#define STYPE(f) decltype(std::declval<S &>().f)
// f may be a path such as user_add.user. The offset is then counted from the start of the whole
// parameter block, not from the inner structure.
#define QOFF(f) off16<offsetof(Q, f)>()
#define SOFF(f) off16<offsetof(S, f)>()

/* ---- argument rows ------------------------------------------------------------------------ */

constexpr ArcXPortSlot S_RECORD = XPORT_SLOT_RECORD;
// Short names for the slots that the rows below pass as an argument to INT, PTR or CB_FLAG. Slots
// used without a request member go through slot_arg instead.
constexpr ArcXPortSlot S_GROUP = XPORT_SLOT_GROUP;
constexpr ArcXPortSlot S_DOC = XPORT_SLOT_DOC;
constexpr ArcXPortSlot S_COMP = XPORT_SLOT_COMP;
constexpr ArcXPortSlot S_SOURCE = XPORT_SLOT_SOURCE;
constexpr ArcXPortSlot S_RESULT = XPORT_SLOT_RESULT;

// Two overloads stand in for a default value: INT(f) expands to slot_or_none() and gets
// XPORT_SLOT_NONE, while INT(f, S_COMP) passes its slot through.
constexpr ArcXPortSlot slot_or_none()
{
    return XPORT_SLOT_NONE;
}
constexpr ArcXPortSlot slot_or_none(ArcXPortSlot s)
{
    return s;
}

/* An argument stored in the request member f (the optional last argument of
 * INT and PTR is the slot it also fills). */
#define ARG(kind, slot, f, size)                                                                   \
    ArcXPortArg                                                                                    \
    {                                                                                              \
        XPORT_ARG_##kind, slot, QOFF(f), size                                                      \
    }
#define INT(f, ...) ARG(INT, slot_or_none(__VA_ARGS__), f, int_member<QTYPE(f)>())
// The extra parentheses round member_of are needed because the preprocessor does not know template
// brackets: without them the comma between the two types would split the size into two macro
// arguments.
#define U32(f) ARG(U32, XPORT_SLOT_NONE, f, (member_of<QTYPE(f), uint32_t>()))
#define DATE(f) ARG(DATE, XPORT_SLOT_NONE, f, (member_of<QTYPE(f), ArcDateType>()))
// A pointer row with a slot serves two uses at once: the pointer is stored in the request member
// and also kept under that slot, where a take row such as COPY(RECORD, ...) can find its
// destination.
#define PTR(f, ...) ARG(PTR, slot_or_none(__VA_ARGS__), f, pointer_member<QTYPE(f)>())
#define TEXT(f) ARG(TEXT, XPORT_SLOT_NONE, f, text_member<QTYPE(f)>())
// The OUT slot together with a request member makes this argument work in both directions: it has
// a place in the request, and a take such as t_doc_load's row count has somewhere to go.
#define ROWS(f) ARG(ROWS, XPORT_SLOT_OUT, f, (member_of<QTYPE(f), uint32_t>()))
// This form has both a slot and an int32_t member in the request. Callback arguments without such
// a member use the slot-only constants below, such as result_cb.
#define CB_FLAG(slot, f) ARG(CB, slot, f, (member_of<QTYPE(f), int32_t>()))
#define MARK(f) ARG(MARK, XPORT_SLOT_NONE, f, (member_of<QTYPE(f), int32_t>()))

/* Arguments that fill a slot only. */
constexpr ArcXPortArg slot_arg(ArcXPortArgKind kind, ArcXPortSlot slot)
{
    // XPORT_NO_MEMBER and size 0 belong together: nothing of such an argument has a place in the
    // request parameters.
    return ArcXPortArg{kind, slot, XPORT_NO_MEMBER, 0};
}
// The names from here on are plain values, not macros, so they stand in the rows without
// parentheses. A row that uses out or out2 provides the place that takes to OUT or OUT2 need.
constexpr ArcXPortArg out = slot_arg(XPORT_ARG_PTR, XPORT_SLOT_OUT);
constexpr ArcXPortArg out2 = slot_arg(XPORT_ARG_PTR, XPORT_SLOT_OUT2);
constexpr ArcXPortArg record = slot_arg(XPORT_ARG_PTR, XPORT_SLOT_RECORD);
constexpr ArcXPortArg migr = slot_arg(XPORT_ARG_PTR, XPORT_SLOT_MIGR);
constexpr ArcXPortArg extra = slot_arg(XPORT_ARG_SIZE, XPORT_SLOT_EXTRA);
constexpr ArcXPortArg rows_out = slot_arg(XPORT_ARG_ROWS, XPORT_SLOT_OUT);
constexpr ArcXPortArg result_cb = slot_arg(XPORT_ARG_CB, XPORT_SLOT_RESULT);
constexpr ArcXPortArg data_cb = slot_arg(XPORT_ARG_CB, XPORT_SLOT_DATA);
constexpr ArcXPortArg source_cb = slot_arg(XPORT_ARG_CB, XPORT_SLOT_SOURCE);
constexpr ArcXPortArg handle_cb = slot_arg(XPORT_ARG_CB, XPORT_SLOT_HANDLE);
constexpr ArcXPortArg exchange_cb = slot_arg(XPORT_ARG_CB, XPORT_SLOT_EXCHANGE);

// clang-format off

constexpr ArcXPortArg a_version[] = {INT(version.version)};
// The type checks see the member path only. Whether a row names the right member for its request
// code is up to whoever writes the row.
constexpr ArcXPortArg a_login[] = {TEXT(login.userid), TEXT(login.passwd), record, out};
constexpr ArcXPortArg a_user_add[] = {PTR(user_add.user, S_RECORD), out};
// No slot is filled here, unlike a_user_add: deleting a user has no take rows, so nothing needs to
// find the caller's record again.
constexpr ArcXPortArg a_user[] = {PTR(user_add.user)};
constexpr ArcXPortArg a_user_upd[] = {PTR(user_update.user, S_RECORD), TEXT(user_update.passwd),
                                      INT(user_update.new_pass), out};
// Shared by the user query and the group query. Their forms differ in SLOT_AT, which names
// user_add.user for one and user_add.group for the other as the member holding each result.
constexpr ArcXPortArg a_usr_query[] = {PTR(user_query.usr), PTR(user_query.grp),
                                       INT(user_query.agid), INT(user_query.fid), result_cb};
// Shared by adding and deleting a group. The record slot is needed by the add, whose t_group
// copies the server's group back; the delete has no takes.
constexpr ArcXPortArg a_group[] = {PTR(group_add.group, S_RECORD)};
constexpr ArcXPortArg a_group_upd[] = {PTR(group_add.group, S_RECORD),
                                       INT(group_add.prev_owner_id)};
constexpr ArcXPortArg a_group_usr[] = {PTR(group_add.group), PTR(group_add.user)};
// Serves folder add and folder update. Both copy values back into the caller's folder, so the
// RECORD slot has to stay.
constexpr ArcXPortArg a_folder[] = {PTR(folder_add.folder, S_RECORD)};
constexpr ArcXPortArg a_fid[] = {INT(folder_query.fid)};
constexpr ArcXPortArg a_folder_query[] = {migr, PTR(folder_query.ids), PTR(folder_query.app_grp),
                                          PTR(folder_query.fold), INT(folder_query.query_type),
                                          out, result_cb};
constexpr ArcXPortArg a_fid_ids[] = {INT(folder_query.fid), PTR(folder_query.ids), out};
// Without a slot, since the requests for folder ids that use it have no take rows. Add and update
// share this row; the delete uses a_fid_id.
constexpr ArcXPortArg a_folder_id[] = {PTR(folder_add.folder), INT(folder_add.id)};
constexpr ArcXPortArg a_fid_id[] = {INT(folder_query.fid), INT(folder_query.id)};
constexpr ArcXPortArg a_fid_query[] = {INT(folder_query.fid), result_cb};
constexpr ArcXPortArg a_fol_ag_add[] = {INT(folder_query.fid), INT(folder_query.agid),
                                        INT(folder_query.aid), INT(folder_query.fld_num),
                                        PTR(folder_query.flds)};
constexpr ArcXPortArg a_fol_ag_del[] = {INT(folder_query.fid), INT(folder_query.agid),
                                        INT(folder_query.aid)};
constexpr ArcXPortArg a_fol_ag_upd[] = {INT(folder_query.fid), INT(folder_query.agid),
                                        INT(folder_query.fld_num), PTR(folder_query.flds)};
constexpr ArcXPortArg a_ag_sid[] = {PTR(applgroup_add.appl_grp, S_RECORD),
                                    INT(applgroup_add.sid)};
constexpr ArcXPortArg a_ag[] = {PTR(applgroup_add.appl_grp)};
constexpr ArcXPortArg a_ag_query[] = {INT(folder_query.get_all), PTR(folder_query.ids),
                                      PTR(folder_query.app_grp), INT(folder_query.fid), result_cb};
// Ends in out because t_ag hands the application group over through that slot. Taking out away
// would leave the take without a destination.
constexpr ArcXPortArg a_agid_ids[] = {INT(folder_query.agid), PTR(folder_query.ids), out};
constexpr ArcXPortArg a_ag_id_add[] = {INT(applgroup_add.agid), PTR(applgroup_add.ag_id_info),
                                       INT(applgroup_add.id)};
constexpr ArcXPortArg a_agid_id[] = {INT(applgroup_add.agid), INT(applgroup_add.id)};
// The result callback is the same for both users of this row, application group ids and resource
// handles. Only SLOT_AT in their forms tells the two kinds of record apart.
constexpr ArcXPortArg a_agid_query[] = {INT(applgroup_add.agid), result_cb};
constexpr ArcXPortArg a_agid_id_out[] = {INT(applgroup_add.agid), INT(applgroup_add.id), out};
constexpr ArcXPortArg a_appl[] = {INT(applgroup_add.agid), PTR(applgroup_add.appl, S_RECORD)};
constexpr ArcXPortArg a_agid_aid[] = {INT(applgroup_add.agid), INT(applgroup_add.aid)};
constexpr ArcXPortArg a_appl_id_add[] = {INT(applgroup_add.agid), INT(applgroup_add.aid),
                                         PTR(applgroup_add.appl_id_info), INT(applgroup_add.id)};
constexpr ArcXPortArg a_agid_aid_id[] = {INT(applgroup_add.agid), INT(applgroup_add.aid),
                                         INT(applgroup_add.id)};
constexpr ArcXPortArg a_agid_aid_query[] = {INT(applgroup_add.agid), INT(applgroup_add.aid),
                                            result_cb};
constexpr ArcXPortArg a_agid_aid_id_out[] = {INT(applgroup_add.agid), INT(applgroup_add.aid),
                                             INT(applgroup_add.id), out};
// Used by the add, delete and update of a storage node. Only add and update have takes, and these
// write into the record slot.
constexpr ArcXPortArg a_snode[] = {PTR(snode_add.snode, S_RECORD), INT(snode_add.sid)};
constexpr ArcXPortArg a_sset[] = {PTR(snode_add.sset, S_RECORD)};
// For queries that send no selection at all: storage sets, printers and printer options.
constexpr ArcXPortArg a_query[] = {result_cb};
constexpr ArcXPortArg a_sid_out[] = {INT(snode_add.sid), out};
constexpr ArcXPortArg a_doc_add[] = {
    MARK(doc_add.doc), PTR(doc_add.appl_grp), PTR(doc_add.snode_pri), PTR(doc_add.snode_sec),
    PTR(doc_add.list), PTR(doc_add.handle), DATE(doc_add.seg_date), INT(doc_add.comp_type, S_COMP),
    INT(doc_add.new_comp_type), CB_FLAG(S_SOURCE, doc_add.is_func)};
constexpr ArcXPortArg a_doc[] = {PTR(doc_delete.appl_grp), PTR(doc_delete.doc)};
constexpr ArcXPortArg a_doc_upd[] = {PTR(doc_delete.appl_grp), PTR(doc_delete.doc),
                                     PTR(doc_delete.upd_doc)};
constexpr ArcXPortArg a_doc_load[] = {PTR(doc_delete.appl_grp), PTR(doc_delete.doc_list),
                                      PTR(doc_delete.doc_array), PTR(doc_delete.seg),
                                      PTR(doc_delete.load), ROWS(doc_delete.rows)};
// rows_out fills only the OUT slot, whereas a_doc_load also gives its row count a member in the
// request.
constexpr ArcXPortArg a_doc_unload[] = {PTR(doc_delete.appl_grp), PTR(doc_delete.load), rows_out};
constexpr ArcXPortArg a_doc_query[] = {
    PTR(doc_delete.appl_grp, S_GROUP), PTR(doc_delete.sql), PTR(doc_delete.db_seg),
    PTR(doc_delete.text_search), PTR(doc_delete.ann_search), INT(doc_delete.search_type),
    INT(doc_delete.ann_type), extra, result_cb};
constexpr ArcXPortArg a_doc_get[] = {
    PTR(doc_delete.appl_grp, S_GROUP), PTR(doc_delete.appl), PTR(doc_delete.snode),
    PTR(doc_delete.doc, S_DOC), PTR(doc_delete.res_hndl), INT(doc_delete.doc_type),
    INT(doc_delete.comp_type), INT(doc_delete.ann_type), data_cb};
// Here doc stays without a slot; t_opts needs only out. a_doc_get, by contrast, also files its
// document under S_DOC.
constexpr ArcXPortArg a_doc_out[] = {PTR(doc_delete.appl_grp), PTR(doc_delete.doc), out};
constexpr ArcXPortArg a_res_get[] = {PTR(doc_delete.appl_grp), PTR(doc_delete.snode),
                                     INT(doc_delete.comp_type), PTR(doc_delete.res_hndl), data_cb};
constexpr ArcXPortArg a_res_hndl[] = {PTR(doc_delete.res_hndl)};
constexpr ArcXPortArg a_agid_rid_out[] = {INT(folder_query.agid), U32(folder_query.rid), out};
// One row for two codes with different results: t_id copies an id to the output, t_load_id a load
// id. The caller's output must therefore suit the take row, not this row.
constexpr ArcXPortArg a_agid_out[] = {INT(applgroup_add.agid), out};
// Add, update and delete of an annotation share this row. Only the add copies values back, and it
// finds the annotation through the request member doc_delete.ann, so no slot is needed.
constexpr ArcXPortArg a_ann[] = {PTR(doc_delete.appl_grp), PTR(doc_delete.doc),
                                 PTR(doc_delete.ann)};
constexpr ArcXPortArg a_ann_query[] = {INT(ann_query.agid), PTR(ann_query.doc_hndl),
                                       CB_FLAG(S_RESULT, ann_query.func)};
// Shared by add and update. Deleting a named query goes by a user id, a folder id and a name
// instead of the record.
constexpr ArcXPortArg a_named_q[] = {PTR(named_query_add.named_q)};
constexpr ArcXPortArg a_named_q_del[] = {INT(named_query_add.uid), INT(named_query_add.fid),
                                         PTR(named_query_add.name)};
// migr goes with MIGR_AT(ArcNamedQuery, migr_srvr) in the form, which says where in each streamed
// record the migration server belongs. The folder queries pair the two in the same way.
constexpr ArcXPortArg a_named_q_query[] = {INT(named_query_add.fid), migr, result_cb};
constexpr ArcXPortArg a_text_query[] = {PTR(string_length.str), result_cb};
// The printer add takes a new pid and the update stamp into this record. The delete uses the same
// row and takes nothing.
constexpr ArcXPortArg a_prt[] = {PTR(printer_add.prt, S_RECORD)};
constexpr ArcXPortArg a_prt_opts[] = {PTR(printer_add.opts)};
constexpr ArcXPortArg a_system[] = {PTR(system_update.system, S_RECORD)};
// For codes whose only argument is the place for the answer: the system information, which is
// handed over as a pointer, and the CD id, which is copied as a value.
constexpr ArcXPortArg a_out[] = {out};
constexpr ArcXPortArg a_sm_store[] = {
    MARK(sm_store.obj), PTR(sm_store.appl_grp), PTR(sm_store.snode_pri), PTR(sm_store.snode_sec),
    INT(sm_store.sm_mask), PTR(sm_store.name), INT(sm_store.comp_type, S_COMP),
    INT(sm_store.new_comp_type), DATE(sm_store.exp_date), out, source_cb};
constexpr ArcXPortArg a_sm_retrieve[] = {
    PTR(sm_store.appl_grp), PTR(sm_store.snode_pri), PTR(sm_store.snode_sec),
    INT(sm_store.sm_mask), PTR(sm_store.name), U32(sm_store.off), U32(sm_store.len), data_cb};
constexpr ArcXPortArg a_sm_unload[] = {PTR(sm_store.appl_grp), PTR(sm_store.snode_pri),
                                       PTR(sm_store.load)};
// The load pointer has its place in sm_store, the same member that a_sm_unload uses. The path
// names a part of the parameter block, not the request it serves.
constexpr ArcXPortArg a_load[] = {PTR(sm_store.load)};
constexpr ArcXPortArg a_syslog[] = {
    MARK(syslog_add.msg), INT(syslog_add.msg_num), INT(syslog_add.flds_num),
    PTR(syslog_add.flds), PTR(syslog_add.hndl), INT(syslog_add.comp_type, S_COMP),
    CB_FLAG(S_SOURCE, syslog_add.is_func)};
constexpr ArcXPortArg a_bulk[] = {
    MARK(doc_bulk_process.call), INT(doc_bulk_process.recompress), INT(doc_bulk_process.ann_type),
    handle_cb, result_cb, data_cb};
constexpr ArcXPortArg a_bulk_print[] = {
    MARK(doc_bulk_process.call), PTR(doc_bulk_process.prt), PTR(doc_bulk_process.options),
    PTR(doc_bulk_process.notes), handle_cb};
constexpr ArcXPortArg a_sm_query[] = {
    PTR(sm_store.appl_grp), PTR(sm_store.snode_pri), PTR(sm_store.snode_sec),
    INT(sm_store.sm_mask), PTR(sm_store.doc), PTR(sm_store.name), U32(sm_store.off),
    U32(sm_store.len), out, out2};
constexpr ArcXPortArg a_bulk_search[] = {MARK(doc_bulk_process.call),
                                         PTR(doc_bulk_process.text_search), handle_cb, result_cb};
constexpr ArcXPortArg a_ag_maint[] = {PTR(appl_group_maint.appl_grp), U32(appl_group_maint.mask),
                                      DATE(appl_group_maint.date)};
// Needs no output and no slot: success or failure is the whole answer, as in the two maintenance
// rows around it.
constexpr ArcXPortArg a_seg_import[] = {PTR(appl_group_maint.appl_grp),
                                        PTR(appl_group_maint.table_name)};
constexpr ArcXPortArg a_sm_maint[] = {
    PTR(appl_group_maint.ag_list), INT(appl_group_maint.all_appl_grps), U32(appl_group_maint.mask),
    DATE(appl_group_maint.date), INT(appl_group_maint.min_percent),
    INT(appl_group_maint.max_percent), INT(appl_group_maint.max_threshold)};
// There is no password among these arguments, unlike a_login. What passes between the two sides
// goes through the exchange callback, and out is left to the unified shape, as the form has no
// takes.
constexpr ArcXPortArg a_unified[] = {TEXT(unified_login.userid), out, exchange_cb};
// The text goes out and an id comes back: the string length request reuses t_id, so its answer
// arrives in the response member user_add.id.
constexpr ArcXPortArg a_text_out[] = {PTR(string_length.str), out};
constexpr ArcXPortArg a_file[] = {PTR(string_length.str), data_cb};
// Add and delete give the printer together with a user and a group. The matching query,
// a_prt_id_query, selects by the printer alone and streams bare ids.
constexpr ArcXPortArg a_prt_id[] = {PTR(printer_add.prt), PTR(printer_add.user),
                                    PTR(printer_add.group)};
constexpr ArcXPortArg a_prt_id_query[] = {PTR(printer_add.prt), result_cb};
constexpr ArcXPortArg a_ug_get_id[] = {INT(user_group_id_add.get_user_id), out};
// Add and update both send the permissions. a_ug_del names the same three parties but leaves the
// permissions out.
constexpr ArcXPortArg a_ug_add[] = {PTR(user_group_id_add.user), PTR(user_group_id_add.owner_user),
                                    PTR(user_group_id_add.owner_group),
                                    U32(user_group_id_add.perms)};
constexpr ArcXPortArg a_ug_del[] = {PTR(user_group_id_add.user), PTR(user_group_id_add.owner_user),
                                    PTR(user_group_id_add.owner_group)};
constexpr ArcXPortArg a_ug_query[] = {INT(user_group_id_add.id), result_cb};

// clang-format on

/* ---- take rows ------------------------------------------------------------------------------ */

#define TAKE(kind, to, req, at, from, size)                                                        \
    ArcXPortTake                                                                                   \
    {                                                                                              \
        XPORT_TAKE_##kind, XPORT_TO_##to, req, at, SOFF(from), size                                \
    }
/* The response member from into the member at, of the same type, of the
 * destination record T (the caller's record, or the ArcServer). */
#define COPY(to, T, at, from)                                                                      \
    TAKE(COPY, to, XPORT_NO_MEMBER, (off16<offsetof(T, at)>()), from,                              \
         (member_of<decltype(std::declval<T &>().at), STYPE(from)>()))
/* The same into the record T that the request member q points at. */
#define COPY_REQ(q, T, at, from)                                                                   \
    TAKE(COPY, REQ, (holder<QTYPE(q), T>(QOFF(q))), (off16<offsetof(T, at)>()), from,              \
         (member_of<decltype(std::declval<T &>().at), STYPE(from)>()))
/* A whole record T of the response into the destination. */
#define COPY_ALL(to, T, from)                                                                      \
    TAKE(COPY, to, XPORT_NO_MEMBER, 0, from, (member_of<T, STYPE(from)>()))
// The destination is found in two steps: the request member q holds a pointer to a T, and the
// whole T from the response is written there. holder checks the pointer's type and member_of the
// type of the response member.
#define COPY_ALL_REQ(q, T, from)                                                                   \
    TAKE(COPY, REQ, (holder<QTYPE(q), T>(QOFF(q))), 0, from, (member_of<T, STYPE(from)>()))
/* A value into an output. */
#define COPY_OUT(to, from) TAKE(COPY, to, XPORT_NO_MEMBER, 0, from, sizeof(STYPE(from)))
/* The record T the response member points at, copied into the caller's. */
#define DEREF(T, from) TAKE(DEREF, RECORD, XPORT_NO_MEMBER, 0, from, (pointee<STYPE(from), T>()))
/* The record or text the response member points at, handed to an output. */
#define HAND(to, from) TAKE(HAND, to, XPORT_NO_MEMBER, 0, from, pointer_member<STYPE(from)>())
/* The updater of a record the server changed. */
#define UPD(T)                                                                                     \
    COPY(RECORD, T, upd_userid, user_add.upd_userid), COPY(RECORD, T, upd_date, user_add.upd_date)

// clang-format off

constexpr ArcXPortTake t_login[] = {
    COPY_ALL(RECORD, ArcUser, login.user), HAND(OUT, login.migr_srvrs),
    COPY(SERVER, ArcServer, msg_info, login.msg_info),
    COPY(SERVER, ArcServer, os_srvr, login.os_srvr),
    COPY(SERVER, ArcServer, support, login.support),
    COPY(SERVER, ArcServer, srvr_id, login.srvr_id)};
// The response holds a pointer to a group here, so the record behind it is copied into the
// caller's own. The pointer itself is not handed out, and the row's size is sizeof(ArcGroup).
constexpr ArcXPortTake t_group[] = {DEREF(ArcGroup, user_add.group)};
// UPD expands to two rows, the updater's id and the date, so this list has three entries. An add
// needs the new id as well; the update list below has only the two from UPD.
constexpr ArcXPortTake t_folder_add[] = {COPY(RECORD, ArcFolder, fid, user_add.id), UPD(ArcFolder)};
constexpr ArcXPortTake t_folder_upd[] = {UPD(ArcFolder)};
// Used by the newer folder query only. The older one shares a_folder_query and so also accepts an
// out argument, but its form has no take that fills it.
constexpr ArcXPortTake t_count[] = {COPY_OUT(OUT, user_add.remaining_folders)};
// HAND passes on the pointer found in the response, so the row's size is that of a pointer. The
// caller's output must be a pointer variable, not a folder record.
constexpr ArcXPortTake t_folder[] = {HAND(OUT, user_add.folder)};
constexpr ArcXPortTake t_ag_add[] = {COPY(RECORD, ArcApplGroup, agid, user_add.id),
                                     COPY(RECORD, ArcApplGroup, agid_name, user_add.agid_name),
                                     UPD(ArcApplGroup)};
constexpr ArcXPortTake t_ag_upd[] = {UPD(ArcApplGroup)};
constexpr ArcXPortTake t_ag[] = {HAND(OUT, user_add.appl_grp)};
constexpr ArcXPortTake t_ag_id[] = {HAND(OUT, user_add.ag_id_info)};
// The destination is the record slot filled by a_appl, so aid and the update stamp end up in the
// very record the caller passed in.
constexpr ArcXPortTake t_appl_add[] = {COPY(RECORD, ArcAppl, aid, user_add.id), UPD(ArcAppl)};
constexpr ArcXPortTake t_appl_upd[] = {UPD(ArcAppl)};
constexpr ArcXPortTake t_appl_id[] = {HAND(OUT, user_add.appl_id_info)};
constexpr ArcXPortTake t_snode_add[] = {COPY(RECORD, ArcStorageNode, nid, user_add.nid),
                                        UPD(ArcStorageNode)};
constexpr ArcXPortTake t_snode_upd[] = {UPD(ArcStorageNode)};
constexpr ArcXPortTake t_sset_add[] = {COPY(RECORD, ArcStorageSet, sid, user_add.id),
                                       UPD(ArcStorageSet)};
constexpr ArcXPortTake t_sset_upd[] = {UPD(ArcStorageSet)};
constexpr ArcXPortTake t_sset[] = {HAND(OUT, user_add.sset)};
constexpr ArcXPortTake t_doc_load[] = {COPY_ALL_REQ(doc_delete.seg, ArcSegment, doc_add.seg),
                                       COPY_ALL_REQ(doc_delete.load, ArcLoad, doc_add.load),
                                       COPY_OUT(OUT, doc_add.rows)};
// COPY_OUT takes its size from the response member, and an output has no type in the table that
// could be compared with it. The caller's variable must therefore have the type of doc_add.rows.
constexpr ArcXPortTake t_rows[] = {COPY_OUT(OUT, doc_add.rows)};
constexpr ArcXPortTake t_location[] = {COPY_REQ(doc_delete.doc, ArcDoc, location,
                                                doc_get.location)};
constexpr ArcXPortTake t_opts[] = {HAND(OUT, doc_get.opts)};
constexpr ArcXPortTake t_res_hndl[] = {HAND(OUT, user_add.hndl)};
// Shared by four codes: the resource id, the CD id, the string length and the user or group id. A
// change to user_add.id would alter the size written into the outputs of all four.
constexpr ArcXPortTake t_id[] = {COPY_OUT(OUT, user_add.id)};
constexpr ArcXPortTake t_ann_add[] = {
    COPY_REQ(doc_delete.ann, ArcAnn, time_stamp, ann_add.time),
    COPY_REQ(doc_delete.ann, ArcAnn, table_name, ann_add.table_name),
    COPY_REQ(doc_delete.ann, ArcAnn, doc_exp_date, ann_add.doc_exp_date)};
constexpr ArcXPortTake t_ann_query[] = {COPY_REQ(ann_query.doc_hndl, ArcDocHandle, annot,
                                                 ann_add.ann_type)};
// As with the folder, an add takes the new id and the update stamp, three rows in all, and the
// update uses the two rows of t_prt_upd.
constexpr ArcXPortTake t_prt_add[] = {COPY(RECORD, ArcPrinter, pid, user_add.id), UPD(ArcPrinter)};
constexpr ArcXPortTake t_prt_upd[] = {UPD(ArcPrinter)};
constexpr ArcXPortTake t_system_upd[] = {UPD(ArcSystem)};
constexpr ArcXPortTake t_system[] = {HAND(OUT, user_add.system)};
constexpr ArcXPortTake t_load_id[] = {COPY_OUT(OUT, user_add.load_id)};
constexpr ArcXPortTake t_stored[] = {COPY_OUT(OUT, user_add.bytes_stored)};
// The two outputs differ in kind: the location is copied as a value to the first, while the second
// receives a pointer. a_sm_query supplies them as out and out2, in that order.
constexpr ArcXPortTake t_sm_query[] = {COPY_OUT(OUT, doc_get.location), HAND(OUT2, doc_get.info)};
// Writes into the connection's ArcServer, so the support request needs neither arguments nor an
// output. The login copies the same field of the server from another response member.
constexpr ArcXPortTake t_support[] = {COPY(SERVER, ArcServer, support, user_add.support)};

// clang-format on

/* ---- the forms ------------------------------------------------------------------------------ */

struct None {
};
// Stands for an empty list, since C++ has no arrays of length zero from which the templates below
// could deduce N.
constexpr None none{};

// Converts implicitly from none or from an argument array, so each call of form stays short and
// the count comes from the array itself. It keeps only a pointer, which is why the rows must be
// objects that live as long as the program.
struct ArgList {
    const ArcXPortArg *p = nullptr;
    // Eight bits are plenty: the longest row, a_sm_store, has 11 arguments. A row of more than 255
    // would not fit this count.
    uint8_t            n = 0;
    constexpr ArgList(None) {}
    template <size_t N>
    constexpr ArgList(const ArcXPortArg (&a)[N]) : p(a), n(N)
    {
    }
};

// A type of its own although it is built like ArgList: if arguments and takes are swapped in a
// call of form, neither constructor accepts the array and the build stops.
struct TakeList {
    const ArcXPortTake *p = nullptr;
    uint8_t             n = 0;
    constexpr TakeList(None) {}
    template <size_t N>
    constexpr TakeList(const ArcXPortTake (&t)[N]) : p(t), n(N)
    {
    }
};

/* What a form says beyond its shape, arguments and takes. */
struct Opt {
    enum What : uint8_t { SLOT, MIGR, SPECIAL, FLAGS, ALSO } what;
    // Holds whichever value what announces: an offset, a special, a set of flags or a return code.
    // form casts it back to the right type, so an Opt should be made by the helpers below and not
    // by hand.
    uint32_t v;
};
#define SLOT_AT(f)                                                                                 \
    Opt                                                                                            \
    {                                                                                              \
        Opt::SLOT, SOFF(f)                                                                         \
    }
/* The member of each streamed record T that takes the migration server. */
template <typename M>
constexpr Opt migr_member(uint16_t off)
{
    // The offset counts from the start of the streamed record, not from the response parameters as
    // with SLOT_AT, so the two kinds of option must not be mixed up.
    static_assert(std::is_same<M, ArcMigrServer *>::value, "not a migration-server member");
    return Opt{Opt::MIGR, off};
}
#define MIGR_AT(T, f) migr_member<decltype(std::declval<T &>().f)>(off16<offsetof(T, f)>())
constexpr Opt special(ArcXPortSpecial s)
{
    return Opt{Opt::SPECIAL, s};
}
constexpr Opt flags(uint32_t f)
{
    return Opt{Opt::FLAGS, f};
}
// Names one result code besides ARCCS_OKAY for also_taken. The login, for example, gives
// ARCCS_PASSWD_CHNG and the user add ARCCS_PERMISSIONS.
constexpr Opt also(ArcCS rc)
{
    return Opt{Opt::ALSO, static_cast<uint32_t>(rc)};
}

/* Codes no caller sends: not in the answers of ArcXPORTP_CallForm. */
constexpr uint8_t REFUSED = 0x80;

template <typename... O>
constexpr ArcXPortCallForm form(ArcXPortFunc func, ArcXPortShape shape, ArgList a, TakeList t,
                                O... opts)
{
    // The values are given by position and so depend on the order of the members in
    // ArcXPortCallForm. A form without options keeps XPORT_NO_MEMBER for both offsets, no special,
    // no flags and ARCCS_OKAY as the further accepted code.
    ArcXPortCallForm f{
        func, shape, 0, XPORT_SPECIAL_NONE, a.n, t.n, ARCCS_OKAY, XPORT_NO_MEMBER, XPORT_NO_MEMBER,
        a.p,  t.p};
    // The closing entry adds no flag. It is there because a form without options would otherwise
    // declare an array without elements, which C++ does not allow.
    const Opt list[] = {opts..., Opt{Opt::FLAGS, 0}};
    for (const Opt &o : list) {
        switch (o.what) {
        case Opt::SLOT:
            f.slot = static_cast<uint16_t>(o.v);
            break;
        case Opt::MIGR:
            f.migr = static_cast<uint16_t>(o.v);
            break;
        case Opt::SPECIAL:
            f.special = static_cast<ArcXPortSpecial>(o.v);
            break;
        case Opt::FLAGS:
            // Flags add up over several options, while the other kinds overwrite: if two specials
            // were given, the later one would win without a message.
            f.flags = static_cast<uint8_t>(f.flags | o.v);
            break;
        case Opt::ALSO:
            f.also_taken = static_cast<ArcCS>(o.v);
            break;
        }
    }
    return f;
}

// The shapes that occur most often get a short name for the table. The rarer ones, such as the
// bulk and unified shapes, are written out in their rows.
constexpr ArcXPortShape SINGLE = XPORT_SHAPE_SINGLE;
constexpr ArcXPortShape STREAM = XPORT_SHAPE_STREAM;
constexpr ArcXPortShape DOCQ = XPORT_SHAPE_DOC_QUERY;
constexpr ArcXPortShape DOWNLOAD = XPORT_SHAPE_DOWNLOAD;
constexpr ArcXPortShape UPLOAD = XPORT_SHAPE_UPLOAD;

// clang-format off

constexpr ArcXPortCallForm forms[] = {
    form(XPORT_VERSION, SINGLE, a_version, none,
         flags(XPORT_FORM_NO_SERVER | XPORT_FORM_CLOSE_ON_FAILURE)),
    form(XPORT_ACK, SINGLE, none, none),
    form(XPORT_CANCEL, SINGLE, none, none),
    form(XPORT_SERVER_LOGIN, SINGLE, a_login, t_login, special(XPORT_SPECIAL_LOGIN),
         also(ARCCS_PASSWD_CHNG), flags(XPORT_FORM_CLOSE_ON_FAILURE)),
    form(XPORT_SERVER_LOGOFF, SINGLE, none, none),
    form(XPORT_SERVER_DISCONNECT, SINGLE, none, none),
    form(XPORT_USER_ADD, SINGLE, a_user_add, none, special(XPORT_SPECIAL_USER),
         also(ARCCS_PERMISSIONS)),
    form(XPORT_USER_DELETE, SINGLE, a_user, none),
    form(XPORT_USER_UPDATE, SINGLE, a_user_upd, none, special(XPORT_SPECIAL_USER),
         also(ARCCS_PERMISSIONS)),
    form(XPORT_USER_QUERY, STREAM, a_usr_query, none, SLOT_AT(user_add.user)),
    form(XPORT_GROUP_ADD, SINGLE, a_group, t_group),
    form(XPORT_GROUP_DELETE, SINGLE, a_group, none, special(XPORT_SPECIAL_IDS)),
    form(XPORT_GROUP_UPDATE, SINGLE, a_group_upd, t_group),
    form(XPORT_GROUP_QUERY, STREAM, a_usr_query, none, SLOT_AT(user_add.group)),
    form(XPORT_GROUP_ADD_USER, SINGLE, a_group_usr, none, special(XPORT_SPECIAL_IDS)),
    form(XPORT_GROUP_DELETE_USER, SINGLE, a_group_usr, none, special(XPORT_SPECIAL_IDS)),
    form(XPORT_FOLDER_ADD, SINGLE, a_folder, t_folder_add),
    form(XPORT_FOLDER_DELETE, SINGLE, a_fid, none),
    form(XPORT_FOLDER_UPDATE, SINGLE, a_folder, t_folder_upd),
    form(XPORT_FOLDER_QUERY, STREAM, a_folder_query, none, SLOT_AT(user_add.folder),
         MIGR_AT(ArcFolder, migr_srvr)),
    form(XPORT_FOLDER_GET_INFO, SINGLE, a_fid_ids, t_folder),
    form(XPORT_FOLDER_ID_ADD, SINGLE, a_folder_id, none),
    form(XPORT_FOLDER_ID_DELETE, SINGLE, a_fid_id, none),
    form(XPORT_FOLDER_ID_UPDATE, SINGLE, a_folder_id, none),
    form(XPORT_FOLDER_ID_QUERY, STREAM, a_fid_query, none, SLOT_AT(user_add.fold_id_info)),
    form(XPORT_FOLDER_APPLGROUP_ADD, SINGLE, a_fol_ag_add, none),
    form(XPORT_FOLDER_APPLGROUP_DELETE, SINGLE, a_fol_ag_del, none),
    form(XPORT_FOLDER_APPLGROUP_UPDATE, SINGLE, a_fol_ag_upd, none),
    form(XPORT_APPLGROUP_ADD, SINGLE, a_ag_sid, t_ag_add),
    form(XPORT_APPLGROUP_DELETE, SINGLE, a_ag, none),
    form(XPORT_APPLGROUP_UPDATE, SINGLE, a_ag_sid, t_ag_upd),
    form(XPORT_APPLGROUP_QUERY, STREAM, a_ag_query, none, SLOT_AT(user_add.appl_grp)),
    form(XPORT_APPLGROUP_GET_INFO, SINGLE, a_agid_ids, t_ag),
    form(XPORT_APPLGROUP_ID_ADD, SINGLE, a_ag_id_add, none),
    form(XPORT_APPLGROUP_ID_DELETE, SINGLE, a_agid_id, none),
    form(XPORT_APPLGROUP_ID_UPDATE, SINGLE, a_ag_id_add, none),
    form(XPORT_APPLGROUP_ID_QUERY, STREAM, a_agid_query, none, SLOT_AT(user_add.ag_id_info)),
    form(XPORT_APPLGROUP_ID_GET_INFO, SINGLE, a_agid_id_out, t_ag_id),
    form(XPORT_APPL_ADD, SINGLE, a_appl, t_appl_add),
    form(XPORT_APPL_DELETE, SINGLE, a_agid_aid, none),
    form(XPORT_APPL_UPDATE, SINGLE, a_appl, t_appl_upd),
    form(XPORT_APPL_ID_ADD, SINGLE, a_appl_id_add, none),
    form(XPORT_APPL_ID_DELETE, SINGLE, a_agid_aid_id, none),
    form(XPORT_APPL_ID_UPDATE, SINGLE, a_appl_id_add, none),
    form(XPORT_APPL_ID_QUERY, STREAM, a_agid_aid_query, none, SLOT_AT(user_add.appl_id_info)),
    form(XPORT_APPL_ID_GET_INFO, SINGLE, a_agid_aid_id_out, t_appl_id),
    form(XPORT_SNODE_ADD, SINGLE, a_snode, t_snode_add),
    form(XPORT_SNODE_DELETE, SINGLE, a_snode, none),
    form(XPORT_SNODE_UPDATE, SINGLE, a_snode, t_snode_upd),
    form(XPORT_SSET_ADD, SINGLE, a_sset, t_sset_add),
    form(XPORT_SSET_DELETE, SINGLE, a_sset, none),
    form(XPORT_SSET_UPDATE, SINGLE, a_sset, t_sset_upd),
    form(XPORT_SSET_QUERY, STREAM, a_query, none, SLOT_AT(user_add.sset)),
    form(XPORT_SSET_GET_INFO, SINGLE, a_sid_out, t_sset),
    form(XPORT_DOC_ADD, UPLOAD, a_doc_add, none),
    form(XPORT_DOC_DELETE, SINGLE, a_doc, none),
    form(XPORT_DOC_UPDATE, SINGLE, a_doc_upd, none),
    form(XPORT_DOC_LOAD, SINGLE, a_doc_load, t_doc_load),
    form(XPORT_DOC_UNLOAD, SINGLE, a_doc_unload, t_rows),
    form(XPORT_DOC_QUERY, DOCQ, a_doc_query, none, special(XPORT_SPECIAL_NEED_GROUP),
         flags(XPORT_FORM_NO_LOCATION)),
    form(XPORT_DOC_GET, DOWNLOAD, a_doc_get, none),
    form(XPORT_DOC_PRINTER_OPTIONS, SINGLE, a_doc_out, t_opts),
    form(XPORT_RES_GET, DOWNLOAD, a_res_get, none),
    form(XPORT_RES_HANDLE_ADD, SINGLE, a_res_hndl, none),
    form(XPORT_RES_HANDLE_GET_INFO, SINGLE, a_agid_rid_out, t_res_hndl),
    form(XPORT_RES_HANDLE_QUERY, STREAM, a_agid_query, none, SLOT_AT(user_add.hndl)),
    form(XPORT_RES_GET_ID, SINGLE, a_agid_out, t_id),
    form(XPORT_ANN_ADD, SINGLE, a_ann, t_ann_add),
    form(XPORT_ANN_DELETE, SINGLE, a_ann, none),
    form(XPORT_ANN_QUERY, SINGLE, a_ann_query, t_ann_query, SLOT_AT(ann_add.ann),
         special(XPORT_SPECIAL_ANN_STREAM)),
    form(XPORT_NAMED_QUERY_ADD, SINGLE, a_named_q, none),
    form(XPORT_NAMED_QUERY_UPDATE, SINGLE, a_named_q, none),
    form(XPORT_NAMED_QUERY_DELETE, SINGLE, a_named_q_del, none),
    form(XPORT_NAMED_QUERY_QUERY, STREAM, a_named_q_query, none, SLOT_AT(user_add.named_q),
         MIGR_AT(ArcNamedQuery, migr_srvr)),
    form(XPORT_SEGMENT_QUERY, STREAM, a_text_query, none, SLOT_AT(user_add.seg)),
    form(XPORT_PRINTER_ADD, SINGLE, a_prt, t_prt_add),
    form(XPORT_PRINTER_DELETE, SINGLE, a_prt, none),
    form(XPORT_PRINTER_UPDATE, SINGLE, a_prt, t_prt_upd),
    form(XPORT_PRINTER_QUERY, STREAM, a_query, none, SLOT_AT(user_add.prt)),
    form(XPORT_PRINTER_OPTIONS_ADD, SINGLE, a_prt_opts, none),
    form(XPORT_PRINTER_OPTIONS_DELETE, SINGLE, a_prt_opts, none),
    form(XPORT_PRINTER_OPTIONS_UPDATE, SINGLE, a_prt_opts, none),
    form(XPORT_PRINTER_OPTIONS_QUERY, STREAM, a_query, none, SLOT_AT(user_add.opts)),
    form(XPORT_SYSTEM_UPDATE, SINGLE, a_system, t_system_upd),
    form(XPORT_SYSTEM_GET_INFO, SINGLE, a_out, t_system),
    form(XPORT_GET_CDID, SINGLE, a_out, t_id),
    form(XPORT_GET_LOAD_ID, SINGLE, a_agid_out, t_load_id),
    form(XPORT_SM_STORE, UPLOAD, a_sm_store, t_stored),
    form(XPORT_SM_RETRIEVE, XPORT_SHAPE_SM_DATA, a_sm_retrieve, none),
    form(XPORT_SM_UNLOAD, SINGLE, a_sm_unload, none),
    form(XPORT_LOAD_ADD, SINGLE, a_load, none),
    form(XPORT_SYSLOG_ADD, UPLOAD, a_syslog, none),
    form(XPORT_DOC_BULK_PROCESS, XPORT_SHAPE_BULK, a_bulk, none, flags(XPORT_FORM_LETTER0_AS_IS)),
    form(XPORT_DOC_BULK_PRINT, XPORT_SHAPE_BULK_PRINT, a_bulk_print, none),
    form(XPORT_INSTALL, SINGLE, none, none, flags(REFUSED)),
    form(XPORT_DOC_ADD1, UPLOAD, a_doc_add, none, special(XPORT_SPECIAL_HANDLE)),
    form(XPORT_DOC_ADD2, UPLOAD, a_doc_add, none, special(XPORT_SPECIAL_HANDLE)),
    form(XPORT_DOC_BULK_PROCESS1, XPORT_SHAPE_BULK, a_bulk, none),
    form(XPORT_INSTALL1, SINGLE, none, none, flags(REFUSED)),
    form(XPORT_ANN_UPDATE, SINGLE, a_ann, none),
    form(XPORT_DOC_QUERY1, DOCQ, a_doc_query, none, special(XPORT_SPECIAL_NEED_GROUP)),
    form(XPORT_DOC_GET1, DOWNLOAD, a_doc_get, t_location),
    form(XPORT_SM_QUERY, SINGLE, a_sm_query, t_sm_query),
    form(XPORT_DOC_LOAD1, SINGLE, a_doc_load, t_doc_load),
    form(XPORT_DOC_BULK_SEARCH, XPORT_SHAPE_BULK_SEARCH, a_bulk_search, none),
    form(XPORT_APPL_GROUP_MAINT, SINGLE, a_ag_maint, none),
    form(XPORT_SEGMENT_IMPORT, SINGLE, a_seg_import, none),
    form(XPORT_SM_MAINT, SINGLE, a_sm_maint, none),
    form(XPORT_SERVER_UNIFIED_LOGIN, XPORT_SHAPE_UNIFIED, a_unified, none,
         flags(XPORT_FORM_CLOSE_ON_FAILURE)),
    form(XPORT_SERVER_SUPPORT, SINGLE, none, t_support),
    form(XPORT_STRING_LENGTH, SINGLE, a_text_out, t_id),
    form(XPORT_FILE_GET, DOWNLOAD, a_file, none, flags(XPORT_FORM_LETTER0_AS_IS)),
    form(XPORT_DOC_QUERY2, DOCQ, a_doc_query, none, special(XPORT_SPECIAL_NEED_GROUP)),
    form(XPORT_PRINTER_ID_ADD, SINGLE, a_prt_id, none),
    form(XPORT_PRINTER_ID_DELETE, SINGLE, a_prt_id, none),
    form(XPORT_PRINTER_ID_QUERY, XPORT_SHAPE_IDS, a_prt_id_query, none, SLOT_AT(user_add.id)),
    form(XPORT_USER_GROUP_GET_ID, SINGLE, a_ug_get_id, t_id),
    form(XPORT_USER_GROUP_ID_ADD, SINGLE, a_ug_add, none),
    form(XPORT_USER_GROUP_ID_DELETE, SINGLE, a_ug_del, none),
    form(XPORT_USER_GROUP_ID_UPDATE, SINGLE, a_ug_add, none),
    form(XPORT_USER_GROUP_ID_QUERY, STREAM, a_ug_query, none, SLOT_AT(user_add.ug_id)),
    form(XPORT_FOLDER_QUERY1, STREAM, a_folder_query, t_count, SLOT_AT(user_add.folder),
         MIGR_AT(ArcFolder, migr_srvr)),
};

// clang-format on

constexpr bool in_code_order()
{
    size_t n = sizeof forms / sizeof forms[0];
    // The count is compared before the codes, so a form left out at the very end is noticed too:
    // with the highest code at 121 there must be 122 entries.
    if (n != XPORT_FUNC_MAX + 1)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (forms[i].func != static_cast<int32_t>(i))
            return false;
    return true;
}
// ArcXPORTP_CallForm uses the code as an index, so one row out of place would give a request the
// arguments of another. For the same reason the two install codes keep their rows although they
// are refused.
static_assert(in_code_order(), "one form per code from 0 to 121, in code order");

// Looks through the first nargs arguments only, so a form made with none, whose args pointer is
// null, gives false without touching it.
constexpr bool has_slot(const ArcXPortCallForm &f, ArcXPortSlot slot)
{
    for (uint8_t i = 0; i < f.nargs; ++i)
        if (f.args[i].slot == slot)
            return true;
    return false;
}

/* What the driver relies on: a stream names the member of its results, an
 * upload the member of its description's compression type, a query that
 * needs its group takes one. */
constexpr bool forms_complete()
{
    for (const ArcXPortCallForm &f : forms) {
        // The annotation query is tested by its special because its shape is SINGLE; it delivers
        // records one after another all the same, so it needs a result member like the streams.
        if ((f.shape == XPORT_SHAPE_STREAM || f.shape == XPORT_SHAPE_IDS ||
             f.special == XPORT_SPECIAL_ANN_STREAM) &&
            f.slot == XPORT_NO_MEMBER)
            return false;
        // All upload rows meet this through INT(..., S_COMP): the document, the stored object and
        // the system log message.
        if (f.shape == XPORT_SHAPE_UPLOAD && !has_slot(f, XPORT_SLOT_COMP))
            return false;
        // The three document queries carry this special and share a_doc_query, whose first
        // argument fills the group slot. Dropping S_GROUP there stops the build here.
        if (f.special == XPORT_SPECIAL_NEED_GROUP && !has_slot(f, XPORT_SLOT_GROUP))
            return false;
    }
    return true;
}
static_assert(forms_complete(), "a form lacks what its shape or special needs");

} // namespace

// Gives the form that belongs to a request code, or null for a code outside the table or marked
// REFUSED, so the caller has to test the result. The form lies in constant storage and must not be
// freed.
const ArcXPortCallForm *ArcXPORTP_CallForm(int32_t func)
{
    // The two range tests must come first: they keep a negative or too large code from being used
    // as an index in the flag test that follows.
    if (func < 0 || func > XPORT_FUNC_MAX || (forms[func].flags & REFUSED) != 0)
        return nullptr;
    return &forms[func];
}

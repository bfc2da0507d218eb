/*
 * qelxportreq.cpp - request and response envelopes.
 *
 * The parameters of every request code, in both directions, are rows of one
 * table (func_table below): each row says what one element is (scalar,
 * string, record, pointer, array, data block), at which protocol levels it
 * travels, and where it lives in the code's parameter struct. A few control
 * rows switch the ones-complement scheme, set the application group that
 * types the documents that follow, or skip the next rows by the value of a
 * field already coded (the "when 0 / when nonzero" forms). The rows are those
 * of the record codecs (cs/rec/qelxdrrow.h), walked by the same engine in all
 * three stream directions.
 */
#include "cs/xport/qelxportreq.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "cs/rec/qelxdrrow.h"
#include "cs/xport/qelxport.h"

namespace
{

/* ---- levels ------------------------------------------------------------------------ */

bool at(const ArcXDR *xdrs, uint32_t levels)
{
    // Free mode answers yes for any level, so members decoded under some level are released
    // whatever levels the stream holds by then. Otherwise every bit asked for must be set: a test
    // for two levels together fails when just one of them is on.
    return xdrs->x_op == ARCXDR_OP_FREE || (xdrs->resv3 & levels) == levels;
}

// The record stream hangs off resv1 by an unchecked cast, so resv1 must hold an ArcXportXDR or
// null. Callers test for null, because an XDR stream may be walked without a record stream behind
// it.
ArcXportXDR *record_stream(ArcXDR *xdrs)
{
    return static_cast<ArcXportXDR *>(xdrs->resv1);
}

/* The response and the data requests of an exchange use the levels that
 * the last server part set, kept in the record stream. */
void levels_from_stream(ArcXDR *xdrs)
{
    // Without a record stream there is nothing to copy from, and the levels already on the XDR
    // stand. Free mode returns as well, since it visits the rows of all levels whatever the flags
    // say.
    ArcXportXDR *p = record_stream(xdrs);
    if (p == nullptr || xdrs->x_op == ARCXDR_OP_FREE)
        return;
    // These six copies mirror the six that set_levels stores. A new level has to be added in both
    // places, or a message without a server part would be coded at a different level from the one
    // that opened the exchange.
    ArcXDR_SetVersion2114(xdrs, p->mod_2114);
    ArcXDR_SetVersion2208(xdrs, p->mod_2208);
    ArcXDR_SetVersion2209(xdrs, p->mod_2209);
    ArcXDR_SetVersion2210(xdrs, p->mod_2210);
    ArcXDR_SetVersion2219(xdrs, p->mod_2219);
    ArcXDR_SetVersion7100(xdrs, p->mod_7100);
}

// Sets the levels twice over: on the XDR for the rest of this message, and in the record stream,
// where levels_from_stream finds them for the answer and for later requests that carry no server
// part.
void set_levels(ArcXDR *xdrs, int l2114, int l2208, int l2209, int l2210, int l2219, int l7100)
{
    ArcXDR_SetVersion2114(xdrs, l2114);
    ArcXDR_SetVersion2208(xdrs, l2208);
    ArcXDR_SetVersion2209(xdrs, l2209);
    ArcXDR_SetVersion2210(xdrs, l2210);
    ArcXDR_SetVersion2219(xdrs, l2219);
    ArcXDR_SetVersion7100(xdrs, l7100);
    ArcXportXDR *p = record_stream(xdrs);
    // With no record stream the levels last just as long as the XDR keeps them. Nothing is stored
    // for a following message.
    if (p != nullptr) {
        p->mod_2114 = l2114;
        p->mod_2208 = l2208;
        p->mod_2209 = l2209;
        p->mod_2210 = l2210;
        p->mod_2219 = l2219;
        p->mod_7100 = l7100;
    }
}

/* ---- parameter rows (cs/rec/qelxdrrow.h) ------------------------------------------------ */

using namespace qelxdrrow;

/* Walks the parameter rows of a code. A failure never leaves a hidden
 * string's scheme on, nor a group that types documents. */
int run_params(ArcXDR *xdrs, void *parms, const ArcXDRRow *rows, size_t n)
{
    // The walk works in whichever direction x_op says, so one row list encodes, decodes and frees.
    // It stops at the first failing row, and the closing rows (ONES_OFF, AGEND, AGCLR) after that
    // point are then not reached.
    if (ArcXDR_RunRows(xdrs, parms, rows, n))
        return 1;
    // Does by hand what the skipped closing rows would have done. If passwd failed to decode
    // between ONES_ON and ONES_OFF, for instance, the scheme would otherwise still apply to
    // whatever is coded next on this stream.
    xdrs->x_cs = ARCXDR_CS_NONE;
    ArcXDR_SetArcApplicationGroup(xdrs, nullptr);
    return 0;
}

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

const ArcXDRRow q_version[] = {U32(QVer, version)};
// Both strings sit between ONES_ON and ONES_OFF and so travel in the ones-complement scheme. A
// string added outside that pair would go out plain.
const ArcXDRRow q_login[] = {ONES_ON, TBF(QLog, userid, 21, 129), TBF(QLog, passwd, 21, 129),
                             ONES_OFF};
const ArcXDRRow q_user[] = {PTR(QUsr, user, ArcUser)};
// The scheme covers the password alone. The user record before it and the new_pass flag after it
// are coded normally, so ONES_OFF has to stay ahead of new_pass.
const ArcXDRRow q_user_upd[] = {PTR(QUpd, user, ArcUser), ONES_ON, TBF(QUpd, passwd, 21, 129),
                                ONES_OFF, U32(QUpd, new_pass)};
// Serves both the user and the group query, which take the same four filters. A change here alters
// the wire form of both codes.
const ArcXDRRow q_usr_query[] = {TPT(QUQ, usr, -1), TPT(QUQ, grp, -1), U32(QUQ, agid),
                                 U32(QUQ, fid)};
const ArcXDRRow q_group[] = {PTR(QGrp, group, ArcGroup)};
const ArcXDRRow q_group_upd[] = {PTR(QGrp, group, ArcGroup), U32(QGrp, prev_owner_id)};
const ArcXDRRow q_group_usr[] = {PTR(QGrp, group, ArcGroup), PTR(QGrp, user, ArcUser)};
const ArcXDRRow q_folder[] = {PTR(QFol, folder, ArcFolder)};
const ArcXDRRow q_folder_id[] = {PTR(QFol, folder, ArcFolder), U32(QFol, id)};
const ArcXDRRow q_fid[] = {U32(QIds, fid)};
const ArcXDRRow q_folder_query[] = {TPT(QIds, ids, -1), TPT(QIds, app_grp, -1),
                                    TPT(QIds, fold, -1)};
// The older folder query plus query_type. Rows carry no version of their own beyond the levels, so
// the extra field came with a separate code, and the rows of the older code must keep their shape.
const ArcXDRRow q_folder_query1[] = {TPT(QIds, ids, -1), TPT(QIds, app_grp, -1),
                                     TPT(QIds, fold, -1), BYT(QIds, query_type)};
const ArcXDRRow q_fid_ids[] = {U32(QIds, fid), TPT(QIds, ids, -1)};
const ArcXDRRow q_fid_id[] = {U32(QIds, fid), U32(QIds, id)};
// The array row takes its element count from fld_num in the same struct. The count must therefore
// match the fields that flds points at before encoding.
const ArcXDRRow q_fol_ag_add[] = {U32(QIds, fid), U32(QIds, agid), U32(QIds, aid),
                                  ARR(QIds, flds, fld_num, ArcFolAgFld)};
const ArcXDRRow q_fol_ag_del[] = {U32(QIds, fid), U32(QIds, agid), U32(QIds, aid)};
const ArcXDRRow q_fol_ag_upd[] = {U32(QIds, fid), U32(QIds, agid),
                                  ARR(QIds, flds, fld_num, ArcFolAgFld)};
const ArcXDRRow q_ag_sid[] = {PTR(QAg, appl_grp, ArcApplGroup), U32(QAg, sid)};
const ArcXDRRow q_ag[] = {PTR(QAg, appl_grp, ArcApplGroup)};
const ArcXDRRow q_ag_query[] = {U32(QIds, get_all), TPT(QIds, ids, -1), TPT(QIds, app_grp, -1),
                                U32(QIds, fid)};
const ArcXDRRow q_agid_ids[] = {U32(QIds, agid), TPT(QIds, ids, -1)};
// Add and update of a group's identity entry share these rows, so the id is sent either way.
// Delete needs just agid and id and has rows of its own.
const ArcXDRRow q_ag_id_add[] = {U32(QAg, agid), PTR(QAg, ag_id_info, ArcIdApplGroup),
                                 U32(QAg, id)};
const ArcXDRRow q_agid_id[] = {U32(QAg, agid), U32(QAg, id)};
const ArcXDRRow q_agid[] = {U32(QAg, agid)};
const ArcXDRRow q_appl[] = {U32(QAg, agid), PTR(QAg, appl, ArcAppl)};
const ArcXDRRow q_agid_aid[] = {U32(QAg, agid), U32(QAg, aid)};
const ArcXDRRow q_appl_id_add[] = {U32(QAg, agid), U32(QAg, aid), PTR(QAg, appl_id_info, ArcIdAppl),
                                   U32(QAg, id)};
const ArcXDRRow q_agid_aid_id[] = {U32(QAg, agid), U32(QAg, aid), U32(QAg, id)};
const ArcXDRRow q_snode[] = {PTR(QSto, snode, ArcStorageNode), U32(QSto, sid)};
const ArcXDRRow q_sset[] = {PTR(QSto, sset, ArcStorageSet)};
const ArcXDRRow q_sid[] = {U32(QSto, sid)};
// The doc field is coded first because it picks the form. Zero means the request is one data block
// (the next 1 row); nonzero means it is the description of the document (the 9 rows after that).
// The counts include control rows such as AG and AGEND, so adding or removing a row means changing
// the number in its IFNZ too.
const ArcXDRRow q_doc_add[] = {
    U32(QAdd, doc),
    IFZ(QAdd, doc, 1), DTA(QAdd, buf, buf_len),
    IFNZ(QAdd, doc, 9), AG(QAdd, appl_grp), PTR(QAdd, list, ArcDocList), AGEND(QAdd, appl_grp),
    PTR(QAdd, snode_pri, ArcStorageNode), PTR(QAdd, snode_sec, ArcStorageNode),
    PTR(QAdd, handle, ArcDocHandle), BYT(QAdd, comp_type), BYT(QAdd, new_comp_type),
    U32(QAdd, is_func)};
// Same switch as q_doc_add with seg_date added, hence 10 rows instead of 9. A segment date given
// by the caller reaches the server under XPORT_DOC_ADD2 alone; the other two add codes use the
// rows without it.
const ArcXDRRow q_doc_add2[] = {
    U32(QAdd, doc),
    IFZ(QAdd, doc, 1), DTA(QAdd, buf, buf_len),
    IFNZ(QAdd, doc, 10), AG(QAdd, appl_grp), PTR(QAdd, list, ArcDocList), AGEND(QAdd, appl_grp),
    PTR(QAdd, snode_pri, ArcStorageNode), PTR(QAdd, snode_sec, ArcStorageNode),
    PTR(QAdd, handle, ArcDocHandle), DAT(QAdd, seg_date), BYT(QAdd, comp_type),
    BYT(QAdd, new_comp_type), U32(QAdd, is_func)};
// AG and AGEND bracket the document because its field values can be coded only when the
// application group that types them is known. The group must come first, and the document must
// stay inside the bracket.
const ArcXDRRow q_doc[] = {AG(QDoc, appl_grp), PTR(QDoc, doc, ArcDoc), AGEND(QDoc, appl_grp)};
// The original and the updated document both lie inside one bracket, so the group is sent once and
// types the two of them.
const ArcXDRRow q_doc_upd[] = {AG(QDoc, appl_grp), PTR(QDoc, doc, ArcDoc),
                               PTR(QDoc, upd_doc, ArcDoc), AGEND(QDoc, appl_grp)};
// The segment and load records come after AGEND since they hold no typed document fields that need
// the group. The rows value is sent as well as received: s_doc_load brings it back in the answer.
const ArcXDRRow q_doc_load[] = {AG(QDoc, appl_grp), PTR(QDoc, doc_list, ArcDocList),
                                AGEND(QDoc, appl_grp), PTR(QDoc, seg, ArcSegment),
                                PTR(QDoc, load, ArcLoad), U32(QDoc, rows)};
// Adds the document array inside the bracket, next to the list, as its documents need the same
// group. Under the older XPORT_DOC_LOAD the array is not sent.
const ArcXDRRow q_doc_load1[] = {AG(QDoc, appl_grp), PTR(QDoc, doc_list, ArcDocList),
                                 PTR(QDoc, doc_array, ArcDocArray), AGEND(QDoc, appl_grp),
                                 PTR(QDoc, seg, ArcSegment), PTR(QDoc, load, ArcLoad),
                                 U32(QDoc, rows)};
// The group is an ordinary pointer row here, not AG, because no document follows that would need
// typing.
const ArcXDRRow q_doc_unload[] = {PTR(QDoc, appl_grp, ArcApplGroup), PTR(QDoc, load, ArcLoad)};
const ArcXDRRow q_doc_query[] = {AG(QDoc, appl_grp), TPT(QDoc, sql, -1),
                                 PTR(QDoc, db_seg, ArcDBSeg), BYT(QDoc, ann_type),
                                 AGEND(QDoc, appl_grp)};
// Extends q_doc_query by the text search and its type, placed before AGEND. The annotation search
// exists just in q_doc_query2, so each of the three query codes can express more than the one
// before it, and the code must be chosen to match the searches in use.
const ArcXDRRow q_doc_query1[] = {AG(QDoc, appl_grp), TPT(QDoc, sql, -1),
                                  PTR(QDoc, db_seg, ArcDBSeg), BYT(QDoc, ann_type),
                                  PTR(QDoc, text_search, ArcTextSearch), BYT(QDoc, search_type),
                                  AGEND(QDoc, appl_grp)};
const ArcXDRRow q_doc_query2[] = {AG(QDoc, appl_grp), TPT(QDoc, sql, -1),
                                  PTR(QDoc, db_seg, ArcDBSeg), BYT(QDoc, ann_type),
                                  PTR(QDoc, text_search, ArcTextSearch), BYT(QDoc, search_type),
                                  PTR(QDoc, ann_search, ArcAnnSearch), AGEND(QDoc, appl_grp)};
// The bracket closes right after the document; the application, node and resource handle are coded
// without a group in force. XPORT_DOC_GET and XPORT_DOC_GET1 send the same request and differ in
// the answer, where the second adds a location.
const ArcXDRRow q_doc_get[] = {AG(QDoc, appl_grp), PTR(QDoc, doc, ArcDoc), AGEND(QDoc, appl_grp),
                               PTR(QDoc, appl, ArcAppl), PTR(QDoc, snode, ArcStorageNode),
                               PTR(QDoc, res_hndl, ArcResHandle), BYT(QDoc, doc_type),
                               BYT(QDoc, comp_type), BYT(QDoc, ann_type)};
const ArcXDRRow q_res_get[] = {PTR(QDoc, appl_grp, ArcApplGroup), PTR(QDoc, snode, ArcStorageNode),
                               BYT(QDoc, comp_type), PTR(QDoc, res_hndl, ArcResHandle)};
const ArcXDRRow q_res_hndl[] = {PTR(QDoc, res_hndl, ArcResHandle)};
const ArcXDRRow q_agid_rid[] = {U32(QIds, agid), U32(QIds, rid)};
// Add, update and delete of an annotation share one shape. The document is typed by the group,
// while the annotation itself comes after AGEND.
const ArcXDRRow q_ann[] = {AG(QDoc, appl_grp), PTR(QDoc, doc, ArcDoc), AGEND(QDoc, appl_grp),
                           PTR(QDoc, ann, ArcAnn)};
const ArcXDRRow q_ann_query[] = {U32(QAnn, agid), PTR(QAnn, doc_hndl, ArcDocHandle),
                                 U32(QAnn, func)};
const ArcXDRRow q_named_q[] = {PTR(QNq, named_q, ArcNamedQuery)};
const ArcXDRRow q_named_q_del[] = {U32(QNq, uid), U32(QNq, fid), TPT(QNq, name, -1)};
const ArcXDRRow q_named_q_query[] = {U32(QNq, fid)};
const ArcXDRRow q_text[] = {TPT(QTxt, str, -1)};
const ArcXDRRow q_prt[] = {PTR(QPrt, prt, ArcPrinter)};
const ArcXDRRow q_prt_opts[] = {PTR(QPrt, opts, ArcPrinterOptions)};
const ArcXDRRow q_prt_id[] = {PTR(QPrt, prt, ArcPrinter), PTR(QPrt, user, ArcUser),
                              PTR(QPrt, group, ArcGroup)};
const ArcXDRRow q_system[] = {PTR(QSys, system, ArcSystem)};
// Works like the document upload, with obj as the switch: zero sends a data block, nonzero the 8
// rows that name the object and where it goes. The group is a plain pointer row, since no document
// is coded.
const ArcXDRRow q_sm_store[] = {
    U32(QSM, obj),
    IFZ(QSM, obj, 1), DTA(QSM, buf, buf_len),
    IFNZ(QSM, obj, 8), PTR(QSM, appl_grp, ArcApplGroup), PTR(QSM, snode_pri, ArcStorageNode),
    PTR(QSM, snode_sec, ArcStorageNode), BYT(QSM, sm_mask), TPT(QSM, name, -1), BYT(QSM, comp_type),
    BYT(QSM, new_comp_type), DAT(QSM, exp_date)};
const ArcXDRRow q_sm_retrieve[] = {PTR(QSM, appl_grp, ArcApplGroup),
                                   PTR(QSM, snode_pri, ArcStorageNode),
                                   PTR(QSM, snode_sec, ArcStorageNode), BYT(QSM, sm_mask),
                                   TPT(QSM, name, -1), U32(QSM, off), U32(QSM, len)};
const ArcXDRRow q_sm_unload[] = {PTR(QSM, appl_grp, ArcApplGroup),
                                 PTR(QSM, snode_pri, ArcStorageNode), PTR(QSM, load, ArcLoad)};
const ArcXDRRow q_load[] = {PTR(QSM, load, ArcLoad)};
// The msg field chooses between the message itself (5 rows, when nonzero) and a block of the
// attached data (1 row, when zero). The two forms cannot be mixed in one request.
const ArcXDRRow q_syslog[] = {
    U32(QLogAdd, msg),
    IFZ(QLogAdd, msg, 1), DTA(QLogAdd, buf, buf_len),
    IFNZ(QLogAdd, msg, 5), U32(QLogAdd, msg_num), ARR(QLogAdd, flds, flds_num, ArcMsgField),
    PTR(QLogAdd, hndl, ArcDocHandle), BYT(QLogAdd, comp_type), U32(QLogAdd, is_func)};
// A nonzero call carries the settings of the whole operation; a zero call carries one item. An
// item sends its group only when new_ag is set. For three items whose groups are A, A, B, new_ag
// is 1, 0, 1, and the second document is typed by the A still held in appl_grp. A decoder must
// therefore keep appl_grp between items.
const ArcXDRRow q_bulk[] = {
    U32(QBulk, call),
    IFNZ(QBulk, call, 2), U32(QBulk, recompress), BYT(QBulk, ann_type),
    IFZ(QBulk, call, 7), U32(QBulk, new_ag), IFNZ(QBulk, new_ag, 1), AG(QBulk, appl_grp),
    AGUSE(QBulk, appl_grp), PTR(QBulk, doc, ArcDoc), AGEND_IF(QBulk, appl_grp, new_ag),
    U32(QBulk, id)};
// Same item scheme as q_bulk, but the opening form names the printer, options and notes, and an
// item adds its application. Print items carry no id, so the item block is 7 rows here and 8 in
// q_bulk_search.
const ArcXDRRow q_bulk_print[] = {
    U32(QBulk, call),
    IFNZ(QBulk, call, 3), PTR(QBulk, prt, ArcPrinter), TPT(QBulk, options, -1),
    TPT(QBulk, notes, -1),
    IFZ(QBulk, call, 7), U32(QBulk, new_ag), IFNZ(QBulk, new_ag, 1), AG(QBulk, appl_grp),
    AGUSE(QBulk, appl_grp), PTR(QBulk, appl, ArcAppl), PTR(QBulk, doc, ArcDoc),
    AGEND_IF(QBulk, appl_grp, new_ag)};
// The id at the end of an item is what ties an answer to it: s_found returns a found flag with an
// id, not the document.
const ArcXDRRow q_bulk_search[] = {
    U32(QBulk, call),
    IFNZ(QBulk, call, 1), PTR(QBulk, text_search, ArcTextSearch),
    IFZ(QBulk, call, 8), U32(QBulk, new_ag), IFNZ(QBulk, new_ag, 1), AG(QBulk, appl_grp),
    AGUSE(QBulk, appl_grp), PTR(QBulk, appl, ArcAppl), PTR(QBulk, doc, ArcDoc),
    AGEND_IF(QBulk, appl_grp, new_ag), U32(QBulk, id)};
// Uses AG where q_sm_retrieve uses a plain pointer, because this request includes a document. The
// name, offset and length follow once the bracket is closed.
const ArcXDRRow q_sm_query[] = {AG(QSM, appl_grp), PTR(QSM, snode_pri, ArcStorageNode),
                                PTR(QSM, snode_sec, ArcStorageNode), BYT(QSM, sm_mask),
                                PTR(QSM, doc, ArcDoc), AGEND(QSM, appl_grp), TPT(QSM, name, -1),
                                U32(QSM, off), U32(QSM, len)};
const ArcXDRRow q_ag_maint[] = {PTR(QMnt, appl_grp, ArcApplGroup), U32(QMnt, mask),
                                DAT(QMnt, date)};
const ArcXDRRow q_seg_import[] = {PTR(QMnt, appl_grp, ArcApplGroup), TPT(QMnt, table_name, -1)};
// The only maintenance request that takes a list of groups. The list and the all_appl_grps flag
// are both sent, whatever the flag says.
const ArcXDRRow q_sm_maint[] = {PTR(QMnt, ag_list, ArcApplGroupList), U32(QMnt, all_appl_grps),
                                U32(QMnt, mask), DAT(QMnt, date), U32(QMnt, min_percent),
                                U32(QMnt, max_percent), U32(QMnt, max_threshold)};
/* Unified logon, the same shape both ways. */
const ArcXDRRow qs_unified[] = {
    U32(QUni, data),
    IFNZ(QUni, data, 1), DTA(QUni, buf, size),
    IFZ(QUni, data, 3), ONES_ON, TBF(QUni, userid, 21, 129), ONES_OFF};
const ArcXDRRow q_ug_get_id[] = {U32(QUg, get_user_id)};
// Add and update both use these rows and so carry perms; delete uses the shorter q_ug_del, which
// identifies the entry by user and owners alone.
const ArcXDRRow q_ug_add[] = {PTR(QUg, user, ArcUser), PTR(QUg, owner_user, ArcUser),
                              PTR(QUg, owner_group, ArcGroup), U32(QUg, perms)};
const ArcXDRRow q_ug_del[] = {PTR(QUg, user, ArcUser), PTR(QUg, owner_user, ArcUser),
                              PTR(QUg, owner_group, ArcGroup)};
const ArcXDRRow q_ug_query[] = {U32(QUg, id)};

/* ---- response rows ---------------------------------------------------------------------- */

const ArcXDRRow s_login[] = {
    REC(SLog, user, ArcXDR_ArcUser), REC(SLog, msg_info, ArcXDR_ArcMsgInfo),
    PTR(SLog, sec_id, ArcSecId), PTR(SLog, system, ArcSystem),
    U32(SLog, os_srvr.os), U32(SLog, os_srvr.cp, L2209),
    OPQ(SLog, srvr_id, XPORT_SRVR_ID_SIZE, L2209 | L2219), U32(SLog, support, L2208),
    TPT(SLog, migr_srvrs, -1, L7100)};
// Who last updated a record and when, appended to the answers of many add and update codes. Both
// rows travel at level 7100, so below it an answer made of this tail alone, such as that of a
// folder update, has no parameters on the wire.
#define UPD_TAIL TBF(SRec, upd_userid, 129, 0, L7100), DAT(SRec, upd_date, L7100)
const ArcXDRRow s_user_pw[] = {PTR(SRec, user, ArcUser), U32(SRec, passwd_rc)};
const ArcXDRRow s_user[] = {PTR(SRec, user, ArcUser)};
const ArcXDRRow s_group[] = {PTR(SRec, group, ArcGroup)};
const ArcXDRRow s_ids[] = {TPT(SRec, ids, -1)};
const ArcXDRRow s_id_upd[] = {U32(SRec, id), UPD_TAIL};
const ArcXDRRow s_upd[] = {UPD_TAIL};
// A folder list uses the partial folder codec, while s_folder, the answer for a single folder,
// uses the full one. A record from a list must not be taken for a complete folder.
const ArcXDRRow s_folder_entry[] = {PTRX(SRec, folder, ArcFolder, ArcXDR_ArcFolderPartial)};
// Adds the count of folders still to come, which a reader of the older folder query never gets.
const ArcXDRRow s_folder_entry1[] = {PTRX(SRec, folder, ArcFolder, ArcXDR_ArcFolderPartial),
                                     U32(SRec, remaining_folders)};
const ArcXDRRow s_folder[] = {PTR(SRec, folder, ArcFolder)};
const ArcXDRRow s_folder_id[] = {PTR(SRec, fold_id_info, ArcIdFolder)};
const ArcXDRRow s_ag_add[] = {U32(SRec, id), TBF(SRec, agid_name, 9, 0), UPD_TAIL};
const ArcXDRRow s_ag[] = {PTR(SRec, appl_grp, ArcApplGroup)};
const ArcXDRRow s_ag_id[] = {PTR(SRec, ag_id_info, ArcIdApplGroup)};
const ArcXDRRow s_appl_id[] = {PTR(SRec, appl_id_info, ArcIdAppl)};
// The new node's id is a 16-bit row, unlike the 32-bit id of the other add answers, which is why
// this code cannot share s_id_upd.
const ArcXDRRow s_snode_add[] = {I16(SRec, nid), UPD_TAIL};
const ArcXDRRow s_sset[] = {PTR(SRec, sset, ArcStorageSet)};
const ArcXDRRow s_doc_hndl[] = {REC(SAdd, hndl, ArcXDR_ArcDocHandle)};
// The segment and load records are embedded in the parameter struct rather than pointed to, so
// decoding fills them in place.
const ArcXDRRow s_doc_load[] = {REC(SAdd, seg, ArcXDR_ArcSegment), REC(SAdd, load, ArcXDR_ArcLoad),
                                U32(SAdd, rows)};
const ArcXDRRow s_rows[] = {U32(SAdd, rows)};
// The answer does not contain the group. The reader must put it into doc_query.appl_grp before
// decoding, and AGUSE then applies it to the document. AGCLR takes it off the stream again so that
// it cannot type anything in a later message.
const ArcXDRRow s_doc_query[] = {AGUSE(SDq, appl_grp), PTR(SDq, doc, ArcDoc), AGCLR};
const ArcXDRRow s_doc_get[] = {BYT(SDat, comp_type), BYT(SDat, ann_type), DTA(SDat, buf, size)};
// The location comes after the data block. Putting it earlier would change the wire order that the
// other side expects.
const ArcXDRRow s_doc_get1[] = {BYT(SDat, comp_type), BYT(SDat, ann_type), DTA(SDat, buf, size),
                                BYT(SDat, location)};
const ArcXDRRow s_opts_text[] = {TPT(SDat, opts, -1)};
const ArcXDRRow s_res_get[] = {BYT(SDat, comp_type), DTA(SDat, buf, size)};
const ArcXDRRow s_res_hndl[] = {PTR(SRec, hndl, ArcResHandle)};
const ArcXDRRow s_id[] = {U32(SRec, id)};
const ArcXDRRow s_ann_add[] = {DAT(SAnn, time), TBF(SAnn, table_name, 19, 0, L7100),
                               DAT(SAnn, doc_exp_date, L7100)};
const ArcXDRRow s_ann_query[] = {PTR(SAnn, ann, ArcAnn), BYT(SAnn, ann_type)};
const ArcXDRRow s_named_q[] = {PTR(SRec, named_q, ArcNamedQuery)};
const ArcXDRRow s_seg[] = {PTR(SRec, seg, ArcSegment)};
const ArcXDRRow s_prt[] = {PTR(SRec, prt, ArcPrinter)};
const ArcXDRRow s_prt_opts[] = {PTR(SRec, opts, ArcPrinterOptions)};
const ArcXDRRow s_system[] = {PTR(SRec, system, ArcSystem)};
const ArcXDRRow s_load_id[] = {TBF(SRec, load_id, 12, 0)};
const ArcXDRRow s_stored[] = {U32(SRec, bytes_stored)};
const ArcXDRRow s_data[] = {DTA(SDat, buf, size)};
// One answer code carries two kinds of message. With handle nonzero it announces a hit: offset,
// length, annotation type and item id. With handle zero it is a data block.
const ArcXDRRow s_bulk[] = {
    U32(SDat, handle),
    IFNZ(SDat, handle, 4), U32(SDat, off), U32(SDat, len), BYT(SDat, ann_type), U32(SDat, id),
    IFZ(SDat, handle, 1), DTA(SDat, buf, size)};
// As s_bulk, but a data block also says how it is compressed, so its zero form covers 2 rows. The
// announcing form is unchanged.
const ArcXDRRow s_bulk1[] = {
    U32(SDat, handle),
    IFNZ(SDat, handle, 4), U32(SDat, off), U32(SDat, len), BYT(SDat, ann_type), U32(SDat, id),
    IFZ(SDat, handle, 2), DTA(SDat, buf, size), BYT(SDat, comp_type)};
const ArcXDRRow s_sm_query[] = {BYT(SDat, location), TPT(SDat, info, -1)};
const ArcXDRRow s_found[] = {U32(SDat, found), U32(SDat, id)};
// Below level 2208 this row is not coded, and the answer is then an envelope without parameters.
const ArcXDRRow s_support[] = {U32(SRec, support, L2208)};
// Here the compression letter follows the data, whereas s_res_get sends it first. The two row
// lists look alike but are not interchangeable.
const ArcXDRRow s_file[] = {DTA(SDat, buf, size), BYT(SDat, comp_type)};
const ArcXDRRow s_ug_id[] = {PTR(SRec, ug_id, ArcUsrGrpId)};

// clang-format on

/* ---- the table: request and response rows of every code -------------------------------- */

struct Rows {
    const ArcXDRRow *rows;
    size_t           n;
};

// Takes the row count from the array type, so a table entry stays right when rows are added to or
// removed from a list.
template <size_t N>
constexpr Rows rows(const ArcXDRRow (&r)[N])
{
    return Rows{r, N};
}
// For codes without parameters in one direction. The null pointer is paired with a count of 0, so
// there is no row to walk.
constexpr Rows none{nullptr, 0};

// Binds a code to its rows for both directions. The code must lie between 0 and XPORT_FUNC_MAX,
// because find_func uses it unchecked as an array index when it builds its index.
struct FuncDef {
    int  func;
    Rows req;
    Rows resp;
};

// The order of entries is free, since lookup goes by code. A code listed twice would silently use
// its later entry. Several codes share row lists, so before changing a list, look here for all its
// users.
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
    // Starts as all null pointers, so a code that has no table entry yields null and the envelope
    // codec fails on it.
    static const FuncDef *index[XPORT_FUNC_MAX + 1] = {};
    // Fills the index once, on the first call. Initialisation of a function-local static is
    // serialised by the language, so calls from several threads are fine, and later calls just
    // read.
    static const bool     built = [] {
        for (const FuncDef &d : func_table)
            index[d.func] = &d;
        return true;
    }();
    (void)built;
    // The parameter is unsigned, so one comparison covers both ends. A code of -1 from the peer
    // arrives as 4294967295, is above the maximum and gives null instead of an index before the
    // array.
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
    // Codes through a local 32-bit value because the enum's own size is not fixed by the wire. Any
    // number is accepted here; whether the code exists is settled later by find_func.
    uint32_t v = static_cast<uint32_t>(*objp);
    if (!code_u32(xdrs, &v))
        return 0;
    // Stores on decode alone, so encoding and freeing leave the caller's code untouched. Free mode
    // relies on that, as the code still has to select the rows to release.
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
    // Prefers the level kept in the record stream and falls back to the flags on the XDR when
    // there is none. In a request both were set just before, from the server part or from the
    // stream.
    int          l2114 = p != nullptr ? p->mod_2114 : (xdrs->resv3 & ARCXDR_LEVEL_2114) != 0;
    if (xdrs->x_op == ARCXDR_OP_FREE)
        return 1;
    // Below level 2114 the field is not on the wire. Reading it anyway would swallow the first
    // word of what follows, so the decoder gets 0 instead, and the encoder drops the value without
    // an error.
    if (!l2114) {
        if (xdrs->x_op == ARCXDR_OP_DECODE)
            *objp = 0;
        return 1;
    }
    return code_u32(xdrs, objp);
}

int ArcXDR_ArcXPortResponseVersion(ArcXDR *xdrs, ArcXPortResponse *objp)
{
    // The flags travel from level 2114 on. A decoder below that sets them to 0, so that the caller
    // does not act on bits left over from an earlier answer in the same record.
    if (at(xdrs, ARCXDR_LEVEL_2114)) {
        if (!ArcXDR_ArcXPortResponseFlags(xdrs, &objp->flags))
            return 0;
    } else if (xdrs->x_op == ARCXDR_OP_DECODE) {
        objp->flags = 0;
    }
    // The text pair needs level 2208. In free mode this branch is taken at any level, which
    // releases misc even if the stream's levels have changed since the decode.
    if (at(xdrs, ARCXDR_LEVEL_2208))
        return ArcXDR_string(xdrs, &objp->misc, -1) &&
               ArcXDR_opaque_string(xdrs, objp->srvr_msg, sizeof objp->srvr_msg);
    // Gives the caller an empty message rather than stale text when the peer's level has none to
    // send.
    if (xdrs->x_op == ARCXDR_OP_DECODE)
        objp->srvr_msg[0] = 0;
    return 1;
}

/* ---- envelopes -------------------------------------------------------------------------- */

int ArcXPORTP_XDRRequest(ArcXDR *xdrs, void *objp, long)
{
    // Codes the envelope in a fixed order: server part, levels, code, acknowledgement counts,
    // buffer size, misc, the two ids, then the parameters. The levels decide which later fields
    // exist, and the code decides which rows apply, so neither can move down.
    ArcXPortRequest *req = static_cast<ArcXPortRequest *>(objp);

    /* In free mode the server part is released here, and the level fields
     * below are skipped (free mode visits every level anyway). */
    if (!ArcXDR_pointer(xdrs, reinterpret_cast<void **>(&req->arc_srvr), sizeof(ArcServer),
                        ArcXDR_ArcServer))
        return 0;
    // Read after the pointer codec has run, since on decode that call is what sets it. It stays
    // null for a follow-up request of a sequence, which is sent without a server part.
    ArcServer *srvr = req->arc_srvr;
    if (srvr != nullptr && xdrs->x_op != ARCXDR_OP_FREE) {
        uint32_t f1 = srvr->con_info.flags1;
        int      l2208 = (f1 & ARC_FLAGS1_LEVEL_2208) != 0;
        // The second flag word is on the wire only if the first one announces level 2208, so
        // flags1 must already be known at this point. An older peer neither sends nor expects it.
        if (l2208 && !ArcXDR_u_long(xdrs, &srvr->con_info.flags2))
            return 0;
        // Without level 2208 the word counts as 0, even if the struct holds bits from before. With
        // just the 2114 bit in flags1, the call below gets 1, 0, 0, 0, 0, 0.
        uint32_t f2 = l2208 ? srvr->con_info.flags2 : 0;
        set_levels(xdrs, (f1 & ARC_FLAGS1_LEVEL_2114) != 0, l2208,
                   (f2 & ARC_FLAGS2_LEVEL_2209) != 0, (f2 & ARC_FLAGS2_LEVEL_2210) != 0,
                   (f2 & ARC_FLAGS2_LEVEL_2219) != 0, (f2 & ARC_FLAGS2_LEVEL_7100) != 0);
    } else {
        levels_from_stream(xdrs);
    }

    if (!ArcXDR_ArcXPortFunc(xdrs, &req->func) || !ArcXDR_ArcXPortAck(xdrs, &req->req_ack) ||
        !ArcXDR_ArcXPortAck(xdrs, &req->resp_ack))
        return 0;
    // Has to come after the levels are set, because the codec decides by level 2114 whether the
    // field exists.
    if (!ArcXDR_ArcXPortRespBufSize(xdrs, &req->resp_buf_size))
        return 0;
    if (!ArcXDR_string(xdrs, &req->misc, -1))
        return 0;

    /* The server id and the message user id live in the server part; a
     * request without one sends them empty and drops them on receipt. */
    char  scratch_id[XPORT_SRVR_ID_SIZE] = {};
    // On decode, the ids of a request without a server part still have to be read to keep the
    // stream in step with the parameters behind them; these buffers take the bytes. Their sizes
    // must equal those passed to the codecs below.
    char  scratch_user[XPORT_USERID_SIZE] = {};
    char *srvr_id = srvr != nullptr ? srvr->srvr_id : scratch_id;
    char *user = srvr != nullptr ? srvr->msg_info.userid : scratch_user;
    // Both ids are fixed buffers, not allocations, so free mode has nothing to do for them.
    if (xdrs->x_op != ARCXDR_OP_FREE) {
        if ((xdrs->resv3 & ARCXDR_LEVEL_2219) != 0 &&
            !ArcXDR_opaque(xdrs, srvr_id, XPORT_SRVR_ID_SIZE))
            return 0;
        if ((xdrs->resv3 & ARCXDR_LEVEL_7100) != 0 &&
            !ArcXDR_opaque_string(xdrs, user, XPORT_USERID_SIZE))
            return 0;
    }

    // On decode the code was chosen by the peer, so it is looked up before any parameter is
    // touched. An unknown one fails the whole request.
    const FuncDef *def = find_func(static_cast<uint32_t>(req->func));
    if (def == nullptr)
        return 0;
    // The code decides how parms is read. It must therefore be the same when the request is freed
    // as when it was decoded, or the wrong pointers would be released.
    return run_params(xdrs, &req->parms, def->req.rows, def->req.n);
}

int ArcXPORTP_XDRResponse(ArcXDR *xdrs, void *objp, long)
{
    ArcXPortResponse *resp = static_cast<ArcXPortResponse *>(objp);
    // An answer has no server part, so its levels are those stored when the request's server part
    // was coded on this connection.
    levels_from_stream(xdrs);

    // A signed 32-bit copy lets the raw number be range-checked before it becomes an ArcCS. For
    // example, a decoded -1 lies below ARCCS_OKAY and turns into ARCCS_FAILED.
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
        // Both fields are cleared together: a document left without its group, or a group without
        // its document, would still be the reader's property inside an answer that free mode will
        // release.
        resp->parms.doc_query.appl_grp = nullptr;
        resp->parms.doc_query.doc = nullptr;
    }
    // The flags and texts come after the code and before the parameters, and which of them are
    // present depends on the levels loaded at the top.
    if (!ArcXDR_ArcXPortResponseVersion(xdrs, resp))
        return 0;
    const FuncDef *def = find_func(static_cast<uint32_t>(resp->func));
    if (def == nullptr)
        return 0;
    // Codes with no answer parameters have an empty row list here, so for them the envelope is the
    // whole message.
    return run_params(xdrs, &resp->parms, def->resp.rows, def->resp.n);
}

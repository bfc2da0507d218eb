/*
 * qelcsvsrrec.cpp - the record codecs of the saved-state images.
 *
 * Each record is a table of rows (member, kind and width, com/lg/qelcsvi.h)
 * walked by the frame's row engine; the row's kind follows from the
 * member's declared type, so a member whose type changes width changes its
 * row with it. Pointers are presence bytes followed by what they point to;
 * a password text is never written (CS_IROW_EMPTY).
 */
#include "com/lg/qelcsvi.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <type_traits>

namespace
{

// Picks the row kind from the member's declared type at compile time. Each branch depends on U, so
// the asserts of a branch that is not taken do not fire. Top-level const or volatile is stripped
// first.
template <typename M>
constexpr CsImageRowKind rc_Kind()
{
    using U = std::remove_cv_t<M>;
    if constexpr (std::is_array_v<U>) {
        static_assert(std::is_same_v<std::remove_extent_t<U>, char>, "only char arrays");
        return CS_IROW_FIXED;
    } else if constexpr (std::is_same_v<U, char *>) {
        // Matches char * exactly. A const char * member falls through to the integer branch and
        // stops the build there.
        return CS_IROW_TEXT;
    } else {
        // Stops a float, a struct or any other pointer from getting a row by accident. This is why
        // the paper sizes of a document go through rc_FloatBits and not through the table.
        static_assert(std::is_integral_v<U> || std::is_enum_v<U>, "an integer member");
        static_assert(sizeof(U) == 1 || sizeof(U) == 2 || sizeof(U) == 4 || sizeof(U) == 8,
                      "a fixed-width member");
        // The width is the compiler's: a long gives CS_IROW_I64 where it has 8 bytes and
        // CS_IROW_I32 where it has 4. Enums and bool are sized the same way.
        return sizeof(U) == 1   ? CS_IROW_I8
               : sizeof(U) == 2 ? CS_IROW_I16
               : sizeof(U) == 4 ? CS_IROW_I32
                                : CS_IROW_I64;
    }
}

// The fields are positional: kind, offset, width. f may name a nested member such as
// con_info.flags1, in which case the offset still counts from the start of T, so the row must be
// used with a pointer to T.
#define ROW(T, f)                                                                                  \
    CsImageRow                                                                                     \
    {                                                                                              \
        rc_Kind<decltype(T::f)>(), offsetof(T, f), sizeof(T::f)                                    \
    }
#define SECRET(T, f)                                                                               \
    CsImageRow                                                                                     \
    {                                                                                              \
        CS_IROW_EMPTY, offsetof(T, f), sizeof(T::f)                                                \
    }
// Goes round rc_Kind, so no type check applies and the member's whole declared size is the width.
// Use it only for members without pointers, since an address has no meaning once the image is read
// back elsewhere.
#define RAW(T, f)                                                                                  \
    CsImageRow                                                                                     \
    {                                                                                              \
        CS_IROW_RAW, offsetof(T, f), sizeof(T::f)                                                  \
    }

// N is deduced from the table itself, so the row count cannot drift from the rows. A table that
// has decayed to a pointer does not compile here.
template <size_t N>
void rc_Put(CsImageWriter *w, const void *v, const CsImageRow (&rows)[N])
{
    CsImgPutRows(w, v, rows, N);
}
// v loses its type on the way in, so the compiler cannot notice a wrong pairing: it must point to
// the struct the table's offsets were taken from. Returns 0 when the rows could not be read.
template <size_t N>
int rc_Get(CsImageReader *r, void *v, const CsImageRow (&rows)[N])
{
    return CsImgGetRows(r, v, rows, N);
}

/* The condition text (ids) travels on its own in the server image. */
const CsImageRow kSecId[] = {
    ROW(ArcSecId, uid),
    ROW(ArcSecId, admin),
    ROW(ArcSecId, last_used),
    ROW(ArcSecId, usr_time_out),
};

// Writer and reader walk this same table, so they agree on the order by construction. Moving,
// adding or removing a row still changes the layout, and images written before the change no
// longer match it.
const CsImageRow kSystem[] = {
    ROW(ArcSystem, passwd_exp),  ROW(ArcSystem, passwd_min_len), ROW(ArcSystem, time_out),
    ROW(ArcSystem, syslog_mask), ROW(ArcSystem, exitlog_mask),   ROW(ArcSystem, sys_mask),
    ROW(ArcSystem, upd_userid),  ROW(ArcSystem, upd_date),
};

// Holds the record only. The list node around it is not written; CsImgGetArcServer builds a new
// node for each group.
const CsImageRow kGroup[] = {
    ROW(ArcGroup, gid),  ROW(ArcGroup, id),         ROW(ArcGroup, name),
    ROW(ArcGroup, desc), ROW(ArcGroup, upd_userid), ROW(ArcGroup, upd_date),
};

// Shared by two images: the server image writes its prt_list with it and the printer image writes
// each session printer's record. A changed row changes the layout of both.
const CsImageRow kPrinter[] = {
    ROW(ArcPrinter, pid),      ROW(ArcPrinter, name), ROW(ArcPrinter, desc),
    ROW(ArcPrinter, queue),    ROW(ArcPrinter, type), ROW(ArcPrinter, upd_userid),
    ROW(ArcPrinter, upd_date),
};

/* The user without its passwd (written apart: the session's verifier, or
 * empty). */
const CsImageRow kUser[] = {
    ROW(ArcUser, uid),      ROW(ArcUser, userid),       ROW(ArcUser, desc),
    ROW(ArcUser, name),     ROW(ArcUser, acct_info),    ROW(ArcUser, company),
    ROW(ArcUser, title),    ROW(ArcUser, addr1),        ROW(ArcUser, addr2),
    ROW(ArcUser, addr3),    ROW(ArcUser, addr4),        ROW(ArcUser, dept),
    ROW(ArcUser, building), ROW(ArcUser, room),         ROW(ArcUser, phone),
    ROW(ArcUser, fax),      ROW(ArcUser, cover_page),   ROW(ArcUser, pid),
    ROW(ArcUser, admin),    ROW(ArcUser, last_pw_chng), ROW(ArcUser, time_out),
    ROW(ArcUser, id_perms), ROW(ArcUser, email),        ROW(ArcUser, upd_userid),
    ROW(ArcUser, upd_date),
};

// The name tables and tz_name go as raw blocks of their declared size; the other members take
// their kind from their type.
const CsImageRow kDateInfo[] = {
    RAW(ArcDateInfo, full_mon),
    RAW(ArcDateInfo, abbv_mon),
    RAW(ArcDateInfo, full_wd),
    RAW(ArcDateInfo, abbv_wd),
    ROW(ArcDateInfo, am),
    ROW(ArcDateInfo, pm),
    ROW(ArcDateInfo, def_time_fmt),
    ROW(ArcDateInfo, def_date_fmt),
    ROW(ArcDateInfo, def_datetime_fmt),
    ROW(ArcDateInfo, is_dst),
    RAW(ArcDateInfo, tz_name),
    ROW(ArcDateInfo, hours),
};

/* The server itself; its handles, callbacks and current servers are never
 * written (a restore sets them to none). */
const CsImageRow kServer[] = {
    ROW(ArcServer, name),
    ROW(ArcServer, instance_name),
    ROW(ArcServer, con_info.dll_name_buf),
    ROW(ArcServer, con_info.flags1),
    ROW(ArcServer, con_info.flags2),
    ROW(ArcServer, con_info.type),
    ROW(ArcServer, clnt_flags),
    ROW(ArcServer, os_clnt.os),
    ROW(ArcServer, os_clnt.cp),
    ROW(ArcServer, os_srvr.os),
    ROW(ArcServer, os_srvr.cp),
    ROW(ArcServer, msg_info.userid),
    ROW(ArcServer, msg_info.acct_info),
    ROW(ArcServer, msg_info.log_id),
    ROW(ArcServer, failed_srvr_name),
    ROW(ArcServer, support),
    RAW(ArcServer, srvr_id), /* opaque bytes of the server */
};

/* A local connection's own part (its yb_name and yb_cfg travel in the
 * tail). */
const CsImageRow kLocal[] = {
    ROW(ArcConnectLocal, clnt_id),
    ROW(ArcConnectLocal, uid),
    ROW(ArcConnectLocal, gid),
};

/* A network connection: the host and address; the transport's client is
 * made anew on the first call. */
const CsImageRow kNet[] = {
    ROW(ArcConnectNetwork, hostname),         ROW(ArcConnectNetwork, u.tcpip.port),
    ROW(ArcConnectNetwork, u.tcpip.net_port), ROW(ArcConnectNetwork, u.tcpip.in_addr),
    ROW(ArcConnectNetwork, u.tcpip.family),
};

// The next link and the embedded srvr have no row: the links are rebuilt from the order in the
// image, and srvr is written right after these rows by CsImgPutArcServer.
const CsImageRow kMigr[] = {
    ROW(ArcMigrServer, upd_passwd),
    ROW(ArcMigrServer, ybTarvosv2),
};

// Stops at the first node without a group, which is also where the write loop in CsImgPutArcServer
// stops. For nodes A, B, an empty one and C the count is 2, and C is not written. If the two
// conditions ever differed, the reader would take the following bytes for the wrong record.
uint32_t rc_CountGroups(const ArcGroupList *l)
{
    uint32_t n = 0;
    for (; l != nullptr && l->group != nullptr; l = l->next)
        ++n;
    return n;
}

// Same rule as rc_CountGroups, tied to the prt_list loop of CsImgPutArcServer: a node without a
// printer ends the list for both.
uint32_t rc_CountPrinters(const ArcPrinterList *l)
{
    uint32_t n = 0;
    for (; l != nullptr && l->prt != nullptr; l = l->next)
        ++n;
    return n;
}

// Counts each node to the end of the chain. The server is embedded in the node, so there is no
// record pointer that could be null.
uint32_t rc_CountMigr(const ArcMigrServer *m)
{
    uint32_t n = 0;
    for (; m != nullptr; m = m->next)
        ++n;
    return n;
}

} // namespace

// Leaves ids out; CsImgPutArcServer writes that text directly after this call, and the reader
// takes it in the same place.
void CsImgPutArcSecId(CsImageWriter *w, const ArcSecId *v)
{
    rc_Put(w, v, kSecId);
}
// Does not touch v->ids, so the caller has to read that text next to stay in step with the image.
int CsImgGetArcSecId(CsImageReader *r, ArcSecId *v)
{
    return rc_Get(r, v, kSecId);
}
void CsImgPutArcSystem(CsImageWriter *w, const ArcSystem *v)
{
    rc_Put(w, v, kSystem);
}
int CsImgGetArcSystem(CsImageReader *r, ArcSystem *v)
{
    return rc_Get(r, v, kSystem);
}
void CsImgPutArcDateInfo(CsImageWriter *w, const ArcDateInfo *v)
{
    rc_Put(w, v, kDateInfo);
}
int CsImgGetArcDateInfo(CsImageReader *r, ArcDateInfo *v)
{
    return rc_Get(r, v, kDateInfo);
}
void CsImgPutArcGroup(CsImageWriter *w, const ArcGroup *v)
{
    rc_Put(w, v, kGroup);
}
int CsImgGetArcGroup(CsImageReader *r, ArcGroup *v)
{
    return rc_Get(r, v, kGroup);
}
void CsImgPutArcPrinter(CsImageWriter *w, const ArcPrinter *v)
{
    rc_Put(w, v, kPrinter);
}
int CsImgGetArcPrinter(CsImageReader *r, ArcPrinter *v)
{
    return rc_Get(r, v, kPrinter);
}

void CsImgPutArcUser(CsImageWriter *w, const ArcUser *v, int with_verifier)
{
    rc_Put(w, v, kUser);
    // Both branches write one fixed text at this place, so the image has the same sequence of
    // fields either way and CsImgGetArcUser needs no flag to tell them apart.
    if (with_verifier)
        CsImgPutFixed(w, v->passwd, sizeof v->passwd);
    else
        CsImgPutFixed(w, "", 1);
}

int CsImgGetArcUser(CsImageReader *r, ArcUser *v)
{
    // The rows come first, as they were written, and passwd is read only if they succeeded. Its
    // array size bounds what is stored.
    return rc_Get(r, v, kUser) && CsImgGetFixed(r, v->passwd, sizeof v->passwd);
}

// Writes a server depth first: its own rows, the connection, the user, the three counts, the
// optional records, the lists, and last the texts of a local connection. CsImgGetArcServer reads
// in exactly this order, so a change here needs the same change there.
void CsImgPutArcServer(CsImageWriter *w, const ArcServer *v)
{
    rc_Put(w, v, kServer);
    // The type selects the member of the union u. It is already in the image through kServer, so
    // the reader can make the same choice before it reads the connection.
    bool local = v->con_info.type == ARC_CONNECT_TYPE_LOCAL;
    if (local)
        rc_Put(w, &v->con_info.u.local, kLocal);
    else
        rc_Put(w, &v->con_info.u.net, kNet);
    /* A migration server's user: its password text stays out. */
    CsImgPutArcUser(w, &v->user, 0);

    // The counts stand together ahead of all the lists, so the reader can refuse an impossible one
    // before it allocates any node.
    CsImgPutU32(w, rc_CountMigr(v->migr_srvr));
    CsImgPutU32(w, rc_CountGroups(v->grp_list));
    CsImgPutU32(w, rc_CountPrinters(v->prt_list));
    CsImgPutU8(w, v->system != nullptr);
    if (v->system != nullptr)
        CsImgPutArcSystem(w, v->system);
    CsImgPutU8(w, v->sec_id != nullptr);
    if (v->sec_id != nullptr) {
        CsImgPutArcSecId(w, v->sec_id);
        CsImgPutText(w, v->sec_id->ids);
    }
    // Each migration server is written whole, with its own lists and local texts, before the next
    // one starts. For a server with B and C the order is its head, all of B, all of C, then its
    // groups and printers.
    for (const ArcMigrServer *m = v->migr_srvr; m != nullptr; m = m->next) {
        rc_Put(w, m, kMigr);
        CsImgPutArcServer(w, &m->srvr);
    }
    // Must stop where rc_CountGroups stops, or the count written above no longer matches the
    // records.
    for (const ArcGroupList *l = v->grp_list; l != nullptr && l->group != nullptr; l = l->next)
        CsImgPutArcGroup(w, l->group);
    for (const ArcPrinterList *l = v->prt_list; l != nullptr && l->prt != nullptr; l = l->next)
        CsImgPutArcPrinter(w, l->prt);
    // Guarded by the type because yb_name and yb_cfg share the union with the network part; for a
    // network connection these bytes are not text pointers.
    if (local) {
        CsImgPutText(w, v->con_info.u.local.yb_name);
        CsImgPutText(w, v->con_info.u.local.yb_cfg);
    }
}

// Reads what CsImgPutArcServer wrote. v should come in zeroed, as the nested ones do from calloc,
// because absent records and empty lists leave their pointers untouched. On failure it returns 0
// with the parts built so far still linked to v, so the owner of v has to free them.
int CsImgGetArcServer(CsImageReader *r, ArcServer *v, int depth)
{
    // Bounds the recursion, since the nesting comes from the image. A server at exactly
    // CS_IMAGE_MAX_MIGR_DEPTH is still read; one level deeper is refused before any of its rows
    // are read.
    if (depth > CS_IMAGE_MAX_MIGR_DEPTH || !rc_Get(r, v, kServer)) {
        r->bad = 1;
        return 0;
    }
    bool local = v->con_info.type == ARC_CONNECT_TYPE_LOCAL;
    if (local ? !rc_Get(r, &v->con_info.u.local, kLocal) : !rc_Get(r, &v->con_info.u.net, kNet))
        return 0;
    if (!CsImgGetArcUser(r, &v->user))
        return 0;

    // Each count is checked against a cap and against the least size of its records. With 240
    // bytes left, 11 groups would need at least 264, so that count is refused before anything is
    // allocated.
    uint32_t nm = 0, ng = 0, np = 0;
    /* The least bytes of one migration server, group and printer. */
    if (!CsImgGetCount(r, &nm, CS_IMAGE_MAX_MIGR, 64) ||
        !CsImgGetCount(r, &ng, CS_IMAGE_MAX_GROUPS, 24) ||
        !CsImgGetCount(r, &np, CS_IMAGE_MAX_PRINTERS, 24))
        return 0;
    int present = 0;
    if (!CsImgGetPresent(r, &present))
        return 0;
    if (present) {
        v->system = static_cast<ArcSystem *>(calloc(1, sizeof(ArcSystem)));
        // The comma operator sets r->bad first and then yields 0 as the result. A failed
        // allocation is thereby reported in the same way as a malformed image.
        if (v->system == nullptr || !CsImgGetArcSystem(r, v->system))
            return r->bad = 1, 0;
    }
    if (!CsImgGetPresent(r, &present))
        return 0;
    if (present) {
        // Zeroed, so ids is null until its text is read and the record can be freed if the rows
        // fail.
        v->sec_id = static_cast<ArcSecId *>(calloc(1, sizeof(ArcSecId)));
        if (v->sec_id == nullptr || !CsImgGetArcSecId(r, v->sec_id) ||
            !CsImgGetText(r, &v->sec_id->ids, CS_IMAGE_MAX_TEXT))
            return r->bad = 1, 0;
    }
    // Points at the link to fill next: first v->migr_srvr, then the next member of the newest
    // node. The list thus keeps the image's order with no special case for the first node.
    ArcMigrServer **mtail = &v->migr_srvr;
    for (uint32_t i = 0; i < nm; ++i) {
        ArcMigrServer *m = static_cast<ArcMigrServer *>(calloc(1, sizeof(ArcMigrServer)));
        if (m == nullptr)
            return r->bad = 1, 0;
        *mtail = m; /* linked first, so that a failure below frees it */
        mtail = &m->next;
        // The recursive call consumes the whole nested server, including its own lists, so the
        // reader then stands at the next sibling or, after the last one, at this server's groups.
        if (!rc_Get(r, m, kMigr) || !CsImgGetArcServer(r, &m->srvr, depth + 1))
            return 0;
    }
    ArcGroupList **gtail = &v->grp_list;
    for (uint32_t i = 0; i < ng; ++i) {
        ArcGroupList *l = static_cast<ArcGroupList *>(calloc(1, sizeof(ArcGroupList)));
        if (l == nullptr)
            return r->bad = 1, 0;
        *gtail = l;
        gtail = &l->next;
        // The node is already linked, so a failure here can leave it with a null group. The walks
        // in this file treat such a node as the end of the list.
        l->group = static_cast<ArcGroup *>(calloc(1, sizeof(ArcGroup)));
        if (l->group == nullptr || !CsImgGetArcGroup(r, l->group))
            return r->bad = 1, 0;
    }
    // Appends as the group loop does: the node is linked before its record is allocated, so the
    // list reaches everything built so far if a step fails.
    ArcPrinterList **ptail = &v->prt_list;
    for (uint32_t i = 0; i < np; ++i) {
        ArcPrinterList *l = static_cast<ArcPrinterList *>(calloc(1, sizeof(ArcPrinterList)));
        if (l == nullptr)
            return r->bad = 1, 0;
        *ptail = l;
        ptail = &l->next;
        l->prt = static_cast<ArcPrinter *>(calloc(1, sizeof(ArcPrinter)));
        if (l->prt == nullptr || !CsImgGetArcPrinter(r, l->prt))
            return r->bad = 1, 0;
    }
    // These texts come after the lists because the writer puts them last. A network connection has
    // none in the image, so the test on local keeps the reader in step.
    if (local && (!CsImgGetText(r, &v->con_info.u.local.yb_name, CS_IMAGE_MAX_TEXT) ||
                  !CsImgGetText(r, &v->con_info.u.local.yb_cfg, CS_IMAGE_MAX_TEXT)))
        return 0;
    // Bytes may well be left at this point, as a nested server is followed by its siblings and the
    // parent's lists. The end of the image therefore cannot be tested here.
    return 1;
}

/* ---- records of the folder image ---------------------------------------------------------- */

namespace
{

// A member without a row is neither written nor set on reading. A new ArcSegment member that has
// to survive a restore needs a row here.
const CsImageRow kSegment[] = {
    ROW(ArcSegment, agid),
    ROW(ArcSegment, table_name),
    ROW(ArcSegment, start_date),
    ROW(ArcSegment, stop_date),
    ROW(ArcSegment, post_date),
    ROW(ArcSegment, closed_date),
    ROW(ArcSegment, reimported_date),
    ROW(ArcSegment, last_update),
    ROW(ArcSegment, last_backup),
    ROW(ArcSegment, last_stats),
    ROW(ArcSegment, mask),
    ROW(ArcSegment, ins_rows),
    ROW(ArcSegment, upd_rows),
    ROW(ArcSegment, del_rows),
    ROW(ArcSegment, mod_rows),
    ROW(ArcSegment, max_rows),
};

/* A criterion's own settings; its choices and segments follow in the tail,
 * its search values and search segment are the front end's and are not
 * written. */
const CsImageRow kCrit[] = {
    ROW(CsvCrit, Type),
    ROW(CsvCrit, NumPermittedSearchOperators),
    ROW(CsvCrit, PermittedSearchOperators),
    ROW(CsvCrit, DefSearchOperator),
    ROW(CsvCrit, FixedDefault),
    ROW(CsvCrit, RightAlignedValue),
    ROW(CsvCrit, MaxEntryChars),
    ROW(CsvCrit, MaxDisplayChars),
    ROW(CsvCrit, MonoFont.TitleStart),
    ROW(CsvCrit, MonoFont.ValueStartOrEnd),
    ROW(CsvCrit, PropFont.DigitsOnly),
    ROW(CsvCrit, PropFont.DigitsAndDecPointOnly),
    ROW(CsvCrit, SearchOperator),
};

} // namespace

void CsImgPutArcSegment(CsImageWriter *w, const ArcSegment *v)
{
    rc_Put(w, v, kSegment);
}
int CsImgGetArcSegment(CsImageReader *r, ArcSegment *v)
{
    return rc_Get(r, v, kSegment);
}
void CsImgPutCsvCrit(CsImageWriter *w, const CsvCrit *v)
{
    rc_Put(w, v, kCrit);
}
// Sets only the members listed in kCrit; the others, pointers included, stay as the caller had
// them.
int CsImgGetCsvCrit(CsImageReader *r, CsvCrit *v)
{
    return rc_Get(r, v, kCrit);
}

/* ---- records of the document image -------------------------------------------------------- */

namespace
{

/* The document's own settings; its pointers (the resource group, the
 * line-data fields, the view texts) travel apart or are set again. */
const CsImageRow kDoc[] = {
    ROW(CsvDoc, RequiresResGrp),
    ROW(CsvDoc, Type),
    ROW(CsvDoc, ViewerType),
    ROW(CsvDoc, NumSegments),
    ROW(CsvDoc, NumPagesInSegment),
    ROW(CsvDoc, NumPagesInLastSegment),
    ROW(CsvDoc, Rotation),
    ROW(CsvDoc, PrMode),
    ROW(CsvDoc, PrintOptions),
    ROW(CsvDoc, RecordFormat),
    ROW(CsvDoc, RecordLen),
    ROW(CsvDoc, RecordDelimiter),
    ROW(CsvDoc, CarriageControl),
    ROW(CsvDoc, TrcPresent),
    ROW(CsvDoc, Codepage),
    ROW(CsvDoc, PageBreakLinecount),
    ROW(CsvDoc, AfpToLineCharsPerInch),
    ROW(CsvDoc, AfpToLineLinesPerInch),
    ROW(CsvDoc, DefPagesToPrint),
    ROW(CsvDoc, NumPageHeaderRows),
    ROW(CsvDoc, NumFieldHeaderRows),
    ROW(CsvDoc, HeaderValidationRow),
    ROW(CsvDoc, HeaderValidationCol),
    ROW(CsvDoc, HeaderValidationValue),
    ROW(CsvDoc, DoInitialFindIfAutoview),
    ROW(CsvDoc, PageIdentifiersAreValid),
};

// Offsets count from CsvLogView, so it is used with &v->LogView and not with the document.
// LDFieldDisplayOrders has no row because rc_Kind takes only char arrays; CsImgPutCsvDoc writes it
// element by element.
const CsImageRow kLogView[] = {
    ROW(CsvLogView, Name),
    ROW(CsvLogView, Public),
    ROW(CsvLogView, Zoom),
    ROW(CsvLogView, CopyGroup),
    ROW(CsvLogView, Contrast),
    ROW(CsvLogView, Brightness),
    ROW(CsvLogView, Grayscale),
    ROW(CsvLogView, BackgroundColor),
    ROW(CsvLogView, HeadingColor),
    ROW(CsvLogView, SelectedAreaColor),
    ROW(CsvLogView, ImageColor),
    ROW(CsvLogView, ImageIntensity),
    ROW(CsvLogView, TextFidelity),
    ROW(CsvLogView, Overstrike),
    ROW(CsvLogView, LockHeaderRows),
    ROW(CsvLogView, NumLockedFields),
    ROW(CsvLogView, NumLDFieldDisplayOrders),
};

// Describes one field; the number of fields is not part of this record, so whoever writes several
// must record how many there are.
const CsImageRow kLDField[] = {
    ROW(CsvLDField, MapsToCrit), ROW(CsvLDField, CritNum), ROW(CsvLDField, StartCol),
    ROW(CsvLDField, EndCol),     ROW(CsvLDField, Desc),
};

const CsImageRow kDocHandle[] = {
    ROW(ArcDocHandle, name),      ROW(ArcDocHandle, off),        ROW(ArcDocHandle, len),
    ROW(ArcDocHandle, comp_off),  ROW(ArcDocHandle, comp_len),   ROW(ArcDocHandle, annot),
    ROW(ArcDocHandle, comp_type), ROW(ArcDocHandle, rid),        ROW(ArcDocHandle, pri_nid),
    ROW(ArcDocHandle, sec_nid),   ROW(ArcDocHandle, extra_info),
};

/* The resource handle; its migration server travels by name. */
const CsImageRow kResHandle[] = {
    ROW(ArcResHandle, rid),     ROW(ArcResHandle, agid),      ROW(ArcResHandle, pri_nid),
    ROW(ArcResHandle, sec_nid), ROW(ArcResHandle, comp_type), ROW(ArcResHandle, add_date),
};

/* A note's own settings; its texts and data are those of its annotation
 * record, its group name the session's. */
const CsImageRow kNote[] = {
    ROW(CsvNote, Type),       ROW(CsvNote, Public),  ROW(CsvNote, OkToCopy), ROW(CsvNote, Deleted),
    ROW(CsvNote, PageNumber), ROW(CsvNote, OffsetX), ROW(CsvNote, OffsetY),  ROW(CsvNote, Color),
    ROW(CsvNote, NoteNumber), ROW(CsvNote, UserID),  ROW(CsvNote, DateTime),
};

// Carries the float as its bit pattern, so it comes back exactly, without rounding through text:
// 8.5 becomes 0x41080000. memcpy is used because reading a float through a uint32_t pointer breaks
// the aliasing rule.
uint32_t rc_FloatBits(float f)
{
    static_assert(sizeof(float) == 4, "a 32-bit float");
    uint32_t v;
    memcpy(&v, &f, sizeof v);
    return v;
}

// The inverse of rc_FloatBits, not a numeric conversion: 0x41080000 gives 8.5, while a cast would
// give 1091043328.
float rc_BitsFloat(uint32_t v)
{
    float f;
    memcpy(&f, &v, sizeof f);
    return f;
}

} // namespace

void CsImgPutCsvDoc(CsImageWriter *w, const CsvDoc *v)
{
    rc_Put(w, v, kDoc);
    CsImgPutU32(w, rc_FloatBits(v->PaperWidth));
    CsImgPutU32(w, rc_FloatBits(v->PaperLength));
    rc_Put(w, &v->LogView, kLogView);
    // Writes each slot of the array, whatever NumLDFieldDisplayOrders says, so this part has a
    // fixed length. The cast keeps the bits of a negative order: -1 is written as 0xFFFFFFFF.
    for (int32_t o : v->LogView.LDFieldDisplayOrders)
        CsImgPutU32(w, static_cast<uint32_t>(o));
}

// Mirrors CsImgPutCsvDoc step by step. A failure can leave v partly filled, so its contents count
// only when 1 is returned.
int CsImgGetCsvDoc(CsImageReader *r, CsvDoc *v)
{
    uint32_t width = 0, length = 0;
    // The paper sizes lie between the two tables, and the short-circuit chain reads them in that
    // order. They go to locals first because the image holds bits and not floats.
    if (!rc_Get(r, v, kDoc) || !CsImgGetU32(r, &width) || !CsImgGetU32(r, &length) ||
        !rc_Get(r, &v->LogView, kLogView))
        return 0;
    v->PaperWidth = rc_BitsFloat(width);
    v->PaperLength = rc_BitsFloat(length);
    for (int32_t &o : v->LogView.LDFieldDisplayOrders) {
        uint32_t x = 0;
        if (!CsImgGetU32(r, &x))
            return 0;
        // Turns the bits back into a signed order, so 0xFFFFFFFF becomes -1 again.
        o = static_cast<int32_t>(x);
    }
    // The number comes from the image and tells how much of a fixed array is in use, so it is held
    // to -1 up to CSV_MAX_LD_FIELD_ORDERS; -2 or one above the maximum fails the read. The loop
    // above does not depend on it, as it reads each slot.
    if (v->LogView.NumLDFieldDisplayOrders < -1 ||
        v->LogView.NumLDFieldDisplayOrders > CSV_MAX_LD_FIELD_ORDERS)
        return r->bad = 1, 0;
    return 1;
}

void CsImgPutCsvLDField(CsImageWriter *w, const CsvLDField *v)
{
    rc_Put(w, v, kLDField);
}
int CsImgGetCsvLDField(CsImageReader *r, CsvLDField *v)
{
    return rc_Get(r, v, kLDField);
}
void CsImgPutArcDocHandle(CsImageWriter *w, const ArcDocHandle *v)
{
    rc_Put(w, v, kDocHandle);
}
int CsImgGetArcDocHandle(CsImageReader *r, ArcDocHandle *v)
{
    return rc_Get(r, v, kDocHandle);
}
void CsImgPutArcResHandle(CsImageWriter *w, const ArcResHandle *v)
{
    rc_Put(w, v, kResHandle);
}
// Fills the handle's own values only. The migration server has no row in kResHandle, so the caller
// must resolve it separately.
int CsImgGetArcResHandle(CsImageReader *r, ArcResHandle *v)
{
    return rc_Get(r, v, kResHandle);
}
void CsImgPutCsvNote(CsImageWriter *w, const CsvNote *v)
{
    rc_Put(w, v, kNote);
}
// Leaves the note's texts, data and group name untouched, since kNote has no rows for them; the
// caller has to set them after this call.
int CsImgGetCsvNote(CsImageReader *r, CsvNote *v)
{
    return rc_Get(r, v, kNote);
}

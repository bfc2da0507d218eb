/* Record codecs: golden bytes at the protocol levels, encode-decode-encode for
 * every record, free mode, and the level and bound rules of single records. */
#include "cs/rec/qelxdrcs.h"
#include "cs_samples.h"
#include "xdr/xdr_mem.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<unsigned char>;
using namespace samples;

// The level bits are tested one by one by the codecs, so a level set lists the earlier bits too
// and does not rely on the highest one.
constexpr uint32_t kAll2210 =
    ARCXDR_LEVEL_2114 | ARCXDR_LEVEL_2208 | ARCXDR_LEVEL_2209 | ARCXDR_LEVEL_2210;
constexpr uint32_t kAll7100 = kAll2210 | ARCXDR_LEVEL_2219 | ARCXDR_LEVEL_7100;

struct LevelSet {
    const char *name;
    uint32_t    bits;
};
// The last row sets the 7100 bit without 2210. It separates fields that need 7100 alone from those
// that need both bits, and it keeps dates at 4 bytes.
const LevelSet kLevels[] = {
    {"below 2114", 0},
    {"2114", ARCXDR_LEVEL_2114},
    {"2210", kAll2210},
    {"2210 with 7100", kAll7100},
    {"7100 alone", ARCXDR_LEVEL_7100},
};

/* The wire written out field by field, from the record lists. */
struct Wire {
    bool  ucs2 = false; /* strings as UCS-2 units, high byte first */
    Bytes b;
    // Four bytes, high byte first: 700 becomes 00 00 02 BC. The other number writers build on this
    // one.
    Wire &L(uint32_t v)
    {
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(static_cast<unsigned char>(v >> s));
        return *this;
    }
    // Widens to a signed 32-bit value before the cast, so negative numbers keep their sign on the
    // wire: -3 becomes FF FF FF FD.
    Wire &S(int v) { return L(static_cast<uint32_t>(static_cast<int32_t>(v))); }
    // A single byte comes first in its 4-byte unit and the zeros follow: 'N' is 4E 00 00 00. This
    // is the reverse of a small number written with L, whose value sits in the last byte.
    Wire &B(unsigned char c)
    {
        b.insert(b.end(), {c, 0, 0, 0});
        return *this;
    }
    // A 64-bit value goes out as two words, the high one first: 19000 becomes 00 00 00 00 00 00 4A
    // 38.
    Wire &Q(int64_t v)
    {
        L(static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
        return L(static_cast<uint32_t>(v));
    }
    // Copies the bit pattern and does not convert the number, so 12.5 travels as 40 29 followed by
    // six zero bytes.
    Wire &F(double d)
    {
        int64_t v;
        memcpy(&v, &d, 8);
        return Q(v);
    }
    // The length counts the terminating zero, which keeps null and empty apart: null is the word 0
    // alone, while "" is length 1, one zero byte and three bytes of padding. "Smith" is length 6,
    // six bytes and two of padding.
    Wire &T(const char *s)
    {
        if (s == nullptr)
            return L(0);
        size_t n = strlen(s) + 1;
        if (ucs2) {
            // The length is in bytes, not units: "Smith" with its zero is 6 units, so the word is
            // 12 and no padding follows.
            L(static_cast<uint32_t>(2 * n));
            for (size_t i = 0; i < n; ++i) /* the samples' texts are ASCII */
                b.insert(b.end(), {0, static_cast<unsigned char>(s[i])});
        } else {
            L(static_cast<uint32_t>(n));
            b.insert(b.end(), s, s + n);
        }
        // Padding looks at the size of the whole buffer. That works because every other writer
        // adds multiples of 4, so a text always starts on a 4-byte border.
        while (b.size() % 4 != 0)
            b.push_back(0);
        return *this;
    }
    // A date takes 8 bytes with the 2210 bit and 4 without it, where a later date becomes
    // 0x7FFFFFFF. Only this upper limit is modelled here; the lower one is covered by
    // DatesAtAndBelowLevel2210.
    Wire &D(int64_t v, uint32_t levels)
    {
        if (levels & ARCXDR_LEVEL_2210)
            return Q(v);
        return L(v > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<uint32_t>(v));
    }
};

// Encodes one record on a fresh stream and returns its bytes. Document codecs find their field
// types through the group in resv2, so `group` must be given for them. The check is an EXPECT
// because an ASSERT cannot be used in a function that returns a value.
template <typename Rec>
Bytes encode(arcxdr_proc_t proc, Rec *rec, uint32_t levels, ArcApplGroup *group = nullptr)
{
    XdrMem m(levels);
    m.x.resv2 = group;
    EXPECT_EQ(1, proc(m.encode(), rec, -1));
    return m.out;
}

/* ---- golden bytes ---------------------------------------------------------------------- */

Wire user_wire(const ArcUser &u, uint32_t lv, bool ucs2 = false)
{
    // The expected bytes are built from the record alone, without the codec, so an error in the
    // field order cannot cancel itself out.
    Wire w;
    w.ucs2 = ucs2;
    w.L(u.uid).T(u.userid).T(u.passwd).T(u.desc);
    for (const char *s : {u.name, u.acct_info, u.company, u.title, u.addr1, u.addr2, u.addr3,
                          u.addr4, u.dept, u.building, u.room})
        w.T(s);
    w.T(u.phone).T(u.fax).T(u.cover_page).L(u.pid).S(u.admin).D(u.last_pw_chng, lv);
    // The time-out is a date type on the wire, but since it is sent from 2210 on, it takes 8 bytes
    // whenever it is present.
    if (lv & ARCXDR_LEVEL_2210)
        w.D(u.time_out, lv).L(u.id_perms);
    // Both bits are needed. With 7100 alone the record ends at last_pw_chng, exactly as it does at
    // level 0.
    if ((lv & ARCXDR_LEVEL_2210) && (lv & ARCXDR_LEVEL_7100))
        w.T(u.email).T(u.upd_userid).D(u.upd_date, lv);
    return w;
}

TEST(XdrRecordsGolden, UserAtEveryLevelSet)
{
    ArcUser u{};
    user(&u);
    for (const LevelSet &l : kLevels) {
        SCOPED_TRACE(l.name);
        EXPECT_EQ(user_wire(u, l.bits).b, encode(ArcXDR_ArcUser, &u, l.bits));
    }
    /* Below 2210 the record ends with the 4-byte last_pw_chng. */
    Bytes low = encode(ArcXDR_ArcUser, &u, 0);
    // 0x5F5E1000 is 1600000000, which fits in 32 bits and so goes out uncut.
    EXPECT_EQ((Bytes{0x5F, 0x5E, 0x10, 0x00}), Bytes(low.end() - 4, low.end()));
}

/* The document: location at 2114, table name, handle (extra text at 2114),
 * then one value per group field. */
Wire doc_wire(const ArcDoc &d, uint32_t lv, bool ucs2 = false)
{
    Wire w;
    w.ucs2 = ucs2;
    if (lv & ARCXDR_LEVEL_2114)
        w.B(d.location);
    const ArcDocHandle &h = *d.handle;
    // The word after the table name is a presence flag in which 0 means that the handle follows
    // and 1 that it is absent. The flag before the field values works the same way.
    w.T(d.table_name).L(0).T(h.name).L(h.off).L(h.len).L(h.comp_off).L(h.comp_len);
    w.B(h.annot).B(h.comp_type).L(h.rid).S(h.pri_nid).S(h.sec_nid);
    if (lv & ARCXDR_LEVEL_2114)
        w.T(h.extra_info);
    // The values carry no type on the wire. Text, 64-bit number, double, unsigned and signed
    // number follow the field order of the sample group, so both sides must hold the same group
    // definition.
    w.L(0).T(d.flds[0].str).Q(d.flds[1].b).F(d.flds[2].d).L(d.flds[3].i).S(d.flds[4].n);
    return w;
}

TEST(XdrRecordsGolden, DocumentWithStringAndDateFields)
{
    ArcApplGroup *g = zalloc<ArcApplGroup>();
    appl_group(g);
    ArcDoc *d = zalloc<ArcDoc>();
    doc(d);

    /* Written out byte by byte once, to pin the field-by-field form too. */
    const Bytes below2114 = {
        0,    0,    0,    5,    'A',  'A',  'A',  '1',  0,    0,    0,    0, /* table_name */
        0,    0,    0,    0,                                                 /* handle present */
        0,    0,    0,    6,    '1',  'F',  'A',  'A',  'A',  0,    0,    0, /* name */
        0,    0,    0,    0x0A, 0,    0,    0x07, 0xD0, 0,    0,    0,    5,
        0,    0,    0x02, 0xBC,                      /* off len comp */
        'N',  0,    0,    0,    'O',  0,    0,    0, /* annot comp_type */
        0,    0,    0,    0,    0,    0,    0,    1,    0xFF, 0xFF, 0xFF, 0xFF, /* rid pri sec */
        0,    0,    0,    0,                                                    /* fields present */
        0,    0,    0,    6,    'S',  'm',  'i',  't',  'h',  0,    0,    0,    /* name */
        0,    0,    0,    0,    0,    0,    0x4A, 0x38,                         /* rdate 19000 */
        0x40, 0x29, 0,    0,    0,    0,    0,    0,                            /* amount 12.5 */
        0,    0,    0,    0x2A, 0xFF, 0xFF, 0xFF, 0xFD,                         /* count, code */
    };
    // At level 0 neither the location byte nor the extra text is sent, so the record starts with
    // the table name.
    EXPECT_EQ(below2114, encode(ArcXDR_ArcDoc, d, 0, g));
    for (const LevelSet &l : kLevels) {
        SCOPED_TRACE(l.name);
        EXPECT_EQ(doc_wire(*d, l.bits).b, encode(ArcXDR_ArcDoc, d, l.bits, g));
    }

    /* A document without values travels with flag 1 and nothing more. */
    ArcField *flds = d->flds;
    // The values are only taken off for this encode and put back below. Without that, the final
    // free would not find them and they would leak.
    d->flds = nullptr;
    Bytes none = encode(ArcXDR_ArcDoc, d, 0, g);
    EXPECT_EQ((Bytes{0, 0, 0, 1}), Bytes(none.end() - 4, none.end()));
    d->flds = flds;

    // The document goes first because its release still takes the group as an argument.
    ArcXDR_FreeDoc(g, d);
    release(ArcXDR_ArcApplGroup, g);
}

TEST(XdrRecordsGolden, DocumentArrayWalksTheCallersBlocks)
{
    ArcApplGroup *g = zalloc<ArcApplGroup>();
    appl_group(g);
    ArcDocArray *a = zalloc<ArcDocArray>();
    a->docs_num = 3;
    // Three documents at 2 per block need two blocks, and document i is docs[i / 2][i % 2].
    // Document 2 is therefore docs[1][0], in a block that holds just one.
    a->docs_per = 2;
    a->docs = zalloc<ArcDoc *>(2);
    a->docs[0] = zalloc<ArcDoc>(2);
    a->docs[1] = zalloc<ArcDoc>(1);
    doc(&a->docs[0][0], "A", 1);
    doc(&a->docs[0][1], "B", 2);
    doc(&a->docs[1][0], "C", 3);
    for (const LevelSet &l : kLevels) {
        SCOPED_TRACE(l.name);
        Wire w;
        // The wire has one count and then the documents in a row. Block size and block borders are
        // not sent, so the receiver is free to choose its own.
        w.L(3);
        for (const ArcDoc *d : {&a->docs[0][0], &a->docs[0][1], &a->docs[1][0]}) {
            Bytes one = doc_wire(*d, l.bits).b;
            w.b.insert(w.b.end(), one.begin(), one.end());
        }
        EXPECT_EQ(w.b, encode(ArcXDR_ArcDocArray, a, l.bits, g));
    }
    ArcXDR_FreeDocArray(g, a);
    release(ArcXDR_ArcApplGroup, g);
}

Wire group_wire(const ArcApplGroup &g, uint32_t lv)
{
    Wire w;
    w.L(g.agid).T(g.name).T(g.desc).T(g.agid_name).S(g.type).B(g.db_seg).L(g.seg_rows);
    w.B(g.ann_type).L(g.sid).B(g.exp_type).L(g.exp_date).L(g.mgrt_date).L(g.reimport_exp_date);
    w.L(g.sm_cache_exp_doc).L(g.sm_cache_mgrt).L(g.log).L(g.obj_size).L(g.partial);
    w.S(g.flds_num);
    for (int i = 0; i < g.flds_num; ++i) {
        const ArcFieldFixedInfo &f = g.flds[i];
        w.T(f.db_name).B(f.type).B(f.qual);
        // Only string fields add type-specific data here. It is two byte units and a length, and
        // the display length joins them with the 7100 bit.
        if (f.type == 'S') {
            w.B(f.info.str.type).S(f.info.str.len).B(f.info.str.s_case);
            if (lv & ARCXDR_LEVEL_7100)
                w.S(f.info.str.dspl_len);
        }
        // The alias count is sent before the internal values and again before the external ones. A
        // decoder must compare the two, as CountsSentTwiceMustAgree shows.
        w.S(f.mask).S(f.alias_num);
        for (int k = 0; k < f.alias_num; ++k)
            w.T(f.internal[k].str);
        w.S(f.alias_num);
        for (int k = 0; k < f.alias_num; ++k)
            w.T(f.external[k].str);
        w.T(f.q_leading).T(f.q_strip).T(f.q_trailing);
    }
    w.S(g.appl_num); /* the folder's groups carry no applications */
    w.L(g.id_info.id).S(g.id_info.id_perms).S(g.id_info.doc_perms).S(g.id_info.annot_perms);
    w.T(g.id_info.q_restrict);
    // These fields need just the 7100 bit, unlike the last fields of the user record. The two
    // dates still follow the 2210 bit: 4 bytes each at "7100 alone", 8 at "2210 with 7100".
    if (lv & ARCXDR_LEVEL_7100)
        w.T(g.upd_userid).D(g.upd_date, lv).D(g.last_doc_date, lv).T(g.migr_srvr_str);
    return w;
}

TEST(XdrRecordsGolden, FolderWithItsFieldMap)
{
    ArcFolder *f = zalloc<ArcFolder>();
    folder(f);
    for (const LevelSet &l : kLevels) {
        SCOPED_TRACE(l.name);
        const uint32_t lv = l.bits;
        Wire           w;
        // The folder's own security data is shorter than the group's: id, permissions and hits,
        // with no restriction text.
        w.L(f->fid).T(f->name).T(f->desc).B(f->search_type);
        w.L(f->id_info.id).S(f->id_info.id_perms).L(static_cast<uint32_t>(f->id_info.hits));
        w.S(2);
        /* Name: 'S' field, wild byte only. */
        const ArcFieldInfo &a = f->flds[0];
        w.T(a.name).T(a.desc).B('S').B('B').S(a.map_type).B(a.id_info.info.str.wild);
        w.S(1).S(1).S(1).B('A').S(a.id_info.mask).S(3).S(1).T("S*").T(nullptr);
        /* Date: 'B' field with qualifier 'D': 64-bit bounds and the date part. */
        const ArcFieldInfo &b = f->flds[1];
        w.T(b.name).T(b.desc).B('B').B('D').S(b.map_type);
        w.Q(1).Q(99999).T("%m/%d/%y").T("%Y-%m-%d").B('T').L(0);
        w.S(0).S(0).S(0).B(0).S(0).S(0).S(0).Q(18000).Q(19000);
        w.S(1);
        // A group inside a folder has the same layout as one sent alone, so its expected bytes are
        // built separately and appended.
        Bytes gw = group_wire(f->appl_grps[0], lv).b;
        w.b.insert(w.b.end(), gw.begin(), gw.end());
        // Without the 7100 bit the map is the end of the record: the count and four more words, 20
        // bytes in all. CountsSentTwiceMustAgree finds the count from that distance.
        w.S(2).S(0).S(65535).S(1).S(65535); /* the map, flds_num sent again */
        if (lv & ARCXDR_LEVEL_7100)
            w.T(f->upd_userid).D(f->upd_date, lv);
        EXPECT_EQ(w.b, encode(ArcXDR_ArcFolder, f, lv));
    }
    release(ArcXDR_ArcFolder, f);
}

TEST(XdrRecordsGolden, ServerPartCutsTheUserIdAndSendsOldSecurityId)
{
    ArcServer *s = zalloc<ArcServer>();
    s->con_info.flags1 = 0x50100001u;
    s->clnt_flags = ARC_CLIENT_ORDINARY;
    s->os_clnt.os = ARC_OS_LINUX_INTEL;
    s->os_clnt.cp = 819;
    // The server record sends 20 characters of this id, "a" to "t", at every level tested here.
    // The 5 others must be dropped without an error.
    SAMPLE_PUT(s->msg_info.userid, "abcdefghijklmnopqrstuvwxy"); /* 25 characters */
    SAMPLE_PUT(s->msg_info.acct_info, "acct");
    s->msg_info.log_id = 77;
    s->sec_id = zalloc<ArcSecId>();
    s->sec_id->uid = 12;
    s->sec_id->ids = strdup("= 12");
    s->sec_id->admin = 0x4;
    // The value is 4294967305, whose low 32 bits are just 9. Cutting it would turn a late time
    // into a very early one, so the wire carries 0x7FFFFFFF.
    s->sec_id->last_used = (int64_t{1} << 32) + 9; /* 4 bytes at every level: the latest */
    for (const LevelSet &l : kLevels) {
        SCOPED_TRACE(l.name);
        Wire w;
        w.L(0x50100001u).L(1).L(18).L(819).T("abcdefghijklmnopqrst").T("acct").L(77);
        // The leading 0 says that the security id is present. Its time is written as a plain word
        // and not with D, because its size does not change with the level.
        w.L(0).L(12).T("= 12").S(4).L(0x7FFFFFFF);
        EXPECT_EQ(w.b, encode(ArcXDR_ArcServer, s, l.bits));
    }
    /* The message-information record alone carries 129 characters at 7100. */
    Wire full;
    full.T("abcdefghijklmnopqrstuvwxy").T("acct").L(77);
    EXPECT_EQ(full.b, encode(ArcXDR_ArcMsgInfo, &s->msg_info, kAll7100));
    // Releases what the record owns and sets the pointer to null, but leaves the record's own
    // memory alone, so the plain free below is still needed.
    ArcXDR_Free(ArcXDR_ArcServer, s);
    EXPECT_EQ(nullptr, s->sec_id);
    free(s);
}

/* ---- every record: encode, decode, encode again; then free mode ------------------------- */

struct RecordCase {
    // One row per codec for the tests that run over every record. `size` is the memory to
    // allocate, which is not always told by the name: the partial codecs work on the full
    // structure.
    const char                 *name;
    arcxdr_proc_t               proc;
    size_t                      size;
    // Fills a zeroed record. Everything it hangs into the record must come from the heap, since
    // free mode will release it.
    std::function<void(void *)> make;
    // Set for the document records, whose values cannot be encoded, decoded or freed without the
    // field types of the group.
    bool                        needs_group;
};

// Fills the fixed text arrays and numbers of a node. Nothing here is allocated, so the array of
// nodes is the one block to release.
void make_node(ArcStorageNode *n, int16_t nid)
{
    n->nid = nid;
    SAMPLE_PUT(n->name, "NODE");
    SAMPLE_PUT(n->desc, "Primary");
    SAMPLE_PUT(n->logon, "smuser");
    SAMPLE_PUT(n->passwd, "secret");
    SAMPLE_PUT(n->hostname, "host:1445");
    n->status = 0x6;
    n->sec_nid = 0;
    SAMPLE_PUT(n->upd_userid, "root");
    n->upd_date = 5;
}

// Returns the table by value. A row's `make` may run many times, once for each level set, because
// each round frees the record it built.
std::vector<RecordCase> record_cases()
{
    return {
        {"ArcSecId", ArcXDR_ArcSecId, sizeof(ArcSecId),
         [](void *p) {
             auto *s = static_cast<ArcSecId *>(p);
             s->uid = 9;
             s->ids = strdup("IN (9, 80001)");
             s->admin = 0x14;
             s->last_used = -5;
         },
         false},
        {"ArcSecIdOld", ArcXDR_ArcSecIdOld, sizeof(ArcSecId),
         [](void *p) {
             auto *s = static_cast<ArcSecId *>(p);
             s->uid = 9;
             // A null text travels as length 0. If decoding turned it into "", the second encode
             // would send length 1 and the bytes would differ.
             s->ids = nullptr;
         },
         false},
        {"ArcMsgInfo", ArcXDR_ArcMsgInfo, sizeof(ArcMsgInfo),
         [](void *p) {
             auto *m = static_cast<ArcMsgInfo *>(p);
             SAMPLE_PUT(m->userid, "user");
             m->log_id = 4;
         },
         false},
        {"ArcSystem", ArcXDR_ArcSystem, sizeof(ArcSystem),
         [](void *p) {
             auto *s = static_cast<ArcSystem *>(p);
             s->passwd_exp = 60;
             s->passwd_min_len = 6;
             s->time_out = 3600;
             s->sys_mask = 3;
             SAMPLE_PUT(s->upd_userid, "root");
             s->upd_date = 77;
         },
         false},
        {"ArcServer", ArcXDR_ArcServer, sizeof(ArcServer),
         [](void *p) {
             auto *s = static_cast<ArcServer *>(p);
             s->clnt_flags = 8;
             s->sec_id = zalloc<ArcSecId>();
             s->sec_id->ids = strdup("= 1");
         },
         false},
        {"ArcUsrGrpId", ArcXDR_ArcUsrGrpId, sizeof(ArcUsrGrpId),
         [](void *p) {
             auto *u = static_cast<ArcUsrGrpId *>(p);
             u->id = 1;
             u->perms = 3;
         },
         false},
        {"ArcUser", ArcXDR_ArcUser, sizeof(ArcUser),
         [](void *p) { user(static_cast<ArcUser *>(p)); }, false},
        {"ArcGroup", ArcXDR_ArcGroup, sizeof(ArcGroup),
         [](void *p) {
             auto *g = static_cast<ArcGroup *>(p);
             g->gid = 80001;
             SAMPLE_PUT(g->name, "clerks");
             SAMPLE_PUT(g->upd_userid, "root");
         },
         false},
        {"ArcFieldFixedInfo", ArcXDR_ArcFieldFixedInfo, sizeof(ArcFieldFixedInfo),
         [](void *p) {
             auto *f = static_cast<ArcFieldFixedInfo *>(p);
             field(f, "name", 'S', 'B', 30);
             // One alias needs both arrays with one slot each. The external slot stays null, so a
             // missing text inside an array is covered too.
             f->alias_num = 1;
             f->internal = zalloc<ArcField>(1);
             f->external = zalloc<ArcField>(1);
             f->internal[0].str = strdup("x");
             f->external[0].str = nullptr;
         },
         false},
        {"ArcFieldInfo", ArcXDR_ArcFieldInfo, sizeof(ArcFieldInfo),
         [](void *p) {
             auto *f = static_cast<ArcFieldInfo *>(p);
             SAMPLE_PUT(f->name, "Amount");
             f->type = 'D';
             f->qual = 'B';
             f->id_info.info.d.min = -1.5;
             f->id_info.info.d.max = 1e9;
             f->id_info.info.d.right = 2;
             f->id_info.def_value[0].d = 3.25;
         },
         false},
        {"ArcPrinter", ArcXDR_ArcPrinter, sizeof(ArcPrinter),
         [](void *p) {
             auto *r = static_cast<ArcPrinter *>(p);
             r->pid = 2;
             SAMPLE_PUT(r->queue, "lp0");
             r->type = 'P';
         },
         false},
        {"ArcPrinterOptions", ArcXDR_ArcPrinterOptions, sizeof(ArcPrinterOptions),
         [](void *p) {
             auto *o = static_cast<ArcPrinterOptions *>(p);
             SAMPLE_PUT(o->name, "duplex");
             o->buf = strdup("-o sides=two-sided");
         },
         false},
        {"ArcIdAppl", ArcXDR_ArcIdAppl, sizeof(ArcIdAppl),
         [](void *p) { static_cast<ArcIdAppl *>(p)->view = strdup("V"); }, false},
        {"ArcStorageSet", ArcXDR_ArcStorageSet, sizeof(ArcStorageSet),
         [](void *p) {
             auto *s = static_cast<ArcStorageSet *>(p);
             s->sid = 3;
             SAMPLE_PUT(s->name, "SET");
             s->type = 'F';
             s->node_num = 2;
             s->nodes = zalloc<ArcStorageNode>(2);
             make_node(&s->nodes[0], 1);
             // The negative node number checks that the sign survives the trip through a 4-byte
             // word and back into 16 bits.
             make_node(&s->nodes[1], -2);
         },
         false},
        {"ArcApplGroup", ArcXDR_ArcApplGroup, sizeof(ArcApplGroup),
         [](void *p) { appl_group(static_cast<ArcApplGroup *>(p)); }, false},
        {"ArcFolderPartial", ArcXDR_ArcFolderPartial, sizeof(ArcFolder),
         [](void *p) {
             auto *f = static_cast<ArcFolder *>(p);
             f->fid = 3;
             SAMPLE_PUT(f->name, "F");
         },
         false},
        {"ArcFolder", ArcXDR_ArcFolder, sizeof(ArcFolder),
         [](void *p) { folder(static_cast<ArcFolder *>(p)); }, false},
        {"ArcResHandle", ArcXDR_ArcResHandle, sizeof(ArcResHandle),
         [](void *p) {
             auto *r = static_cast<ArcResHandle *>(p);
             r->rid = 8;
             r->comp_type = 'O';
             r->add_date = 1700000000;
         },
         false},
        {"ArcDoc", ArcXDR_ArcDoc, sizeof(ArcDoc), [](void *p) { doc(static_cast<ArcDoc *>(p)); },
         true},
        {"ArcDocList", ArcXDR_ArcDocList, sizeof(ArcDocList),
         [](void *p) {
             auto *l = static_cast<ArcDocList *>(p);
             doc(&l->doc, "one");
             l->next = zalloc<ArcDocList>();
             // The middle document has a null text, so the list must go on past it and not take
             // the missing text for its end.
             doc(&l->next->doc, nullptr);
             l->next->next = zalloc<ArcDocList>();
             doc(&l->next->next->doc, "three");
         },
         true},
        {"ArcDocArray", ArcXDR_ArcDocArray, sizeof(ArcDocArray),
         [](void *p) {
             auto *a = static_cast<ArcDocArray *>(p);
             a->docs_num = 2;
             // Just one block with two documents exists. The block size is larger than the count,
             // so the codec must stop at docs_num and not run to the end of a block.
             a->docs_per = 1000;
             a->docs = zalloc<ArcDoc *>(1);
             a->docs[0] = zalloc<ArcDoc>(2);
             doc(&a->docs[0][0], "x");
             doc(&a->docs[0][1], "");
         },
         true},
        {"ArcSegment", ArcXDR_ArcSegment, sizeof(ArcSegment),
         [](void *p) {
             auto *s = static_cast<ArcSegment *>(p);
             s->agid = 5001;
             SAMPLE_PUT(s->table_name, "AAA1");
             s->start_date = 18000;
             s->stop_date = 19000;
             s->mask = 1;
             s->ins_rows = 12;
         },
         false},
        {"ArcDBSeg", ArcXDR_ArcDBSeg, sizeof(ArcDBSeg),
         [](void *p) {
             auto *s = static_cast<ArcDBSeg *>(p);
             s->type = 'S';
             // Both bounds are heap texts because the type is 'S'. For number types the same slots
             // hold plain values that must not be freed.
             s->op = 0x40;
             s->val[0].str = strdup("a");
             s->val[1].str = strdup("z");
         },
         false},
        {"ArcTextSearch", ArcXDR_ArcTextSearch, sizeof(ArcTextSearch),
         [](void *p) {
             auto *t = static_cast<ArcTextSearch *>(p);
             t->appl_grp_fld = 1;
             t->str = strdup("needle");
             // The search conditions form a chain through `next`, so encoding, decoding and
             // freeing all have to follow it.
             t->next = zalloc<ArcTextSearch>();
             t->next->str = strdup("hay");
         },
         false},
        {"ArcAnnSearch", ArcXDR_ArcAnnSearch, sizeof(ArcAnnSearch),
         [](void *p) {
             auto *a = static_cast<ArcAnnSearch *>(p);
             a->search_color = 1;
             a->color = 3;
             a->text = strdup("note");
         },
         false},
        {"ArcAnn", ArcXDR_ArcAnn, sizeof(ArcAnn),
         [](void *p) {
             auto *a = static_cast<ArcAnn *>(p);
             a->id = 1;
             SAMPLE_PUT(a->userid, "jdoe");
             a->type = 0x4;
             a->time_stamp = 1700000000;
             a->text_buf = strdup("hello");
             a->reserved[0] = 2;
             a->image_buf_size = 5;
             // Five bytes are not a multiple of 4, so the image needs padding on the wire. The
             // block has no spare bytes, which lets the sanitizer build notice a read of the
             // padding from memory.
             a->image_buf = static_cast<char *>(malloc(5));
             memcpy(a->image_buf, "\x01\x02\x03\x04\x05", 5);
             SAMPLE_PUT(a->table_name, "AAA1");
             a->doc_exp_date = 20000;
         },
         false},
        {"ArcNamedQuery", ArcXDR_ArcNamedQuery, sizeof(ArcNamedQuery),
         [](void *p) {
             auto *q = static_cast<ArcNamedQuery *>(p);
             q->fid = 44;
             SAMPLE_PUT(q->name, "mine");
             q->buf = strdup("name=Smith");
         },
         false},
        {"ArcLoad", ArcXDR_ArcLoad, sizeof(ArcLoad),
         [](void *p) {
             auto *l = static_cast<ArcLoad *>(p);
             l->agid = 5001;
             SAMPLE_PUT(l->name, "5001-1-0");
             l->start = 1;
             l->stop = 2;
             l->exp_date = 3;
         },
         false},
        {"ArcMsgField S", ArcXDR_ArcMsgField, sizeof(ArcMsgField),
         [](void *p) {
             auto *m = static_cast<ArcMsgField *>(p);
             // With type 'S' the text is a heap string in `str`. The next row uses 'I', whose text
             // lies in the fixed array `not_str` and owns nothing.
             m->type = 'S';
             m->str = strdup("file.c");
         },
         false},
        {"ArcMsgField I", ArcXDR_ArcMsgField, sizeof(ArcMsgField),
         [](void *p) {
             auto *m = static_cast<ArcMsgField *>(p);
             m->type = 'I';
             SAMPLE_PUT(m->not_str, "1234");
         },
         false},
        {"ArcApplGroupList", ArcXDR_ArcApplGroupList, sizeof(ArcApplGroupList),
         [](void *p) {
             auto *l = static_cast<ArcApplGroupList *>(p);
             l->appl_grp = zalloc<ArcApplGroup>();
             appl_group(l->appl_grp);
             l->next = zalloc<ArcApplGroupList>(); /* a node without a group */
             l->next->next = zalloc<ArcApplGroupList>();
             l->next->next->appl_grp = zalloc<ArcApplGroup>();
             appl_group(l->next->next->appl_grp, false);
         },
         false},
        {"ArcOSInfo", ArcXDR_ArcOSInfo, sizeof(ArcOSInfo),
         [](void *p) {
             auto *o = static_cast<ArcOSInfo *>(p);
             o->os = ARC_OS_LINUX_INTEL;
             o->cp = 1208;
         },
         false},
        {"ArcConnectInfoPartial", ArcXDR_ArcConnectInfoPartial, sizeof(ArcConnectInfo),
         [](void *p) { static_cast<ArcConnectInfo *>(p)->flags1 = 0x80000004u; }, false},
    };
}

// Compares bytes, not structures, because decoded records hold other pointers than the source. A
// field lost in decoding shows up as a difference in the second encode, unless its sample value is
// zero.
TEST(XdrRecords, EncodeDecodeEncodeGivesTheSameBytes)
{
    ArcApplGroup *g = zalloc<ArcApplGroup>();
    appl_group(g);
    for (const RecordCase &c : record_cases()) {
        for (const LevelSet &l : kLevels) {
            SCOPED_TRACE(std::string(c.name) + " at " + l.name);
            // The other codecs get a null group, which shows that they do not depend on it.
            ArcApplGroup *grp = c.needs_group ? g : nullptr;
            void         *src = calloc(1, c.size);
            c.make(src);
            XdrMem m(l.bits);
            m.x.resv2 = grp;
            ASSERT_EQ(1, c.proc(m.encode(), src, -1));
            // A copy is needed because the same stream encodes again below and its output is then
            // compared with this one.
            Bytes first = m.out;

            // The target starts zeroed, so the decoder finds null pointers and allocates what it
            // needs.
            void *back = calloc(1, c.size);
            ASSERT_EQ(1, c.proc(m.decode(first), back, -1));
            // Nothing may be left over. A decoder that skipped the last field would otherwise
            // still report success.
            EXPECT_EQ(0u, m.remaining());
            ASSERT_EQ(1, c.proc(m.encode(), back, -1));
            EXPECT_EQ(first, m.out);

            /* Free mode releases both the caller-built and the decoded record;
             * the sanitizer build reports anything left behind. */
            release(c.proc, src, grp);
            release(c.proc, back, grp);
        }
    }
    release(ArcXDR_ArcApplGroup, g);
}

// Covers a connection that ends in the middle of a record. Whatever the decoder had allocated by
// then must be reachable from the record, with counts and pointers that free mode can follow.
TEST(XdrRecords, FreeModeOfPartlyDecodedRecords)
{
    /* Every prefix of a record's bytes fails to decode and leaves a record
     * that free mode releases (LeakSanitizer checks the sanitizer build). */
    ArcApplGroup *g = zalloc<ArcApplGroup>();
    appl_group(g);
    for (const RecordCase &c : record_cases()) {
        SCOPED_TRACE(c.name);
        ArcApplGroup *grp = c.needs_group ? g : nullptr;
        void         *src = calloc(1, c.size);
        c.make(src);
        // The fullest level set gives the longest records and so the largest number of places to
        // stop.
        XdrMem m(kAll7100);
        m.x.resv2 = grp;
        ASSERT_EQ(1, c.proc(m.encode(), src, -1));
        Bytes all = m.out;
        release(c.proc, src, grp);
        // Wire items are multiples of 4 bytes, so steps of 4 reach each border between units. The
        // first cut is 0, an empty stream, and the full length is left out because it would
        // succeed.
        for (size_t cut = 0; cut < all.size(); cut += 4) {
            void *back = calloc(1, c.size);
            // An EXPECT, so that a wrong answer does not end the test before the record is
            // released.
            EXPECT_EQ(0, c.proc(m.decode(all.data(), cut), back, -1)) << cut;
            release(c.proc, back, grp);
        }
    }
    release(ArcXDR_ArcApplGroup, g);
}

/* ---- single-record rules ------------------------------------------------------------------ */

TEST(XdrRecordRules, DatesAtAndBelowLevel2210)
{
    struct Case {
        int64_t  value;
        uint32_t levels;
        Bytes    wire;
        int64_t  back;
    };
    // The low 32 bits alone would mislead: -4294967296 + 5 would arrive as 5, a date just after
    // the start of 1970. The 7100 row shows that this bit by itself does not widen a date.
    const Case cases[] = {
        {5000000000LL, 0, {0x7F, 0xFF, 0xFF, 0xFF}, 0x7FFFFFFF},
        {-1, 0, {0xFF, 0xFF, 0xFF, 0xFF}, -1},
        /* far before 1970: the earliest 4-byte date, not the low 32 bits */
        {-3000000000LL, 0, {0x80, 0x00, 0x00, 0x00}, INT32_MIN},
        {-4294967296LL + 5, 0, {0x80, 0x00, 0x00, 0x00}, INT32_MIN},
        {19000, ARCXDR_LEVEL_7100, {0, 0, 0x4A, 0x38}, 19000},
        {5000000000LL, kAll2210, {0, 0, 0, 1, 0x2A, 0x05, 0xF2, 0x00}, 5000000000LL},
        {-2, kAll2210, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, -2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        XdrMem      m(c.levels);
        ArcDateType v = c.value;
        ASSERT_EQ(1, ArcXDR_ArcDateType(m.encode(), &v));
        EXPECT_EQ(c.wire, m.out);
        ArcDateType got = 0;
        // Decodes the bytes of the table and not the output just written, so writing and reading
        // are checked independently of each other.
        ASSERT_EQ(1, ArcXDR_ArcDateType(m.decode(c.wire), &got));
        EXPECT_EQ(c.back, got);
    }
}

TEST(XdrRecordRules, FieldTypeInfoByTypeAndQualifier)
{
    struct Case {
        char   type, qual;
        size_t bytes;
    };
    /* 'I'/'B' two longs; 'I'/'D' adds two 61-byte formats (here empty: 8
     * bytes each), a byte and a long; 'B' two 64-bit values; 'D' two doubles
     * and the digits; 'S' the wild byte; others nothing. */
    const Case cases[] = {{'I', 'B', 8},  {'N', 'B', 8},       {'I', 'D', 8 + 8 + 8 + 4 + 4},
                          {'B', 'B', 16}, {'B', 'Z', 16 + 24}, {'D', 'D', 20},
                          {'S', 'B', 4},  {'X', 'B', 0}};
    // For example 'B' with 'Z' gives 40: 16 for the two 64-bit bounds, then 8 + 8 for two empty
    // formats and 4 + 4 for the byte and the long. The qualifier alone decides whether the date
    // part follows.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(1, c.type) + c.qual);
        ArcFieldTypeInfo info{};
        XdrMem           m;
        ASSERT_EQ(1, ArcXDR_ArcFieldTypeInfo(m.encode(), &info, c.type, c.qual));
        EXPECT_EQ(c.bytes, m.out.size());
    }
    /* The fixed information of a string field adds dspl_len at 7100 only. */
    ArcFieldTypeFixedInfo fi{};
    XdrMem                low(0), high(ARCXDR_LEVEL_7100);
    ASSERT_EQ(1, ArcXDR_ArcFieldTypeFixedInfo(low.encode(), &fi, 'S'));
    ASSERT_EQ(1, ArcXDR_ArcFieldTypeFixedInfo(high.encode(), &fi, 'S'));
    // 12 bytes are the type byte, the length and the case byte, each in a 4-byte unit. The display
    // length makes it 16.
    EXPECT_EQ(12u, low.out.size());
    EXPECT_EQ(16u, high.out.size());
    // The same stream is used again, so the empty output below shows that a number field adds
    // nothing and also that encode() starts afresh.
    ASSERT_EQ(1, ArcXDR_ArcFieldTypeFixedInfo(low.encode(), &fi, 'I'));
    EXPECT_TRUE(low.out.empty());
}

TEST(XdrRecordRules, PrinterQueueCapacityDependsOnLevel)
{
    ArcPrinter p{};
    // This literal has 19 characters, and the strcat below brings it to 20.
    SAMPLE_PUT(p.queue, "twenty-characters-q");
    strcat(p.queue, "x"); /* 20 characters */
    for (uint32_t lv : {0u, static_cast<uint32_t>(ARCXDR_LEVEL_7100)}) {
        XdrMem m(lv);
        ASSERT_EQ(1, ArcXDR_ArcPrinter(m.encode(), &p, -1)) << "encoding sends the whole text";
        ArcPrinter back{};
        // Without the level bit the decoder's limit is below 20 characters, and a longer name
        // makes it fail instead of being cut. With 7100 the same name arrives whole.
        EXPECT_EQ(lv != 0 ? 1 : 0, ArcXDR_ArcPrinter(m.decode_own(), &back, -1)) << lv;
        if (lv != 0) {
            EXPECT_STREQ(p.queue, back.queue);
        }
    }
}

TEST(XdrRecordRules, SegmentConditionsBelow2210)
{
    ArcDBSeg s{};
    s.type = 'B';
    s.op = 0x8;
    s.val[0].b = 5;
    s.val[1].b = -7;
    XdrMem m(ARCXDR_LEVEL_2114);
    // The check asks beforehand whether the condition can be sent at this level. It gives a result
    // code that tells the reason, while the codec itself can only answer 0.
    ASSERT_EQ(ARCCS_OKAY, ArcXDR_ArcDBSegCheck(&m.x, &s));
    ASSERT_EQ(1, ArcXDR_ArcDBSeg(m.encode(), &s, -1));
    Wire w;
    // Below 2210 a 64-bit condition goes out as type 'I' with two 4-byte bounds, so 5 and -7 take
    // one word each.
    w.T("").B('I').S(8).L(5).S(-7);
    EXPECT_EQ(w.b, m.out);
    EXPECT_EQ('B', s.type) << "the caller's record is left as it was";

    /* A bound that 32 bits cannot hold is refused, not cut. */
    s.val[0].b = (int64_t{1} << 33) + 5;
    EXPECT_EQ(ARCCS_VERSION, ArcXDR_ArcDBSegCheck(&m.x, &s));
    EXPECT_EQ(0, ArcXDR_ArcDBSeg(m.encode(), &s, -1));

    XdrMem high(kAll2210);
    EXPECT_EQ(ARCCS_OKAY, ArcXDR_ArcDBSegCheck(&high.x, &s));
    ASSERT_EQ(1, ArcXDR_ArcDBSeg(high.encode(), &s, -1));
    Wire w2;
    // With the 2210 bit the type stays 'B' and both bounds take 8 bytes, so the value refused
    // above is sent in full.
    w2.T("").B('B').S(8).Q((int64_t{1} << 33) + 5).Q(-7);
    EXPECT_EQ(w2.b, high.out);
}

TEST(XdrRecordRules, CountsSentTwiceMustAgree)
{
    /* Alias table: the external count differs from alias_num. */
    ArcFieldFixedInfo f{};
    field(&f, "c", 'N', 'B');
    Wire a;
    // After the mask comes alias count 1 with the text "1", then the second count 2 with "x" and
    // "y". The bytes are well formed apart from that disagreement, so nothing else can cause the
    // failure.
    a.T("c").B('N').B('B').S(1).S(1).T("1").S(2).T("x").T("y").T("").T("").T("");
    XdrMem            m;
    ArcFieldFixedInfo back{};
    EXPECT_EQ(0, ArcXDR_ArcFieldFixedInfo(m.decode(a.b), &back, -1));
    EXPECT_EQ(nullptr, back.external) << "nothing allocated for a wrong count";
    ArcXDR_Free(ArcXDR_ArcFieldFixedInfo, &back);

    /* Folder map: flds_num sent again with a different value. */
    ArcFolder *fo = zalloc<ArcFolder>();
    folder(fo);
    ASSERT_EQ(1, ArcXDR_ArcFolder(m.encode(), fo, -1));
    Bytes bytes = m.out;
    /* The map's count is the 5 words before the end at this level. */
    size_t at = bytes.size() - 5 * 4;
    // The count is stored high byte first, so its value 2 sits in the fourth byte. Checking it
    // first makes the test stop if the layout changes, before it alters some other field.
    ASSERT_EQ(2, bytes[at + 3]);
    bytes[at + 3] = 3;
    ArcFolder *got = zalloc<ArcFolder>();
    // By this point the fields and the group have been decoded, so the release below also covers a
    // folder that failed near its end.
    EXPECT_EQ(0, ArcXDR_ArcFolder(m.decode(bytes), got, -1));
    release(ArcXDR_ArcFolder, got);
    release(ArcXDR_ArcFolder, fo);
}

TEST(XdrRecordRules, DocumentArraysDecodeIntoBlocksOfAThousand)
{
    // Group and field live on the stack, because the document codecs only read the field count and
    // types. They must outlive the documents, whose release takes the group again.
    ArcApplGroup      g{};
    ArcFieldFixedInfo f{};
    field(&f, "n", 'I', 'B');
    g.flds_num = 1;
    g.flds = &f;
    /* 2,500 documents with one 'I' value each. */
    Wire w;
    // Each document is a table name, flag 1 for no handle, flag 0 for values present, and its own
    // index as the value. The index then tells whether a document landed in the right place.
    w.L(2500);
    for (int i = 0; i < 2500; ++i)
        w.T("T").L(1).L(0).S(i);
    XdrMem m;
    m.x.resv2 = &g;
    ArcDocArray *a = zalloc<ArcDocArray>();
    ASSERT_EQ(1, ArcXDR_ArcDocArray(m.decode(w.b), a, -1));
    EXPECT_EQ(1000, a->docs_per);
    EXPECT_EQ(2500u, a->docs_num);
    // Document 1499 is in block 1499 / 1000 = 1 at place 1499 % 1000 = 499, and 2499 is in block 2
    // at the same place.
    EXPECT_EQ(1499, a->docs[1][499].flds[0].i);
    EXPECT_EQ(2499, a->docs[2][499].flds[0].i);
    // The allocator may give slightly more than was asked for. The integer division drops that
    // remainder, as long as it is smaller than one document.
    EXPECT_EQ(1000u, malloc_usable_size(a->docs[1]) / sizeof(ArcDoc));
    // The last block is sized for the 500 documents left and not for a full thousand, so code must
    // not index past docs_num.
    EXPECT_EQ(500u, malloc_usable_size(a->docs[2]) / sizeof(ArcDoc));
    ArcXDR_FreeDocArray(&g, a);

    /* A count over the cap is refused before anything is allocated; a count
     * the stream does not back up fails after one block. */
    for (uint32_t n : {static_cast<uint32_t>(ARCXDR_MAX_DOCS) + 1, 4000000u}) {
        Wire big;
        big.L(n);
        ArcDocArray *b = zalloc<ArcDocArray>();
        EXPECT_EQ(0, ArcXDR_ArcDocArray(m.decode(big.b), b, -1));
        ArcXDR_FreeDocArray(&g, b);
    }
}

TEST(XdrRecordRules, DataBlocksTakeTheBufferCapacity)
{
    XdrMem   m;
    Wire     w;
    uint32_t len = 0;
    w.L(6);
    // Six data bytes and two of padding. The padding is not counted in the length word.
    w.b.insert(w.b.end(), {1, 2, 3, 4, 5, 6, 0, 0});
    char  small[4];
    char *buf = small;
    // A buffer given by the caller is not replaced by a larger one: 6 bytes do not fit into 4, so
    // the call fails.
    EXPECT_EQ(0, ArcXDR_DATA(m.decode(w.b), &buf, &len, sizeof small));
    char big[8];
    buf = big;
    ASSERT_EQ(1, ArcXDR_DATA(m.decode(w.b), &buf, &len, sizeof big));
    EXPECT_EQ(6u, len);
    EXPECT_EQ(6, big[5]);
    char *own = nullptr;
    // With a null pointer and capacity 0 the codec allocates the block itself. The caller then
    // owns it and gives it back through free mode, which also clears the pointer.
    ASSERT_EQ(1, ArcXDR_DATA(m.decode(w.b), &own, &len, 0));
    m.x.x_op = ARCXDR_OP_FREE;
    ArcXDR_DATA(&m.x, &own, &len, 0);
    EXPECT_EQ(nullptr, own);
    Wire zero;
    zero.L(0);
    buf = big;
    ASSERT_EQ(1, ArcXDR_DATA(m.decode(zero.b), &buf, &len, sizeof big));
    // An empty block sets the pointer to null even though the caller supplied a buffer. Code that
    // decodes in a loop must set `buf` again before each call, as done here.
    EXPECT_EQ(nullptr, buf);
    EXPECT_EQ(0u, len);
}

TEST(XdrRecordRules, DecodingIntoAFullSizeDocumentStaysInsideTheBlock)
{
    ArcApplGroup *g = zalloc<ArcApplGroup>();
    appl_group(g); /* 'S' field of 10 characters: 21 bytes reserved */
    ArcDoc *src = zalloc<ArcDoc>();
    // 21 characters and the terminating zero need 22 bytes, one more than the field reserves.
    doc(src, "twenty-one-characters");
    XdrMem m(ARCXDR_LEVEL_2114);
    m.x.resv2 = g;
    ASSERT_EQ(1, ArcXDR_ArcDoc(m.encode(), src, -1));
    Bytes too_long = m.out;
    free(src->flds[0].str);
    // 20 characters and the zero fill the 21 reserved bytes exactly, so both sides of the limit
    // are tested.
    src->flds[0].str = strdup("twenty-characters-ok");
    ASSERT_EQ(1, ArcXDR_ArcDoc(m.encode(), src, -1));
    Bytes fits = m.out;

    ArcDoc *work = nullptr;
    ASSERT_EQ(ARCCS_OKAY,
              ArcCS_DocAllocate(g, &work, ARCCS_DOC_HIT_EXTRA, ARC_DOC_ALLOC_METHOD_CREATE));
    // The work document already has room for its texts, so the decoder has to write into that
    // space and respect its size, unlike the tests above where it starts from null pointers.
    ASSERT_EQ(1, ArcXDR_ArcDoc(m.decode(fits), work, -1));
    EXPECT_STREQ("twenty-characters-ok", work->flds[0].str);
    EXPECT_STREQ("LO", work->handle->extra_info);
    EXPECT_EQ(19000, work->flds[1].b);
    /* The next response: the driver frees extra_info, then decodes again. */
    free(work->handle->extra_info);
    // Without this the next decode and the final free would meet a pointer to released memory.
    work->handle->extra_info = nullptr;
    EXPECT_EQ(0, ArcXDR_ArcDoc(m.decode(too_long), work, -1));
    // Each document goes back the way it came: `work` was made by the allocation call, while `src`
    // was put together from separate heap pieces.
    ArcCS_DocFree(g, work);
    ArcXDR_FreeDoc(g, src);
    release(ArcXDR_ArcApplGroup, g);
}

/* ---- the same records on a stream whose peer page is UCS-2 ------------------------------- */

class XdrRecordsUcs2 : public ::testing::Test
{
  protected:
    // Stays null when the startup does not deliver a handle. TearDown also runs after a skipped
    // SetUp, so it tests for null before the shutdown.
    ArcIconvStartupHandle h = nullptr;

    void SetUp() override
    {
        if (ArcICONV_Startup(&h, nullptr) != ARCICONV_OKAY)
            GTEST_SKIP() << "code-page conversion tables are not available";
    }
    void TearDown() override
    {
        if (h != nullptr)
            ArcICONV_Shutdown(h);
    }
    /* Opens the converters of m: local page 819, peer page 13488. */
    void convert(XdrMem &m) { ASSERT_EQ(1, ArcXDR_Create(&m.x, h, 819, 13488)); }
};

TEST_F(XdrRecordsUcs2, GoldenUserAndDocument)
{
    ArcUser u{};
    user(&u);
    ArcApplGroup *g = zalloc<ArcApplGroup>();
    appl_group(g);
    ArcDoc *d = zalloc<ArcDoc>();
    doc(d);
    for (const LevelSet &l : kLevels) {
        SCOPED_TRACE(l.name);
        XdrMem m(l.bits);
        convert(m);
        m.x.resv2 = g;
        ASSERT_EQ(1, ArcXDR_ArcUser(m.encode(), &u, -1));
        // Only the texts differ from the plain form: their length words double and each character
        // gets a zero byte in front. Numbers and single byte units are not converted.
        EXPECT_EQ(user_wire(u, l.bits, true).b, m.out);
        ASSERT_EQ(1, ArcXDR_ArcDoc(m.encode(), d, -1));
        EXPECT_EQ(doc_wire(*d, l.bits, true).b, m.out);
        // The converters belong to this stream, which is new for each level set, so they are
        // closed before it goes out of scope.
        ArcXDR_Destroy(&m.x, 819);
    }
    ArcXDR_FreeDoc(g, d);
    release(ArcXDR_ArcApplGroup, g);
}

// The same round trip as above with conversion in both directions. A decoded text must be back in
// the local page, or the second encode would convert it twice and give other bytes.
TEST_F(XdrRecordsUcs2, EncodeDecodeEncodeGivesTheSameBytes)
{
    ArcApplGroup *g = zalloc<ArcApplGroup>();
    appl_group(g);
    for (const RecordCase &c : record_cases()) {
        for (const LevelSet &l : kLevels) {
            SCOPED_TRACE(std::string(c.name) + " at " + l.name);
            ArcApplGroup *grp = c.needs_group ? g : nullptr;
            void         *src = calloc(1, c.size);
            c.make(src);
            XdrMem m(l.bits);
            convert(m);
            m.x.resv2 = grp;
            ASSERT_EQ(1, c.proc(m.encode(), src, -1));
            Bytes first = m.out;
            void *back = calloc(1, c.size);
            ASSERT_EQ(1, c.proc(m.decode(first), back, -1));
            EXPECT_EQ(0u, m.remaining());
            ASSERT_EQ(1, c.proc(m.encode(), back, -1));
            EXPECT_EQ(first, m.out);
            release(c.proc, src, grp);
            release(c.proc, back, grp);
            // Closed only after both records are released, because free mode runs through a codec
            // as well.
            ArcXDR_Destroy(&m.x, 819);
        }
    }
    release(ArcXDR_ArcApplGroup, g);
}

} // namespace

TEST(XdrRecordRules, EnumerationsFromThePeerStayInRange)
{
    struct Case {
        Bytes wire;
        int   rc;   /* the codec's answer */
        int   want; /* the value stored when it succeeds */
    };
    // 16 is the highest result code accepted. 17, -1 and the largest positive number are read
    // without an error but stored as the general failure, so later code does not meet an unknown
    // value.
    const Case cs_cases[] = {
        {{0, 0, 0, 0}, 1, ARCCS_OKAY},
        {{0, 0, 0, 16}, 1, ARCCS_VERSION},
        {{0, 0, 0, 17}, 1, ARCCS_FAILED},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 1, ARCCS_FAILED},
        {{0x7F, 0xFF, 0xFF, 0xFF}, 1, ARCCS_FAILED},
    };
    for (const Case &c : cs_cases) {
        XdrMem m(0);
        ArcCS  v = ARCCS_OKAY;
        ASSERT_EQ(c.rc, ArcXDR_ArcCS(m.decode(c.wire), &v));
        EXPECT_EQ(c.want, v);
    }
    // An unlisted system number such as 99 or -2 becomes "unknown". The variable starts with
    // another value, so the test sees that it was really overwritten.
    const Case os_cases[] = {
        {{0, 0, 0, 18}, 1, ARC_OS_LINUX_INTEL},
        {{0, 0, 0, 99}, 1, ARC_OS_UNKNOWN},
        {{0xFF, 0xFF, 0xFF, 0xFE}, 1, ARC_OS_UNKNOWN},
    };
    for (const Case &c : os_cases) {
        XdrMem m(0);
        ArcOS  v = ARC_OS_LINUX_INTEL;
        ASSERT_EQ(c.rc, ArcXDR_ArcOS(m.decode(c.wire), &v));
        EXPECT_EQ(c.want, v);
    }
    XdrMem      m(0);
    // Password results are stricter: 2 is the last one accepted, and 3 makes the codec itself fail
    // instead of being replaced by some default.
    ArcPasswdRC p = ARC_PASSWD_OKAY;
    EXPECT_EQ(1, ArcXDR_ArcPasswdRC(m.decode({0, 0, 0, 2}), &p));
    EXPECT_EQ(ARC_PASSWD_USEREXIT, p);
    EXPECT_EQ(0, ArcXDR_ArcPasswdRC(m.decode({0, 0, 0, 3}), &p));
}

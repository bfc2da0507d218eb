/*
 * Request and response envelopes: golden bytes of the header forms, and
 * round trips of every request code's parameters at each level set.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "cs/xport/qelxportreq.h"
#include "cs/rec/cs_samples.h"
#include "xport_mem.h"

namespace
{

/* A connection record at a level: flags1 and flags2 as negotiation sets them. */
struct Level {
    // Used to label failures through SCOPED_TRACE; the tests pick a level by its index in kLevels,
    // not by this text.
    const char *name;
    uint32_t    flags1;
    uint32_t    flags2;
};
// Ordered from oldest to newest, with bits added at each step. Bit 0x00100000 of flags1 brings the
// response flags word and the request's buffer size; 0x40000000 brings the server message text.
// 0x345 is 0x45 with 0x300 added. Tests refer to entries 1, 2 and 4 by index, so a new level
// inserted in the middle would shift them onto other rows.
const Level kLevels[] = {
    {"210", 0, 0},
    {"2114", 0x00100000u, 0},
    {"2208", 0x40100000u, 0},
    {"2210", 0x40100000u, 0x45u},
    {"7100", 0x40100000u, 0x345u},
};

// Returns a heap record that the caller releases with free. Since calloc zeroes it, whatever is
// not set here, such as the message user id and the server id, goes out as empty or zero, and the
// golden bytes count on that.
ArcServer *new_server(uint32_t flags1, uint32_t flags2)
{
    ArcServer *s = static_cast<ArcServer *>(calloc(1, sizeof(ArcServer)));
    s->con_info.flags1 = flags1;
    s->con_info.flags2 = flags2;
    s->os_clnt.os = ARC_OS_LINUX_INTEL;
    return s;
}

// Joins words with single spaces, the layout XportMem::hex() returns, so an expected value can be
// written word by word with notes beside it.
std::string hex_words(std::initializer_list<const char *> words)
{
    std::string s;
    for (const char *w : words) {
        // No separator goes before the first word or after the last, which is why callers add
        // their own " " when they append zeros() to the result.
        if (!s.empty())
            s += ' ';
        s += w;
    }
    return s;
}

// Gives a run of zero words in the same layout: zeros(2) is "00000000 00000000", and zeros(0) is
// an empty string.
std::string zeros(int words)
{
    std::string s;
    for (int i = 0; i < words; ++i)
        s += i ? " 00000000" : "00000000";
    return s;
}

TEST(XportEnvelope, VersionRequestGoldenBytes)
{
    XportMem        m;
    ArcXPortRequest req;
    memset(&req, 0, sizeof req);
    req.func = XPORT_VERSION;
    // This value must not show up in the output. With the levels clear the buffer size is not
    // sent, so the expected words contain no ffffffff.
    req.resp_buf_size = 0xFFFFFFFFu;
    req.parms.version.version = 7100;
    // Six words are expected: 1 for "no server part", since arc_srvr is null, then code 0, two
    // window words, the misc word, and 7100, which is 0x1bbc.
    ASSERT_EQ(ArcXPORTP_XDRRequest(m.encode(), &req, 0), 1);
    /* No server part, levels clear: the windows and misc follow the flag. */
    EXPECT_EQ(m.hex(), "00000001 00000000 00000000 00000000 00000000 00001bbc");
}

TEST(XportEnvelope, LogonRequestGoldenBytes)
{
    // Each row pairs a level and a text form with the exact bytes of a logon request for user "ab"
    // and password "c".
    struct Case {
        const Level *lvl;
        const char  *msg_user;
        ArcIconvCP   cp; /* 0: single-byte text; 819: UCS-2 on the wire */
        // String lengths count the terminator, and the data is padded to four bytes. "ab" has
        // length 3; its bytes 61 62 are complemented to 9e 9d, while the terminator stays 00,
        // giving 9e9d0000. In UCS-2 the length is in bytes, so the same text has length 6 and 0061
        // 0062 becomes ff9e ff9d. The message user "u1" is sent without the complement, as
        // 75310000 or 00750031.
        std::string  want;
    } cases[] = {
        {&kLevels[1], "", 0,
         hex_words({"00000000", "00100000", "00000000", "00000012", "00000000", /* flags, os */
                    "00000001", "00000000", "00000001", "00000000", "00000000", /* msg info */
                    "00000001",                                                 /* no security id */
                    "00000003", "00000000", "00000000", "ffffffff", /* func, windows, size */
                    "00000000",                                     /* misc */
                    "00000003", "9e9d0000", "00000002", "9c000000"})},
        {&kLevels[4], "u1", 0,
         hex_words({"00000000", "40100000", "00000000", "00000012", "00000000", "00000003",
                    "75310000", "00000001", "00000000", "00000000", "00000001",
                    "00000345", /* flags2 at 2208 */
                    "00000003", "00000000", "00000000", "ffffffff", "00000000"}) +
             " " + zeros(16) + /* server id */
             " 00000003 75310000 00000003 9e9d0000 00000002 9c000000"},
        {&kLevels[4], "u1", 819,
         hex_words({"00000000", "40100000", "00000000", "00000012", "00000000", "00000006",
                    "00750031", "00000000", "00000002", "00000000", "00000000", "00000001",
                    "00000345", "00000003", "00000000", "00000000", "ffffffff", "00000000"}) +
             " " + zeros(16) +
             " 00000006 00750031 00000000 00000006 ff9eff9d 00000000 00000004 ff9c0000"},
    };
    ArcIconvStartupHandle startup = nullptr;
    // A failed startup is not a test failure; it just rules out the rows that need conversion.
    bool                  have_tables = ArcICONV_Startup(&startup, nullptr) == ARCICONV_OKAY;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.lvl->name) + " cp " + std::to_string(c.cp));
        // Rows with cp 0 need no tables and still run, so the single-byte golden bytes are checked
        // on any build.
        if (c.cp != 0 && !have_tables)
            continue; /* conversion tables not built */
        XportMem        m(startup, c.cp);
        // The levels reach the encoder through this record: the request carries flags1 and, at the
        // 7100 row, flags2 in its server part.
        ArcServer      *s = new_server(c.lvl->flags1, c.lvl->flags2);
        ArcXPortRequest req;
        memset(&req, 0, sizeof req);
        SAMPLE_PUT(s->msg_info.userid, c.msg_user);
        req.arc_srvr = s;
        req.func = XPORT_SERVER_LOGIN;
        req.resp_buf_size = 0xFFFFFFFFu;
        SAMPLE_PUT(req.parms.login.userid, "ab");
        SAMPLE_PUT(req.parms.login.passwd, "c");
        ASSERT_EQ(ArcXPORTP_XDRRequest(m.encode(), &req, 0), 1);
        EXPECT_EQ(m.hex(), c.want);
        // The encoder changes the stream's text mode while it writes the credentials and must put
        // it back, or later strings on the same stream would be complemented too.
        EXPECT_EQ(m.x.x_cs, ARCXDR_CS_NONE);

        /* The receiver takes the levels from the server part and undoes the
         * complement. */
        XportMem        r(startup, c.cp);
        ArcXPortRequest got;
        memset(&got, 0, sizeof got);
        // The new stream r has been told no level. It has to read the server part first and apply
        // its flags before it can know which of the later words are present.
        ASSERT_EQ(ArcXPORTP_XDRRequest(r.decode(m.out), &got, 0), 1);
        EXPECT_EQ(r.remaining(), 0u);
        EXPECT_STREQ(got.parms.login.userid, "ab");
        EXPECT_STREQ(got.parms.login.passwd, "c");
        // Of the two levels used here, just the last entry of kLevels has the 0x300 bits in
        // flags2, so the 7100 mode must stay off for the 2114 row.
        EXPECT_EQ(r.xp.mod_7100, c.lvl == &kLevels[4] ? 1 : 0);
        EXPECT_EQ(r.xp.mod_2114, 1);
        ArcXDR_Free(ArcXPORTP_XDRRequest, &got);
        // Decoding allocated this server record, so free mode must release it and clear the
        // pointer. The sender's own record s is separate and is freed by the test.
        EXPECT_EQ(got.arc_srvr, nullptr);
        free(s);
    }
    if (startup != nullptr)
        ArcICONV_Shutdown(startup);
}

TEST(XportEnvelope, ResponseBelow2114HasNoFlagsWord)
{
    XportMem         m;
    ArcXPortResponse resp;
    memset(&resp, 0, sizeof resp);
    // Stale values are planted in flags and srvr_msg so the test can tell a decoder that clears
    // fields absent from the wire from one that leaves them untouched.
    resp.flags = 7;
    SAMPLE_PUT(resp.srvr_msg, "stale");
    // Two big-endian words: return code 12, which is ARCCS_PASSWD_CHNG, then code 0, which is
    // XPORT_VERSION. The stream is fresh, so its levels are clear and nothing else is expected.
    ASSERT_EQ(ArcXPORTP_XDRResponse(m.decode({0, 0, 0, 12, 0, 0, 0, 0}), &resp, 0), 1);
    EXPECT_EQ(m.remaining(), 0u);
    EXPECT_EQ(resp.rc, ARCCS_PASSWD_CHNG);
    EXPECT_EQ(resp.func, XPORT_VERSION);
    EXPECT_EQ(resp.flags, 0u);
    EXPECT_STREQ(resp.srvr_msg, "");

    // The other direction: a nonzero flags value is dropped silently at this level, and the output
    // is still just two words.
    resp.flags = 1;
    ASSERT_EQ(ArcXPORTP_XDRResponse(m.encode(), &resp, 0), 1);
    EXPECT_EQ(m.hex(), "0000000c 00000000");
}

TEST(XportEnvelope, LogonResponseServerSystemByLevel)
{
    /* Below 2209 only the operating system; from 2219 code page and id. */
    struct Case {
        // The level for the exchange, followed by the code page and the first server id byte that
        // should survive it. Zero means the field was not sent, although the response sets both.
        const Level *lvl;
        int32_t      cp;
        char         id0;
    } cases[] = {{&kLevels[2], 0, 0}, {&kLevels[4], 850, 'Q'}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lvl->name);
        // Both streams must first pass a request, because a response does not carry the levels
        // itself. Stream a takes them from the server record when encoding, stream b from the
        // server part when decoding.
        XportMem        a, b;
        ArcServer      *s = new_server(c.lvl->flags1, c.lvl->flags2);
        ArcXPortRequest req;
        memset(&req, 0, sizeof req);
        req.arc_srvr = s;
        req.func = XPORT_SERVER_SUPPORT;
        ASSERT_EQ(ArcXPORTP_XDRRequest(a.encode(), &req, 0), 1);
        ArcXPortRequest got;
        memset(&got, 0, sizeof got);
        ASSERT_EQ(ArcXPORTP_XDRRequest(b.decode(a.out), &got, 0), 1);
        // The decoded request can go before the response is written, as stream b keeps the levels
        // on its own and not in got.
        ArcXDR_Free(ArcXPORTP_XDRRequest, &got);

        ArcXPortResponse resp;
        memset(&resp, 0, sizeof resp);
        // The answer's code need not match the request sent just before; that request served to
        // set the levels on the two streams.
        resp.func = XPORT_SERVER_LOGIN;
        resp.parms.login.os_srvr.os = ARC_OS_LINUX_INTEL;
        resp.parms.login.os_srvr.cp = 850;
        resp.parms.login.srvr_id[0] = 'Q';
        ASSERT_EQ(ArcXPORTP_XDRResponse(b.encode(), &resp, 0), 1);
        ArcXPortResponse back;
        memset(&back, 0, sizeof back);
        ASSERT_EQ(ArcXPORTP_XDRResponse(a.decode(b.out), &back, 0), 1);
        EXPECT_EQ(a.remaining(), 0u);
        EXPECT_EQ(back.parms.login.os_srvr.os, ARC_OS_LINUX_INTEL);
        // At 2208 the sender's 850 is left out and the zeroed field stays 0; at 7100 it arrives as
        // 850.
        EXPECT_EQ(back.parms.login.os_srvr.cp, c.cp);
        EXPECT_EQ(back.parms.login.srvr_id[0], c.id0);
        ArcXDR_Free(ArcXPORTP_XDRResponse, &back);
        free(s);
    }
}

TEST(XportEnvelope, RequestWithoutServerPartKeepsLevels)
{
    XportMem        a, b;
    // The 7100 level is chosen because it has the most header fields, so a level lost between the
    // requests would change the size or break the decode.
    ArcServer      *s = new_server(0x40100000u, 0x345u);
    ArcXPortRequest req;
    memset(&req, 0, sizeof req);
    req.arc_srvr = s;
    req.func = XPORT_SERVER_SUPPORT;
    ASSERT_EQ(ArcXPORTP_XDRRequest(a.encode(), &req, 0), 1);
    // Taken now because the next encode on stream a replaces a.out.
    size_t          with_part = a.out.size();
    ArcXPortRequest got;
    memset(&got, 0, sizeof got);
    ASSERT_EQ(ArcXPORTP_XDRRequest(b.decode(a.out), &got, 0), 1);
    ArcXDR_Free(ArcXPORTP_XDRRequest, &got);

    /* The data request of an upload: no server part, same levels on both
     * sides (buffer size, server id, user id still travel). */
    req.arc_srvr = nullptr;
    req.func = XPORT_DOC_ADD;
    // With doc 0 the request carries a raw piece of data in buf, in place of the document
    // description that doc 1 sends.
    req.parms.doc_add.doc = 0;
    char data[] = "abcde";
    req.parms.doc_add.buf = data;
    req.parms.doc_add.buf_len = 5;
    ASSERT_EQ(ArcXPORTP_XDRRequest(a.encode(), &req, 0), 1);
    // In order: the "no server part" flag 4, code and two windows 12, buffer size 4, misc 4,
    // server id 64, empty user id 8 (length 1 plus a padded terminator), doc 4, data length 4, and
    // five data bytes padded to 8. That makes 112 bytes.
    EXPECT_EQ(a.out.size(), 4 + 12 + 4 + 4 + 64 + 8 + 4 + 4 + 8u);
    EXPECT_GT(with_part, 0u);
    memset(&got, 0, sizeof got);
    ASSERT_EQ(ArcXPORTP_XDRRequest(b.decode(a.out), &got, 0), 1);
    EXPECT_EQ(b.remaining(), 0u);
    // This must stop the test on failure, since the memcmp below reads five bytes from the decoded
    // buffer.
    ASSERT_EQ(got.parms.doc_add.buf_len, 5u);
    EXPECT_EQ(memcmp(got.parms.doc_add.buf, "abcde", 5), 0);
    ArcXDR_Free(ArcXPORTP_XDRRequest, &got);
    free(s);
}

TEST(XportEnvelope, UnknownAndRetiredCodesFail)
{
    // The round-trip loop further down skips 94 and 98 for the same reason. Request and response
    // are tried separately because each direction has to refuse the code itself.
    for (int func : {94, 98, 122, 500}) {
        SCOPED_TRACE(func);
        XportMem        m;
        ArcXPortRequest req;
        memset(&req, 0, sizeof req);
        req.func = static_cast<ArcXPortFunc>(func);
        EXPECT_EQ(ArcXPORTP_XDRRequest(m.encode(), &req, 0), 0);
        ArcXPortResponse resp;
        memset(&resp, 0, sizeof resp);
        resp.func = static_cast<ArcXPortFunc>(func);
        EXPECT_EQ(ArcXPORTP_XDRResponse(m.encode(), &resp, 0), 0);
    }
}

/* ---- round trips of every code ------------------------------------------------------ */

/* Sample records shared by every code, built once and kept for the run. */
struct Samples {
    ArcApplGroup      group;
    ArcUser           user;
    ArcGroup          grp;
    ArcFolder         folder;
    ArcAppl           appl;
    ArcIdApplGroup    ag_id;
    ArcIdAppl         appl_id;
    ArcStorageNode    snode;
    ArcStorageSet     sset;
    ArcDoc            doc;
    ArcDocList        list;
    ArcDocHandle      hndl;
    ArcResHandle      res;
    ArcSegment        seg;
    ArcLoad           load;
    ArcDBSeg          db_seg;
    ArcTextSearch     text;
    ArcAnnSearch      ann_search;
    ArcAnn            ann;
    ArcNamedQuery     nq;
    ArcPrinter        prt;
    ArcPrinterOptions opts;
    ArcSystem         system;
    ArcMsgField       msg_flds[2];
    ArcFolAgFld       fol_flds[2];
    ArcApplGroupList  ag_list;
    ArcSecId          sec_id;
    ArcIdFolder       fold_id;
    ArcUsrGrpId       ug;
    // From here on the members have initial values, which are set before the constructor body
    // runs. The memset there stops at this field, so a new record that needs zeroing belongs above
    // it.
    char              blob[7] = "binary";
    char              text_a[8] = "alpha";
    char              text_b[8] = "beta";

    Samples()
    {
        // Clears the records but not the text arrays at the end; clearing the whole object would
        // wipe "binary", "alpha" and "beta".
        memset(static_cast<void *>(this), 0, offsetof(Samples, blob));
        samples::appl_group(&group);
        samples::user(&user);
        grp.gid = 80001;
        SAMPLE_PUT(grp.name, "clerks");
        samples::folder(&folder);
        appl.aid = 7;
        SAMPLE_PUT(appl.name, "Print");
        ag_id.id = 12;
        ag_id.q_restrict = strdup("x = 1");
        appl_id.id = 12;
        appl_id.view = strdup("v");
        snode.nid = 2;
        SAMPLE_PUT(snode.name, "node");
        SAMPLE_PUT(snode.passwd, "secret");
        sset.sid = 3;
        SAMPLE_PUT(sset.name, "set");
        sset.node_num = 1;
        // The set's node array is the single snode above, so node_num must stay 1.
        sset.nodes = &snode;
        samples::doc(&doc);
        // A plain struct copy: list.doc shares its field values and handle with doc. This and the
        // handle copy below must come after samples::doc, which fills them in.
        list.doc = doc;
        hndl = *doc.handle;
        res.rid = 4;
        res.agid = 5001;
        res.comp_type = 'O';
        seg.agid = 5001;
        SAMPLE_PUT(seg.table_name, "AAA1");
        seg.start_date = 18000;
        load.agid = 5001;
        SAMPLE_PUT(load.name, "L1");
        SAMPLE_PUT(db_seg.table_name, "AAA1");
        text.appl_grp_fld = 1;
        text.str = text_a;
        ann_search.search_color = 1;
        ann_search.color = 2;
        ann_search.text = text_b;
        ann.id = 12;
        SAMPLE_PUT(ann.userid, "jdoe");
        ann.text_buf = text_a;
        nq.fid = 44;
        SAMPLE_PUT(nq.name, "mine");
        nq.buf = text_b;
        prt.pid = 9;
        SAMPLE_PUT(prt.name, "lp0");
        opts.id = 12;
        opts.buf = text_a;
        system.passwd_exp = 60;
        msg_flds[0].type = 'S';
        msg_flds[0].str = text_a;
        msg_flds[1].type = 'I';
        SAMPLE_PUT(msg_flds[1].not_str, "17");
        fol_flds[0].first = 1;
        fol_flds[1].second = 2;
        ag_list.appl_grp = &group;
        sec_id.uid = 12;
        sec_id.ids = text_a;
        fold_id.id = 12;
        // A negative count, so a codec that lost the sign would have something to get wrong.
        fold_id.hits = -1;
        ug.id = 12;
        ug.perms = 3;
    }
};

// Built on first use and kept on the heap without being deleted. The fill functions hand out
// pointers into it, so free mode may be run on decoded envelopes but not on ones filled from here.
Samples &S()
{
    static Samples *s = new Samples();
    return *s;
}

/* Fills the request parameters of func with every field its shape has. */
void fill_request(ArcXPortRequestParms &p, int func)
{
    Samples &s = S();
    // Clears what an earlier code left behind, so pointers not set below are null and travel as
    // absent.
    memset(&p, 0, sizeof p);
    switch (func) {
    case 0:
        p.version.version = 2219;
        return;
    case 3:
        SAMPLE_PUT(p.login.userid, "jdoe");
        SAMPLE_PUT(p.login.passwd, "pw");
        return;
    case 6:
    case 7:
        p.user_add.user = &s.user;
        return;
    case 8:
        p.user_update.user = &s.user;
        SAMPLE_PUT(p.user_update.passwd, "new");
        p.user_update.new_pass = 1;
        return;
    case 9:
    case 13:
        p.user_query.usr = s.text_a;
        p.user_query.grp = s.text_b;
        p.user_query.agid = 5001;
        p.user_query.fid = 44;
        return;
    case 10:
    case 11:
    case 12:
    case 14:
    case 15:
        p.group_add.group = &s.grp;
        p.group_add.prev_owner_id = 3;
        p.group_add.user = &s.user;
        return;
    case 16:
    case 18:
    case 21:
    case 23:
        p.folder_add.folder = &s.folder;
        p.folder_add.id = 12;
        return;
    case 17:
    case 19:
    case 20:
    case 22:
    case 24:
    case 25:
    case 26:
    case 27:
    case 31:
    case 32:
    case 64:
    case 73:
    case 121: {
        ArcXPortReqIds &q = p.folder_query;
        q.fid = 44;
        q.agid = 5001;
        q.aid = 7;
        q.id = 12;
        q.rid = 4;
        q.get_all = 1;
        q.ids = s.text_a;
        q.app_grp = s.text_b;
        q.fold = s.text_a;
        q.query_type = 2;
        q.fld_num = 2;
        q.flds = s.fol_flds;
        // Code 73 also has its folder id set through the named query member, and this comes last
        // so that no assignment to the id shape can follow it.
        if (func == 73) {
            p.named_query_add.fid = 44;
        }
        return;
    }
    case 28:
    case 29:
    case 30:
    case 33:
    case 34:
    case 35:
    case 36:
    case 37:
    case 38:
    case 39:
    case 40:
    case 41:
    case 42:
    case 43:
    case 44:
    case 45:
    case 65:
    case 66:
    case 86: {
        ArcXPortReqApplGroup &q = p.applgroup_add;
        q.agid = 5001;
        q.aid = 7;
        q.id = 12;
        q.appl_grp = &s.group;
        q.sid = 3;
        q.ag_id_info = &s.ag_id;
        q.appl = &s.appl;
        q.appl_id_info = &s.appl_id;
        return;
    }
    case 46:
    case 47:
    case 48:
    case 49:
    case 50:
    case 51:
    case 53:
        p.snode_add.snode = &s.snode;
        p.snode_add.sid = 3;
        p.snode_add.sset = &s.sset;
        return;
    case 54:
    case 95:
    case 96: {
        ArcXPortReqDocAdd &q = p.doc_add;
        // Selects the document description form. snode_sec is left null on purpose:
        // FieldsComeBackByValue checks that an absent record decodes as null.
        q.doc = 1;
        q.appl_grp = &s.group;
        q.list = &s.list;
        q.snode_pri = &s.snode;
        q.handle = &s.hndl;
        q.seg_date = 19000;
        q.comp_type = 'L';
        q.new_comp_type = 'O';
        q.is_func = 1;
        return;
    }
    case 55:
    case 56:
    case 57:
    case 58:
    case 59:
    case 60:
    case 61:
    case 62:
    case 63:
    case 67:
    case 68:
    case 99:
    case 100:
    case 101:
    case 103:
    case 112: {
        ArcXPortReqDoc &q = p.doc_delete;
        q.appl_grp = &s.group;
        q.doc = &s.doc;
        q.upd_doc = &s.doc;
        q.appl = &s.appl;
        q.snode = &s.snode;
        q.res_hndl = &s.res;
        q.doc_type = 'A';
        q.comp_type = 'O';
        q.ann_type = 'Y';
        q.ann = &s.ann;
        q.doc_list = &s.list;
        q.seg = &s.seg;
        q.load = &s.load;
        q.rows = 5;
        q.sql = s.text_a;
        q.db_seg = &s.db_seg;
        q.text_search = &s.text;
        q.search_type = 'A';
        q.ann_search = &s.ann_search;
        return;
    }
    case 69:
        p.ann_query.agid = 5001;
        p.ann_query.doc_hndl = &s.hndl;
        p.ann_query.func = 1;
        return;
    case 70:
    case 71:
    case 72:
        p.named_query_add.named_q = &s.nq;
        p.named_query_add.uid = 12;
        p.named_query_add.fid = 44;
        p.named_query_add.name = s.text_a;
        return;
    case 74:
    case 110:
    case 111:
        p.string_length.str = s.text_b;
        return;
    case 75:
    case 76:
    case 77:
    case 79:
    case 80:
    case 81:
    case 113:
    case 114:
    case 115:
        p.printer_add.prt = &s.prt;
        p.printer_add.user = &s.user;
        p.printer_add.group = &s.grp;
        p.printer_add.opts = &s.opts;
        return;
    case 83:
        p.system_update.system = &s.system;
        return;
    case 87:
    case 88:
    case 89:
    case 90:
    case 102: {
        ArcXPortReqSM &q = p.sm_store;
        q.obj = 1;
        q.appl_grp = &s.group;
        q.snode_pri = &s.snode;
        q.sm_mask = 3;
        q.doc = &s.doc;
        q.name = s.text_a;
        q.comp_type = 'O';
        q.new_comp_type = 'N';
        q.exp_date = 19500;
        q.off = 1;
        q.len = 2;
        q.load = &s.load;
        return;
    }
    case 91:
        p.syslog_add.msg = 1;
        p.syslog_add.msg_num = 77;
        p.syslog_add.flds_num = 2;
        p.syslog_add.flds = s.msg_flds;
        p.syslog_add.hndl = &s.hndl;
        p.syslog_add.comp_type = 'O';
        p.syslog_add.is_func = 1;
        return;
    case 92:
    case 93:
    case 97:
    case 104: {
        ArcXPortReqBulk &q = p.doc_bulk_process;
        q.call = 0;
        // With new_ag set the group travels in the request, so the receiver needs none beforehand.
        // FieldsComeBackByValue covers new_ag 0, where the receiver must supply it.
        q.new_ag = 1;
        q.appl_grp = &s.group;
        q.appl = &s.appl;
        q.doc = &s.doc;
        q.id = 3;
        return;
    }
    case 105:
    case 106:
    case 107: {
        ArcXPortReqMaint &q = p.appl_group_maint;
        q.appl_grp = &s.group;
        q.ag_list = &s.ag_list;
        q.all_appl_grps = 1;
        q.mask = 0x5;
        q.date = 19000;
        q.min_percent = 10;
        q.max_percent = 90;
        q.max_threshold = 3;
        q.table_name = s.text_a;
        return;
    }
    case 108:
        SAMPLE_PUT(p.unified_login.userid, "jdoe");
        return;
    case 116:
    case 117:
    case 118:
    case 119:
    case 120:
        p.user_group_id_add.user = &s.user;
        p.user_group_id_add.owner_user = &s.user;
        p.user_group_id_add.owner_group = &s.grp;
        p.user_group_id_add.perms = 3;
        p.user_group_id_add.get_user_id = 1;
        p.user_group_id_add.id = 12;
        return;
    default:
        return; /* no parameters */
    }
}

// Counterpart of fill_request for answers, with the same borrowing from the shared samples. Codes
// without a case of their own get the general record with its fields set, and the codec picks
// those the code carries.
void fill_response(ArcXPortResponseParms &p, int func)
{
    Samples &s = S();
    memset(&p, 0, sizeof p);
    switch (func) {
    case 3:
        // Copied by value but not deeply: any pointers in it still belong to the shared sample, so
        // this response must not go through free mode.
        p.login.user = s.user;
        SAMPLE_PUT(p.login.msg_info.userid, "jdoe");
        p.login.sec_id = &s.sec_id;
        p.login.system = &s.system;
        p.login.os_srvr.os = ARC_OS_LINUX_INTEL;
        p.login.os_srvr.cp = 850;
        p.login.srvr_id[3] = 'z';
        p.login.support = 0x620;
        p.login.migr_srvrs = s.text_a;
        return;
    case 59:
    case 100:
    case 112:
        // An answer to a document query needs a group on both sides, because the reader also has
        // to set appl_grp before decoding. The round-trip test does that for these same three
        // codes.
        p.doc_query.appl_grp = &s.group;
        p.doc_query.doc = &s.doc;
        return;
    case 60:
    case 61:
    case 62:
    case 88:
    case 92:
    case 97:
    case 101:
    case 102:
    case 104:
    case 111:
        p.doc_get.comp_type = 'O';
        p.doc_get.ann_type = 'Y';
        // Counts the six letters of "binary" without the terminator, so the buffer is handled by
        // length and not as a string.
        p.doc_get.size = 6;
        p.doc_get.buf = s.blob;
        p.doc_get.location = 2;
        p.doc_get.info = s.text_a;
        p.doc_get.opts = s.text_b;
        p.doc_get.handle = func == 92 ? 0 : 1;
        p.doc_get.off = 3;
        p.doc_get.len = 4;
        p.doc_get.id = 5;
        p.doc_get.found = 1;
        return;
    case 57:
    case 58:
    case 95:
    case 96:
    case 103:
        p.doc_add.hndl = s.hndl;
        p.doc_add.seg = s.seg;
        p.doc_add.load = s.load;
        p.doc_add.rows = 5;
        return;
    case 67:
    case 69:
        p.ann_add.time = 1700000000;
        SAMPLE_PUT(p.ann_add.table_name, "AAA1");
        p.ann_add.doc_exp_date = 20000;
        p.ann_add.ann = &s.ann;
        p.ann_add.ann_type = 'Y';
        return;
    case 108:
        p.unified_login.data = 1;
        p.unified_login.size = 6;
        p.unified_login.buf = s.blob;
        return;
    default: {
        ArcXPortRespRecord &r = p.user_add;
        r.user = &s.user;
        r.passwd_rc = ARC_PASSWD_MIN_LEN;
        r.group = &s.grp;
        r.ids = s.text_a;
        r.id = 44;
        r.nid = -2;
        SAMPLE_PUT(r.agid_name, "AAB");
        SAMPLE_PUT(r.upd_userid, "root");
        r.upd_date = 1700000000;
        r.folder = &s.folder;
        // Larger than 16 bits can hold. If it were cut to 16 bits it would come back as 4464,
        // which the check in FieldsComeBackByValue would catch.
        r.remaining_folders = 70000;
        r.fold_id_info = &s.fold_id;
        r.appl_grp = &s.group;
        r.ag_id_info = &s.ag_id;
        r.appl_id_info = &s.appl_id;
        r.sset = &s.sset;
        r.hndl = &s.res;
        r.named_q = &s.nq;
        r.seg = &s.seg;
        r.prt = &s.prt;
        r.opts = &s.opts;
        r.system = &s.system;
        r.ug_id = &s.ug;
        SAMPLE_PUT(r.load_id, "L7");
        r.support = 0x620;
        r.bytes_stored = 123;
        return;
    }
    }
}

/* Encodes a request and its response, decodes both on a second stream, and
 * re-encodes what was decoded: every element must come back byte for byte,
 * and the decoded envelopes are then released in free mode. */
TEST(XportEnvelope, EveryCodeRoundTripsAtEveryLevel)
{
    for (const Level &lvl : kLevels) {
        // Running up to XPORT_FUNC_MAX pulls in newly added codes by themselves, but with empty
        // request parameters and the general response record until the fill functions learn their
        // shape.
        for (int func = 0; func <= XPORT_FUNC_MAX; ++func) {
            if (func == 94 || func == 98)
                continue;
            SCOPED_TRACE(std::string(lvl.name) + " code " + std::to_string(func));
            // New streams for each code and level, so no level or text mode is carried over from
            // the pass before.
            XportMem        a, b;
            ArcServer      *srvr = new_server(lvl.flags1, lvl.flags2);
            ArcXPortRequest req;
            memset(&req, 0, sizeof req);
            req.arc_srvr = srvr;
            req.func = static_cast<ArcXPortFunc>(func);
            req.req_ack = 2;
            req.resp_ack = 25;
            req.resp_buf_size = 32767;
            fill_request(req.parms, func);
            ASSERT_EQ(ArcXPORTP_XDRRequest(a.encode(), &req, 0), 1);
            // A copy is needed, since stream a is used again below to decode and re-encode the
            // answer.
            std::vector<unsigned char> sent = a.out;

            ArcXPortRequest got;
            memset(&got, 0, sizeof got);
            // The bulk codes may read this pointer as the group the receiver already holds. Null
            // says there is none, which works because fill_request sets new_ag to 1.
            if (func == 92 || func == 93 || func == 97 || func == 104)
                got.parms.doc_bulk_process.appl_grp = nullptr;
            ASSERT_EQ(ArcXPORTP_XDRRequest(b.decode(sent), &got, 0), 1);
            EXPECT_EQ(b.remaining(), 0u);
            EXPECT_EQ(got.func, req.func);
            EXPECT_EQ(got.resp_ack, 25u);
            // Below 2114 the size is not on the wire, so the zeroed field must stay 0.
            EXPECT_EQ(got.resp_buf_size, (lvl.flags1 & 0x00100000u) ? 32767u : 0u);
            ASSERT_EQ(ArcXPORTP_XDRRequest(b.encode(), &got, 0), 1);
            // Comparing bytes covers the fields that were sent at this level without a list of
            // them per code. A field dropped by both encoder and decoder would pass, which is why
            // FieldsComeBackByValue checks some values directly.
            EXPECT_EQ(b.out, sent);

            ArcXPortResponse resp;
            memset(&resp, 0, sizeof resp);
            resp.rc = ARCCS_OKAY;
            resp.func = req.func;
            resp.flags = 1;
            SAMPLE_PUT(resp.srvr_msg, "note");
            fill_response(resp.parms, func);
            // Stream b answers with the levels it learned from the request, and stream a reads
            // with those it used to send it. No server record is passed in either call.
            ASSERT_EQ(ArcXPORTP_XDRResponse(b.encode(), &resp, 0), 1);
            std::vector<unsigned char> answer = b.out;
            ArcXPortResponse           back;
            memset(&back, 0, sizeof back);
            // The answer's document is typed by a group that the reader has to provide. The
            // document pointer stays null here, so the decoder allocates one.
            if (func == 59 || func == 100 || func == 112)
                back.parms.doc_query.appl_grp = &S().group;
            ASSERT_EQ(ArcXPORTP_XDRResponse(a.decode(answer), &back, 0), 1);
            EXPECT_EQ(a.remaining(), 0u);
            EXPECT_EQ(back.flags, (lvl.flags1 & 0x00100000u) ? 1u : 0u);
            // The message text needs 0x40000000, so 210 and 2114 yield an empty string even though
            // the response holds "note".
            EXPECT_STREQ(back.srvr_msg, (lvl.flags1 & 0x40000000u) ? "note" : "");
            ASSERT_EQ(ArcXPORTP_XDRResponse(a.encode(), &back, 0), 1);
            EXPECT_EQ(a.out, answer);

            // For the document query codes back still points at the shared sample group. Free mode
            // has to leave it alone, or the codes that follow would encode a damaged group.
            ArcXDR_Free(ArcXPORTP_XDRResponse, &back);
            ArcXDR_Free(ArcXPORTP_XDRRequest, &got);
            free(srvr);
        }
    }
}

TEST(XportEnvelope, OnlyADocumentQueryAnswerUsesTheReadersGroupAndDocument)
{
    /* A reader sets the group and its working document before decoding a
     * document query's answer. An answer of any other code carries its own
     * records in those places: it must decode into fresh ones and leave the
     * reader's alone, in decoding and in free mode. */
    struct Case {
        int func;
    } cases[] = {{XPORT_USER_QUERY}, {XPORT_DOC_GET}, {XPORT_DOC_QUERY}};
    // One code for each way the shared place can be used: a user record, a data buffer, and the
    // real document query.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.func);
        XportMem         a, b;
        ArcXPortResponse resp;
        memset(&resp, 0, sizeof resp);
        resp.func = static_cast<ArcXPortFunc>(k.func);
        ArcUser user = {};
        char    text[] = "data";
        ArcDoc *doc = samples::zalloc<ArcDoc>();
        samples::doc(doc);
        if (k.func == XPORT_USER_QUERY) {
            samples::user(&user);
            resp.parms.user_add.user = &user;
        } else if (k.func == XPORT_DOC_GET) {
            resp.parms.doc_get.comp_type = 'D';
            resp.parms.doc_get.buf = text;
            resp.parms.doc_get.size = 4;
        } else {
            resp.parms.doc_query.appl_grp = &S().group;
            resp.parms.doc_query.doc = doc;
        }
        ASSERT_EQ(ArcXPORTP_XDRResponse(a.encode(), &resp, 0), 1);

        // A struct copy made so that memcmp against the sample shows any write to the reader's
        // group. Pointers inside are still shared with the sample.
        ArcApplGroup     group = S().group;
        ArcDoc          *work = samples::zalloc<ArcDoc>();
        ArcXPortResponse back;
        memset(&back, 0, sizeof back);
        // Set for all three codes, as a reader would that does not yet know which answer is
        // coming.
        back.parms.doc_query.appl_grp = &group;
        back.parms.doc_query.doc = work;
        ASSERT_EQ(ArcXPORTP_XDRResponse(b.decode(a.out), &back, 0), 1);
        EXPECT_EQ(memcmp(&group, &S().group, sizeof group), 0);
        if (k.func == XPORT_DOC_QUERY) {
            // For a document query the decoder must fill the reader's own record and not swap in a
            // new one.
            EXPECT_EQ(back.parms.doc_query.doc, work);
            EXPECT_STREQ(work->flds[0].str, "Smith");
            // Detached before free mode runs, because work is released separately at the end of
            // the pass and would otherwise be released twice.
            back.parms.doc_query.doc = nullptr; /* the reader's own */
        } else {
            // user_add.user shares its place with doc_query.appl_grp, so finding the group's
            // address there would mean the decoder took the reader's group for its own output
            // record.
            EXPECT_NE(static_cast<void *>(back.parms.user_add.user), static_cast<void *>(&group));
            if (k.func == XPORT_DOC_GET) {
                // Built with an explicit size, as the decoded data is four bytes and need not be
                // terminated.
                EXPECT_EQ(std::string(back.parms.doc_get.buf, back.parms.doc_get.size), "data");
            }
        }
        ArcXDR_Free(ArcXPORTP_XDRResponse, &back);
        ArcXDR_FreeDoc(&S().group, work);
        ArcXDR_FreeDoc(&S().group, doc);
    }
}

TEST(XportEnvelope, AnAnswerCutAfterItsCodeLeavesTheReadersGroupAlone)
{
    /* The answer names a user query and ends right after its code: free
     * mode after the failed decode must not take the reader's group for
     * the user record that shares its place. */
    const std::vector<unsigned char> wire = {0, 0, 0, 0, 0, 0, 0, XPORT_USER_QUERY};
    XportMem                         m;
    m.xp.mod_2114 = 1; /* a flags word follows the code, and is missing */
    ArcApplGroup     group = S().group;
    ArcXPortResponse back;
    memset(&back, 0, sizeof back);
    back.parms.doc_query.appl_grp = &group;
    EXPECT_EQ(ArcXPORTP_XDRResponse(m.decode(wire), &back, 0), 0);
    // The decoder must clear the borrowed pointer before it can fail, so that free mode finds null
    // where a user record would be.
    EXPECT_EQ(back.parms.doc_query.appl_grp, nullptr);
    ArcXDR_Free(ArcXPORTP_XDRResponse, &back);
    EXPECT_EQ(memcmp(&group, &S().group, sizeof group), 0);
}

TEST(XportEnvelope, FieldsComeBackByValue)
{
    /* A few codes compared field by field at 7100: the document add's
     * description, the bulk request with a group, the folder answer's
     * remaining count, and the unified-logon user id. */
    XportMem        a, b;
    ArcServer      *srvr = new_server(0x40100000u, 0x345u);
    ArcXPortRequest req;
    memset(&req, 0, sizeof req);
    req.arc_srvr = srvr;
    req.func = XPORT_DOC_ADD2;
    fill_request(req.parms, XPORT_DOC_ADD2);
    ASSERT_EQ(ArcXPORTP_XDRRequest(a.encode(), &req, 0), 1);
    ArcXPortRequest got;
    memset(&got, 0, sizeof got);
    ASSERT_EQ(ArcXPORTP_XDRRequest(b.decode(a.out), &got, 0), 1);
    const ArcXPortReqDocAdd &d = got.parms.doc_add;
    EXPECT_EQ(d.doc, 1);
    ASSERT_NE(d.appl_grp, nullptr);
    EXPECT_EQ(d.appl_grp->agid, 5001);
    ASSERT_NE(d.list, nullptr);
    EXPECT_STREQ(d.list->doc.flds[0].str, "Smith");
    EXPECT_EQ(d.list->doc.flds[3].i, 42);
    // The sample left this node unset, and it must decode as null and not as an empty record.
    EXPECT_EQ(d.snode_sec, nullptr);
    ASSERT_NE(d.handle, nullptr);
    EXPECT_STREQ(d.handle->name, "1FAAA");
    EXPECT_EQ(d.seg_date, 19000);
    EXPECT_EQ(d.comp_type, 'L');
    EXPECT_EQ(d.new_comp_type, 'O');
    EXPECT_EQ(d.is_func, 1);
    EXPECT_STREQ(got.arc_srvr->msg_info.userid, "");
    ArcXDR_Free(ArcXPORTP_XDRRequest, &got);

    /* A bulk document request with new_ag 0 is typed by the group the
     * receiver holds from the request before; free mode leaves it alone. */
    req.arc_srvr = nullptr;
    req.func = XPORT_DOC_BULK_PROCESS;
    fill_request(req.parms, XPORT_DOC_BULK_PROCESS);
    req.parms.doc_bulk_process.new_ag = 0;
    ASSERT_EQ(ArcXPORTP_XDRRequest(a.encode(), &req, 0), 1);
    memset(&got, 0, sizeof got);
    // Has to be in place before decoding, because the document's field values cannot be read
    // without the group that gives their types.
    got.parms.doc_bulk_process.appl_grp = &S().group;
    ASSERT_EQ(ArcXPORTP_XDRRequest(b.decode(a.out), &got, 0), 1);
    ASSERT_NE(got.parms.doc_bulk_process.doc, nullptr);
    EXPECT_STREQ(got.parms.doc_bulk_process.doc->flds[0].str, "Smith");
    EXPECT_EQ(got.parms.doc_bulk_process.id, 3);
    ArcXDR_Free(ArcXPORTP_XDRRequest, &got);
    // The pointer itself must survive free mode, and the next check makes sure that the group's
    // contents did too.
    EXPECT_EQ(got.parms.doc_bulk_process.appl_grp, &S().group);
    EXPECT_EQ(S().group.agid, 5001);

    struct RespCase {
        int func;
    } resp_cases[] = {{XPORT_FOLDER_QUERY1}, {XPORT_SERVER_UNIFIED_LOGIN}};
    for (const RespCase &c : resp_cases) {
        ArcXPortResponse resp;
        memset(&resp, 0, sizeof resp);
        resp.func = static_cast<ArcXPortFunc>(c.func);
        fill_response(resp.parms, c.func);
        // fill_response sets up the data form with a buffer. Setting data to 0 switches the answer
        // to the form that carries a user id.
        if (c.func == XPORT_SERVER_UNIFIED_LOGIN) {
            resp.parms.unified_login.data = 0;
            SAMPLE_PUT(resp.parms.unified_login.userid, "JDOE");
        }
        // The directions are swapped compared with the requests: b answers and a reads, both still
        // at 7100.
        ASSERT_EQ(ArcXPORTP_XDRResponse(b.encode(), &resp, 0), 1);
        ArcXPortResponse back;
        memset(&back, 0, sizeof back);
        ASSERT_EQ(ArcXPORTP_XDRResponse(a.decode(b.out), &back, 0), 1);
        if (c.func == XPORT_FOLDER_QUERY1) {
            EXPECT_EQ(back.parms.user_add.remaining_folders, 70000u);
            ASSERT_NE(back.parms.user_add.folder, nullptr);
            EXPECT_EQ(back.parms.user_add.folder->fid, 44);
            EXPECT_EQ(back.parms.user_add.folder->flds_num, 0);
        } else {
            // The reader gets clear text back, while on the wire the letters are complemented: J,
            // 0x4a, is sent as 0xb5. The search below for the plain letters must therefore find
            // nothing.
            EXPECT_STREQ(back.parms.unified_login.userid, "JDOE");
            /* complemented on the wire */
            EXPECT_EQ(std::string(b.out.begin(), b.out.end()).find("JDOE"), std::string::npos);
        }
        ArcXDR_Free(ArcXPORTP_XDRResponse, &back);
    }
    free(srvr);
}

} // namespace

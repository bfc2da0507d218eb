/*
 * The rules of the document query, document get and annotation modules that
 * need no server: the squeeze of a condition text, annotation matching, a
 * document's application, the handle of a part of a large object, the
 * logged field text and the comparisons of documents and handles.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cs/api/qelcsapi.h"
#include "cs/rec/qelcslob.h"

namespace
{

TEST(DqRules, SqueezeCutsBlankRunsOutsideLiterals)
{
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"", ""},
        {"a = 1", "a = 1"},
        {"a   =    1", "a = 1"},
        {"  lead  and trail  ", " lead and trail "},
        {"a\t\t= 1", "a\t= 1"},
        {"a \t\n = 1", "a = 1"},
        {"name = 'x   y'   AND  b=2", "name = 'x   y' AND b=2"},
        {"a =    'lit  '", "a = 'lit  '"},
        {"x  'a'  'b  c'", "x 'a' 'b  c'"},
        {"'it''s   ok'   or  z", "'it''s   ok' or z"},
        {"a  = 'unterminated   run  ", "a = 'unterminated   run  "},
        {"'open   lit", "'open   lit"},
    };
    for (const Case &c : cases) {
        std::string s = c.in;
        ArcCSP_SqueezeSql(&s[0]);
        EXPECT_STREQ(s.c_str(), c.out) << "in: " << c.in;
    }
    ArcCSP_SqueezeSql(nullptr);
}

ArcAnn Note(unsigned char color, ArcAnnMask type, const char *text, const char *userid)
{
    ArcAnn a;
    memset(&a, 0, sizeof a);
    a.reserved[0] = static_cast<char>(color);
    a.type = type;
    a.text_buf = const_cast<char *>(text);
    strcpy(a.userid, userid);
    return a;
}

TEST(DqRules, AnnotationMatchingByColourAndText)
{
    struct Case {
        int           search_color;
        unsigned char color;
        const char   *text;
        unsigned char note_color;
        ArcAnnMask    type;
        const char   *note_text;
        const char   *userid;
        int           match;
    } cases[] = {
        /* colour only */
        {1, 3, nullptr, 3, 0, "x", "jdoe", 1},
        {1, 3, nullptr, 4, 0, "x", "jdoe", 0},
        /* neither colour nor text: nothing matches */
        {0, 3, nullptr, 3, 0x4, "x", "jdoe", 0},
        /* text in a searched note, any case */
        {0, 0, "PAID", 9, 0x4, "invoice paid late", "jdoe", 1},
        /* the note's text is not searched without type bit 0x4 */
        {0, 0, "paid", 9, 0x1, "invoice paid late", "jdoe", 0},
        /* the user id is searched always */
        {0, 0, "DOE", 9, 0x1, "other", "jdoe", 1},
        {0, 0, "paid", 9, 0x4, nullptr, "jdoe", 0},
        /* colour and text must both hold */
        {1, 2, "paid", 2, 0x4, "paid", "jdoe", 1},
        {1, 2, "paid", 5, 0x4, "paid", "jdoe", 0},
        {1, 2, "late", 2, 0x4, "paid", "jdoe", 0},
        /* colours above 127 compare as bytes */
        {1, 200, nullptr, 200, 0, nullptr, "u", 1},
    };
    for (const Case &c : cases) {
        ArcAnnSearch s = {c.search_color, c.color, const_cast<char *>(c.text)};
        ArcAnn       a = Note(c.note_color, c.type, c.note_text, c.userid);
        EXPECT_EQ(ArcCSP_AnnMatches(&s, &a), c.match)
            << c.search_color << " " << int(c.color) << " " << (c.text ? c.text : "-") << " "
            << (c.note_text ? c.note_text : "-") << " " << c.userid;
    }
    /* A user id that fills its buffer is read no further. */
    ArcAnn full = Note(0, 0, nullptr, "");
    memset(full.userid, 'a', sizeof full.userid);
    ArcAnnSearch s = {0, 0, const_cast<char *>("b")};
    EXPECT_EQ(ArcCSP_AnnMatches(&s, &full), 0);
}

/* A group with the application-id field of the given type at index 1 and
 * applications with the given aliases. */
struct ApplGroup {
    ArcApplGroup             ag;
    std::vector<ArcAppl>     appls;
    ArcFieldFixedInfo        flds[2];
    std::vector<std::string> aliases;

    ApplGroup(char type, std::vector<std::string> a) : aliases(std::move(a))
    {
        memset(&ag, 0, sizeof ag);
        memset(flds, 0, sizeof flds);
        flds[0].type = 'I';
        flds[1].type = type;
        flds[1].mask = ARC_FLD_APPL_ID;
        ag.flds = flds;
        ag.flds_num = 2;
        appls.resize(aliases.size());
        for (size_t i = 0; i < aliases.size(); ++i) {
            memset(&appls[i], 0, sizeof appls[i]);
            appls[i].aid = static_cast<ArcAid>(i + 1);
            appls[i].alias.str = &aliases[i][0];
        }
        ag.appls = appls.data();
        ag.appl_num = static_cast<ArcIndex>(appls.size());
    }
};

TEST(DqRules, DocumentApplicationByTheTextOfItsField)
{
    ArcField flds[2] = {};
    ArcDoc   doc = {};
    doc.flds = flds;
    ApplGroup s('S', {"INV", "STM"});
    flds[1].str = const_cast<char *>("STM");
    ASSERT_NE(ArcCSP_DocAppl(&s.ag, 1, &doc), nullptr);
    EXPECT_EQ(ArcCSP_DocAppl(&s.ag, 1, &doc)->aid, 2);
    flds[1].str = const_cast<char *>("stm"); /* case counts */
    EXPECT_EQ(ArcCSP_DocAppl(&s.ag, 1, &doc), nullptr);
    flds[1].str = nullptr;
    EXPECT_EQ(ArcCSP_DocAppl(&s.ag, 1, &doc), nullptr);
    /* No application-id field, or a single application: the first one. */
    EXPECT_EQ(ArcCSP_DocAppl(&s.ag, 2, &doc)->aid, 1);
    ApplGroup one('S', {"ONLY"});
    EXPECT_EQ(ArcCSP_DocAppl(&one.ag, 1, &doc)->aid, 1);
    ApplGroup none('S', {});
    EXPECT_EQ(ArcCSP_DocAppl(&none.ag, 1, &doc), nullptr);

    struct Case {
        char     type;
        ArcField value;
        int      aid;
    } cases[] = {
        {'N', {}, 2}, {'I', {}, 2}, {'B', {}, 2}, {'D', {}, 2}, {'X', {}, 0},
    };
    cases[0].value.n = -7;
    cases[1].value.i = 123456;
    cases[2].value.b = 5000000000LL;
    cases[3].value.d = 2.5;
    const std::vector<std::string> texts = {"-7", "123456", "5000000000", "2.500000e+00", ""};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        ApplGroup g(cases[i].type, {"zzz", texts[i]});
        flds[1] = cases[i].value;
        ArcAppl *a = ArcCSP_DocAppl(&g.ag, 1, &doc);
        if (cases[i].aid == 0) {
            /* an unknown type reads as empty text, which the alias "" matches */
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->aid, 2);
        } else {
            ASSERT_NE(a, nullptr) << cases[i].type;
            EXPECT_EQ(a->aid, cases[i].aid) << cases[i].type;
        }
    }
}

/* A descriptor of four segments: entries 0 to 2 for parts 1 to 3. */
ArcLargeObject *Descriptor()
{
    auto *lo = static_cast<ArcLargeObject *>(calloc(1, sizeof(ArcLargeObject)));
    lo->pages = 40;
    lo->pages_seg = 10;
    lo->segs_num = 4;
    lo->segs_per_array = 2;
    lo->seg = static_cast<ArcLargeObjectSegment **>(calloc(2, sizeof *lo->seg));
    lo->seg[0] = static_cast<ArcLargeObjectSegment *>(calloc(2, sizeof **lo->seg));
    lo->seg[1] = static_cast<ArcLargeObjectSegment *>(calloc(1, sizeof **lo->seg));
    const char *names[] = {"AB", "AC", "AD"};
    for (uint32_t s = 0; s < 3; ++s) {
        ArcLargeObjectSegment *e = ArcCS_LargeObjectSegment(lo, s);
        e->comp_off = 1000 * (s + 1);
        e->comp_len = 100 + s;
        strcpy(e->name, names[s]);
    }
    return lo;
}

TEST(DqRules, PartHandleNames)
{
    ArcLargeObject *lo = Descriptor();
    struct Case {
        const char   *name;
        unsigned long seg;
        const char   *part;
    } cases[] = {
        /* digits, then the first letter and two more, then the part's name */
        {"1234ABC$DE", 3, "1234ABCAD"},
        {"12ABCDEFGH", 1, "12ABCAB"},
        {"ABCDEFGHIJ", 2, "ABCAC"},
        /* no letter among the first eight characters: kept */
        {"12345678AB", 1, "12345678AB"},
        {"12$4567", 2, "12$4567"},
        /* a letter late in the scan: the name stays within its buffer */
        {"1234567ABCD", 1, "1234567ABCA"},
        /* a short name: the part's name follows what there is */
        {"9Z", 1, "9Z"},
    };
    for (const Case &c : cases) {
        ArcDocHandle own = {};
        strcpy(own.name, c.name);
        own.off = 5;
        own.len = 6;
        own.comp_off = 7;
        own.comp_len = 8;
        own.rid = 4;
        own.pri_nid = 2;
        own.extra_info = const_cast<char *>("descriptor");
        ArcDocHandle part;
        memset(&part, 0xA5, sizeof part);
        ASSERT_EQ(ArcCS_DocHandleSegmentInfo(lo, c.seg, &own, &part), ARCCS_OKAY) << c.name;
        EXPECT_STREQ(part.name, c.part) << c.name;
        EXPECT_EQ(part.off, 0u);
        EXPECT_EQ(part.len, 0u);
        EXPECT_EQ(part.comp_off, 1000u * c.seg);
        EXPECT_EQ(part.comp_len, 100u + c.seg - 1);
        EXPECT_EQ(part.rid, 4);
        EXPECT_EQ(part.pri_nid, 2);
        EXPECT_EQ(part.extra_info, nullptr);
    }
    /* Parts the descriptor does not list. */
    ArcDocHandle own = {}, part = {};
    strcpy(own.name, "1ABC$");
    EXPECT_EQ(ArcCS_DocHandleSegmentInfo(lo, 0, &own, &part), ARCCS_FAILED);
    EXPECT_EQ(ArcCS_DocHandleSegmentInfo(lo, 4, &own, &part), ARCCS_FAILED);
    ArcCS_LargeObjectFree(lo, 1);
}

/* A group of logged fields and a document with their values. */
struct Logged {
    ArcFieldFixedInfo flds[5];
    ArcApplGroup      ag;
    ArcField          vals[5];
    ArcDoc            doc;
    Logged()
    {
        memset(flds, 0, sizeof flds);
        memset(&ag, 0, sizeof ag);
        memset(vals, 0, sizeof vals);
        memset(&doc, 0, sizeof doc);
        const char types[] = {'B', 'D', 'I', 'N', 'S'};
        for (int i = 0; i < 5; ++i) {
            flds[i].type = types[i];
            flds[i].mask = 0x20;
        }
        ag.flds = flds;
        ag.flds_num = 5;
        doc.flds = vals;
        vals[0].b = -5000000000LL;
        vals[1].d = 3.14159;
        vals[2].i = -42;
        vals[3].n = 7;
        vals[4].str = const_cast<char *>("it's");
    }
    std::string Text()
    {
        char buf[ARCCSP_LOG_FIELDS_SIZE];
        memset(buf, 'x', sizeof buf);
        EXPECT_EQ(ArcCSP_LogFields(&ag, &doc, buf, sizeof buf), buf);
        return buf;
    }
};

TEST(DqRules, LoggedFieldsByTypeAndAtTheLimit)
{
    Logged l;
    EXPECT_EQ(l.Text(), "-5000000000,3.14,-42,7,'it's'");
    /* Only fields with mask 0x20, in field order; a null text is empty. */
    l.flds[1].mask = 0;
    l.vals[4].str = nullptr;
    EXPECT_EQ(l.Text(), "-5000000000,-42,7,''");

    /* A long text field crosses 254: the text stops after it. */
    std::string long_text(250, 'L');
    l.flds[1].mask = 0x20;
    l.flds[0].type = 'S';
    l.vals[0].str = &long_text[0];
    std::string t = l.Text();
    EXPECT_EQ(t, "'" + long_text + "',3.14");
    EXPECT_GT(t.size(), 254u);

    /* Exactly 254 characters do not stop it; 255 do. */
    std::string fits(252, 'F');
    l.vals[0].str = &fits[0];
    l.flds[1].mask = 0;
    l.flds[2].type = 'S';
    l.vals[2].str = const_cast<char *>("z");
    t = l.Text();
    EXPECT_EQ(t.substr(0, 258), "'" + fits + "','z'");
    std::string over(253, 'O');
    l.vals[0].str = &over[0];
    EXPECT_EQ(l.Text(), "'" + over + "'");

    /* A text longer than the whole buffer is cut at its end. */
    std::string huge(5000, 'H');
    l.vals[0].str = &huge[0];
    t = l.Text();
    EXPECT_EQ(t.size(), ARCCSP_LOG_FIELDS_SIZE - 1u);
    EXPECT_EQ(t.substr(0, 2), "'H");

    /* A small buffer is never overrun. */
    char small[8];
    memset(small, 'x', sizeof small);
    ArcCSP_LogFields(&l.ag, &l.doc, small, sizeof small);
    EXPECT_STREQ(small, "'HHHHHH");
}

/* Two documents of one group, equal in every field. */
struct Pair {
    ArcFieldFixedInfo flds[3];
    ArcApplGroup      g1, g2;
    ArcDocHandle      h1, h2;
    ArcField          v1[3], v2[3];
    ArcDoc            d1, d2;
    Pair()
    {
        memset(this, 0, sizeof *this);
        flds[0].type = 'S';
        flds[1].type = 'D';
        flds[2].type = 'B';
        for (ArcApplGroup *g : {&g1, &g2}) {
            g->agid = 5001;
            g->flds = flds;
            g->flds_num = 3;
        }
        for (ArcDocHandle *h : {&h1, &h2}) {
            strcpy(h->name, "1FAAA");
            h->off = 10;
            h->len = 20;
            h->comp_off = 30;
            h->comp_len = 40;
        }
        v1[0].str = const_cast<char *>("Smith");
        v2[0].str = const_cast<char *>("Smith");
        v1[1].d = v2[1].d = 1.5;
        v1[2].b = v2[2].b = 77;
        d1.handle = &h1;
        d1.flds = v1;
        d2.handle = &h2;
        d2.flds = v2;
    }
};

TEST(DqRules, DocumentsAndHandlesCompareFieldByField)
{
    Pair p;
    EXPECT_EQ(ArcCS_DocCmp(&p.g1, &p.d1, &p.g2, &p.d2), 0);
    EXPECT_EQ(ArcCS_DocHandleCmp(&p.g1, &p.h1, &p.g2, &p.h2), 0);

    /* A different compressed offset: another document. */
    p.h2.comp_off = 31;
    EXPECT_EQ(ArcCS_DocCmp(&p.g1, &p.d1, &p.g2, &p.d2), 1);
    EXPECT_EQ(ArcCS_DocHandleCmp(&p.g1, &p.h1, &p.g2, &p.h2), 1);
    p.h2.comp_off = 30;
    /* Other migration server or group. */
    ArcMigrServer m = {};
    p.g2.migr_srvr = &m;
    EXPECT_EQ(ArcCS_DocHandleCmp(&p.g1, &p.h1, &p.g2, &p.h2), 1);
    p.g2.migr_srvr = nullptr;
    p.g2.agid = 5002;
    EXPECT_EQ(ArcCS_DocHandleCmp(&p.g1, &p.h1, &p.g2, &p.h2), 1);
    p.g2.agid = 5001;
    /* Names by their order. */
    strcpy(p.h2.name, "1FAAB");
    EXPECT_LT(ArcCS_DocHandleCmp(&p.g1, &p.h1, &p.g2, &p.h2), 0);
    EXPECT_LT(ArcCS_DocCmp(&p.g1, &p.d1, &p.g2, &p.d2), 0);
    strcpy(p.h2.name, "1FAAA");
    /* Whatever the bytes behind the names' terminators hold. */
    p.h1.name[8] = 'q';
    EXPECT_EQ(ArcCS_DocHandleCmp(&p.g1, &p.h1, &p.g2, &p.h2), 0);

    /* Null text against empty text, and field values. */
    p.v2[0].str = const_cast<char *>("");
    p.v1[0].str = nullptr;
    EXPECT_NE(ArcCS_DocCmp(&p.g1, &p.d1, &p.g2, &p.d2), 0);
    p.v2[0].str = nullptr;
    EXPECT_EQ(ArcCS_DocCmp(&p.g1, &p.d1, &p.g2, &p.d2), 0);
    p.v2[1].d = 1.25;
    EXPECT_EQ(ArcCS_DocCmp(&p.g1, &p.d1, &p.g2, &p.d2), 1);
    p.v2[1].d = 1.5;
    p.v2[2].b = 78;
    EXPECT_EQ(ArcCS_DocCmp(&p.g1, &p.d1, &p.g2, &p.d2), 1);
    p.v2[2].b = 77;
    /* An unknown type letter is never equal. */
    p.flds[2].type = 'Q';
    EXPECT_EQ(ArcCS_DocCmp(&p.g1, &p.d1, &p.g2, &p.d2), 1);
}

TEST(DqRules, ResourceHandlesCompareFieldByFieldInRecordOrder)
{
    /* Padding bytes differ; the fields do not. */
    ArcResHandle a, b;
    memset(&a, 0x11, sizeof a);
    memset(&b, 0xEE, sizeof b);
    for (ArcResHandle *r : {&a, &b}) {
        r->rid = 9;
        r->agid = 5001;
        r->pri_nid = 1;
        r->sec_nid = -1;
        r->comp_type = 'O';
        r->add_date = 1700000000;
        r->migr_srvr = nullptr;
    }
    EXPECT_EQ(ArcCS_ResHandleCmp(&a, &b), 0);
    struct Case {
        void (*change)(ArcResHandle *);
        int want; /* for b changed */
    } cases[] = {
        {[](ArcResHandle *r) { r->rid = 10; }, -1},
        {[](ArcResHandle *r) { r->agid = 5000; }, 1},
        {[](ArcResHandle *r) { r->sec_nid = -2; }, 1},
        {[](ArcResHandle *r) { r->comp_type = 'Z'; }, -1},
        {[](ArcResHandle *r) { r->add_date = 1800000000; }, -1},
        /* the first differing field decides */
        {[](ArcResHandle *r) {
             r->rid = 8;
             r->agid = 9999;
         },
         1},
    };
    for (const Case &c : cases) {
        ArcResHandle x = b;
        c.change(&x);
        EXPECT_EQ(ArcCS_ResHandleCmp(&a, &x), c.want);
        EXPECT_EQ(ArcCS_ResHandleCmp(&x, &a), -c.want);
    }
    ArcMigrServer m = {};
    ArcResHandle  x = b;
    x.migr_srvr = &m;
    EXPECT_NE(ArcCS_ResHandleCmp(&a, &x), 0);
    EXPECT_EQ(ArcCS_ResHandleCmp(&a, &x), -ArcCS_ResHandleCmp(&x, &a));
}

} // namespace

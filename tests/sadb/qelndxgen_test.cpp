/* The document load: the segment file, the data and index files, the
 * record layout, the keys, and what a failing load leaves. */
#include "inc/qelarcdb.h"
#include "profile/qelprof.h"
#include "sadb/qeldb.h"
#include "sadb/qelkf.h"
#include "sadb/qelndxgen.h"

#include "sadbfix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

// The member set here has to match the type letter later handed to ArcDBP_FieldKey: FN goes with
// 'N', FI with 'I', FB with 'B', FD with 'D' and FS with 'S'.
ArcField FN(int16_t v)
{
    ArcField f{};
    f.n = v;
    return f;
}
ArcField FI(int32_t v)
{
    ArcField f{};
    f.i = v;
    return f;
}
ArcField FB(int64_t v)
{
    ArcField f{};
    f.b = v;
    return f;
}
ArcField FD(double v)
{
    ArcField f{};
    f.d = v;
    return f;
}
// Keeps the pointer and copies no text, so the caller's buffer has to outlive the field.
ArcField FS(char *v)
{
    ArcField f{};
    f.str = v;
    return f;
}

/* A value of one document: numbers for B, D, I, N; text for S. */
struct Val {
    int64_t     num;
    double      d;
    std::string text;
};

/* An application group and documents built for a load. */
class Group
{
  public:
    /* types: one letter per field; 'S' fields have width 10. */
    explicit Group(const std::string &types, const char *prefix = "AAA")
    {
        // Sized once, here: ag_.flds keeps a pointer into this vector, and a later resize could
        // move the elements away from under it.
        flds_.resize(types.size());
        for (size_t i = 0; i < types.size(); i++) {
            // The remainder holds the number to two digits at most, so the names run from f0 to
            // f99 and then repeat.
            snprintf(flds_[i].db_name, sizeof flds_[i].db_name, "f%u",
                     static_cast<unsigned>(i % 100));
            flds_[i].type = types[i];
            flds_[i].info.str.len = 10;
        }
        ag_.agid = 5001;
        snprintf(ag_.agid_name, sizeof ag_.agid_name, "%s", prefix);
        ag_.flds_num = static_cast<ArcIndex>(types.size());
        ag_.flds = flds_.data();
        // With the default prefix this gives AAA1, which is also the section name the tests look
        // up in the segment file.
        snprintf(seg_.table_name, sizeof seg_.table_name, "%s1", prefix);
    }

    /* Adds a document with one value per field and a handle named name. */
    void Add(const std::vector<Val> &vals, const char *name)
    {
        Doc d;
        d.vals = vals;
        snprintf(d.handle.name, sizeof d.handle.name, "%s", name);
        // The same fixed values for each document. FirstLoadMakesTheFilesAndTheSegmentEntries
        // builds an equal handle by hand to compare bytes, so a change here has to be made there
        // too.
        d.handle.off = 100;
        d.handle.len = 200;
        d.handle.rid = 3;
        d.handle.pri_nid = 2;
        d.handle.annot = 'N';
        d.handle.comp_type = 'O';
        docs_.push_back(d);
    }

    /* The documents as a list (all of them), pointers fixed up. */
    ArcDocList *List()
    {
        Fix();
        // Sized in full before any address is taken, so the next pointers stay good. Another call
        // to List() rebuilds the nodes and drops whatever a test changed in them.
        nodes_.assign(docs_.size(), ArcDocList{});
        for (size_t k = 0; k < docs_.size(); k++) {
            nodes_[k].doc.flds = docs_[k].flds.data();
            nodes_[k].doc.handle = &docs_[k].handle;
            nodes_[k].next = k + 1 < docs_.size() ? &nodes_[k + 1] : nullptr;
        }
        return nodes_.empty() ? nullptr : &nodes_[0];
    }

    /* The documents as an array of blocks of per. */
    ArcDocArray *Array(uint16_t per)
    {
        Fix();
        // Rounds the number of blocks up: 5 documents in blocks of 2 give 3 blocks, and document 3
        // lands in block 1, slot 1. The spare slot of the last block stays empty and docs_num does
        // not count it. per must not be 0.
        blocks_.assign((docs_.size() + per - 1) / per, std::vector<ArcDoc>(per));
        block_ptrs_.clear();
        for (size_t k = 0; k < docs_.size(); k++) {
            ArcDoc &d = blocks_[k / per][k % per];
            d.flds = docs_[k].flds.data();
            d.handle = &docs_[k].handle;
        }
        for (auto &b : blocks_)
            block_ptrs_.push_back(b.data());
        array_.docs_num = static_cast<uint32_t>(docs_.size());
        array_.docs_per = per;
        array_.docs = block_ptrs_.data();
        return &array_;
    }

    ArcApplGroup *ag() { return &ag_; }
    ArcSegment   *seg() { return &seg_; }
    ArcDoc       *Doc0() { return &nodes_[0].doc; }

  private:
    struct Doc {
        std::vector<Val>      vals;
        std::vector<ArcField> flds;
        ArcDocHandle          handle{};
    };
    // Fills the fields from the values anew on each List() or Array() call. The text pointers lead
    // into strings held by docs_, and an Add() may move those, so pointers taken earlier cannot be
    // kept. Each document needs at least as many values as the group has fields.
    void Fix()
    {
        for (Doc &d : docs_) {
            d.flds.assign(flds_.size(), ArcField{});
            for (size_t i = 0; i < flds_.size(); i++) {
                switch (flds_[i].type) {
                case 'N':
                    d.flds[i].n = static_cast<int16_t>(d.vals[i].num);
                    break;
                case 'I':
                    d.flds[i].i = static_cast<int32_t>(d.vals[i].num);
                    break;
                case 'B':
                    d.flds[i].b = d.vals[i].num;
                    break;
                case 'D':
                    d.flds[i].d = d.vals[i].d;
                    break;
                // Takes 'S' and any letter not named above, such as the 'T' of
                // RefusedGroupsMakeNothing. An empty text still gives a valid pointer, to its
                // terminating null.
                default:
                    d.flds[i].str = &d.vals[i].text[0];
                    break;
                }
            }
        }
    }
    std::vector<ArcFieldFixedInfo>   flds_;
    ArcApplGroup                     ag_{};
    ArcSegment                       seg_{};
    std::vector<Doc>                 docs_;
    std::vector<ArcDocList>          nodes_;
    std::vector<std::vector<ArcDoc>> blocks_;
    // The start of each block in blocks_, in order; array_.docs points at this list, so both must
    // stay unchanged while a load reads the array.
    std::vector<ArcDoc *>            block_ptrs_;
    ArcDocArray                      array_{};
};

std::string SegValue(const std::string &file, const char *section, const char *key)
{
    char buf[512];
    ArcPROF_GetPrivateProfileString(section, key, "<none>", buf, sizeof buf, file.c_str());
    return buf;
}

struct Loaded {
    ArcCS         rc;
    unsigned long rows;
};

Loaded LoadList(LocalArchive &a, Group &g, unsigned long begin, unsigned long num)
{
    // Starts at a count no test here loads, so a load that never sets it cannot pass for a right
    // answer.
    unsigned long rows = 99;
    ArcCS         rc = ArcDB_DocLoad(a.s(), g.ag(), g.seg(), g.List(), nullptr, begin, num, &rows);
    return {rc, rows};
}

/* Record positions of the keys of field f whose values lie in lo .. hi. */
std::vector<uint32_t> Range(const std::string &ind, int f, ArcFieldType type, unsigned width,
                            const ArcField &lo, const ArcField &hi)
{
    ArcKFSet                  *set = ArcKF_SetOpen();
    std::vector<uint32_t>      out;
    // An index key is the field value followed by four more bytes. Filling those with 0x00 in low
    // and 0xFF in high makes both ends inclusive: ArcDBP_FieldKey writes only the first width
    // bytes, so each key with an equal value falls inside, whatever its tail.
    std::vector<unsigned char> low(width + 4, 0x00), high(width + 4, 0xFF), got(width + 4);
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_EQ(OPNFIL(set, 0, ind.c_str(), 9), 0);
    EXPECT_EQ(ArcDBP_FieldKey(type, &lo, width, low.data()), 0);
    EXPECT_EQ(ArcDBP_FieldKey(type, &hi, width, high.data()), 0);
    // GTEKEY finds the first key at or above low and NXTKEY steps on in key order. Position 0
    // means no more keys; otherwise the walk ends at the first key above high.
    for (uint32_t p = GTEKEY(set, f, low.data(), got.data());
         p != 0 && memcmp(got.data(), high.data(), got.size()) <= 0; p = NXTKEY(set, f, got.data()))
        out.push_back(p);
    ArcKF_SetClose(set);
    return out;
}

class DocLoad : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The system files have to be in place before the archive starts. If the start fails, the
        // fatal assertion keeps the test body from running.
        a.WriteSystem();
        ASSERT_EQ(a.Start(), ARCCS_OKAY);
    }
    std::string SegFile(const char *prefix = "AAA") { return a.root + "index/" + prefix + ".seg"; }
    std::string Dat(const char *prefix = "AAA", const char *n = "00000001")
    {
        return a.root + "index/" + prefix + "/" + n + ".dat";
    }
    std::string Ind(const char *prefix = "AAA", const char *n = "00000001")
    {
        return a.root + "index/" + prefix + "/" + n + ".ind";
    }
    off_t Size(const std::string &p)
    {
        // A missing file gives -1, which a test can tell from an empty file's 0.
        struct stat st {
        };
        return stat(p.c_str(), &st) == 0 ? st.st_size : -1;
    }
    LocalArchive a;
};

TEST_F(DocLoad, FirstLoadMakesTheFilesAndTheSegmentEntries)
{
    Group g("NIS");
    g.Add({{7300, 0, ""}, {-5, 0, ""}, {0, 0, "zeta"}}, "DOC1");
    g.Add({{7301, 0, ""}, {40, 0, ""}, {0, 0, "alpha"}}, "DOC2");
    g.Add({{7299, 0, ""}, {12, 0, ""}, {0, 0, "midway-longer-than-ten"}}, "DOC3");
    Loaded l = LoadList(a, g, 0, 3);
    ASSERT_EQ(l.rc, ARCCS_OKAY);
    EXPECT_EQ(l.rows, 3u);

    std::string seg = SegFile();
    EXPECT_EQ(SegValue(seg, "INDEXES", "COUNT"), "2");
    EXPECT_EQ(SegValue(seg, "AAA1", "SEGMENT"), "1");
    EXPECT_EQ(SegValue(seg, "AAA1", "INDEX_FILE"), "1");
    EXPECT_EQ(SegValue(seg, "AAA1", "VERSION"), "4");
    EXPECT_EQ(SegValue(seg, "AAA1", "DATA_OFFSET"), "58"); /* 42 + 2 + 4 + 10 */
    EXPECT_EQ(SegValue(seg, "AAA1", "BLOCK_MULTIPLIER"), "1");
    EXPECT_EQ(SegValue(seg, "AAA1", "TOTAL_ROWS"), "3");
    // Each field entry reads type letter as a character code, width, lowest value, highest value.
    // 'N' is 78 and 2 bytes wide; the lowest, 7299, comes from the third document and the highest,
    // 7301, from the second, so the order of loading does not matter.
    EXPECT_EQ(SegValue(seg, "AAA1", "0"), "78,2,7299,7301");
    EXPECT_EQ(SegValue(seg, "AAA1", "1"), "73,4,-5,40");
    EXPECT_EQ(SegValue(seg, "AAA1", "2"), "83,10,'alpha     ','zeta      '");
    /* checked writes are stored quoted, SEGMENT is a plain write */
    std::string text = TestDir::read(seg);
    EXPECT_NE(text.find("COUNT=\"2\""), std::string::npos) << text;
    EXPECT_NE(text.find("SEGMENT=1"), std::string::npos) << text;

    /* the data file: a header of one record, then the three records */
    ASSERT_EQ(Size(Dat()), 58 * 4);
    EXPECT_EQ(Size(Ind()) > 0, true);
    std::string   data = TestDir::read(Dat());
    // The header takes the first 58 bytes, so the third record starts at 58 * 3 = 174. The fatal
    // size check above matters here, as substr throws when it starts past the end.
    std::string   rec = data.substr(58 * 3, 58); /* DOC3 */
    unsigned char handle[37];
    ArcDocHandle  h{};
    snprintf(h.name, sizeof h.name, "DOC3");
    h.off = 100;
    h.len = 200;
    h.rid = 3;
    h.pri_nid = 2;
    h.annot = 'N';
    h.comp_type = 'O';
    // Encoded with the library's own routine, so this test checks where the 37 bytes sit in the
    // record and not how they are made up. With 4 bytes before and 1 after they fill the 42 bytes
    // ahead of the fields.
    ArcSADB_XDRDocHandle(&h, handle, ARCXDR_OP_ENCODE);
    EXPECT_EQ(rec.substr(0, 4), std::string(4, '\0'));
    EXPECT_EQ(rec.substr(4, 37), std::string(reinterpret_cast<char *>(handle), 37));
    EXPECT_EQ(rec[41], '\0');
    // Numbers are stored high byte first: 7299 is 0x1C83. The explicit lengths here and below are
    // needed because the expected bytes may hold nulls.
    EXPECT_EQ(rec.substr(42, 2), std::string("\x1c\x83", 2)); /* 7299 */
    EXPECT_EQ(rec.substr(44, 4), std::string("\0\0\0\x0c", 4));
    // The 22-character text is cut to the field's width of 10, with no terminator.
    EXPECT_EQ(rec.substr(48, 10), "midway-lon");
}

TEST_F(DocLoad, SecondLoadAppendsAndCountsBoth)
{
    Group g("IS");
    g.Add({{1, 0, ""}, {0, 0, "b"}}, "D1");
    g.Add({{2, 0, ""}, {0, 0, "c"}}, "D2");
    ASSERT_EQ(LoadList(a, g, 0, 2).rc, ARCCS_OKAY);

    Group h("IS");
    // Values 100 to 104, where only the last has the text "a". The load below takes documents 1 to
    // 3, so a wrong start or count would show up as 100 or 104 in the number bounds or as "a" in
    // the text bounds.
    for (int k = 0; k < 5; k++)
        h.Add({{100 + k, 0, ""}, {0, 0, k == 4 ? "a" : "z"}}, "E");
    unsigned long rows = 0;
    /* from an array in blocks of 2, documents 1 to 3 */
    ASSERT_EQ(ArcDB_DocLoad(a.s(), h.ag(), h.seg(), nullptr, h.Array(2), 1, 3, &rows), ARCCS_OKAY);
    EXPECT_EQ(rows, 3u);
    EXPECT_EQ(SegValue(SegFile(), "AAA1", "TOTAL_ROWS"), "5");
    EXPECT_EQ(SegValue(SegFile(), "INDEXES", "COUNT"), "2"); /* the same segment */
    // The bounds cover both loads: 1 from the first and 103 from the second.
    EXPECT_EQ(SegValue(SegFile(), "AAA1", "0"), "73,4,1,103");
    EXPECT_EQ(SegValue(SegFile(), "AAA1", "1"), "83,10,'b         ','z         '");
    // The header and five records, each 42 + 4 + 10 = 56 bytes.
    EXPECT_EQ(Size(Dat()), 56 * 6);

    /* a document array that ends before num_rows fails and adds nothing */
    EXPECT_EQ(ArcDB_DocLoad(a.s(), h.ag(), h.seg(), nullptr, h.Array(2), 3, 5, &rows),
              ARCCS_FAILED);
    EXPECT_EQ(rows, 0u);
    EXPECT_EQ(SegValue(SegFile(), "AAA1", "TOTAL_ROWS"), "5");
    EXPECT_EQ(Size(Dat()), 56 * 6);
    // The failed call asked for documents 3 to 7 of five, so two of them did exist. Five keys show
    // that neither stayed in the index.
    EXPECT_EQ(Range(Ind(), 0, 'I', 4, FI(0), FI(1000)).size(), 5u);

    /* num_rows 0 only rewrites the field entries */
    ASSERT_EQ(ArcPROF_WritePrivateProfileString("AAA1", "0", "junk", SegFile().c_str()), 0);
    // The documents of g hold only 1 and 2, so the 103 expected below cannot come from the group
    // passed in; it has to come from what was loaded before.
    ASSERT_EQ(LoadList(a, g, 0, 0).rc, ARCCS_OKAY);
    EXPECT_EQ(SegValue(SegFile(), "AAA1", "0"), "73,4,1,103");
    EXPECT_EQ(SegValue(SegFile(), "AAA1", "TOTAL_ROWS"), "5");
}

TEST_F(DocLoad, RangeSearchesThroughTheLayerFindTheLoadedValues)
{
    Group                g("IBDS");
    // The outer values need more than 32 bits, the negative ones test the sign order, and 3 occurs
    // twice so that equal values must both be found.
    std::vector<int64_t> big = {-5000000000LL, -1, 0, 3, 7000000000LL, -2, 3};
    for (size_t k = 0; k < big.size(); k++)
        g.Add({{static_cast<int64_t>(k) - 3, 0, ""},
               {big[k], 0, ""},
               {0, static_cast<double>(big[k]) / 4, ""},
               {0, 0, std::string(1, static_cast<char>('a' + k))}},
              "D");
    ASSERT_EQ(LoadList(a, g, 0, big.size()).rc, ARCCS_OKAY);
    uint32_t first = 0;
    {
        // This set is closed again before Range opens one of its own on the index file.
        ArcKFSet *set = ArcKF_SetOpen();
        ASSERT_EQ(OPNFIL(set, 4, Dat().c_str(), 9), 0);
        ASSERT_EQ(ArcKF_DataInfo(set, 4, nullptr, nullptr, nullptr), 0);
        uint32_t rl = 0;
        ASSERT_EQ(ArcKF_DataInfo(set, 4, &rl, &first, nullptr), 0);
        EXPECT_EQ(rl, 42u + 4 + 8 + 8 + 10);
        ArcKF_SetClose(set);
    }
    // Turns positions into document numbers: with 72-byte records, a position 144 past the first
    // is document 2. The index answers in key order, for B as documents 5, 1, 2, 3, 6, so the
    // numbers are sorted before the comparison.
    auto records = [&](const std::vector<uint32_t> &pos) {
        std::vector<long> r;
        for (uint32_t p : pos)
            r.push_back(static_cast<long>((p - first) / 72));
        std::sort(r.begin(), r.end());
        return r;
    };
    /* I between -2 and 1: documents 1 .. 4 */
    EXPECT_EQ(records(Range(Ind(), 0, 'I', 4, FI(-2), FI(1))), (std::vector<long>{1, 2, 3, 4}));
    /* B between -2 and 3 (negative 64-bit values in key order) */
    EXPECT_EQ(records(Range(Ind(), 1, 'B', 8, FB(-2), FB(3))), (std::vector<long>{1, 2, 3, 5, 6}));
    EXPECT_EQ(records(Range(Ind(), 1, 'B', 8, FB(INT64_MIN), FB(-3))), (std::vector<long>{0}));
    /* D between -0.5 and 0.75 */
    EXPECT_EQ(records(Range(Ind(), 2, 'D', 8, FD(-0.5), FD(0.75))),
              (std::vector<long>{1, 2, 3, 5, 6}));
    /* S between "b" and "d" (blank-padded keys) */
    char b[] = "b", d[] = "d";
    EXPECT_EQ(records(Range(Ind(), 3, 'S', 10, FS(b), FS(d))), (std::vector<long>{1, 2, 3}));
}

TEST_F(DocLoad, ALoadThatFailsPartWayLeavesNothingOfItsOwn)
{
    Group g("IS");
    g.Add({{1, 0, ""}, {0, 0, "a"}}, "D1");
    ASSERT_EQ(LoadList(a, g, 0, 1).rc, ARCCS_OKAY);
    off_t size = Size(Dat());

    Group h("IS");
    for (int k = 0; k < 4; k++)
        h.Add({{10 + k, 0, ""}, {0, 0, "b"}}, "E");
    ArcDocList *list = h.List();
    // The changed list goes straight to ArcDB_DocLoad; LoadList would call List() again and put
    // the handle back. Documents 0 and 1 come before the broken one, so the load has work to undo.
    list[2].doc.handle = nullptr; /* the third document cannot be written */
    unsigned long rows = 9;
    EXPECT_EQ(ArcDB_DocLoad(a.s(), h.ag(), h.seg(), list, nullptr, 0, 4, &rows), ARCCS_FAILED);
    EXPECT_EQ(rows, 0u);
    EXPECT_EQ(SegValue(SegFile(), "AAA1", "TOTAL_ROWS"), "1");
    EXPECT_EQ(Size(Dat()), size);
    // The range also covers 10 and 11, the values of the two documents ahead of the failing one;
    // only the key of the first load may remain.
    EXPECT_EQ(Range(Ind(), 0, 'I', 4, FI(-100), FI(100)).size(), 1u);
    /* a list shorter than num_rows */
    EXPECT_EQ(LoadList(a, g, 0, 2).rc, ARCCS_FAILED);
    EXPECT_EQ(Size(Dat()), size);
    /* the next load numbers its records on from TOTAL_ROWS */
    ASSERT_EQ(LoadList(a, g, 0, 1).rc, ARCCS_OKAY);
    // Exactly one record longer, so the failed loads left no gap in the file.
    EXPECT_EQ(Size(Dat()), size + 56);
    EXPECT_EQ(SegValue(SegFile(), "AAA1", "TOTAL_ROWS"), "2");
}

TEST_F(DocLoad, RecordsBeyondTotalRowsAreRemovedBeforeTheNextLoad)
{
    Group g("IS");
    for (int k = 0; k < 5; k++)
        g.Add({{k, 0, ""}, {0, 0, "x"}}, "D");
    ASSERT_EQ(LoadList(a, g, 0, 5).rc, ARCCS_OKAY);
    /* as if the count of the last two had never been written */
    ASSERT_EQ(ArcPROF_WritePrivateProfileString("AAA1", "TOTAL_ROWS", "3", SegFile().c_str()), 0);

    Group h("IS");
    h.Add({{50, 0, ""}, {0, 0, "y"}}, "E");
    ASSERT_EQ(LoadList(a, h, 0, 1).rc, ARCCS_OKAY);
    // The three counted records and the new one; the two beyond the count are not taken back in.
    EXPECT_EQ(SegValue(SegFile(), "AAA1", "TOTAL_ROWS"), "4");
    EXPECT_EQ(Size(Dat()), 56 * 5); /* header and four records */
    std::vector<uint32_t> all = Range(Ind(), 0, 'I', 4, FI(-100), FI(100));
    EXPECT_EQ(all.size(), 4u);
    EXPECT_EQ(Range(Ind(), 0, 'I', 4, FI(3), FI(4)).size(), 0u);
    // The header sits at 0 and the records at 56, 112, 168 and 224, so the new document takes over
    // the place of the first removed record.
    EXPECT_EQ(Range(Ind(), 0, 'I', 4, FI(50), FI(50)), (std::vector<uint32_t>{56 * 4}));

    /* a count above the records the file holds is refused */
    ASSERT_EQ(ArcPROF_WritePrivateProfileString("AAA1", "TOTAL_ROWS", "9", SegFile().c_str()), 0);
    // Only four records exist, so a count of 9 cannot be true. The load fails and leaves the file
    // at its old size.
    EXPECT_EQ(LoadList(a, h, 0, 1).rc, ARCCS_FAILED);
    EXPECT_EQ(Size(Dat()), 56 * 5);
}

TEST_F(DocLoad, TwoProcessesLoadingOneSegmentLoseNoRecord)
{
    // Gives each process its own values, 1000 to 1059 for tag 1 and 2000 to 2059 for tag 2, so
    // lost records can be told apart afterwards. It returns a result instead of asserting, since a
    // failed assertion in the child would not reach the parent's test run.
    auto loads = [&](int tag) {
        bool ok = true;
        for (int batch = 0; batch < 6 && ok; batch++) {
            Group g("IS");
            for (int k = 0; k < 10; k++)
                g.Add({{tag * 1000 + batch * 10 + k, 0, ""}, {0, 0, "p"}}, "D");
            ok = LoadList(a, g, 0, 10).rc == ARCCS_OKAY;
        }
        return ok;
    };
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, which skips destructors and exit handlers, so the fixture
    // they share is torn down by the parent alone.
    if (child == 0)
        _exit(loads(2) ? 0 : 1);
    bool ok = loads(1);
    int  status = 0;
    // The child is collected before the parent's own result is checked, and the files are read
    // only once both have finished.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(ArcDB_Init(a.srvr.get()), ARCCS_OKAY); /* the next step sees the child's loads */
    // Two processes with 6 batches of 10 documents make 120; the data file holds one record more
    // for its header.
    EXPECT_EQ(SegValue(SegFile(), "AAA1", "TOTAL_ROWS"), "120");
    EXPECT_EQ(Size(Dat()), 56 * 121);
    EXPECT_EQ(Range(Ind(), 0, 'I', 4, FI(1000), FI(1999)).size(), 60u);
    EXPECT_EQ(Range(Ind(), 0, 'I', 4, FI(2000), FI(2999)).size(), 60u);
}

TEST_F(DocLoad, TheMaintenanceTrimCutsRecordsBeyondTotalRowsWithoutALoad)
{
    Group g("IS");
    for (int k = 0; k < 5; k++)
        g.Add({{k, 0, ""}, {0, 0, "x"}}, "D");
    ASSERT_EQ(LoadList(a, g, 0, 5).rc, ARCCS_OKAY);
    ASSERT_EQ(ArcPROF_WritePrivateProfileString("AAA1", "TOTAL_ROWS", "3", SegFile().c_str()), 0);
    // The trim is given only the group, so the segment is listed under the group's id, 5001, for
    // it to be found.
    ASSERT_EQ(
        ArcPROF_WritePrivateProfileString("5001", "SEGMENTS", "AAA1", ArcDBP_Table(ARCDB_TBL_SEG)),
        0);
    unsigned long trimmed = 0;
    ASSERT_EQ(ArcDBP_SegmentTrimAll(g.ag(), &trimmed), ARCCS_OKAY);
    EXPECT_EQ(trimmed, 2u);
    EXPECT_EQ(Size(Dat()), 56 * 4); /* header and three records */
    EXPECT_EQ(Range(Ind(), 0, 'I', 4, FI(-100), FI(100)).size(), 3u);
    // A second run finds the count and the file in agreement. It sets trimmed to 0 and does not
    // add to the earlier 2.
    ASSERT_EQ(ArcDBP_SegmentTrimAll(g.ag(), &trimmed), ARCCS_OKAY);
    EXPECT_EQ(trimmed, 0u); /* nothing more */
}

TEST_F(DocLoad, RefusedGroupsMakeNothing)
{
    // 'T' is a type for which ArcDBP_FieldKey makes no key, and the load must fail before a data
    // file appears.
    Group bad("IT");
    bad.Add({{1, 0, ""}, {0, 0, ""}}, "D");
    EXPECT_EQ(LoadList(a, bad, 0, 1).rc, ARCCS_FAILED);
    EXPECT_EQ(Size(Dat()), -1);

    // The prefix becomes a directory name below index, where ".." would lead out of it.
    Group dots("I", "..");
    dots.Add({{1, 0, ""}}, "D");
    EXPECT_EQ(LoadList(a, dots, 0, 1).rc, ARCCS_FAILED);

    Group g("I");
    g.Add({{1, 0, ""}}, "D");
    unsigned long rows = 7;
    EXPECT_EQ(ArcDB_DocLoad(a.s(), nullptr, g.seg(), g.List(), nullptr, 0, 1, &rows), ARCCS_FAILED);
    // A failing call still sets the count: the 7 from before must not survive.
    EXPECT_EQ(rows, 0u);
    /* nothing to load */
    EXPECT_EQ(ArcDB_IndexGenerate(g.ag(), g.seg(), nullptr, nullptr, 0, 1, &rows), ARCCS_OKAY);
    EXPECT_EQ(rows, 0u);
}

TEST(DocLoadKeys, FieldKeysOrderAsTheirValues)
{
    struct Case {
        ArcFieldType type;
        unsigned     width;
        // lo has to be strictly less than hi, as the keys are compared with less-than and equal
        // keys fail.
        ArcField     lo, hi;
    };
    char       a[] = "abc", b[] = "abd", e[] = "";
    // The pairs sit where plain bytes would sort wrongly: across the sign, at both ends of the
    // 64-bit range, between negative doubles where the larger magnitude is the smaller value, and
    // at negative zero. The empty text becomes blanks and so sorts before "abc".
    const Case cases[] = {
        {'N', 2, FN(-3), FN(2)},
        {'I', 4, FI(-70000), FI(-69999)},
        {'B', 8, FB(-1), FB(1)},
        {'B', 8, FB(INT64_MIN), FB(INT64_MAX)},
        {'D', 8, FD(-1e300), FD(-1e-300)},
        {'D', 8, FD(-0.0), FD(1e-300)},
        {'S', 5, FS(e), FS(a)},
        {'S', 5, FS(a), FS(b)},
    };
    for (const Case &c : cases) {
        // Eight bytes hold the widest key in the table.
        unsigned char k1[8], k2[8];
        ASSERT_EQ(ArcDBP_FieldKey(c.type, &c.lo, c.width, k1), 0) << c.type;
        ASSERT_EQ(ArcDBP_FieldKey(c.type, &c.hi, c.width, k2), 0) << c.type;
        EXPECT_LT(memcmp(k1, k2, c.width), 0) << c.type;
    }
    unsigned char k[8];
    ArcField      v{};
    EXPECT_EQ(ArcDBP_FieldKey('T', &v, 4, k), ARCCS_FAILED);
    ASSERT_EQ(ArcDBP_FieldKey('S', &v, 5, k), 0); /* a null text: blanks */
    EXPECT_EQ(std::string(reinterpret_cast<char *>(k), 5), "     ");
}

} // namespace

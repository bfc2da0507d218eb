/* Notes of documents in a local archive: the record, the note tables and
 * files, the owners' stores. */
#include "inc/qelarcdb.h"
#include "sadb/qelann.h"

#include "qelannfix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// The lookup id of the document that Doc sets up, which is also the section name of that document
// in the note tables. The numbers must agree with Doc: 5 is its agid, OBJ1 its name, 100 its len
// and 50 its comp_len.
const char kId[] = "5|OBJ1|0|100|0|50";

// Builds a note that borrows its text: text_buf points at the caller's string, so the string must
// outlive the note and the note's text must not be freed. The page is added to the time stamp, so
// notes on pages 1 and 2 get 1700000001 and 1700000002 and differ in two fields.
ArcAnn MakeNote(ArcId owner, const char *userid, const char *text, uint32_t page = 1)
{
    ArcAnn a{};
    a.id = owner;
    snprintf(a.userid, sizeof a.userid, "%s", userid);
    a.type = 0x4;
    a.time_stamp = 1700000000 + page;
    a.page = page;
    a.x_off = 10;
    // A negative offset makes the encoding show its sign: -2 has to come out as FF FF FF FE.
    a.y_off = -2;
    a.reserved[0] = 'Y';
    snprintf(a.table_name, sizeof a.table_name, "AAA1");
    a.text_buf = const_cast<char *>(text);
    return a;
}

// Gives the bytes of a new-format record as a string, so that tests can compare files with it or
// plant it in one. The buffer starts as null, which makes the encoder allocate one of the needed
// size; it is copied with its length, because the record holds zero bytes, and then freed here.
std::string Encode(ArcAnn a, uint16_t deleted = 0)
{
    unsigned char *buf = nullptr;
    uint32_t       len = 0;
    EXPECT_EQ(ArcSADB_XDRAnn(&a, &buf, &len, &deleted, ARCXDR_OP_ENCODE), ARCCS_OKAY);
    std::string out(reinterpret_cast<char *>(buf), len);
    free(buf);
    return out;
}

/* An old-format record, in the machine's byte order. */
std::string OldRecord(ArcId id, const char *userid, const char *text, uint16_t deleted = 0)
{
    auto num = [](const void *p, size_t n) { return std::string(static_cast<const char *>(p), n); };
    uint32_t    t = static_cast<uint32_t>(strlen(text) + 1);
    // The record without its text takes 91 bytes: 4 length, 4 id, 21 user id, 4 type, 8 time, 4
    // page, 4 and 4 offsets, 32 zero bytes, 4 text length and 2 for the deleted flag. "old note"
    // adds 9 with its terminator, which gives 100.
    uint32_t    len = 91 + t;
    // The user id field is fixed at 21 bytes and padded with zeros, so a userid passed in must be
    // shorter than that.
    std::string u(21, '\0');
    memcpy(&u[0], userid, strlen(userid));
    uint32_t type = 0x4, page = 2;
    int64_t  when = 900000000;
    int32_t  x = 1, y = 2;
    return num(&len, 4) + num(&id, 4) + u + num(&type, 4) + num(&when, 8) + num(&page, 4) +
           num(&x, 4) + num(&y, 4) + std::string(32, '\0') + num(&t, 4) + std::string(text, t) +
           num(&deleted, 2);
}

// One document in the three forms the calls take. doc.handle points at the h of the same object,
// so a copy of a Doc would still refer to the original's handle; the helpers take it by reference.
// annot starts as 'N' so that a test can see an add turn it to 'Y'.
struct Doc {
    ArcApplGroup ag{};
    ArcDocHandle h{};
    ArcDoc       doc{};
    Doc()
    {
        ag.agid = 5;
        ag.ann_type = 'Y';
        snprintf(h.name, sizeof h.name, "OBJ1");
        h.len = 100;
        h.comp_len = 50;
        h.annot = 'N';
        doc.handle = &h;
    }
};

/* The texts of the notes a listing hands out, or the failure code. */
std::vector<std::string> List(ArcServer *s, Doc &d, const char *ids, ArcCS *end = nullptr)
{
    // Walks the listing with one query and then next calls until a code other than ARCCS_OKAY
    // comes back. ARCCS_NOT_EXIST is the normal end, also for an empty listing, while ARCCS_FAILED
    // means a record could not be read; callers tell the two apart through end.
    std::vector<std::string> out;
    ArcAnn                   a{};
    ArcCS                    rc = ArcDB_AnnQuery(s, d.ag.agid, &d.h, const_cast<char *>(ids), &a);
    while (rc == ARCCS_OKAY) {
        out.push_back(a.text_buf != nullptr ? a.text_buf : "(none)");
        // Each note handed out owns its text and image buffers, so they are freed here. The
        // structure is then cleared, so that no freed pointer is carried into the next call.
        free(a.text_buf);
        free(a.image_buf);
        a = ArcAnn{};
        rc = ArcDB_AnnQueryNext(s, &a);
    }
    if (end != nullptr)
        *end = rc;
    return out;
}

unsigned long Count(ArcServer *s, Doc &d, const char *ids, ArcCS *rc = nullptr)
{
    // 99 is a count no test expects, so a call that leaves the output untouched shows up, even
    // where the expected count is 0.
    unsigned long n = 99;
    ArcCS         r = ArcDB_AnnCount(s, d.ag.agid, &d.h, const_cast<char *>(ids), &n);
    if (rc != nullptr)
        *rc = r;
    return n;
}

// Pins the new format byte by byte. Numbers are big-endian, whatever the machine: length at 0,
// version at 4, deleted flag at 6, owner at 8, user id at 12, text length at 224, text at 228, and
// the image length right after the text. The other tests patch records at these offsets.
TEST(NoteRecord, GoldenBytesOfATextNoteAndTheWayBack)
{
    ArcAnn a = MakeNote(5, "alice", "abc");
    a.time_stamp = 0x65A0BC00;
    a.reserved[0] = 'R';
    a.doc_exp_date = 0x1234;
    // The length EC is 236 and counts the whole record, itself included: 232 fixed bytes and 4 for
    // "abc" with its terminator. Pieces with zero bytes are built with an explicit size, since a
    // plain literal would stop at the first zero.
    std::string want =
        std::string("\x00\x00\x00\xEC", 4) + std::string("\x00\x02\x00\x00", 4) +
        std::string("\x00\x00\x00\x05", 4) + "alice" + std::string(124, '\0') +
        std::string("\x00\x00\x00\x04", 4) + std::string("\x00\x00\x00\x00\x65\xA0\xBC\x00", 8) +
        std::string("\x00\x00\x00\x03", 4) + std::string("\x00\x00\x00\x0A", 4) +
        std::string("\xFF\xFF\xFF\xFE", 4) + "R" + std::string(31, '\0') + "AAA1" +
        std::string(15, '\0') + std::string("\x00\x00\x00\x00\x00\x00\x12\x34", 8) +
        std::string("\x00\x00\x00\x04", 4) + std::string("abc\0", 4) + std::string(4, '\0');
    a.page = 3;
    std::string got = Encode(a);
    ASSERT_EQ(got.size(), 236u);
    EXPECT_EQ(got, want);

    ArcAnn         back{};
    unsigned char *p = reinterpret_cast<unsigned char *>(&got[0]);
    uint32_t       len = static_cast<uint32_t>(got.size());
    // Starts at 7 so that the 0 expected below can only come from the decoded record.
    uint16_t       deleted = 7;
    ASSERT_EQ(ArcSADB_XDRAnn(&back, &p, &len, &deleted, ARCXDR_OP_DECODE), ARCCS_OKAY);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(back.id, 5);
    EXPECT_STREQ(back.userid, "alice");
    EXPECT_STREQ(back.text_buf, "abc");
    EXPECT_EQ(back.y_off, -2);
    EXPECT_EQ(back.doc_exp_date, 0x1234);
    EXPECT_EQ(back.image_buf, nullptr);
    // Decoding allocated the text, so it is freed here; an image length of 0 leaves image_buf null
    // and nothing more to free.
    free(back.text_buf);

    /* An image goes after the text; a caller's buffer of the right size is
     * reused; an unknown operation fails. */
    char img[] = {1, 2, 3};
    a.image_buf = img;
    a.image_buf_size = 3;
    std::string with_image = Encode(a, 1);
    // The 3 image bytes bring 236 up to 239. With a 4-byte text the image length stays at 232 and
    // the image follows at 236.
    EXPECT_EQ(with_image.size(), 239u);
    EXPECT_EQ(with_image.substr(6, 2), std::string("\x00\x01", 2));
    EXPECT_EQ(with_image.substr(232, 7), std::string("\x00\x00\x00\x03\x01\x02\x03", 7));
    std::vector<unsigned char> mine(239);
    unsigned char             *q = mine.data();
    uint32_t                   n = 239;
    uint16_t                   live = 0;
    EXPECT_EQ(ArcSADB_XDRAnn(&a, &q, &n, &live, ARCXDR_OP_ENCODE), ARCCS_OKAY);
    EXPECT_EQ(q, mine.data());
    // One byte less than the record needs must fail, not write past the caller's buffer.
    n = 238;
    EXPECT_EQ(ArcSADB_XDRAnn(&a, &q, &n, &live, ARCXDR_OP_ENCODE), ARCCS_FAILED);
    EXPECT_EQ(ArcSADB_XDRAnn(&a, &q, &n, &live, static_cast<ArcXDROps>(3)), ARCCS_FAILED);

    char id[32];
    EXPECT_EQ(ArcDBP_CreateLookupId(id, sizeof id, 5, "OBJ1", 0, 100, 0, 50, nullptr), ARCCS_OKAY);
    EXPECT_STREQ(id, kId);
    // The id has 17 characters, so with its terminator it needs 18 bytes; a buffer of 17 has to be
    // refused rather than filled with a cut id.
    EXPECT_EQ(ArcDBP_CreateLookupId(id, 17, 5, "OBJ1", 0, 100, 0, 50, nullptr), ARCCS_FAILED);
}

TEST(LocalNotes, AddListCountAndDeleteOverArchiveUserAndOldNotes)
{
    UserStore st;
    Doc       d;
    /* The archive's own note, and an old-format note of user 5. */
    st.arch.WriteTable("ann", std::string("[") + kId + "]\nNOTE2=1\nFILE2=arch1.nt2\n");
    st.arch.dir.write("arch/note/arch1.nt2", Encode(MakeNote(0, "loader", "archive note")));
    st.Write("note/5/note.tbl", std::string("[") + kId + "]\nNOTE=1\nFILE=old1.nt\n");
    st.Write("note/5/old1.nt", OldRecord(5, "alice", "old note"));

    ArcAnn first = MakeNote(5, "alice", "first", 1);
    ArcAnn second = MakeNote(5, "alice", "second", 2);
    ASSERT_EQ(ArcDB_AnnAdd(st.s(), &d.ag, &d.doc, &first), ARCCS_OKAY);
    EXPECT_EQ(d.h.annot, 'Y');
    // A new-format note gets its own keys, NOTE2 and FILE2, beside the old NOTE and FILE of the
    // same section, so both formats live side by side. The second add reuses the file named in
    // FILE2: its record is appended and NOTE2 goes to 2.
    EXPECT_EQ(st.Plain("note/5/note.tbl"), std::string("[") + kId +
                                               "]\nNOTE=1\nFILE=old1.nt\nFILE2=tpz00000.nt2\n"
                                               "NOTE2=1\n[NOTES]\nNOTE=1\n\n");
    ASSERT_EQ(ArcDB_AnnAdd(st.s(), &d.ag, &d.doc, &second), ARCCS_OKAY);
    std::string file = st.Read("note/5/tpz00000.nt2");
    EXPECT_EQ(file, Encode(first) + Encode(second));
    EXPECT_NE(st.Plain("note/5/note.tbl").find("NOTE2=2\n"), std::string::npos);

    const char *ids = st.ids.c_str();
    EXPECT_EQ(Count(st.s(), d, ids), 4u);
    ArcCS end = ARCCS_OKAY;
    // The order is fixed: the archive's own note first, then the user's new-format file in the
    // order of adding, then the old-format file.
    EXPECT_EQ(List(st.s(), d, ids, &end),
              (std::vector<std::string>{"archive note", "first", "second", "old note"}));
    EXPECT_EQ(end, ARCCS_NOT_EXIST);
    ArcAnn after{};
    EXPECT_EQ(ArcDB_AnnQueryNext(st.s(), &after), ARCCS_NOT_EXIST);

    /* Deleting rewrites only the record's flag; the file keeps its length;
     * a second delete marks nothing. */
    EXPECT_EQ(
        ArcDB_AnnDelete(st.s(), &d.ag, nullptr, &d.doc, &first, first.table_name, first.id, 0),
        ARCCS_OKAY);
    std::string marked = file;
    // The flag is the 16-bit big-endian number at offset 6, so setting it to 1 changes only byte
    // 7. The first record starts at offset 0 of the file, hence the same index here.
    marked[7] = 1;
    EXPECT_EQ(st.Read("note/5/tpz00000.nt2"), marked);
    EXPECT_NE(st.Plain("note/5/note.tbl").find("DELETED2=1\n"), std::string::npos);
    EXPECT_EQ(
        ArcDB_AnnDelete(st.s(), &d.ag, nullptr, &d.doc, &first, first.table_name, first.id, 0),
        ARCCS_NOT_EXIST);
    EXPECT_EQ(Count(st.s(), d, ids), 3u);
    EXPECT_EQ(List(st.s(), d, ids),
              (std::vector<std::string>{"archive note", "second", "old note"}));

    /* The old-format note: its flag after the text, in the machine's order. */
    ArcAnn old{};
    old.id = 5;
    // The user id differs in case from the "alice" in the file and the note is still found. The
    // other fields repeat the values OldRecord writes.
    snprintf(old.userid, sizeof old.userid, "ALICE");
    old.type = 0x4;
    old.time_stamp = 900000000;
    old.page = 2;
    old.x_off = 1;
    old.y_off = 2;
    old.text_buf = const_cast<char *>("old note");
    EXPECT_EQ(ArcDB_AnnDelete(st.s(), &d.ag, nullptr, &d.doc, &old, nullptr, 5, 0), ARCCS_OKAY);
    EXPECT_EQ(st.Read("note/5/old1.nt"), OldRecord(5, "alice", "old note", 1));
    EXPECT_EQ(List(st.s(), d, ids), (std::vector<std::string>{"archive note", "second"}));
    EXPECT_EQ(Count(st.s(), d, ids), 2u);

    /* No document, another document, the unsupported update. */
    EXPECT_EQ(ArcDB_AnnDelete(st.s(), &d.ag, nullptr, nullptr, &old, nullptr, 5, 0),
              ARCCS_NOT_EXIST);
    // A changed offset makes another lookup id, for which no table has a section. Count and
    // listing then both report ARCCS_NOT_EXIST, and the count is set to 0.
    d.h.off = 1;
    ArcCS rc = ARCCS_OKAY;
    EXPECT_EQ(Count(st.s(), d, ids, &rc), 0u);
    EXPECT_EQ(rc, ARCCS_NOT_EXIST);
    EXPECT_TRUE(List(st.s(), d, ids, &rc).empty());
    EXPECT_EQ(rc, ARCCS_NOT_EXIST);
    EXPECT_EQ(ArcDB_AnnUpdate(st.s(), &d.ag, &d.doc, &first), ARCCS_FAILED);
}

TEST(LocalNotes, AVolumeSetKeepsTheNotesInItsOwnDirectory)
{
    UserStore st("SET1");
    Doc       d;
    ArcAnn    a = MakeNote(5, "alice", "on the set");
    ASSERT_EQ(ArcDB_AnnAdd(st.s(), &d.ag, &d.doc, &a), ARCCS_OKAY);
    EXPECT_EQ(st.Read("note/5/SET1/tpz00000.nt2"), Encode(a));
    // The set name shows up twice: as a directory below the owner's and as a suffix of the section
    // name. The [NOTES] section comes first because the table is new; in the test above the
    // document's section was there before it.
    EXPECT_EQ(st.Plain("note/5/SET1/note.tbl"), std::string("[NOTES]\nNOTE=1\n\n[") + kId +
                                                    "|SET1]\nFILE2=tpz00000.nt2\nNOTE2=1\n\n");
    EXPECT_EQ(List(st.s(), d, st.ids.c_str()), (std::vector<std::string>{"on the set"}));
}

TEST(LocalNotes, ACorruptRecordFailsTheCallAndIsLeftAsItIs)
{
    // An intact record of 236 bytes; each case below damages one thing in it. Replacing as many
    // bytes as it puts in, patch keeps the size, so only the cut record is shorter.
    std::string good = Encode(MakeNote(5, "alice", "abc"));
    auto        patch = [&](size_t at, const std::string &bytes) {
        std::string r = good;
        r.replace(at, bytes.size(), bytes);
        return r;
    };
    // The lengths are chosen around the real 236: 16 is below the fixed part, 256 is more than the
    // file holds, and a text length of 0x7F00 or 0x10000 runs beyond the record. The image length
    // of 9 has no bytes behind it, and the cut record still claims 236 with 100 present.
    const struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"length past every cap", patch(0, std::string("\xFF\xFF\xFF\xF0", 4))},
        {"length below the fixed part", patch(0, std::string("\x00\x00\x00\x10", 4))},
        {"length past the file", patch(0, std::string("\x00\x00\x01\x00", 4))},
        {"text past the record", patch(224, std::string("\x00\x00\x7F\x00", 4))},
        {"text past its cap", patch(224, std::string("\x00\x01\x00\x00", 4))},
        {"image past the record", patch(232, std::string("\x00\x00\x00\x09", 4))},
        {"text without its terminator", patch(231, "d")},
        {"another version", patch(4, std::string("\x00\x03", 2))},
        {"a cut record", good.substr(0, 100)},
    };
    // Every case gets a fresh store, so no damaged file or table entry reaches the next one.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        UserStore st;
        Doc       d;
        st.Write("note/5/note.tbl", std::string("[") + kId + "]\nNOTE2=1\nFILE2=bad.nt2\n");
        st.Write("note/5/bad.nt2", c.bytes);
        ArcCS end = ARCCS_OKAY;
        EXPECT_TRUE(List(st.s(), d, st.ids.c_str(), &end).empty());
        EXPECT_EQ(end, ARCCS_FAILED);
        ArcAnn a = MakeNote(5, "alice", "abc");
        EXPECT_EQ(ArcDB_AnnDelete(st.s(), &d.ag, nullptr, &d.doc, &a, nullptr, 5, 0), ARCCS_FAILED);
        // A delete has to write into the file when it finds its note, so the bytes are compared to
        // show that a refused record was not touched.
        EXPECT_EQ(st.Read("note/5/bad.nt2"), c.bytes);
    }

    /* An old-format record whose text length passes its record. */
    UserStore   st;
    Doc         d;
    std::string old = OldRecord(5, "alice", "old");
    // Offset 85 is the text length of an old record. These bytes are 4096 or 1048576 depending on
    // the machine's byte order, and either is far beyond the record's 95 bytes.
    old.replace(85, 4, std::string("\x00\x10\x00\x00", 4));
    st.Write("note/5/note.tbl", std::string("[") + kId + "]\nNOTE=1\nFILE=old.nt\n");
    st.Write("note/5/old.nt", old);
    ArcCS end = ARCCS_OKAY;
    EXPECT_TRUE(List(st.s(), d, st.ids.c_str(), &end).empty());
    EXPECT_EQ(end, ARCCS_FAILED);
    EXPECT_EQ(st.Read("note/5/old.nt"), old);
}

// The owner id of a note decides who sees it: 0 is public, 5 and 6 are users, 80001 is a group.
// All stores here hold notes on the same document, so only the ids text separates the listings.
TEST(LocalNotes, PrivateNotesOfTwoUsersAreNotVisibleToEachOther)
{
    UserStore st;
    Doc       d;
    ArcAnn    mine = MakeNote(5, "alice", "alice private");
    ArcAnn    shared = MakeNote(0, "alice", "public");
    ArcAnn    group = MakeNote(80001, "alice", "group");
    ASSERT_EQ(ArcDB_AnnAdd(st.s(), &d.ag, &d.doc, &mine), ARCCS_OKAY);
    ASSERT_EQ(ArcDB_AnnAdd(st.s(), &d.ag, &d.doc, &shared), ARCCS_OKAY);
    ASSERT_EQ(ArcDB_AnnAdd(st.s(), &d.ag, &d.doc, &group), ARCCS_OKAY);

    // From here on the session is Bob's. The ids of the login limit where he may add: 6 is
    // accepted, while 5 and 80001 are refused although the note carries his own user id.
    st.Login(6, "IN (6, 80002)");
    ArcAnn theirs = MakeNote(6, "bob", "bob private");
    ASSERT_EQ(ArcDB_AnnAdd(st.s(), &d.ag, &d.doc, &theirs), ARCCS_OKAY);
    /* Bob cannot put a note into Alice's or her group's store. */
    ArcAnn forged = MakeNote(5, "bob", "forged");
    EXPECT_EQ(ArcDB_AnnAdd(st.s(), &d.ag, &d.doc, &forged), ARCCS_PERMISSIONS);
    forged.id = 80001;
    EXPECT_EQ(ArcDB_AnnAdd(st.s(), &d.ag, &d.doc, &forged), ARCCS_PERMISSIONS);

    EXPECT_EQ(List(st.s(), d, "IN (5, 80001)"),
              (std::vector<std::string>{"public", "alice private", "group"}));
    EXPECT_EQ(List(st.s(), d, "IN (6, 80002)"),
              (std::vector<std::string>{"public", "bob private"}));
    // The ids text may also name a single owner; public notes are listed even though 0 is not in
    // it.
    EXPECT_EQ(List(st.s(), d, "= 6"), (std::vector<std::string>{"public", "bob private"}));
    EXPECT_EQ(Count(st.s(), d, "IN (6, 80002)"), 2u);
    EXPECT_EQ(Count(st.s(), d, "IN (5, 80001)"), 3u);
    /* Without an ids text (an administrator): every owner's notes. */
    EXPECT_EQ(List(st.s(), d, nullptr),
              (std::vector<std::string>{"public", "alice private", "bob private", "group"}));
    EXPECT_EQ(Count(st.s(), d, nullptr), 4u);

    /* A delete reaches only the owner it names. */
    EXPECT_EQ(ArcDB_AnnDelete(st.s(), &d.ag, nullptr, &d.doc, &mine, nullptr, 6, 0),
              ARCCS_NOT_EXIST);
    EXPECT_EQ(ArcDB_AnnDelete(st.s(), &d.ag, nullptr, &d.doc, &mine, nullptr, 5, 0), ARCCS_OKAY);
    EXPECT_EQ(Count(st.s(), d, nullptr), 3u);

    /* Without a QEL directory there is nowhere to add (a change from
     * outside, seen at the next step). */
    st.arch.dir.write("QEL.INI", "[PATHS]\n");
    ASSERT_EQ(ArcDB_Init(st.s()), ARCCS_OKAY);
    // Bob is still logged in and the note is his own, so the answer is ARCCS_FAILED and not
    // ARCCS_PERMISSIONS. The count falls to 0 for the public and group notes too, since their
    // stores lie under the same directory.
    EXPECT_EQ(ArcDB_AnnAdd(st.s(), &d.ag, &d.doc, &theirs), ARCCS_FAILED);
    EXPECT_EQ(Count(st.s(), d, nullptr), 0u);
}

} // namespace

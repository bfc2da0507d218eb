/*
 * Checks a keyed-file store, where one index file holds several sorted members and a data file
 * holds fixed-length records, against expected bytes, a sorted in-memory oracle and a second
 * process. Random values go through XFMKEY, whose output must sort bytewise as the values do; each
 * key is stored with its record's position, and searches must answer in value order, then position
 * order. RandomMembers makes the values, MakeFiles writes them as one segment, and Made bundles
 * both for tests that need a ready one. The calls report through the shared uerr_cod, so a search
 * that returns 0 means "nothing found" only when uerr_cod is 0 too.
 */
#include "sadb/qelkf.h"

#include "testdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

// Takes ints so that expected bytes can be written as 0x7F or 0 without casts. A value outside 0
// to 255 would be cut to its low eight bits.
std::vector<unsigned char> Bytes(std::initializer_list<int> v)
{
    std::vector<unsigned char> out;
    for (int b : v)
        out.push_back(static_cast<unsigned char>(b));
    return out;
}

// The key width is sizeof v, so callers name T: Transformed<int16_t> of -1 gives two bytes, while
// a deduced literal would give the size of an int. A failing XFMKEY is recorded as a test failure,
// but the buffer is still returned.
template <typename T>
std::vector<unsigned char> Transformed(int mode, T v)
{
    std::vector<unsigned char> b(sizeof v);
    memcpy(b.data(), &v, sizeof v);
    EXPECT_EQ(XFMKEY(mode, static_cast<int>(sizeof v), b.data()), 0);
    return b;
}

TEST(KeyedFileTransform, GoldenBytes)
{
    // Integer keys are big-endian with the sign bit flipped: -1 is FF FF and becomes 7F FF, 0
    // becomes 80 00. A bytewise compare then puts -1 before 0, and the smallest value becomes all
    // zero bytes.
    EXPECT_EQ(Transformed<int16_t>(KF_XFM_INT, -1), Bytes({0x7F, 0xFF}));
    EXPECT_EQ(Transformed<int16_t>(KF_XFM_INT, 0), Bytes({0x80, 0x00}));
    EXPECT_EQ(Transformed<int16_t>(KF_XFM_INT, -32768), Bytes({0x00, 0x00}));
    EXPECT_EQ(Transformed<int32_t>(KF_XFM_INT, 1), Bytes({0x80, 0x00, 0x00, 0x01}));
    EXPECT_EQ(Transformed<int32_t>(KF_XFM_INT, -2), Bytes({0x7F, 0xFF, 0xFF, 0xFE}));
    EXPECT_EQ(Transformed<int64_t>(KF_XFM_INT, std::numeric_limits<int64_t>::min()),
              Bytes({0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Transformed<int64_t>(KF_XFM_INT, 0x0102030405060708LL),
              Bytes({0x81, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}));
    // A positive double only gets its sign bit flipped, so 3F F0 becomes BF F0. A negative one has
    // all its bits inverted, so BF F0 00 becomes 40 0F FF; that makes larger magnitudes sort
    // lower, as negative numbers must.
    EXPECT_EQ(Transformed<double>(KF_XFM_DOUBLE, 1.0),
              Bytes({0xBF, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Transformed<double>(KF_XFM_DOUBLE, -1.0),
              Bytes({0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    /* minus zero is plus zero: equal values, equal keys */
    EXPECT_EQ(Transformed<double>(KF_XFM_DOUBLE, -0.0), Transformed<double>(KF_XFM_DOUBLE, 0.0));
    EXPECT_EQ(Transformed<double>(KF_XFM_DOUBLE, 0.0), Bytes({0x80, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Transformed<float>(KF_XFM_DOUBLE, 2.0f), Bytes({0xC0, 0x00, 0x00, 0x00}));

    unsigned char buf[8] = {1, 2, 3};
    // A plain byte key may have an odd width because its bytes are not interpreted; the numeric
    // modes need the size of a number type. The return value and uerr_cod carry the same code.
    EXPECT_EQ(XFMKEY(KF_XFM_NONE, 3, buf), 0);
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(XFMKEY(KF_XFM_INT, 3, buf), KF_ERR_MODE);
    EXPECT_EQ(uerr_cod, KF_ERR_MODE);
    EXPECT_EQ(XFMKEY(KF_XFM_DOUBLE, 2, buf), KF_ERR_MODE);
    EXPECT_EQ(XFMKEY(7, 4, buf), KF_ERR_MODE);
}

/* ---- one segment's files, as the index writer makes them ---------------------------- */

const uint32_t kRecLen = 50;

/* One key member of the oracle test: its width and, per record, the value
 * as a number or text (compared by value, not by bytes) and its key bytes. */
struct Member {
    // Bytes of the value part only. The stored key is four bytes longer, for the record's
    // position.
    int                                     width;
    // An empty num marks the text member; the comparisons choose between num and text by that
    // alone. One long double vector serves the integer and the floating members alike.
    std::vector<long double>                num;  /* numeric members */
    std::vector<std::string>                text; /* the text member */
    std::vector<std::vector<unsigned char>> key;  /* width bytes per record */
};

/* The order of two records of a member by value, then record position. */
bool ValueLess(const Member &m, size_t a, size_t b)
{
    // Compared as numbers, -0.0 equals 0.0, so such records fall through to position order, just
    // as their equal keys do in the index.
    if (!m.num.empty() && m.num[a] != m.num[b])
        return m.num[a] < m.num[b];
    if (m.num.empty() && m.text[a] != m.text[b])
        return m.text[a] < m.text[b];
    return a < b; /* records are written in order: position order */
}

// Paths of one segment's data file and index file. The index also has a companion at ind +
// "-lock", which has to be moved along with it.
struct Segment {
    std::string dat, ind;
};

// The index takes file numbers 0 to n - 1, one for each member, and the data file takes n. With
// the five members of RandomMembers the data file is therefore number 5. The positions handed out
// are appended to the caller's vector in record order.
Segment MakeFiles(const TestDir &dir, const std::string &name, const std::vector<Member> &members,
                  size_t records, std::vector<uint32_t> *positions)
{
    Segment   s{dir.file(name + ".dat"), dir.file(name + ".ind")};
    ArcKFSet *set = ArcKF_SetOpen();
    int       n = static_cast<int>(members.size());
    EXPECT_EQ(CREDAT(set, n, s.dat.c_str(), kRecLen, 4096, 1), 0);
    // The key length adds four bytes for the position. The n - 1 announces how many further
    // members will follow, and the index cannot be opened later unless CREMEM has made them all.
    EXPECT_EQ(CREIDX(set, 0, s.ind.c_str(), members[0].width + 4, 0, 1, n - 1, 4096, 1), 0);
    for (int m = 1; m < n; m++)
        EXPECT_EQ(CREMEM(set, 0, members[m].width + 4, 0, 1, m), 0);
    for (size_t r = 0; r < records; r++) {
        // 0 is the failure answer of NEWREC, which works because the header fills the start of the
        // file and no record can sit there.
        uint32_t pos = NEWREC(set, n);
        EXPECT_NE(pos, 0u);
        positions->push_back(pos);
        std::vector<unsigned char> rec(kRecLen, 0);
        snprintf(reinterpret_cast<char *>(rec.data()), kRecLen, "%s record %zu", name.c_str(), r);
        EXPECT_EQ(WRTREC(set, n, pos, rec.data()), 0);
        for (int m = 0; m < n; m++)
            EXPECT_EQ(ADDKEY(set, m, members[m].key[r].data(), pos, 0), 0);
    }
    // CLSFIL keeps the pending records and keys. ArcKF_SetClose on its own drops them, so both
    // files must be closed by number first.
    EXPECT_EQ(CLSFIL(set, 0, 0), 0);
    EXPECT_EQ(CLSFIL(set, n, 0), 0);
    ArcKF_SetClose(set);
    return s;
}

std::vector<Member> RandomMembers(size_t records, std::mt19937 &rng)
{
    // The widths stand for int16_t, int32_t, int64_t, double and a six-byte text, in that order.
    // Tests rely on it: member 1 is the int32_t one and member 4 the text.
    std::vector<Member> ms(5);
    ms[0].width = 2;
    ms[1].width = 4;
    ms[2].width = 8;
    ms[3].width = 8;
    ms[4].width = 6;
    std::uniform_int_distribution<int> small(-40, 40); /* many duplicates */
    std::uniform_int_distribution<int> coin(0, 3);
    for (size_t r = 0; r < records; r++) {
        // One draw in four covers the full range of the type; the rest fall in -40 to 40. That is
        // 81 values for up to 1500 records, so many records share a value and position order gets
        // tested.
        int16_t n = coin(rng) == 0 ? static_cast<int16_t>(rng()) : static_cast<int16_t>(small(rng));
        int32_t i = coin(rng) == 0 ? static_cast<int32_t>(rng()) : small(rng);
        // The small multiples reach about 4 * 10^13, which needs more than 32 bits, so duplicates
        // also occur among keys with their upper bytes in use.
        int64_t b = coin(rng) == 0
                        ? static_cast<int64_t>((static_cast<uint64_t>(rng()) << 32) | rng())
                        : small(rng) * 1000000007LL * 1000;
        double  d = coin(rng) == 0 ? std::ldexp(static_cast<double>(small(rng)), small(rng))
                                   : small(rng) / 4.0;
        // Plants negative zeros at records 0, 97, 194 and so on, among the plain zeros that
        // small(rng) / 4.0 can give. Both must end up in one run ordered by position.
        if (r % 97 == 0)
            d = -0.0;
        std::string t;
        // Zero to six letters from a to c, padded with spaces to the member's width. A space sorts
        // below the letters, so "a" stays before "ab" after padding, and the bytes can serve as
        // the key without a transform.
        for (int c = 0, len = static_cast<int>(rng() % 7); c < len; c++)
            t += static_cast<char>('a' + rng() % 3);
        t.resize(6, ' ');
        ms[0].num.push_back(n);
        ms[0].key.push_back(Transformed<int16_t>(KF_XFM_INT, n));
        ms[1].num.push_back(i);
        ms[1].key.push_back(Transformed<int32_t>(KF_XFM_INT, i));
        ms[2].num.push_back(static_cast<long double>(b));
        ms[2].key.push_back(Transformed<int64_t>(KF_XFM_INT, b));
        ms[3].num.push_back(d);
        ms[3].key.push_back(Transformed<double>(KF_XFM_DOUBLE, d));
        ms[4].text.push_back(t);
        ms[4].key.push_back(std::vector<unsigned char>(t.begin(), t.end()));
    }
    return ms;
}

/* A segment of random records made in a private directory. */
struct Made {
    // Members are initialised in the order declared here. The initialiser of s fills pos through
    // MakeFiles and uses dir and ms, so all three must stay above it, and rng must stay above ms.
    TestDir               dir;
    std::mt19937          rng;
    std::vector<Member>   ms;
    std::vector<uint32_t> pos;
    Segment               s;

    Made(const std::string &name, size_t records, unsigned seed)
        : rng(seed), ms(RandomMembers(records, rng)), s(MakeFiles(dir, name, ms, records, &pos))
    {
    }
};

/* The search key of a probe: value bytes, then 0x00 or 0xFF. */
std::vector<unsigned char> Probe(const std::vector<unsigned char> &value, int fill)
{
    // The four extra bytes stand where a stored key has its position. Positions are above 0, so a
    // 0x00 fill sorts before every record of the value and a 0xFF fill after them.
    std::vector<unsigned char> k = value;
    k.insert(k.end(), 4, static_cast<unsigned char>(fill));
    return k;
}

/* Checks every search of one member against the sorted oracle. */
void CheckMember(ArcKFSet *set, int keyno, const Member &m, const std::vector<uint32_t> &pos,
                 std::mt19937 &rng)
{
    SCOPED_TRACE("member " + std::to_string(keyno));
    size_t              n = pos.size();
    std::vector<size_t> order(n);
    for (size_t r = 0; r < n; r++)
        order[r] = r;
    // The comparator looks at values and never at key bytes, so a transform that sorted wrongly
    // would show up as a mismatch instead of being repeated in the oracle.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return ValueLess(m, a, b); });
    size_t                     klen = static_cast<size_t>(m.width) + 4;
    std::vector<unsigned char> got(klen);
    auto                       full_key = [&](size_t r) {
        std::vector<unsigned char> k = m.key[r];
        // The position goes in with its high byte first, so that byte order is numeric order: 300
        // is stored as 00 00 01 2C.
        for (int s = 24; s >= 0; s -= 8)
            k.push_back(static_cast<unsigned char>(pos[r] >> s));
        return k;
    };

    /* first, last, and the whole walk both ways */
    EXPECT_EQ(FRSKEY(set, keyno, got.data()), pos[order.front()]);
    EXPECT_EQ(got, full_key(order.front()));
    // Stops at the first wrong step, since the cursor would be off for all later ones too.
    for (size_t i = 1; i < n; i++)
        ASSERT_EQ(NXTKEY(set, keyno, got.data()), pos[order[i]]) << "walk step " << i;
    // Stepping past the end returns 0 and leaves uerr_cod at 0: the end of a walk is not a
    // failure.
    EXPECT_EQ(NXTKEY(set, keyno, got.data()), 0u);
    EXPECT_EQ(uerr_cod, 0);
    EXPECT_EQ(LSTKEY(set, keyno, got.data()), pos[order.back()]);
    // The test runs before the decrement takes effect in the body, so the first PRVKEY is compared
    // with order[n - 2] and the last with order[0], without the unsigned index wrapping inside the
    // loop.
    for (size_t i = n - 1; i-- > 0;)
        ASSERT_EQ(PRVKEY(set, keyno, got.data()), pos[order[i]]) << "back step " << i;
    EXPECT_EQ(PRVKEY(set, keyno, got.data()), 0u);
    EXPECT_EQ(uerr_cod, 0);

    /* probes: values of records and values between them, with both fills */
    for (int t = 0; t < 300; t++) {
        size_t r = rng() % n;
        int    fill = (t & 1) != 0 ? 0xFF : 0x00;
        /* the probe's value is record r's; its suffix sorts it before or
         * after every record of that value */
        uint32_t sfx = fill != 0 ? 0xFFFFFFFFu : 0u;
        /* count records below the probe by value, then by position */
        size_t below = 0, upto = 0; /* records < probe, records <= probe */
        // Suppose 10 records have smaller values and 4 share the probe's value. A 0x00 fill gives
        // below = upto = 10, so GTE must find order[10] and LT order[9]. A 0xFF fill gives 14 for
        // both, so GTE must find order[14] and LT order[13].
        for (size_t i = 0; i < n; i++) {
            size_t a = order[i];
            bool   value_less = !m.num.empty() ? m.num[a] < m.num[r] : m.text[a] < m.text[r];
            bool   value_eq = !m.num.empty() ? m.num[a] == m.num[r] : m.text[a] == m.text[r];
            bool   lt = value_less || (value_eq && pos[a] < sfx);
            bool   le = value_less || (value_eq && pos[a] <= sfx);
            below += lt ? 1 : 0;
            upto += le ? 1 : 0;
        }
        std::vector<unsigned char> key = Probe(m.key[r], fill);
        // An index of n means that no record lies beyond the probe, and it maps to the 0 that a
        // search returns for nothing found.
        auto                       at = [&](size_t i) { return i < n ? pos[order[i]] : 0u; };
        EXPECT_EQ(GTEKEY(set, keyno, key.data(), got.data()), at(below)) << "GTE probe " << t;
        EXPECT_EQ(GTKEY(set, keyno, key.data(), got.data()), at(upto)) << "GT probe " << t;
        EXPECT_EQ(LTEKEY(set, keyno, key.data(), got.data()), upto > 0 ? at(upto - 1) : 0u)
            << "LTE probe " << t;
        // LTKEY has to be the last of the four searches, because the walk below goes on from the
        // key it found: after order[below - 1], NXTKEY must give order[below].
        uint32_t lt = LTKEY(set, keyno, key.data(), got.data());
        EXPECT_EQ(lt, below > 0 ? at(below - 1) : 0u) << "LT probe " << t;
        EXPECT_EQ(uerr_cod, 0);
        /* a short walk on from the LT key */
        if (below > 0) {
            for (size_t i = below; i < std::min(n, below + 3); i++)
                EXPECT_EQ(NXTKEY(set, keyno, got.data()), at(i));
        }
    }
    /* a whole-key search finds exactly that record */
    size_t r = order[n / 2];
    // The probes above never equal a stored key, as no position is all zeros or all ones. Here the
    // key matches in full, so both inclusive searches must stop on the record itself.
    EXPECT_EQ(GTEKEY(set, keyno, full_key(r).data(), got.data()), pos[r]);
    EXPECT_EQ(LTEKEY(set, keyno, full_key(r).data(), got.data()), pos[r]);
}

TEST(KeyedFile, SearchesMatchSortedOracleForEveryTransform)
{
    const size_t           records = 1500;
    Made                   made("seg", records, 20);
    std::vector<Member>   &ms = made.ms;
    std::vector<uint32_t> &pos = made.pos;
    Segment               &s = made.s;

    /* positions: the first after the header, then one record length apart */
    ASSERT_EQ(pos.size(), records);
    EXPECT_EQ(pos[0] % kRecLen, 0u);
    EXPECT_GT(pos[0], 0u);
    for (size_t r = 1; r < records; r++)
        EXPECT_EQ(pos[r], pos[r - 1] + kRecLen);

    ArcKFSet *set = ArcKF_SetOpen();
    int       n = static_cast<int>(ms.size());
    // Mode 9 opens for reading only; the tests that change files use mode 1. Opening the index
    // under 0 also makes its further members available under 1 to 4.
    ASSERT_EQ(OPNFIL(set, 0, s.ind.c_str(), 9), 0);
    ASSERT_EQ(OPNFIL(set, n, s.dat.c_str(), 9), 0);
    // The generator goes on from where RandomMembers left it, so with the fixed seed each run uses
    // the same probes.
    for (int m = 0; m < n; m++)
        CheckMember(set, m, ms[m], pos, made.rng);

    /* records read back; a read-only set refuses changes */
    std::vector<unsigned char> rec(kRecLen);
    ASSERT_EQ(REDREC(set, n, pos[7], rec.data()), 0);
    EXPECT_STREQ(reinterpret_cast<char *>(rec.data()), "seg record 7");
    // Record 0's value with record 1's position is not record 0's own key, and the refusal must
    // name the read-only mode.
    EXPECT_EQ(ADDKEY(set, 0, ms[0].key[0].data(), pos[0] + kRecLen, 0), KF_ERR_READONLY);
    EXPECT_EQ(NEWREC(set, n), 0u);
    EXPECT_EQ(uerr_cod, KF_ERR_READONLY);
    ArcKF_SetClose(set);
}

TEST(KeyedFile, DataFileHeaderAndPositions)
{
    TestDir     dir;
    std::string dat = dir.file("h.dat");
    ArcKFSet   *set = ArcKF_SetOpen();
    ASSERT_EQ(CREDAT(set, 1, dat.c_str(), 58, 4096, 1), 0);
    // records starts at 9 so that the 0 expected below can only come from the call.
    uint32_t reclen = 0, first = 0, records = 9;
    ASSERT_EQ(ArcKF_DataInfo(set, 1, &reclen, &first, &records), 0);
    EXPECT_EQ(reclen, 58u);
    EXPECT_EQ(first, 58u); /* 20 header bytes padded to one record */
    EXPECT_EQ(records, 0u);
    uint32_t p1 = NEWREC(set, 1), p2 = NEWREC(set, 1);
    EXPECT_EQ(p1, 58u);
    EXPECT_EQ(p2, 116u);
    std::vector<unsigned char> rec(58, 'x');
    EXPECT_EQ(WRTREC(set, 1, p2, rec.data()), 0);
    EXPECT_EQ(WRTREC(set, 1, p2 + 1, rec.data()), KF_ERR_POSITION);
    // 174 is a proper multiple of the record length, but only the positions 58 and 116 have been
    // given out.
    EXPECT_EQ(WRTREC(set, 1, p2 + 58, rec.data()), KF_ERR_POSITION); /* not handed out */
    std::vector<unsigned char> back(58, 1);
    EXPECT_EQ(REDREC(set, 1, p1, back.data()), 0);
    EXPECT_EQ(back, std::vector<unsigned char>(58, 0)); /* new records start zeroed */
    EXPECT_EQ(REDREC(set, 1, 0, back.data()), KF_ERR_POSITION);
    ASSERT_EQ(ArcKF_Commit(set), 0);
    ArcKF_SetClose(set);

    std::string bytes = TestDir::read(dat);
    // 174 bytes: the header padded to one record, then the two records.
    ASSERT_EQ(bytes.size(), 58u * 3);
    std::string head = bytes.substr(0, 20);
    // The explicit length is needed because the literal holds zero bytes. Eight letters are
    // followed by three big-endian 32-bit numbers, 1, 58 and 58, which makes 20 bytes.
    EXPECT_EQ(head, std::string("QELKFDAT\0\0\0\1\0\0\0\x3A\0\0\0\x3A", 20));
    EXPECT_EQ(bytes.substr(116), std::string(58, 'x'));

    /* a record length of 8: the header takes three records */
    set = ArcKF_SetOpen();
    // 20 header bytes rounded up to a multiple of 8 give 24 as the first position.
    ASSERT_EQ(CREDAT(set, 0, dir.file("s.dat").c_str(), 8, 0, 0), 0);
    EXPECT_EQ(NEWREC(set, 0), 24u);
    ArcKF_SetClose(set);
}

TEST(KeyedFile, TwoSegmentsOpenAtOnceUnderTheSameNumbers)
{
    TestDir               dir;
    std::mt19937          rng(7);
    std::vector<Member>   a = RandomMembers(300, rng), b = RandomMembers(200, rng);
    std::vector<uint32_t> pa, pb;
    Segment               sa = MakeFiles(dir, "a", a, 300, &pa);
    Segment               sb = MakeFiles(dir, "b", b, 200, &pb);

    ArcKFSet *query = ArcKF_SetOpen();
    ArcKFSet *load = ArcKF_SetOpen();
    ASSERT_EQ(OPNFIL(query, 0, sa.ind.c_str(), 9), 0);
    ASSERT_EQ(OPNFIL(query, 5, sa.dat.c_str(), 9), 0);
    ASSERT_EQ(OPNFIL(load, 0, sb.ind.c_str(), 1), 0);
    ASSERT_EQ(OPNFIL(load, 5, sb.dat.c_str(), 1), 0);
    /* a number already taken in the same set */
    EXPECT_EQ(OPNFIL(query, 3, sb.dat.c_str(), 9), KF_ERR_FILNO);

    /* interleaved walks never disturb each other */
    for (int m = 0; m < 5; m++) {
        std::vector<unsigned char> ka(a[m].width + 4), kb(b[m].width + 4);
        uint32_t                   x = FRSKEY(query, m, ka.data());
        uint32_t                   y = FRSKEY(load, m, kb.data());
        size_t                     steps = 0;
        // Each round moves both walks by one key. Segment b runs out after 200 rounds and a goes
        // on alone, so the count ends at the longer walk, 300.
        while (x != 0 || y != 0) {
            if (x != 0) {
                EXPECT_NE(std::find(pa.begin(), pa.end(), x), pa.end());
                x = NXTKEY(query, m, ka.data());
            }
            if (y != 0) {
                EXPECT_NE(std::find(pb.begin(), pb.end(), y), pb.end());
                y = NXTKEY(load, m, kb.data());
            }
            steps++;
        }
        EXPECT_EQ(steps, 300u);
    }
    /* the load adds a record to b while the query reads a */
    uint32_t                   p = NEWREC(load, 5);
    std::vector<unsigned char> rec(kRecLen, 'n');
    ASSERT_NE(p, 0u);
    EXPECT_EQ(WRTREC(load, 5, p, rec.data()), 0);
    // Reuses the values of record 0; the new position p in the suffix keeps these keys distinct
    // from the stored ones.
    for (int m = 0; m < 5; m++)
        EXPECT_EQ(ADDKEY(load, m, b[m].key[0].data(), p, 0), 0);
    std::vector<unsigned char> got(kRecLen);
    EXPECT_EQ(REDREC(query, 5, pa[0], got.data()), 0);
    EXPECT_STREQ(reinterpret_cast<char *>(got.data()), "a record 0");
    EXPECT_EQ(CLSFIL(load, 0, 0), 0);
    EXPECT_EQ(CLSFIL(load, 5, 0), 0);
    uint32_t records = 0;
    EXPECT_EQ(ArcKF_DataInfo(query, 5, nullptr, nullptr, &records), 0);
    EXPECT_EQ(records, 300u);
    ArcKF_SetClose(query);
    ArcKF_SetClose(load);
}

TEST(KeyedFile, OneFileInTwoSetsSharesItAndSeesCommitsAfterRefresh)
{
    Made     made("s", 50, 3);
    Segment &s = made.s;

    ArcKFSet *query = ArcKF_SetOpen();
    ArcKFSet *load = ArcKF_SetOpen();
    ASSERT_EQ(OPNFIL(query, 0, s.ind.c_str(), 9), 0);
    ASSERT_EQ(OPNFIL(query, 5, s.dat.c_str(), 9), 0);
    // The same files may have other numbers in another set. With the index under 10, member 1 is
    // number 11 here and number 1 in the query.
    ASSERT_EQ(OPNFIL(load, 10, s.ind.c_str(), 1), 0);
    ASSERT_EQ(OPNFIL(load, 20, s.dat.c_str(), 1), 0);
    unsigned char k[12];

    /* the load's pending record and key: the query does not see them */
    std::vector<unsigned char> big = Transformed<int32_t>(KF_XFM_INT, 0x7FFFFFFF);
    uint32_t                   p = NEWREC(load, 20);
    ASSERT_NE(p, 0u);
    std::vector<unsigned char> rec(kRecLen, 'z');
    ASSERT_EQ(WRTREC(load, 20, p, rec.data()), 0);
    ASSERT_EQ(ADDKEY(load, 11, big.data(), p, 0), 0);
    // Value and position are both the same, which makes it a duplicate. The same value at another
    // position would be accepted.
    EXPECT_EQ(ADDKEY(load, 11, big.data(), p, 0), KF_ERR_DUPLICATE);
    EXPECT_EQ(LSTKEY(load, 11, k), p); /* its own pending key */
    EXPECT_NE(LSTKEY(query, 1, k), p);
    EXPECT_EQ(REDREC(query, 5, p, rec.data()), KF_ERR_POSITION);
    /* a second writer of the same file in this process is refused */
    ArcKFSet *other = ArcKF_SetOpen();
    // Opening for writing succeeds; it is the first change that is refused while the load has
    // changes pending.
    ASSERT_EQ(OPNFIL(other, 0, s.dat.c_str(), 1), 0);
    EXPECT_EQ(NEWREC(other, 0), 0u);
    EXPECT_EQ(uerr_cod, KF_ERR_BUSY);
    ArcKF_SetClose(other);

    ASSERT_EQ(ArcKF_Commit(load), 0);
    EXPECT_NE(LSTKEY(query, 1, k), p); /* still the query's snapshot */
    ASSERT_EQ(ArcKF_Refresh(query), 0);
    EXPECT_EQ(LSTKEY(query, 1, k), p);
    EXPECT_EQ(REDREC(query, 5, p, rec.data()), 0);
    EXPECT_EQ(rec[0], 'z');
    ArcKF_SetClose(load);
    ArcKF_SetClose(query);
}

TEST(KeyedFile, RollbackAndAbandonedSetsLeaveNoRecordsOrKeys)
{
    Made                 made("r", 20, 5);
    std::vector<Member> &ms = made.ms;
    Segment             &s = made.s;
    struct stat          before {
    };
    ASSERT_EQ(stat(s.dat.c_str(), &before), 0);

    // Way 0 rolls the set back, way 1 calls STPUSR, and way 2 only closes the set. The files must
    // look the same after each, and since the next round starts from them, a leftover would show
    // there as well.
    for (int way = 0; way < 3; way++) {
        SCOPED_TRACE(way);
        ArcKFSet *set = ArcKF_SetOpen();
        ASSERT_EQ(OPNFIL(set, 0, s.ind.c_str(), 1), 0);
        ASSERT_EQ(OPNFIL(set, 5, s.dat.c_str(), 1), 0);
        for (int r = 0; r < 2000; r++) { /* more than the write buffer */
            uint32_t p = NEWREC(set, 5);
            ASSERT_NE(p, 0u);
            std::vector<unsigned char> rec(kRecLen, 'q');
            ASSERT_EQ(WRTREC(set, 5, p, rec.data()), 0);
            // The 20 stored values are used over and over; each new position makes a distinct key.
            ASSERT_EQ(ADDKEY(set, 2, ms[2].key[r % 20].data(), p, 0), 0);
        }
        if (way == 0) {
            EXPECT_EQ(ArcKF_Rollback(set), 0);
        } else if (way == 1) {
            EXPECT_EQ(STPUSR(), 0);
        }
        ArcKF_SetClose(set); /* way 2: abandoned with changes pending */

        struct stat after {
        };
        ASSERT_EQ(stat(s.dat.c_str(), &after), 0);
        EXPECT_EQ(after.st_size, before.st_size);
        set = ArcKF_SetOpen();
        ASSERT_EQ(OPNFIL(set, 0, s.ind.c_str(), 9), 0);
        unsigned char k[12];
        size_t        keys = 0;
        // Walks member 2, the one that was given 2000 pending keys, through a fresh set. Only the
        // 20 keys made at the start may be left.
        for (uint32_t p = FRSKEY(set, 2, k); p != 0; p = NXTKEY(set, 2, k))
            keys++;
        EXPECT_EQ(keys, 20u);
        ArcKF_SetClose(set);
    }
}

TEST(KeyedFile, FailuresAnswerTheirCodes)
{
    TestDir     dir;
    std::string dat = dir.file("e.dat"), ind = dir.file("e.ind");
    ArcKFSet   *set = ArcKF_SetOpen();

    EXPECT_EQ(OPNFIL(set, 0, dir.file("none.ind").c_str(), 9), KF_ERR_OPEN);
    EXPECT_EQ(CREDAT(set, 0, dir.file("no/such/dir.dat").c_str(), 50, 0, 1), KF_ERR_OPEN);
    // errno has to be checked straight after the failed call, before another library call can
    // overwrite it.
    EXPECT_EQ(errno, ENOENT); /* what the caller's directory maker looks at */
    ASSERT_EQ(CREDAT(set, 3, dat.c_str(), 50, 0, 1), 0);
    EXPECT_EQ(CREDAT(set, 4, dat.c_str(), 50, 0, 1), KF_ERR_EXISTS);
    EXPECT_EQ(CREIDX(set, 3, ind.c_str(), 8, 0, 1, 1, 0, 1), KF_ERR_FILNO); /* 3 is the data */
    // Four bytes are taken up by the position alone, leaving no room for a value.
    EXPECT_EQ(CREIDX(set, 0, ind.c_str(), 4, 0, 1, 1, 0, 1), KF_ERR_KEYLEN);
    EXPECT_EQ(CREIDX(set, 0, ind.c_str(), 8, 0, 0, 1, 0, 1), KF_ERR_KEYLEN); /* unique keys */
    ASSERT_EQ(CREIDX(set, 0, ind.c_str(), 8, 0, 1, 1, 0, 1), 0);
    unsigned char k[8] = {};
    EXPECT_EQ(ADDKEY(set, 1, k, 50, 0), KF_ERR_KEYLEN); /* member not made yet */
    // The index was created with one further member, number 1, so there is no place for a member
    // 2.
    EXPECT_EQ(CREMEM(set, 0, 6, 0, 1, 2), KF_ERR_KEYLEN);
    EXPECT_EQ(FRSKEY(set, 0, k), 0u);
    EXPECT_EQ(uerr_cod, 0); /* an empty member: nothing found, no failure */
    // FRSKEY found nothing in the empty member, so there is no current key to step from. Unlike
    // the end of a walk, this counts as a failure.
    EXPECT_EQ(NXTKEY(set, 0, k), 0u);
    EXPECT_EQ(uerr_cod, KF_ERR_NOCURRENT);
    EXPECT_EQ(GTEKEY(set, 0, nullptr, k), 0u);
    EXPECT_EQ(uerr_cod, KF_ERR_ARGUMENT);
    EXPECT_EQ(GTEKEY(set, 9, k, k), 0u);
    EXPECT_EQ(uerr_cod, KF_ERR_NOTOPEN);
    // KF_MAX_FILNO is itself out of range, so the code differs from that of number 9, which is
    // valid but not open.
    EXPECT_EQ(GTEKEY(set, KF_MAX_FILNO, k, k), 0u);
    EXPECT_EQ(uerr_cod, KF_ERR_FILNO);
    EXPECT_EQ(CLSFIL(set, 1, 0), KF_ERR_NOTOPEN); /* not an index's first number */
    EXPECT_EQ(ArcKF_Unlink(dat.c_str()), KF_ERR_BUSY);
    ArcKF_SetClose(set);

    /* an index whose members were not all made does not open */
    set = ArcKF_SetOpen();
    EXPECT_EQ(OPNFIL(set, 0, ind.c_str(), 9), KF_ERR_FORMAT);
    EXPECT_EQ(OPNFIL(set, 0, dir.write("junk", std::string(64, 'j')).c_str(), 9), KF_ERR_FORMAT);
    // The failed opens have left number 0 free.
    EXPECT_EQ(CLSFIL(set, 0, 0), KF_ERR_NOTOPEN);
    ArcKF_SetClose(set);
    EXPECT_EQ(ArcKF_Unlink(ind.c_str()), 0);
    EXPECT_NE(access(ind.c_str(), F_OK), 0);
    EXPECT_NE(access((ind + "-lock").c_str(), F_OK), 0);
    // Removing a file that is already gone counts as success.
    EXPECT_EQ(ArcKF_Unlink(ind.c_str()), 0);
}

TEST(KeyedFile, TruncateAndDeleteKeyCutBackToACount)
{
    Made                   made("t", 30, 9);
    std::vector<Member>   &ms = made.ms;
    std::vector<uint32_t> &pos = made.pos;
    Segment               &s = made.s;
    ArcKFSet              *set = ArcKF_SetOpen();
    ASSERT_EQ(OPNFIL(set, 0, s.ind.c_str(), 1), 0);
    ASSERT_EQ(OPNFIL(set, 5, s.dat.c_str(), 1), 0);
    // Keys go first, then the commit, then the cut. In the other order the index would for a time
    // point at records that the data file no longer has.
    for (size_t r = 20; r < 30; r++)
        for (int m = 0; m < 5; m++)
            ASSERT_EQ(ArcKF_DeleteKey(set, m, ms[m].key[r].data(), pos[r]), 0);
    EXPECT_EQ(ArcKF_DeleteKey(set, 0, ms[0].key[0].data(), pos[0] + 1), 0); /* not there */
    EXPECT_EQ(ArcKF_Truncate(set, 5, 20), KF_ERR_BUSY);                     /* keys are pending */
    ASSERT_EQ(ArcKF_Commit(set), 0);
    // The count may only shrink the file: 31 is more than the 30 records there are.
    EXPECT_EQ(ArcKF_Truncate(set, 5, 31), KF_ERR_POSITION);
    ASSERT_EQ(ArcKF_Truncate(set, 5, 20), 0);
    uint32_t records = 0;
    EXPECT_EQ(ArcKF_DataInfo(set, 5, nullptr, nullptr, &records), 0);
    EXPECT_EQ(records, 20u);
    EXPECT_EQ(NEWREC(set, 5), pos[20]); /* the next record takes the place cut */
    unsigned char k[12];
    size_t        keys = 0;
    for (uint32_t p = FRSKEY(set, 4, k); p != 0; p = NXTKEY(set, 4, k)) {
        EXPECT_LT(p, pos[20]);
        keys++;
    }
    EXPECT_EQ(keys, 20u);
    ArcKF_SetClose(set);
}

TEST(KeyedFile, AChildOfForkDoesNotUseTheParentsFiles)
{
    Made                 made("f", 10, 11);
    std::vector<Member> &ms = made.ms;
    Segment             &s = made.s;
    ArcKFSet            *set = ArcKF_SetOpen();
    ASSERT_EQ(OPNFIL(set, 0, s.ind.c_str(), 9), 0);
    unsigned char k[12];
    ASSERT_NE(FRSKEY(set, 1, k), 0u);

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Assertions in the child would not reach the parent's test result, so the child gathers
        // everything in ok and reports it by exit status.
        int ok = FRSKEY(set, 1, k) == 0 && uerr_cod == KF_ERR_FORKED;
        ArcKF_SetClose(set); /* frees only the child's memory */
        /* the child may open the files itself */
        ArcKFSet *own = ArcKF_SetOpen();
        ok = ok && OPNFIL(own, 0, s.ind.c_str(), 9) == 0 && FRSKEY(own, 1, k) != 0;
        ArcKF_SetClose(own);
        // _exit skips destructors and exit handlers, so the child does not run the clean-up of
        // objects that it merely copied from the parent.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    /* the parent's snapshot and cursors are untouched */
    EXPECT_NE(NXTKEY(set, 1, k), 0u);
    EXPECT_NE(GTEKEY(set, 1, Probe(ms[1].key[3], 0).data(), k), 0u);
    ArcKF_SetClose(set);
}

TEST(KeyedFile, TwoProcessesAppendingToOneSegmentNeverShareAPosition)
{
    Made      made("p", 1, 13);
    Segment  &s = made.s;
    const int per = 150;

    // Each batch uses a new set, so the two processes can take turns between batches. Nothing is
    // retried: the first refused call ends the writer with false, and the test passes only if
    // neither process is ever refused.
    auto writer = [&](int tag) {
        bool ok = true;
        for (int batch = 0; batch < 5 && ok; batch++) {
            ArcKFSet *set = ArcKF_SetOpen();
            ok = OPNFIL(set, 0, s.ind.c_str(), 1) == 0 && OPNFIL(set, 5, s.dat.c_str(), 1) == 0;
            for (int r = 0; r < per / 5 && ok; r++) {
                uint32_t                   p = NEWREC(set, 5);
                std::vector<unsigned char> rec(kRecLen, static_cast<unsigned char>(tag));
                // The value names its writer: tag 2, batch 3, record 7 gives 2307, and dividing by
                // 1000 gives the tag back. The highest is 2429, so the two writers' ranges do not
                // overlap.
                int32_t                    v = tag * 1000 + batch * 100 + r;
                std::vector<unsigned char> key = Transformed<int32_t>(KF_XFM_INT, v);
                ok = p != 0 && WRTREC(set, 5, p, rec.data()) == 0 &&
                     ADDKEY(set, 1, key.data(), p, 0) == 0;
            }
            ok = ok && CLSFIL(set, 0, 0) == 0 && CLSFIL(set, 5, 0) == 0;
            ArcKF_SetClose(set);
        }
        return ok;
    };
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(writer(2) ? 0 : 1);
    bool ok = writer(1);
    int  status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    /* every key points at a record of its writer; no position twice */
    ArcKFSet *set = ArcKF_SetOpen();
    ASSERT_EQ(OPNFIL(set, 0, s.ind.c_str(), 9), 0);
    ASSERT_EQ(OPNFIL(set, 5, s.dat.c_str(), 9), 0);
    uint32_t records = 0;
    ASSERT_EQ(ArcKF_DataInfo(set, 5, nullptr, nullptr, &records), 0);
    EXPECT_EQ(records, 1u + 2 * per);
    std::set<uint32_t> seen;
    unsigned char      k[8];
    for (uint32_t p = FRSKEY(set, 1, k); p != 0; p = NXTKEY(set, 1, k)) {
        EXPECT_TRUE(seen.insert(p).second);
        // Undoes the integer transform: flips the sign bit back and joins the big-endian bytes. 80
        // 00 09 03 gives 0x903, which is 2307. Bytes 4 to 7 of k are the position and are left
        // out.
        int32_t v = static_cast<int32_t>((static_cast<uint32_t>(k[0] ^ 0x80) << 24) |
                                         (static_cast<uint32_t>(k[1]) << 16) |
                                         (static_cast<uint32_t>(k[2]) << 8) | k[3]);
        std::vector<unsigned char> rec(kRecLen);
        ASSERT_EQ(REDREC(set, 5, p, rec.data()), 0);
        // Smaller values can only belong to the record made before the fork, whose data is text
        // and not a tag.
        if (v >= 1000) {
            EXPECT_EQ(rec[0], v / 1000) << v;
        }
    }
    EXPECT_EQ(seen.size(), 1u + 2 * per);
    ArcKF_SetClose(set);
}

/* ---- files kept open between calls ------------------------------------------------------ */

/* One "call" of a reader: the keys of member 1 and the records of the data
 * file, through a set of its own. */
std::pair<size_t, uint32_t> ReadCall(const Segment &s)
{
    ArcKFSet *set = ArcKF_SetOpen();
    size_t    keys = 0;
    uint32_t  records = 0;
    // If either file fails to open, the answer stays {0, 0}, which no caller expects, so the
    // failure shows in the comparison.
    if (OPNFIL(set, 0, s.ind.c_str(), 9) == 0 && OPNFIL(set, 5, s.dat.c_str(), 9) == 0) {
        unsigned char k[8];
        for (uint32_t p = FRSKEY(set, 1, k); p != 0; p = NXTKEY(set, 1, k))
            ++keys;
        ArcKF_DataInfo(set, 5, nullptr, nullptr, &records);
    }
    ArcKF_SetClose(set);
    return {keys, records};
}

ArcKFStats Stats()
{
    // The counters run for the whole process, so the tests compare differences between two
    // readings and never absolute numbers.
    ArcKFStats st{};
    ArcKF_GetStats(&st);
    return st;
}

TEST(KeyedFile, FilesStayOpenBetweenCallsAndSeeWhatOthersChanged)
{
    Made     made("w", 20, 31);
    Segment &s = made.s;
    EXPECT_EQ(ReadCall(s), std::make_pair(size_t{20}, uint32_t{20}));
    ArcKFStats warm = Stats();

    /* another process appends three records with their keys */
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ArcKFSet *set = ArcKF_SetOpen();
        bool ok = OPNFIL(set, 0, s.ind.c_str(), 1) == 0 && OPNFIL(set, 5, s.dat.c_str(), 1) == 0;
        for (int r = 0; r < 3 && ok; r++) {
            uint32_t                   p = NEWREC(set, 5);
            std::vector<unsigned char> key = Transformed<int32_t>(KF_XFM_INT, 5000 + r);
            ok = p != 0 && ADDKEY(set, 1, key.data(), p, 0) == 0;
        }
        ok = ok && ArcKF_Commit(set) == 0;
        ArcKF_SetClose(set);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    /* the next call sees them, from the files kept open */
    EXPECT_EQ(ReadCall(s), std::make_pair(size_t{23}, uint32_t{23}));
    ArcKFStats again = Stats();
    // opnfil counts the calls, while index_opens and data_opens count real opens. The second
    // ReadCall adds two calls and no real open, yet it sees the three new records.
    EXPECT_EQ(again.index_opens, warm.index_opens);
    EXPECT_EQ(again.data_opens, warm.data_opens);
    EXPECT_EQ(again.opnfil, warm.opnfil + 2);

    /* files replaced between two calls (new inodes at the paths, made by
     * another process) are read anew */
    Segment other{made.dir.file("r.dat"), made.dir.file("r.ind")};
    // Making the new files in a child keeps them out of this process's open files; otherwise the
    // count of real opens below could not show that the replacement was noticed.
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::mt19937          rng(32);
        std::vector<uint32_t> pos;
        MakeFiles(made.dir, "r", RandomMembers(7, rng), 7, &pos);
        _exit(pos.size() == 7 ? 0 : 1);
    }
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The index and its lock file must be moved as a pair, so that the lock at the path belongs to
    // the new index.
    for (const char *tail : {"", "-lock"})
        ASSERT_EQ(rename((other.ind + tail).c_str(), (s.ind + tail).c_str()), 0);
    ASSERT_EQ(rename(other.dat.c_str(), s.dat.c_str()), 0);
    EXPECT_EQ(ReadCall(s), std::make_pair(size_t{7}, uint32_t{7}));
    ArcKFStats replaced = Stats();
    EXPECT_EQ(replaced.index_opens, again.index_opens + 1);
    EXPECT_EQ(replaced.data_opens, again.data_opens + 1);

    /* an idle file may be removed; one in use may not */
    ArcKFSet *set = ArcKF_SetOpen();
    ASSERT_EQ(OPNFIL(set, 0, s.ind.c_str(), 9), 0);
    EXPECT_EQ(ArcKF_Unlink(s.ind.c_str()), KF_ERR_BUSY);
    ArcKF_SetClose(set);
    EXPECT_EQ(ArcKF_Unlink(s.ind.c_str()), 0);
    EXPECT_EQ(ArcKF_Unlink(s.dat.c_str()), 0);
    struct stat st {
    };
    EXPECT_NE(stat(s.ind.c_str(), &st), 0);
    EXPECT_NE(stat((s.ind + "-lock").c_str(), &st), 0);
    EXPECT_EQ(ArcKF_CloseIdle(), 0);
}

TEST(KeyedFile, AChildOfForkOpensTheFilesItsParentKeepsIdle)
{
    Made     made("i", 10, 33);
    Segment &s = made.s;
    EXPECT_EQ(ReadCall(s).first, 10u); /* now idle in this process */
    ArcKFStats parent = Stats();
    pid_t      child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child inherits the parent's counters at the fork, so one more real open of each file
        // shows that it did not read through the idle files it inherited.
        bool       ok = ReadCall(s) == std::make_pair(size_t{10}, uint32_t{10});
        ArcKFStats mine = Stats();
        ok = ok && mine.index_opens == parent.index_opens + 1 &&
             mine.data_opens == parent.data_opens + 1;
        ArcKF_CloseIdle();
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    /* the parent's idle files still serve it */
    EXPECT_EQ(ReadCall(s).first, 10u);
    // The child's opens and its ArcKF_CloseIdle touched only its own copy: the parent reads again
    // without a new open.
    EXPECT_EQ(Stats().index_opens, parent.index_opens);
}

} // namespace

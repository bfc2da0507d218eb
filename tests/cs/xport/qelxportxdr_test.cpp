/*
 * The transport record stream over a scripted communication module: golden
 * record headers, reassembly from one-byte pieces, records of other
 * transactions, length checks, and compressed records checked against an
 * independent zlib.
 */
#include "cs/xport/qelxport.h"

#include "testdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves this declaration to the program. PythonInflate passes it on so that the child sees
// the same environment, PATH included.
extern char **environ;

namespace
{

/* The scripted module: sends are collected, receives play back a script in
 * pieces of at most `piece` bytes. */
struct Wire {
    // What the reader will receive; pos is the offset of the next byte not yet handed out and
    // never passes in.size().
    std::string in;
    size_t      pos = 0;
    // The largest size_t stands for no limit, because WireRecv takes the minimum of this, the
    // wanted length and what is left.
    size_t      piece = static_cast<size_t>(-1);
    std::string out;
};

size_t WireRecv(void *com, char *buf, size_t len)
{
    Wire  *w = static_cast<Wire *>(com);
    // With piece 7, a request for 8 bytes gets 7 and the next request for the missing one gets 1.
    // Once the script is used up the result is 0, which stands for the end of the connection.
    size_t n = std::min({len, w->piece, w->in.size() - w->pos});
    memcpy(buf, w->in.data() + w->pos, n);
    w->pos += n;
    return n;
}

size_t WireSend(void *com, const char *buf, size_t len)
{
    // Takes every byte offered, so out grows across messages until a test clears it.
    static_cast<Wire *>(com)->out.append(buf, len);
    return len;
}

// Owns one record stream whose receive and send callbacks lead to a Wire. The Wire is only
// borrowed and must outlive the Stream, so the tests declare it first.
class Stream
{
  public:
    explicit Stream(Wire *wire)
    {
        xdrs_ = ArcXPORTP_XDRAllocate();
        EXPECT_NE(xdrs_, nullptr);
        EXPECT_EQ(ArcXPORTP_XDRCreate(xdrs_, nullptr, 0, 0), 1);
        // The callbacks are set after the create call, as x() works through resv1 and needs the
        // stream state to be there. com_pri is what both callbacks get back as their first
        // argument.
        x()->funcs.recv = WireRecv;
        x()->funcs.send = WireSend;
        x()->com_pri = wire;
    }
    ~Stream() { ArcXPORTP_XDRFree(xdrs_); }
    ArcXDR      *xdrs() { return xdrs_; }
    ArcXportXDR *x() { return static_cast<ArcXportXDR *>(xdrs_->resv1); }

    /* Writes one message of transaction id. */
    bool Write(uint32_t id, const std::string &msg, int compress)
    {
        // Set for each message, so the choice made for an earlier message on the same stream does
        // not carry over.
        ArcXPORTP_XDRCompression(xdrs_, compress);
        ArcXPORTP_XDRNewRecord(xdrs_, id);
        // If put_bytes fails, the record is not ended here; a false result can therefore come from
        // either step.
        return xdrs_->put_bytes(xdrs_, msg.data(), msg.size()) && ArcXPORTP_XDREndRecord(xdrs_);
    }
    /* Positions to transaction id and reads n message bytes. */
    bool Read(uint32_t id, size_t n, std::string *msg)
    {
        // out_id names the transaction that XDRSkipRecord looks for, so it must be set before the
        // call. Records of earlier transactions in front of it are passed over.
        x()->out_id = id;
        msg->assign(n, '\0');
        return ArcXPORTP_XDRSkipRecord(xdrs_) && xdrs_->get_bytes(xdrs_, &(*msg)[0], n);
    }

  private:
    ArcXDR *xdrs_ = nullptr;
};

std::string Be32(uint32_t v)
{
    char b[4];
    ArcXDR_PutUnsignedLong(v, b);
    // The explicit length keeps zero bytes: 20 becomes 00 00 00 14, which would be an empty string
    // if it were read as a C string.
    return std::string(b, 4);
}

std::string Plain(uint32_t id, const std::string &payload)
{
    // The length word counts its own 8-byte header, so 12 message bytes give 20.
    return Be32(id) + Be32(static_cast<uint32_t>(payload.size() + 8)) + payload;
}

std::string Comp(uint32_t id, char type, uint32_t flags, const std::string &payload)
{
    // Five words make a 20-byte header, again counted in the length. The letter fills a whole
    // word, so 'O' goes out as 00 00 00 4f.
    return Be32(ARCXPORT_COMP_MARKER) + Be32(static_cast<uint32_t>(payload.size() + 20)) +
           Be32(id) + Be32(static_cast<unsigned char>(type)) + Be32(flags) + payload;
}

std::string Pattern(size_t n, unsigned seed)
{
    // Repetitive enough to compress well, while the i / 91 term shifts the sequence by one every
    // 91 bytes, so that blocks swapped or lost in reassembly show up.
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + seed + i / 91) & 0xFF);
    return s;
}

/* Bytes that do not compress (a linear congruential sequence). */
std::string Noise(size_t n)
{
    std::string s(n, '\0');
    uint32_t    v = 12345;
    for (size_t i = 0; i < n; ++i) {
        v = v * 1103515245u + 12345u;
        // The top byte is used because the low bits of such a generator repeat after a few steps;
        // the lowest one merely alternates.
        s[i] = static_cast<char>(v >> 24);
    }
    return s;
}

// first is the leading word as it stands on the wire: the marker for a 20-byte header, otherwise
// the transaction id itself. id holds the transaction in both cases.
struct Record {
    uint32_t    first, len, id, type, flags;
    std::string payload;
};

/* Splits written bytes back into records. */
std::vector<Record> Records(const std::string &wire)
{
    std::vector<Record> out;
    for (size_t at = 0; at + 8 <= wire.size();) {
        Record r;
        r.first = ArcXDR_GetUnsignedLong(wire.data() + at);
        r.len = ArcXDR_GetUnsignedLong(wire.data() + at + 4);
        size_t hdr = r.first == ARCXPORT_COMP_MARKER ? 20 : 8;
        // Tested before the longer header is read, so the words up to offset 20 are known to be
        // present. It also stops a zero length from looping forever. A malformed tail just ends
        // the list, which is why callers that care compare the summed lengths with the wire size.
        if (r.len < hdr || at + r.len > wire.size())
            break;
        r.id = hdr == 20 ? ArcXDR_GetUnsignedLong(wire.data() + at + 8) : r.first;
        // Plain records have no letter, so they are reported as 'N', the letter of an uncompressed
        // record with the long header.
        r.type = hdr == 20 ? ArcXDR_GetUnsignedLong(wire.data() + at + 12) : 'N';
        r.flags = hdr == 20 ? ArcXDR_GetUnsignedLong(wire.data() + at + 16) : 0;
        r.payload.assign(wire, at + hdr, r.len - hdr);
        out.push_back(r);
        at += r.len;
    }
    return out;
}

/* Inflates with Python's zlib, run without a shell. */
std::string PythonInflate(const TestDir &dir, const std::string &data)
{
    std::string         in = dir.write("z.in", data);
    std::string         out = dir.file("z.out");
    const char         *code = "import sys, zlib\n"
                               "d = open(sys.argv[1], 'rb').read()\n"
                               "open(sys.argv[2], 'wb').write(zlib.decompress(d))\n";
    // The pointers refer to the buffers of in and out, which must stay unchanged until the spawn
    // call returns. The paths travel as separate arguments and need no quoting.
    std::vector<char *> argv = {const_cast<char *>("python3"),
                                const_cast<char *>("-c"),
                                const_cast<char *>(code),
                                &in[0],
                                &out[0],
                                nullptr};
    pid_t               pid;
    // posix_spawnp returns the error number itself and 0 on success. The bracketed texts returned
    // on failure match no test message, so the comparison in the caller fails.
    if (posix_spawnp(&pid, "python3", nullptr, nullptr, argv.data(), environ) != 0)
        return "<no python3>";
    int status = 0;
    // A signal can interrupt the wait before the child has ended; the wait is then repeated, so
    // z.out is not read half written.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "<inflate failed>";
    return TestDir::read(out);
}

TEST(XportRecords, GoldenPlainHeaders)
{
    /* 12 bytes with compression allowed: too short to compress. */
    Wire   w;
    Stream s(&w);
    ASSERT_TRUE(s.Write(7, "hello world!", 1));
    // The length 20 is needed because the literal starts with zero bytes. The \x14 escape ends at
    // the h, which is no hex digit.
    EXPECT_EQ(w.out, std::string("\x00\x00\x00\x07\x00\x00\x00\x14hello world!", 20));

    /* 20,000 bytes plain: 8,184 + 8,184 + 3,632 message bytes. */
    const std::string big = Pattern(20000, 3);
    w.out.clear();
    ASSERT_TRUE(s.Write(0x01020304, big, 0));
    // Each record holds at most 8,192 bytes, 8 of them header. The last one is 3,632 + 8 = 3,640,
    // or 0x0e38.
    ASSERT_EQ(w.out.size(), 8192u + 8192u + 3640u);
    const std::string hdr = "\x01\x02\x03\x04";
    EXPECT_EQ(w.out.substr(0, 8), hdr + std::string("\x00\x00\x20\x00", 4));
    EXPECT_EQ(w.out.substr(8192, 8), hdr + std::string("\x00\x00\x20\x00", 4));
    EXPECT_EQ(w.out.substr(16384, 8), hdr + std::string("\x00\x00\x0e\x38", 4));
    EXPECT_TRUE(w.out.substr(8, 8184) + w.out.substr(8200, 8184) + w.out.substr(16392) == big);

    /* Exactly one full buffer: a full record and an empty one. */
    w.out.clear();
    // The 8,184 bytes fill the buffer exactly, so ending the message leaves nothing to send but a
    // header of length 8.
    ASSERT_TRUE(s.Write(9, big.substr(0, 8184), 0));
    auto recs = Records(w.out);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].len, 8192u);
    EXPECT_EQ(recs[1].len, 8u);
    EXPECT_EQ(recs[1].id, 9u);

    /* And the reader takes all three messages back. */
    w.in = w.out;
    std::string msg;
    ASSERT_TRUE(s.Read(9, 8184, &msg));
    EXPECT_TRUE(msg == big.substr(0, 8184));
}

TEST(XportRecords, ReassemblesOnePieceAtATimeAndSkipsOtherTransactions)
{
    Wire              wr;
    Stream            writer(&wr);
    const std::string msg = Pattern(20000, 5);
    ASSERT_TRUE(writer.Write(5, msg, 0));
    const std::string reply = wr.out;

    struct Row {
        const char *what;
        std::string wire;
        bool        ok;
    };
    const Row rows[] = {
        {"straight", reply, true},
        {"earlier transactions first",
         Plain(3, "stale") + Comp(4, 'O', ARCXPORT_FLAG_CONTINUATION, "garbage") + Plain(4, "") +
             reply,
         true},
        /* A record of another transaction inside the message. */
        {"foreign record mid-message",
         reply.substr(0, 8192) + Plain(6, "intruder") + reply.substr(8192), false},
        /* The connection ends inside the message. */
        {"ends early", reply.substr(0, 16384), false},
    };
    // One byte at a time splits every header word, and 7 cuts the 8-byte header just before its
    // last byte. The last value delivers all that is asked for.
    for (size_t piece : {size_t(1), size_t(7), static_cast<size_t>(-1)}) {
        for (const Row &r : rows) {
            SCOPED_TRACE(std::string(r.what) + " piece " + std::to_string(piece));
            Wire w;
            w.in = r.wire;
            w.piece = piece;
            Stream      s(&w);
            std::string got;
            // The failing rows break off at record boundaries: the intruder sits after the first
            // 8,192 bytes, and the early end leaves two records with 16,368 of the 20,000 message
            // bytes.
            EXPECT_EQ(s.Read(5, msg.size(), &got), r.ok);
            if (r.ok) {
                EXPECT_TRUE(got == msg);
            }
        }
    }
}

TEST(XportRecords, RecordLengthsAreChecked)
{
    struct Row {
        std::string wire;
        bool        ok;
    };
    const std::string ok_tail = Plain(5, "abcd");
    // The first row carries all 8,193 bytes it announces, so only the limit can reject it. The
    // third announces 19 bytes, one short of the marker header. In the last row the four bytes
    // come from two records of different forms.
    const Row         rows[] = {
                {Be32(5) + Be32(8193) + std::string(8185, 'x'), false}, /* above the record limit */
                {Be32(5) + Be32(7), false},                             /* below the plain header */
                {Be32(ARCXPORT_COMP_MARKER) + Be32(19) + std::string(11, 'x'), false},
                {Be32(5) + Be32(0xFFFFFFF0u), false},
                {Plain(5, "") + ok_tail, true},                 /* an empty record yields nothing */
                {Comp(5, 'N', 0, "ab") + Plain(5, "cd"), true}, /* an uncompressed letter */
    };
    for (const Row &r : rows) {
        Wire w;
        w.in = r.wire;
        Stream      s(&w);
        std::string got;
        EXPECT_EQ(s.Read(5, 4, &got), r.ok) << r.wire.size();
        if (r.ok) {
            EXPECT_EQ(got, "abcd");
        }
    }
}

TEST(XportRecords, CompressedRecordsInflateWithAnIndependentZlib)
{
    TestDir dir;
    struct Row {
        const char *what;
        std::string msg;
        bool        several;
    };
    const Row rows[] = {
        {"fits one record", Pattern(20000, 1), false},
        {"spans records", Noise(30000), true},
        {"just above the plain limit", Noise(17), false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Wire   w;
        Stream s(&w);
        ASSERT_TRUE(s.Write(0x42, r.msg, 1));
        auto recs = Records(w.out);
        ASSERT_FALSE(recs.empty());
        // Random bytes hardly shrink, so 30,000 of them cannot fit into one record of 8,192 bytes,
        // while the 20,000 patterned bytes do.
        EXPECT_EQ(recs.size() > 1, r.several) << recs.size();
        std::string stream;
        size_t      total = 0;
        for (size_t i = 0; i < recs.size(); ++i) {
            const Record &rec = recs[i];
            total += rec.len;
            EXPECT_EQ(rec.first, ARCXPORT_COMP_MARKER);
            EXPECT_LE(rec.len, 8192u);
            EXPECT_EQ(rec.id, 0x42u);
            EXPECT_EQ(rec.type, static_cast<uint32_t>('O'));
            // A lone record has only the last flag. With several, the first has none, the middle
            // ones have continuation and the final one has both.
            uint32_t want = (i > 0 ? ARCXPORT_FLAG_CONTINUATION : 0) |
                            (i + 1 == recs.size() ? ARCXPORT_FLAG_LAST : 0);
            EXPECT_EQ(rec.flags, want) << i;
            // The payloads joined in order form a single zlib stream for the whole message; no
            // record can be inflated by itself.
            stream += rec.payload;
        }
        // Records stops quietly at a malformed record, so this sum shows that every written byte
        // was accounted for.
        EXPECT_EQ(total, w.out.size());
        EXPECT_EQ(w.out.substr(8, 12),
                  std::string("\x00\x00\x00\x42\x00\x00\x00\x4f\x00\x00\x00", 11) +
                      (r.several ? '\x00' : '\x02'));
        EXPECT_TRUE(PythonInflate(dir, stream) == r.msg);

        /* The reader inflates it back, in one-byte pieces too. */
        for (size_t piece : {size_t(1), static_cast<size_t>(-1)}) {
            Wire rw;
            // The older record in front makes the reader skip a plain record before it starts on
            // the compressed ones.
            rw.in = Plain(0x41, "old") + w.out;
            rw.piece = piece;
            Stream      reader(&rw);
            std::string got;
            ASSERT_TRUE(reader.Read(0x42, r.msg.size(), &got));
            EXPECT_TRUE(got == r.msg);
        }
    }
}

TEST(XportRecords, BadCompressedRecordsFail)
{
    Wire   w;
    Stream s(&w);
    ASSERT_TRUE(s.Write(5, Pattern(3000, 9), 1));
    auto recs = Records(w.out);
    ASSERT_EQ(recs.size(), 1u);
    // The complete zlib stream of a good message. The rows below wrap it in wrong letters or
    // flags, or cut it, so that each failure has one cause.
    const std::string z = recs[0].payload;

    struct Row {
        const char *what;
        std::string wire;
    };
    const Row rows[] = {
        {"continuation without a start", Comp(5, 'O', ARCXPORT_FLAG_CONTINUATION, z)},
        {"unknown letter", Comp(5, 'Q', ARCXPORT_FLAG_LAST, z)},
        {"stream cut short", Comp(5, 'O', ARCXPORT_FLAG_LAST, z.substr(0, z.size() / 2))},
        {"not a zlib stream", Comp(5, 'O', ARCXPORT_FLAG_LAST, std::string(40, 'x'))},
        /* A continuation of an earlier transaction's stream. */
        {"continuation of another message",
         Comp(4, 'O', 0, z.substr(0, 10)) + Comp(5, 'O', ARCXPORT_FLAG_CONTINUATION, z)},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Wire rw;
        rw.in = r.wire;
        Stream      reader(&rw);
        std::string got;
        EXPECT_FALSE(reader.Read(5, 3000, &got));
    }
}

TEST(XportRecords, ShortSendFailsAndResumes)
{
    /* A module that takes nothing: the message cannot go out. */
    Wire   w;
    Stream s(&w);
    // A lambda without captures converts to the plain function pointer that the callback field
    // holds.
    s.x()->funcs.send = [](void *, const char *, size_t) -> size_t { return 0; };
    EXPECT_FALSE(s.Write(1, "0123456789abcdefXYZ", 0));
    s.x()->funcs.send = WireSend;
    /* The pending record still goes out whole, header first. */
    EXPECT_TRUE(ArcXPORTP_XDREndRecord(s.xdrs()));
    // Nothing was written again after the failure, so the 27 bytes, 8 of header and 19 of message,
    // come from what the stream had kept.
    EXPECT_EQ(w.out.substr(0, 8), Be32(1) + Be32(8 + 19));
}

} // namespace

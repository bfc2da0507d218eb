/*
 * Checks the choice of compression types, two-stage pipelines between types, and the single-stage
 * coder. Most stream tests encode sample text, run it through the code under test, decode the
 * result and compare it with the plain bytes, so a type's exact coding seldom matters. Because
 * Encode and Decode use the pipeline themselves, Python's zlib serves as an outside check for type
 * 'O'. Handles are passed back to init to be re-armed, and each test ends those it made.
 */
#include "comp/qelcomp.h"

#include "comp_support.h"

#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

namespace
{

// The eight types that the pair tests combine. The array also holds a terminating zero, which the
// users of the list must leave out.
const char kLetters[] = "345LZODN";
const char kPython[] = "/usr/bin/python3";

// Data of these two types passes through unchanged; the one-buffer test derives from this when
// input and output are the same.
bool IsPlain(char t)
{
    return t == 'D' || t == 'N';
}

// Turns plain text into the given type by a pipeline from 'N', with offset and length 0 for the
// whole text. A failure is recorded but does not stop the caller, which goes on with the output so
// far.
Bytes Encode(char type, const Bytes &plain)
{
    int   rc = 0;
    Bytes out = PipelineRun('N', (unsigned char)type, plain, 0, 0, 65535, 65535, &rc);
    EXPECT_EQ(rc, ARC_COMP_RC_FINISHED);
    return out;
}

Bytes Decode(char type, const Bytes &data)
{
    int   rc = 0;
    Bytes out = PipelineRun((unsigned char)type, 'N', data, 0, 0, 65535, 65535, &rc);
    EXPECT_EQ(rc, ARC_COMP_RC_FINISHED);
    return out;
}

// The expected result of a byte range, worked out without the pipeline. Length 0 means up to the
// end, and a range past the end is cut: of 20000 bytes, offset 19990 with length 500 gives 10
// bytes, and offset 25000 gives none.
Bytes Slice(const Bytes &b, uint64_t off, uint64_t len)
{
    if (off >= b.size()) {
        return Bytes();
    }
    uint64_t end = len == 0 || off + len > b.size() ? b.size() : off + len;
    return Bytes(b.begin() + (long)off, b.begin() + (long)end);
}

/* Python's zlib module over a file: "d" inflates, a digit deflates at that
 * level. */
Bytes PythonZlib(const TestDir &dir, const Bytes &in, const std::string &what)
{
    // what is pasted into the script as code, so it must be "d" or a level. No shell is involved,
    // so the script needs no quoting.
    const std::string script =
        what == "d"
            ? "import sys,zlib;sys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read()))"
            : "import sys,zlib;sys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read()," +
                  what + "))";
    // Both names are the same on each call, so a call overwrites the files of the one before in
    // that directory.
    const std::string in_path = dir.file("py.in"), out_path = dir.file("py.out");
    EXPECT_TRUE(WriteFile(in_path, in));
    EXPECT_EQ(RunProgram({kPython, "-c", script}, in_path, out_path), 0);
    return ReadFile(out_path);
}

} // namespace

// 200 bytes is the least size worth compressing: the compressing types answer 0 at 199 and 1 at
// 200, the plain ones 0 at both, and unknown letters -1. Length 0 answers like 199, while the call
// without a size answers like 200. Types without an LZW code width have 0 bits.
TEST(CompTypes, DoICompressAndBits)
{
    const struct {
        unsigned char letter;
        int           bits;
        int           at199, at200;
    } rows[] = {
        {'3', 13, 0, 1}, {'4', 14, 0, 1}, {'5', 15, 0, 1}, {'L', 12, 0, 1},  {'Z', 16, 0, 1},
        {'O', 0, 0, 1},  {'D', 0, 0, 0},  {'N', 0, 0, 0},  {'X', 0, -1, -1}, {0, 0, -1, -1},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.letter);
        EXPECT_EQ(ArcCOMP_Bits(r.letter), r.bits);
        EXPECT_EQ(ArcCOMP_DoICompressWithSize(r.letter, 199), r.at199);
        EXPECT_EQ(ArcCOMP_DoICompressWithSize(r.letter, 200), r.at200);
        EXPECT_EQ(ArcCOMP_DoICompressWithSize(r.letter, 0), r.at199);
        EXPECT_EQ(ArcCOMP_DoICompress(r.letter), r.at200);
    }
}

// The request is both input and output, so it is copied from the row before the call. A request
// other than 'N' stands as it is. For 'N' the length decides: 50000 lies between 30000 and 59999
// and gives '3', while length 0 falls back on the stored type, or on 'Z' when that is 'N'.
TEST(CompTypes, CompTypeChoosesBySizeAndRequest)
{
    const struct {
        char     act, req;
        uint64_t len;
        char     req_out, resp_out; /* '?' : left alone */
    } rows[] = {
        /* requests that stand */
        {'Z', 'L', 123, 'L', 'D'},
        {'O', '3', 0, '3', 'D'},
        {'N', 'O', 500000, 'O', 'D'},
        {'X', 'D', 5, 'D', 'D'},
        /* 'N' with a stored 'D' */
        {'D', 'N', 100000, 'N', 'D'},
        /* 'N' with a stored compressed type: by length, the stored type as default */
        {'O', 'N', 50000, '3', '3'},
        {'O', 'N', 150, 'N', 'D'},
        {'O', 'N', 0, 'O', 'O'},
        {'L', 'N', 0, 'L', 'L'},
        {'5', 'N', 130000, 'Z', 'Z'},
        /* 'N' with a stored 'N': by length, default 'Z'; every boundary */
        {'N', 'N', 0, 'Z', 'Z'},
        {'N', 'N', 1, 'N', 'D'},
        {'N', 'N', 199, 'N', 'D'},
        {'N', 'N', 200, 'L', 'L'},
        {'N', 'N', 29999, 'L', 'L'},
        {'N', 'N', 30000, '3', '3'},
        {'N', 'N', 59999, '3', '3'},
        {'N', 'N', 60000, '4', '4'},
        {'N', 'N', 89999, '4', '4'},
        {'N', 'N', 90000, '5', '5'},
        {'N', 'N', 119999, '5', '5'},
        {'N', 'N', 120000, 'Z', 'Z'},
        {'N', 'N', 5000000000ull, 'Z', 'Z'},
        /* nothing changes */
        {'X', 'N', 500, 'N', '?'},
        {'Z', 'X', 500, 'X', '?'},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << r.act << " " << r.req << " " << r.len);
        // '?' is no type, so finding it afterwards shows that the response was not written.
        ArcCompressType req = (ArcCompressType)r.req, resp = '?';
        ArcCOMP_CompType((ArcCompressType)r.act, &req, &resp, r.len);
        EXPECT_EQ(req, r.req_out);
        EXPECT_EQ(resp, r.resp_out);
    }
}

// Here length 0 gives 'Z' whatever was in the variable before: it starts as 'O', which is not kept
// as a default. Short data gives 'D', where the test above has 'N' for the request and 'D' for the
// response.
TEST(CompTypes, DetermineCompType)
{
    const struct {
        uint64_t len;
        char     type;
    } rows[] = {{0, 'Z'},     {1, 'D'},     {199, 'D'},   {200, 'L'},
                {50000, '3'}, {60000, '4'}, {90000, '5'}, {120000, 'Z'}};
    for (const auto &r : rows) {
        ArcCompressType t = 'O';
        ArcCOMP_DetermineCompType(&t, r.len);
        EXPECT_EQ(t, r.type) << r.len;
    }
}

/* Every pair of types, every chunk size and byte range gives the plain
 * slice back. */
class PipelinePair : public ::testing::TestWithParam<std::tuple<char, char>>
{
};

// One run for each of the 64 pairs of types, with 4 chunk sizes and 7 ranges, so 28 pipelines a
// pair. Offset and length count bytes of the plain text, not of the encoded input, which is why
// the decoded output is compared with a slice of plain.
TEST_P(PipelinePair, PassesTheRequestedSlice)
{
    const char  in_type = std::get<0>(GetParam()), out_type = std::get<1>(GetParam());
    const Bytes plain = SampleText(20000, 41);
    const Bytes input = Encode(in_type, plain);
    // The last ranges cover the edges: 19900 with length 0 runs to the end, 19990 with 500 asks
    // for more than there is, and 25000 starts past the end and must still finish, with no bytes.
    const struct {
        uint64_t off, len;
    } ranges[] = {{0, 0}, {0, 777}, {10, 5}, {1234, 5000}, {19900, 0}, {19990, 500}, {25000, 0}};
    for (size_t chunk : {(size_t)1, (size_t)17, (size_t)4096, (size_t)65535}) {
        for (const auto &range : ranges) {
            SCOPED_TRACE(testing::Message()
                         << "chunk " << chunk << " off " << range.off << " len " << range.len);
            int   rc = 0;
            // The output buffer is kept at 17 bytes or more, so the chunk size of 1 feeds single
            // input bytes into 17-byte output buffers.
            Bytes out = PipelineRun((unsigned char)in_type, (unsigned char)out_type, input,
                                    range.off, range.len, chunk, chunk < 17 ? 17 : chunk, &rc);
            ASSERT_EQ(rc, ARC_COMP_RC_FINISHED);
            EXPECT_EQ(Decode(out_type, out), Slice(plain, range.off, range.len));
        }
    }
}

// The + 8 stops before the terminating zero of kLetters, which is not a type.
INSTANTIATE_TEST_SUITE_P(AllTypes, PipelinePair,
                         ::testing::Combine(::testing::ValuesIn(kLetters, kLetters + 8),
                                            ::testing::ValuesIn(kLetters, kLetters + 8)));

/* Input and output in one buffer: where the output overwrites the input,
 * the pipeline reads a private copy; plain data passes in place. */
TEST(Pipeline, InputAndOutputInOneBuffer)
{
    const Bytes plain = SampleText(50000, 42);
    const struct {
        char in, out;
    } pairs[] = {{'D', 'D'}, {'Z', 'D'}, {'D', 'Z'}, {'O', 'L'}, {'L', 'O'}};
    for (const auto &pair : pairs) {
        SCOPED_TRACE(testing::Message() << pair.in << pair.out);
        const Bytes       input = Encode(pair.in, plain);
        ArcCompressHandle p = nullptr;
        // Starts at -1, a value init must replace with 0 or 1.
        int               same = -1;
        ASSERT_EQ(ArcCOMP_CompressInit(pair.in, pair.out, 0, 0, &same, &p), ARC_COMP_RC_OKAY);
        EXPECT_EQ(same, IsPlain(pair.in) && IsPlain(pair.out) ? 1 : 0);
        Bytes buf(65536), out;
        // The whole encoded input has to fit into the 65536-byte buffer, as it is handed over in
        // one piece.
        memcpy(buf.data(), input.data(), input.size());
        size_t    n = input.size();
        ArcCompRC rc;
        do {
            size_t bytes = 0;
            // The arguments stay the same after a full output, although the buffer may by then
            // hold output in place of the input. n drops to 0 when the pipeline asks for more,
            // which marks the end.
            rc = ArcCOMP_CompressData(p, buf.data(), n, buf.data(), buf.size(), &bytes);
            if (rc == ARC_COMP_RC_OUTPUT_FULL) {
                out.insert(out.end(), buf.begin(), buf.begin() + (long)bytes);
            } else if (rc == ARC_COMP_RC_NEED_INPUT) {
                ASSERT_NE(n, 0u) << "more input asked for after the end";
                n = 0;
            }
        } while (rc == ARC_COMP_RC_OUTPUT_FULL || rc == ARC_COMP_RC_NEED_INPUT);
        EXPECT_EQ(rc, ARC_COMP_RC_FINISHED);
        EXPECT_EQ(ArcCOMP_CompressTerm(p), ARC_COMP_RC_OKAY);
        EXPECT_EQ(Decode(pair.out, out), plain);
    }
}

// Each row is run twice: in chunks of 1000 through PipelineRun, then with the whole input in one
// call. The answer must be the same, so an error may not depend on how the data was split.
TEST(Pipeline, FailuresAndTheEndStick)
{
    const Bytes plain = SampleText(3000, 43);
    Bytes       bad_zlib = Encode('O', plain);
    // Changes four bits of one byte in the middle of the stream, so the length is unchanged and
    // only decoding or the checksum can reveal it.
    bad_zlib[bad_zlib.size() / 2] ^= 0x55;
    Bytes truncated_zlib = Encode('O', plain);
    // A zlib stream ends with a four-byte checksum, so cutting 10 bytes removes that and some of
    // the data before it.
    truncated_zlib.resize(truncated_zlib.size() - 10);
    const struct {
        const char *name;
        char        in, out;
        Bytes       input;
        int         rc;
    } rows[] = {
        {"16-bit stream read as 'L'", 'L', 'D', Encode('Z', plain), ARC_COMP_RC_INVALID_BITS},
        {"no LZW header", 'Z', 'D', plain, ARC_COMP_RC_NOT_COMPRESSED},
        {"damaged zlib stream", 'O', 'N', bad_zlib, ARC_COMP_RC_FAILED},
        {"truncated zlib stream", 'O', 'N', truncated_zlib, ARC_COMP_RC_FAILED},
        {"complete stream", 'Z', 'O', Encode('Z', plain), ARC_COMP_RC_FINISHED},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        int rc = 0;
        PipelineRun(r.in, r.out, r.input, 0, 0, 1000, 1000, &rc);
        EXPECT_EQ(rc, r.rc);

        /* Once a pipeline has failed or ended, it says so again, with no
         * bytes. */
        ArcCompressHandle p = nullptr;
        ASSERT_EQ(ArcCOMP_CompressInit(r.in, r.out, 0, 0, nullptr, &p), ARC_COMP_RC_OKAY);
        Bytes     in = r.input, buf(65536);
        size_t    bytes = 0;
        ArcCompRC last;
        bool      ended = false;
        do {
            // After the request for more input, a null pointer with size 0 marks the end of the
            // data.
            last = ArcCOMP_CompressData(p, ended ? nullptr : in.data(), ended ? 0 : in.size(),
                                        buf.data(), buf.size(), &bytes);
            if (last == ARC_COMP_RC_NEED_INPUT) {
                ASSERT_FALSE(ended) << "more input asked for after the end";
                ended = true;
            }
        } while (last == ARC_COMP_RC_OUTPUT_FULL || last == ARC_COMP_RC_NEED_INPUT);
        EXPECT_EQ(last, r.rc);
        for (int i = 0; i < 2; i++) {
            // 99 is there to be overwritten: the repeated answer must set the count to 0 itself,
            // even though real input is offered again.
            bytes = 99;
            EXPECT_EQ(ArcCOMP_CompressData(p, in.data(), in.size(), buf.data(), buf.size(), &bytes),
                      r.rc);
            EXPECT_EQ(bytes, 0u);
        }
        ArcCOMP_CompressTerm(p);
    }
}

TEST(Pipeline, InitChecksAndRearming)
{
    ArcCompressHandle p = nullptr;
    int               same = -1;
    // An unknown type on either side is refused with no handle made, so p stays null and can be
    // used for the good calls below.
    EXPECT_EQ(ArcCOMP_CompressInit('X', 'D', 0, 0, &same, &p), ARC_COMP_RC_NOT_SUPPORTED);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(ArcCOMP_CompressInit('D', '?', 0, 0, &same, &p), ARC_COMP_RC_NOT_SUPPORTED);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(same, 0);
    EXPECT_EQ(ArcCOMP_CompressTerm(nullptr), ARC_COMP_RC_FAILED);

    /* One handle re-armed for other types and ranges. */
    const Bytes plain = SampleText(40000, 44);
    // p is not ended between the rows: init gets the old handle back and must clear what the last
    // run left in it, including its range. same is 1 for a plain pair passed whole, but 0 for 'D'
    // to 'D' with offset 10 and length 5, where the output is a part of the input.
    const struct {
        char     in, out;
        uint64_t off, len;
        int      same;
    } rows[] = {{'D', 'D', 0, 0, 1},   {'D', 'D', 10, 5, 0},    {'Z', 'O', 0, 0, 0},
                {'Z', 'O', 100, 0, 0}, {'O', 'L', 5, 30000, 0}, {'N', 'D', 0, 0, 1}};
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << r.in << r.out << " " << r.off << " " << r.len);
        ASSERT_EQ(ArcCOMP_CompressInit(r.in, r.out, r.off, r.len, &same, &p), ARC_COMP_RC_OKAY);
        EXPECT_EQ(same, r.same);
        // Encode runs a pipeline of its own, so it does not disturb p. The 10000-byte buffer is
        // smaller than the 40000 bytes of text, so a whole plain copy needs several rounds.
        Bytes     in = Encode(r.in, plain), out, buf(10000);
        size_t    bytes = 0;
        ArcCompRC rc =
            ArcCOMP_CompressData(p, in.data(), in.size(), buf.data(), buf.size(), &bytes);
        bool ended = false;
        while (rc == ARC_COMP_RC_OUTPUT_FULL || rc == ARC_COMP_RC_NEED_INPUT) {
            if (rc == ARC_COMP_RC_OUTPUT_FULL) {
                out.insert(out.end(), buf.begin(), buf.begin() + (long)bytes);
            } else {
                ended = true;
                in.clear();
            }
            rc = ArcCOMP_CompressData(p, ended ? nullptr : in.data(), in.size(), buf.data(),
                                      buf.size(), &bytes);
        }
        EXPECT_EQ(rc, ARC_COMP_RC_FINISHED);
        EXPECT_EQ(Decode(r.out, out), Slice(plain, r.off, r.len));
    }
    EXPECT_EQ(ArcCOMP_CompressTerm(p), ARC_COMP_RC_OKAY);
}

namespace
{

/* Callback state of the driven pipeline (the callbacks take no user data). */
struct Driven {
    Bytes  input;
    size_t pos = 0, piece = 0;
    bool   ended = false;
    Bytes  output;
    size_t stop_after = 0; /* chunks, 0 never */
    size_t chunks = 0;
} g_driven;

// Hands out the next piece and answers 0. When the data is used up it gives one piece of size 0,
// still with answer 0, and from then on answers 1. 60000 bytes in pieces of 7000 make eight full
// pieces, one of 4000 and then the empty one.
int DrivenIn(char **buf, size_t *size)
{
    if (g_driven.ended) {
        return 1;
    }
    size_t n = std::min(g_driven.piece, g_driven.input.size() - g_driven.pos);
    *buf = (char *)g_driven.input.data() + g_driven.pos;
    *size = n;
    g_driven.pos += n;
    g_driven.ended = n == 0;
    return 0;
}

int DrivenOut(char *buf, size_t size)
{
    g_driven.output.insert(g_driven.output.end(), buf, buf + size);
    // The count is raised before the comparison and so is at least 1, which is why a stop_after of
    // 0 does not stop the run. A true result asks the driver to stop.
    return ++g_driven.chunks == g_driven.stop_after;
}

} // namespace

// The first row runs to the end and is decoded. In the second the output callback stops at its
// second chunk: the driver must answer OUTPUT_FULL and not call the callback again, so the count
// stays at 2.
TEST(Pipeline, DrivenByCallbacks)
{
    const Bytes plain = SampleText(60000, 45);
    const struct {
        size_t stop_after;
        int    rc;
    } rows[] = {{0, ARC_COMP_RC_FINISHED}, {2, ARC_COMP_RC_OUTPUT_FULL}};
    for (const auto &r : rows) {
        // Clears the position, the counters and the output that the previous row left behind.
        g_driven = Driven();
        g_driven.input = plain;
        g_driven.piece = 7000;
        g_driven.stop_after = r.stop_after;
        ArcCompressHandle p = nullptr;
        ASSERT_EQ(ArcCOMP_CompressInit('N', 'Z', 0, 0, nullptr, &p), ARC_COMP_RC_OKAY);
        unsigned char out[4000];
        EXPECT_EQ(ArcCOMP_CompressDataWFunc(p, out, sizeof out, DrivenIn, DrivenOut), r.rc);
        ArcCOMP_CompressTerm(p);
        if (r.stop_after == 0) {
            EXPECT_EQ(Decode('Z', g_driven.output), plain);
        } else {
            EXPECT_EQ(g_driven.chunks, r.stop_after);
        }
    }
}

/* Type 'O' is the zlib stream: an independent inflater reads ours, and we
 * read what an independent deflater writes at any level. */
TEST(Zlib, InteroperatesWithPythonZlib)
{
    // Without Python at this path the test fails; it is not skipped.
    ASSERT_EQ(access(kPython, X_OK), 0) << kPython << " is missing";
    TestDir dir;
    ASSERT_FALSE(dir.path().empty());
    // Empty, compressible and incompressible data; the last two are larger than one 65535-byte
    // chunk.
    const Bytes samples[] = {Bytes(), SampleText(100000, 46), SampleRandom(70000, 47)};
    for (const Bytes &plain : samples) {
        SCOPED_TRACE(plain.size());
        EXPECT_EQ(PythonZlib(dir, Encode('O', plain), "d"), plain);
        for (const char *level : {"0", "1", "6", "9"}) {
            Bytes z = PythonZlib(dir, plain, level);
            // Even an empty text has a zlib stream of several bytes, so an empty result means that
            // the program or its files failed.
            ASSERT_FALSE(z.empty());
            int rc = 0;
            // Chunks of 999 and 1234 bytes split the stream at places that have nothing to do with
            // its structure.
            EXPECT_EQ(PipelineRun('O', 'N', z, 0, 0, 999, 1234, &rc), plain) << level;
            EXPECT_EQ(rc, ARC_COMP_RC_FINISHED);
        }
    }
    /* An empty first input gives the complete stream of an empty text. */
    const Bytes empty_stream = {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    // Compares the exact bytes and not just a round trip, so a change in how empty input is coded
    // shows up here.
    EXPECT_EQ(Encode('O', Bytes()), empty_stream);
}

namespace
{

/* A stage over one input given whole, in output chunks of 5,000 bytes; a
 * further call after the end answers FINISHED with no bytes. */
Bytes StageRun(struct _ArcCompress *st, Bytes in)
{
    Bytes         out;
    unsigned char chunk[5000];
    size_t        bytes = 0;
    ArcCompRC     rc;
    while ((rc = ArcCOMP_Data(st, in.data(), in.size(), chunk, sizeof chunk, &bytes)) !=
           ARC_COMP_RC_FINISHED) {
        EXPECT_TRUE(rc == ARC_COMP_RC_OUTPUT_FULL || rc == ARC_COMP_RC_NEED_INPUT) << rc;
        if (rc == ARC_COMP_RC_OUTPUT_FULL) {
            out.insert(out.end(), chunk, chunk + bytes);
        } else if (in.empty()) {
            ADD_FAILURE() << "more input asked for after the end";
            break;
        } else {
            in.clear();
        }
    }
    // The stage must answer FINISHED again and set the count to 0; the 99 shows whether it was
    // written.
    bytes = 99;
    EXPECT_EQ(ArcCOMP_Data(st, in.data(), in.size(), chunk, sizeof chunk, &bytes),
              ARC_COMP_RC_FINISHED);
    EXPECT_EQ(bytes, 0u);
    return out;
}

} // namespace

TEST(Stage, OneStageCoder)
{
    struct _ArcCompress *st = nullptr;
    // As with the pipeline, an unknown type is refused and the handle stays null.
    EXPECT_EQ(ArcCOMP_Init('?', 1, &st), ARC_COMP_RC_NOT_SUPPORTED);
    EXPECT_EQ(st, nullptr);
    EXPECT_EQ(ArcCOMP_Term(nullptr), ARC_COMP_RC_FAILED);

    /* One stage re-armed across types and directions, each stream given in
     * one input larger than the LZW coder's widest chunk. */
    const Bytes plain = SampleText(150000, 48);
    // Types come twice in a row as well as changing, so the stage is re-armed both for the type it
    // had and for a new one. 150000 bytes do not fit in one 16-bit length, so the stage has to
    // split the input for the LZW coder itself.
    for (char type : {'Z', 'Z', 'O', 'O', 'L', 'D'}) {
        SCOPED_TRACE(type);
        ASSERT_EQ(ArcCOMP_Init(type, 1, &st), ARC_COMP_RC_OKAY);
        // Argument 1 of the init compresses and 0 expands. The compressed stream is checked with
        // the pipeline first and then expanded by the same stage, so an error that both directions
        // share would still show.
        Bytes z = StageRun(st, plain);
        EXPECT_EQ(Decode(type, z), plain);
        ASSERT_EQ(ArcCOMP_Init(type, 0, &st), ARC_COMP_RC_OKAY);
        EXPECT_EQ(StageRun(st, z), plain);
    }
    EXPECT_EQ(ArcCOMP_Term(st), ARC_COMP_RC_OKAY);
}

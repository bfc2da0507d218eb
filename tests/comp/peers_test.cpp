/*
 * The LZW stream against the Unix compress format as gzip and ncompress
 * read and write it: the same codes behind another header.
 */
#include "comp/qellzw.h"

#include "comp_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{

const char kGzip[] = "/usr/bin/gzip";
/* ncompress; it expands with -d (Debian's "uncompress" command is gzip's). */
const char kCompress[] = "/usr/bin/compress";

void RequireProgram(const char *path)
{
    ASSERT_EQ(access(path, X_OK), 0) << path << " is missing (tools/setup.sh installs it)";
}

/* Our stream behind the compress magic 1F 9D. */
Bytes AsCompressFile(Bytes z)
{
    z[0] = 0x1F;
    z[1] = 0x9D;
    return z;
}

/* A compress stream behind our magic, flagged as newer layout. */
Bytes FromCompressFile(Bytes z)
{
    z[0] = CM_MAGIC_1;
    z[1] = CM_MAGIC_2;
    z[2] |= CM_FLAG_NEWER;
    return z;
}

/* compress -b bits over a file in dir: the whole output. */
Bytes PeerCompress(const TestDir &dir, const Bytes &plain, int bits)
{
    const std::string in = dir.file("plain"), z = dir.file("peer.Z");
    EXPECT_TRUE(WriteFile(in, plain));
    EXPECT_EQ(RunProgram({kCompress, "-c", "-f", "-b", std::to_string(bits), in}, "", z), 0);
    Bytes out = ReadFile(z);
    EXPECT_GT(out.size(), 3u);
    return out;
}

struct Sample {
    const char *name;
    Bytes       data;
};

/* Small text never fills a dictionary; the large samples fill every width
 * (random bytes several times over). */
const std::vector<Sample> &Samples()
{
    static const std::vector<Sample> samples = {
        {"text 3 KB", SampleText(3000, 21)},
        {"text 400 KB", SampleText(400000, 22)},
        {"random 150 KB", SampleRandom(150000, 23)},
    };
    return samples;
}

} // namespace

class LzwPeers : public ::testing::TestWithParam<int>
{
};

TEST_P(LzwPeers, OurStreamsDecodeWithGzipAndNcompress)
{
    RequireProgram(kGzip);
    RequireProgram(kCompress);
    const int bits = GetParam();
    TestDir   dir;
    ASSERT_FALSE(dir.path().empty());
    for (const Sample &s : Samples()) {
        SCOPED_TRACE(s.name);
        const std::string z = dir.file("ours.Z"), out = dir.file("out");
        ASSERT_TRUE(WriteFile(z, AsCompressFile(LzwCompress(s.data, bits))));
        ASSERT_EQ(RunProgram({kGzip, "-dc", z}, "", out), 0);
        EXPECT_EQ(ReadFile(out), s.data) << "gzip";
        ASSERT_EQ(RunProgram({kCompress, "-d", "-c", z}, "", out), 0);
        EXPECT_EQ(ReadFile(out), s.data) << "compress -d";
    }
}

TEST_P(LzwPeers, CompressStreamsDecodeWithUs)
{
    RequireProgram(kCompress);
    const int bits = GetParam();
    TestDir   dir;
    ASSERT_FALSE(dir.path().empty());
    for (const Sample &s : Samples()) {
        SCOPED_TRACE(s.name);
        Bytes peer = PeerCompress(dir, s.data, bits);
        ASSERT_GT(peer.size(), 3u);
        ASSERT_EQ(peer[2], 0x80 | bits);
        int rc = -1;
        EXPECT_EQ(LzwExpand(FromCompressFile(peer), 16, &rc), s.data);
        EXPECT_EQ(rc, CM_RC_OKAY);
        EXPECT_EQ(LzwExpand(FromCompressFile(peer), bits, &rc, 1000, 777), s.data);
        EXPECT_EQ(rc, CM_RC_OKAY);
    }
}

/* Until the dictionary fills, both writers emit the same codes. */
TEST_P(LzwPeers, SameCodesAsCompressWithoutClear)
{
    RequireProgram(kCompress);
    const int bits = GetParam();
    TestDir   dir;
    ASSERT_FALSE(dir.path().empty());
    std::vector<Bytes> inputs = {SampleText(2000, 31), Bytes(1, 'A')};
    if (bits >= 15) {
        inputs.push_back(SampleText(120000, 32));
    }
    for (const Bytes &in : inputs) {
        SCOPED_TRACE(in.size());
        Bytes peer = PeerCompress(dir, in, bits);
        Bytes ours = LzwCompress(in, bits);
        ASSERT_GT(peer.size(), 3u);
        ASSERT_GT(ours.size(), 3u);
        EXPECT_EQ(Bytes(ours.begin() + 3, ours.end()), Bytes(peer.begin() + 3, peer.end()));
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, LzwPeers, ::testing::Range(12, 17));

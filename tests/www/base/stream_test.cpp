/* The viewer data stream: the headers' bytes and the data callbacks. */
#include "testdir.h"
#include "wwwtest.h"
#include "www/base/qelutilst.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Turns a list of numbers and characters into the bytes a header is compared with. The header
// tests fill a struct, write it to a buffer and compare every byte, since the stream has a fixed
// layout with the high byte first. The callback tests push chunks through a Transfer: the session
// collects them in memory, moves them to a temporary file once they exceed ulFileMemSize, and
// Util_EndDataTransfer brings a spilled document back into memory.
std::vector<unsigned char> Bytes(std::initializer_list<int> list)
{
    std::vector<unsigned char> out;
    for (int b : list)
        out.push_back(static_cast<unsigned char>(b));
    return out;
}

TEST(StreamHeaders, DataHeaderOfAWholeDocumentAndOfASegment)
{
    DATAHEADER h = {{'U', 'X', 'A', '#'}, QELUTIL_STREAM_VERSION, QELUTIL_SEGKEY_WHOLE};
    // One byte more than the header, preset to 0xAA: a writer that runs past its size changes it
    // and the comparison fails. The other header tests do the same.
    std::vector<unsigned char> buf(QELUTIL_DATAHEADER_SIZE + 1, 0xAA);
    WriteDataHeaderToBuf(&h, buf.data());
    EXPECT_EQ(buf,
              Bytes({'U', 'X', 'A', '#', 0x00, 0x00, 0x07, 0xD0, 0xFF, 0xFF, 0xFF, 0xFF, 0xAA}));
    // The key starts at offset 8, after the four letters and the four version bytes, so only the
    // rest is compared.
    h.segment_key = 3;
    WriteDataHeaderToBuf(&h, buf.data());
    EXPECT_EQ(std::vector<unsigned char>(buf.begin() + 8, buf.end()),
              Bytes({0x00, 0x00, 0x00, 0x03, 0xAA}));
}

TEST(StreamHeaders, FirstSegmentHeaderOfASingleSegmentDocument)
{
    // The fields are written one after another without the padding of the struct, 28 bytes in all.
    // Floats go out as IEEE single precision, high byte first: 8.5 is 41 08 00 00 and 11.0 is 41
    // 30 00 00.
    FIRSTSEGMENTHEADER h = {0, 'O', 'N', 0, 0x01020304, 'A', '0', 100, 8.5f, 11.0f, 'N', 'B', 'W'};
    std::vector<unsigned char> buf(QELUTIL_FIRSTSEGMENTHEADER_SIZE + 1, 0xAA);
    WriteFirstSegmentHeaderToBuf(&h, buf.data());
    EXPECT_EQ(buf, Bytes({0x00, 'O',  'N',  0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03,
                          0x04, 'A',  '0',  0x00, 0x00, 0x00, 0x64, 0x41, 0x08, 0x00,
                          0x00, 0x41, 0x30, 0x00, 0x00, 'N',  'B',  'W',  0xAA}));
}

TEST(StreamHeaders, LineDataDescriptorBeginsWithItsRestSize)
{
    LINEDATA d = {};
    // The writer puts in the number of bytes that follow the size field: 41 in all less these 4 is
    // 37, or 0x25.
    d.Size = 99; /* not what is written */
    d.PrMode = '1';
    d.RecordFormat = 'V';
    d.RecordLen = 133;
    d.CarriageControl = 'A';
    d.TrcPresent = 0;
    d.CodePage = 500;
    d.NumPageHeaderRows = 2;
    d.NumFieldHeaderRows = 0x01000001;
    memcpy(d.RecordDelimiter, "\r\n", 2);
    // The last of the 17 delimiter bytes. It shows that the field is copied whole and does not end
    // at the first zero after \r\n.
    d.RecordDelimiter[16] = 'z';
    std::vector<unsigned char> buf(QELUTIL_LINEDATA_SIZE + 1, 0xAA);
    WriteLineDataToBuf(&d, buf.data());
    std::vector<unsigned char> want =
        Bytes({0x00, 0x00, 0x00, 0x25, '1',  'V',  0x00, 0x00, 0x00, 0x85, 'A',  0x00, 0x00, 0x00,
               0x01, 0xF4, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00, 0x01, '\r', '\n', 0,    0,
               0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    'z',  0xAA});
    EXPECT_EQ(buf, want);
}

/* One transfer: the callback context on a folder, a temporary directory. */
struct Transfer : WwwEnv {
    TestDir               tmp;
    CsvFolder             folder = {};
    DATA_CALLBACK_CONTEXT ctx = {};

    explicit Transfer(unsigned long mem_size)
    {
        config->ulFileMemSize = mem_size;
        snprintf(config->szTempDir, sizeof config->szTempDir, "%s", tmp.path().c_str());
        snprintf(session->szTempPrefix, sizeof session->szTempPrefix, "t%d", 1);
        // The callbacks get only the folder, so they reach the configuration and the session
        // through pUserData.
        ctx = {config.get(), session.get()};
        folder.pUserData = &ctx;
    }
    ~Transfer()
    {
        // Ends a transfer that a test left open. This runs before the members and the base are
        // destroyed, so the directory, the configuration and the session are still there. Tests
        // that ended the transfer themselves make this a second call.
        Util_EndDataTransfer(config.get(), session.get(), 0);
        free(session->pDocData);
        free(session->pSegData);
    }
    // Returns what the callback returns: 1 when the chunk was taken, 0 when it was refused.
    CsvBool put(const std::string &chunk, bool segment = false)
    {
        void *data = const_cast<char *>(chunk.data());
        long  n = static_cast<long>(chunk.size());
        return segment ? SegCallback(&folder, data, n) : DataCallback(&folder, data, n);
    }
    /* The files in the temporary directory. */
    size_t files() const
    {
        size_t n = 0;
        DIR   *d = opendir(tmp.path().c_str());
        // Names with a leading dot are not counted, which leaves out the directory's own two
        // entries. A directory that cannot be opened counts as 0 files.
        for (dirent *e = d != nullptr ? readdir(d) : nullptr; e != nullptr; e = readdir(d))
            n += e->d_name[0] != '.';
        if (d != nullptr)
            closedir(d);
        return n;
    }
};

TEST(DataCallbacks, FirstChunkAndGrowthSizes)
{
    // A first chunk below 32,768 bytes gets a buffer of exactly that size, a larger one gets its
    // own length plus 32,768. In the third case the two chunks need 65,534 bytes, so the buffer
    // grows to 131,069.
    struct Case {
        size_t first, second;
        int    alloc_first, alloc_second;
    } const cases[] = {
        {100, 100, 32768, 32768},   /* one buffer holds both */
        {40000, 100, 72768, 72768}, /* chunk + 32,768 */
        {32767, 32767, 32768, 32767 + 32768 + 2 * 32767},
        {32768, 1, 65536, 65536},
    };
    for (const Case &c : cases) {
        // The limit of 1 MiB is far above the largest case, so growth is seen without any spill to
        // a file.
        Transfer t(1048576);
        EXPECT_EQ(t.put(std::string(c.first, 'a')), 1);
        EXPECT_EQ(t.session->iAllocSize, c.alloc_first) << c.first;
        EXPECT_EQ(t.put(std::string(c.second, 'b')), 1);
        EXPECT_EQ(t.session->iAllocSize, c.alloc_second) << c.first;
        EXPECT_EQ(t.session->DocDataSize, static_cast<long>(c.first + c.second));
        EXPECT_EQ(std::string(t.session->pDocData, c.first + c.second),
                  std::string(c.first, 'a') + std::string(c.second, 'b'));
        EXPECT_EQ(t.session->DataWrittenToFile, 0);
        EXPECT_EQ(t.files(), 0u);
    }
}

TEST(DataCallbacks, ExactlyTheMemorySizeStaysInMemory)
{
    Transfer t(1000);
    EXPECT_EQ(t.put(std::string(600, 'a')), 1);
    // 600 + 400 is exactly the limit of 1000; only a byte more would need the file.
    EXPECT_EQ(t.put(std::string(400, 'b')), 1);
    EXPECT_EQ(t.session->DataWrittenToFile, 0);
    EXPECT_NE(t.session->pDocData, nullptr);
    EXPECT_EQ(t.files(), 0u);
    EXPECT_EQ(Util_EndDataTransfer(t.config.get(), t.session.get(), 0), 0);
    EXPECT_EQ(t.session->DocDataSize, 1000);
}

TEST(DataCallbacks, ALargerDocumentSpillsAndComesBackWhole)
{
    Transfer    t(1000);
    std::string doc;
    // Changing letters and the running number make a lost, doubled or misplaced chunk visible. The
    // text has 40 * 97 + 70 = 3950 bytes.
    for (int i = 0; i < 40; ++i)
        doc += std::string(97, static_cast<char>('a' + i % 26)) + std::to_string(i);
    ASSERT_GT(doc.size(), 2000u);
    /* One byte past the memory size moves the buffer to the file. */
    EXPECT_EQ(t.put(doc.substr(0, 1001)), 1);
    EXPECT_EQ(t.session->DataWrittenToFile, 1);
    EXPECT_EQ(t.session->pDocData, nullptr);
    ASSERT_NE(t.session->pTmpFile, nullptr);
    // Copied now, because the end of the transfer clears pTmpFile and the name is still needed to
    // see that the file is gone.
    std::string tmp = t.session->pTmpFile;
    struct stat st;
    ASSERT_EQ(stat(tmp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(t.files(), 1u);
    /* The next chunks are appended there. */
    for (size_t at = 1001; at < doc.size(); at += 333)
        EXPECT_EQ(t.put(doc.substr(at, 333)), 1);
    // An empty chunk is accepted and adds nothing, as the comparison with doc below confirms.
    EXPECT_EQ(t.put(""), 1);
    EXPECT_EQ(t.session->pDocData, nullptr);
    EXPECT_EQ(Util_EndDataTransfer(t.config.get(), t.session.get(), 0), 0);
    ASSERT_NE(t.session->pDocData, nullptr);
    EXPECT_EQ(std::string(t.session->pDocData, static_cast<size_t>(t.session->DocDataSize)), doc);
    EXPECT_EQ(t.session->pTmpFile, nullptr);
    EXPECT_NE(access(tmp.c_str(), F_OK), 0);
    EXPECT_EQ(t.files(), 0u);
}

TEST(DataCallbacks, SegmentsFillTheirOwnBuffer)
{
    Transfer t(10);
    // Segments have their own buffer and size in the session, and the last argument of
    // Util_EndDataTransfer, 1 here, selects them. The 16 bytes exceed the limit of 10 and must
    // still come back whole.
    EXPECT_EQ(t.put("segment", true), 1);
    EXPECT_EQ(t.session->pDocData, nullptr);
    EXPECT_EQ(std::string(t.session->pSegData, 7), "segment");
    EXPECT_EQ(t.put(" and more", true), 1);
    EXPECT_EQ(Util_EndDataTransfer(t.config.get(), t.session.get(), 1), 0);
    EXPECT_EQ(std::string(t.session->pSegData, static_cast<size_t>(t.session->SegDataSize)),
              "segment and more");
}

TEST(DataCallbacks, ATempDirectoryThatRefusesCreationKeepsWhatWasHeld)
{
    Transfer t(10);
    /* A file where the directory should be: no file can be made in it,
     * whoever runs the test. */
    std::string blocked = t.tmp.write("blocked", "");
    snprintf(t.config->szTempDir, sizeof t.config->szTempDir, "%s", blocked.c_str());
    // Ten bytes just fit; the next three need the file, which cannot be made.
    EXPECT_EQ(t.put("0123456789"), 1);
    EXPECT_EQ(t.put("abc"), 0);
    EXPECT_EQ(t.session->FileError, 1);
    EXPECT_EQ(t.session->DataWrittenToFile, 0);
    ASSERT_NE(t.session->pDocData, nullptr);
    // The refused chunk is in memory all the same: 10 + 3 = 13 bytes. After the error further
    // chunks are turned away and the end of the transfer reports 1, but the data stays.
    EXPECT_EQ(std::string(t.session->pDocData, static_cast<size_t>(t.session->DocDataSize)),
              "0123456789abc");
    /* A caller that goes on anyway adds nothing. */
    EXPECT_EQ(t.put("def"), 0);
    EXPECT_EQ(Util_EndDataTransfer(t.config.get(), t.session.get(), 0), 1);
    EXPECT_EQ(std::string(t.session->pDocData, static_cast<size_t>(t.session->DocDataSize)),
              "0123456789abc");
    EXPECT_EQ(t.files(), 1u); /* only the blocking file */
}

TEST(DataCallbacks, WithoutAContextNothingIsTaken)
{
    CsvFolder folder = {};
    char      data[] = "x";
    // A folder without pUserData and a null folder are both refused with 0.
    EXPECT_EQ(DataCallback(&folder, data, 1), 0);
    EXPECT_EQ(SegCallback(nullptr, data, 1), 0);
}

} // namespace

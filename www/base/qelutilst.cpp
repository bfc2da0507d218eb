/*
 * qelutilst.cpp - the viewer data stream's header writers and the data
 * callbacks that collect a transfer in memory and, beyond the configured
 * size, in one temporary file.
 */
#include "qelutilst.h"

#include "qelutil.h"

#include "xdr/qelxdr.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// Tests c before reading bLog, so a null configuration logs nothing, and the message arguments are
// evaluated only when logging is on. c itself is expanded several times and should have no side
// effects. The do/while form keeps a use a single statement under an if without braces.
#define ST_LOG(c, ...)                                                                             \
    do {                                                                                           \
        if ((c) != nullptr && (c)->bLog)                                                           \
            log_message((c), __VA_ARGS__);                                                         \
    } while (0)

/* The first buffer and the least growth of a collecting buffer. */
constexpr size_t kGrow = 32768;

void st_PutChar(char value, unsigned char *at)
{
    *at = static_cast<unsigned char>(value);
}

/* The buffer of the document or of the segment. */
struct Target {
    // Both members point into the SESSION, so st_Append and Util_EndDataTransfer can replace the
    // buffer and update its length without knowing which of the two they serve.
    char **data;
    long  *size;
};

// The two targets have their own buffer and length but share iAllocSize, pOutputFile, pTmpFile,
// DataWrittenToFile and FileError. Chunks of a document and of a segment must therefore not be
// mixed: one transfer has to end before the other starts.
Target st_Target(SESSION *s, bool segment)
{
    return segment ? Target{&s->pSegData, &s->SegDataSize} : Target{&s->pDocData, &s->DocDataSize};
}

/* Makes the temporary file of the transfer (pTmpFile, pOutputFile); false
 * when it cannot be made. */
bool st_OpenFile(CONFIG *c, SESSION *s)
{
    char path[QELWWW_PATH_SIZE];
    int  fd = ArcOS_CreateTempFile(c->szTempDir, s->szTempPrefix, path, sizeof path);
    if (fd < 0) {
        ST_LOG(c, "DataCallback: no temporary file in '%s'", c->szTempDir);
        return false;
    }
    // The stream is opened for update because Util_EndDataTransfer reads back through it what
    // st_Append wrote.
    FILE *fp = fdopen(fd, "w+b");
    char *name = fp != nullptr ? strdup(path) : nullptr;
    if (name == nullptr) {
        // After a successful fdopen the stream owns the descriptor, so fclose closes both; close
        // is right only when no stream was made.
        if (fp != nullptr)
            fclose(fp);
        else
            close(fd);
        ArcOS_unlink(path);
        return false;
    }
    // The session changes only once stream and name both exist, so a failed attempt leaves the
    // earlier values alone. The old name is freed, but an old stream would be lost: call this only
    // while pOutputFile is null.
    free(s->pTmpFile);
    s->pTmpFile = name;
    s->pOutputFile = fp;
    return true;
}

/* The failure of a chunk: what the buffer holds stays (the transfer's end
 * gives it back to the caller, who frees it). */
CsvBool st_Fail(SESSION *s)
{
    s->FileError = 1;
    s->DataWrittenToFile = 0;
    return 0;
}

CsvBool st_Append(CsvFolder *folder, const void *data, long length, bool segment)
{
    const DATA_CALLBACK_CONTEXT *ctx =
        folder != nullptr ? static_cast<const DATA_CALLBACK_CONTEXT *>(folder->pUserData) : nullptr;
    // Without a session there is nowhere to record FileError, so the answer 0 is the only sign of
    // this failure.
    if (ctx == nullptr || ctx->pConfig == nullptr || ctx->pSession == nullptr)
        return 0;
    CONFIG  *c = ctx->pConfig;
    SESSION *s = ctx->pSession;
    if (length < 0 || (length > 0 && data == nullptr))
        return st_Fail(s);
    if (length == 0)
        return s->FileError ? 0 : 1;
    Target t = st_Target(s, segment);
    size_t have = *t.size > 0 ? static_cast<size_t>(*t.size) : 0;
    size_t chunk = static_cast<size_t>(length);
    // Written as a subtraction so that the test itself cannot overflow; after it, have + chunk
    // fits the long that holds the length.
    if (have > static_cast<size_t>(LONG_MAX) - chunk)
        return st_Fail(s);

    // The test uses the length before this chunk, so the chunk that crosses the limit still passes
    // through memory. With a limit of 100 and chunks of 80, 50 and 20, the first stays in memory,
    // the second makes 130 and moves the buffer to the file, and the third goes straight to the
    // file.
    if (have > c->ulFileMemSize) {
        /* File mode: everything from here on is appended to the file. A
         * buffer still held here is one whose move to the file failed: the
         * transfer stays stopped. */
        if (*t.data != nullptr)
            return st_Fail(s);
        if (!s->DataWrittenToFile || s->pOutputFile == nullptr) {
            if (s->pOutputFile == nullptr && !st_OpenFile(c, s))
                return st_Fail(s);
            s->FileError = 0;
        }
        if (fwrite(data, 1, chunk, s->pOutputFile) != chunk)
            return st_Fail(s);
        s->DataWrittenToFile = 1;
        *t.size = static_cast<long>(have + chunk);
        return 1;
    }

    /* Memory mode. */
    s->DataWrittenToFile = 0;
    if (*t.data == nullptr) {
        // A chunk of 32,767 bytes gets a buffer of 32,768, one of 32,768 bytes gets 65,536. Sizes
        // above INT_MAX are refused because iAllocSize is an int.
        size_t want = chunk > kGrow - 1 ? chunk + kGrow : kGrow;
        char  *p = want <= INT_MAX ? static_cast<char *>(malloc(want)) : nullptr;
        if (p == nullptr)
            return st_Fail(s);
        *t.data = p;
        s->iAllocSize = static_cast<int>(want);
        have = 0;
    } else if (have + chunk > static_cast<size_t>(s->iAllocSize)) {
        // Holding 30,000 bytes, a chunk of 10,000 does not fit in 32,768, so the new size is
        // 10,000 + 32,768 + 60,000 = 102,768. The result goes to p first, since a failed realloc
        // leaves the old block valid and still owned by the session.
        size_t want = chunk + kGrow + 2 * have;
        char  *p = want <= INT_MAX ? static_cast<char *>(realloc(*t.data, want)) : nullptr;
        if (p == nullptr)
            return st_Fail(s);
        *t.data = p;
        s->iAllocSize = static_cast<int>(want);
    }
    memcpy(*t.data + have, data, chunk);
    *t.size = static_cast<long>(have + chunk);

    if (static_cast<size_t>(*t.size) > c->ulFileMemSize) {
        /* Past the memory size: the whole buffer goes to the file. A file
         * that cannot be made or written leaves the buffer as it is. */
        if (s->pOutputFile == nullptr && !st_OpenFile(c, s))
            return st_Fail(s);
        size_t n = static_cast<size_t>(*t.size);
        if (fwrite(*t.data, 1, n, s->pOutputFile) != n)
            return st_Fail(s);
        s->DataWrittenToFile = 1;
        s->FileError = 0;
        // Released only after fwrite took every byte; the null pointer then tells the next call
        // that the move succeeded.
        free(*t.data);
        *t.data = nullptr;
        s->iAllocSize = 0;
    }
    return s->FileError ? 0 : 1;
}

} // namespace

void WriteDataHeaderToBuf(const DATAHEADER *header, unsigned char *buf)
{
    // Exactly four bytes are copied because the key has no terminator for a string function to
    // stop at.
    memcpy(buf, header->key, 4);
    ArcXDR_PutUnsignedLong(header->version, buf + 4);
    ArcXDR_PutLong(header->segment_key, buf + 8);
}

void WriteFirstSegmentHeaderToBuf(const FIRSTSEGMENTHEADER *header, unsigned char *buf)
{
    st_PutChar(header->toc_comp, buf + 0);
    st_PutChar(header->resource_comp, buf + 1);
    st_PutChar(header->document_comp, buf + 2);
    // Three single bytes put this number at the unaligned offset 3, where a compiler would
    // normally pad the record.
    ArcXDR_PutUnsignedLong(header->toc_len, buf + 3);
    ArcXDR_PutUnsignedLong(header->resource_len, buf + 7);
    st_PutChar(header->doc_type, buf + 11);
    st_PutChar(header->rotation, buf + 12);
    ArcXDR_PutUnsignedLong(header->zoom, buf + 13);
    ArcXDR_PutFloat(header->paper_width, buf + 17);
    ArcXDR_PutFloat(header->paper_length, buf + 21);
    st_PutChar(header->image_intensity, buf + 25);
    st_PutChar(header->image_color, buf + 26);
    st_PutChar(header->background_color, buf + 27);
}

void WriteLineDataToBuf(const LINEDATA *line_data, unsigned char *buf)
{
    ArcXDR_PutUnsignedLong(QELUTIL_LINEDATA_REST, buf + 0);
    st_PutChar(line_data->PrMode, buf + 4);
    st_PutChar(line_data->RecordFormat, buf + 5);
    ArcXDR_PutUnsignedLong(line_data->RecordLen, buf + 6);
    st_PutChar(line_data->CarriageControl, buf + 10);
    st_PutChar(line_data->TrcPresent, buf + 11);
    ArcXDR_PutUnsignedLong(line_data->CodePage, buf + 12);
    ArcXDR_PutUnsignedLong(line_data->NumPageHeaderRows, buf + 16);
    ArcXDR_PutUnsignedLong(line_data->NumFieldHeaderRows, buf + 20);
    // The whole array is copied, including bytes behind a zero, and fills offsets 24 to 40 of the
    // 41.
    memcpy(buf + 24, line_data->RecordDelimiter, QELUTIL_RECORD_DELIMITER_SIZE);
}

CsvBool DataCallback(CsvFolder *pCsvFolder, void *pData, long Length)
{
    return st_Append(pCsvFolder, pData, Length, false);
}

CsvBool SegCallback(CsvFolder *pCsvFolder, void *pData, long Length)
{
    return st_Append(pCsvFolder, pData, Length, true);
}

int Util_EndDataTransfer(CONFIG *config, SESSION *session, int segment)
{
    SESSION *s = session;
    Target   t = st_Target(s, segment != 0);
    int      rc = s->FileError ? 1 : 0;
    if (rc == 0 && s->DataWrittenToFile && s->pOutputFile != nullptr) {
        FILE   *fp = s->pOutputFile;
        // fwrite may have left bytes in the stream's buffer, so a full disk can first show in
        // fflush. The flush is also required before an update stream changes from writing to
        // reading.
        int64_t end = fflush(fp) == 0 && ArcOS_fseek(fp, 0, SEEK_END) == 0 ? ArcOS_ftell(fp) : -1;
        char   *bytes = nullptr;
        // An empty file still asks for one byte, so that a null pointer can only mean failure.
        if (end >= 0 && end <= LONG_MAX && ArcOS_fseek(fp, 0, SEEK_SET) == 0)
            bytes = static_cast<char *>(malloc(end > 0 ? static_cast<size_t>(end) : 1));
        if (bytes != nullptr &&
            fread(bytes, 1, static_cast<size_t>(end), fp) == static_cast<size_t>(end)) {
            free(*t.data);
            *t.data = bytes;
            *t.size = static_cast<long>(end);
            s->iAllocSize = static_cast<int>(end < INT_MAX ? end : INT_MAX);
        } else {
            free(bytes);
            ST_LOG(config, "Util_EndDataTransfer: the temporary file '%s' cannot be read",
                   s->pTmpFile != nullptr ? s->pTmpFile : "");
            s->FileError = 1;
            rc = 1;
        }
    }
    if (s->pOutputFile != nullptr)
        fclose(s->pOutputFile);
    s->pOutputFile = nullptr;
    // The file is removed by name, so this has to come before the name is freed.
    if (s->pTmpFile != nullptr)
        ArcOS_unlink(s->pTmpFile);
    free(s->pTmpFile);
    s->pTmpFile = nullptr;
    s->DataWrittenToFile = 0;
    return rc;
}

/* Line-data documents from outside: arbitrary record bytes under arbitrary
 * record formats, carriage controls, code pages, field definitions and
 * views go through ClvInitDoc, every page through ClvSetPage, and every
 * line through ClvGetLine and ClvGetOverstruckLine with scroll and
 * selection values taken from the input; no buffer may be overrun.
 *
 * Input: a 32-byte header of settings, then the document's data. */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "com/clv/qelclv.h"

namespace
{

// The document's data held in memory as a file. pos stays within 0 to size, because reads are
// clamped and seeks are checked.
struct FuzzData {
    const uint8_t *bytes;
    long           size;
    long           pos;
};

// Serves the library's file requests from the FuzzData in pUserData: 'R' reads, 'G' tells the
// position, 'S' seeks.
CsvBool FuzzFile(CsvDoc *pDoc, char request, long number, long *result, char *buffer)
{
    auto *m = static_cast<FuzzData *>(pDoc->pUserData);
    if (request == 'R') {
        // A read near the end is cut short and still succeeds: with 10 bytes left and 80 asked
        // for, *result is 10, and the next read gives 0.
        long n = m->size - m->pos;
        if (n > number)
            n = number;
        memcpy(buffer, m->bytes + m->pos, static_cast<size_t>(n));
        m->pos += n;
        *result = n;
        return 1;
    }
    if (request == 'G') {
        *result = m->pos;
        return 1;
    }
    // Seeking to size itself is allowed. Anything beyond it is refused, which keeps the remaining
    // count in a read from going negative.
    if (request == 'S' && number >= 0 && number <= m->size) {
        m->pos = number;
        return 1;
    }
    return 0;
}

ClvCodepageEntry gLines[] = {"X C1 X 41", "X 81 X 61", "; comment", "X 40 X 20"};

CsvBool FuzzCodepage(CsvNum ccsid, ClvCodepageEntry **pp, long *n)
{
    // Only 37 has a table here, so the other code pages chosen below run the path where the lookup
    // fails.
    if (ccsid != 37)
        return 0;
    *pp = gLines;
    *n = 4;
    return 1;
}

char gFixed[] = "[@_FIXED_@]\nCC=1\nFLD01=1,5,,A\n";

// Hands out a static array, so nothing here may be freed.
CsvBool FuzzBuffers(CsvDoc *, char **ppPhys, char **ppLog)
{
    *ppPhys = gFixed;
    *ppLog = nullptr;
    return 1;
}

const uint16_t kDbcs[] = {0x8140, 0x8141, 0x8142, 0x8143};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The settings below index h up to h[31]. Exactly 32 bytes is valid and gives an empty
    // document.
    if (size < 32)
        return 0;
    const uint8_t *h = data;
    FuzzData       m{data + 32, static_cast<long>(size - 32), 0};

    CsvDoc doc;
    memset(&doc, 0, sizeof doc);
    doc.pUserData = &m;
    // Byte 0 is split into bit groups. For example, 0x35 gives format 'V', carriage control 'M',
    // TrcPresent 1 and PrMode '1'.
    doc.RecordFormat = "FVSX"[h[0] & 3];
    doc.CarriageControl = "AMNA"[(h[0] >> 2) & 3];
    doc.TrcPresent = (h[0] >> 4) & 1;
    doc.PrMode = "N123"[(h[0] >> 5) & 3];
    // Lengths run from 0 to 5009: bytes 0x13 0x92 make 5010, which wraps to 0.
    doc.RecordLen = (h[1] << 8 | h[2]) % 5010;
    static const CsvNum pages[] = {850, 500, 930, 300, 37, 939, 819, -1};
    doc.Codepage = pages[h[3] & 7];
    doc.PageBreakLinecount = h[4] % 70;
    // Each row holds four characters and the NUL at most.
    static const char delims[][5] = {"", "0A", "7C", "0D0A", "2A2A", "G1", "0", "25"};
    strcpy(doc.RecordDelimiter, delims[h[5] & 7]);
    doc.NumPageHeaderRows = h[6] & 7;
    doc.NumFieldHeaderRows = (h[6] >> 3) & 3;
    doc.HeaderValidationRow = h[7] % 6;
    doc.HeaderValidationCol = h[8] % 40 - 2;
    // The memset above supplies the NUL after these two bytes.
    memcpy(doc.HeaderValidationValue, h + 9, 2);
    CsvLDField fields[4];
    memset(fields, 0, sizeof fields);
    int nf = h[11] & 3;
    for (int i = 0; i < 4; ++i) {
        fields[i].StartCol = static_cast<int8_t>(h[12 + 2 * i]);
        fields[i].EndCol = h[13 + 2 * i] * (i == 3 ? 40 : 1);
    }
    doc.NumLDFields = nf;
    doc.pLDFields = nf > 0 ? fields : nullptr;
    doc.LogView.Overstrike = "SMFS"[(h[11] >> 2) & 3];
    doc.LogView.LockHeaderRows = (h[11] >> 4) & 1;
    doc.LogView.NumLockedFields = (h[11] >> 5) & 3;
    // Gives -1 to 6, so a negative count is tried too; the entries may also name fields beyond nf.
    doc.LogView.NumLDFieldDisplayOrders = h[20] % 8 - 1;
    for (int i = 0; i < 8; ++i)
        doc.LogView.LDFieldDisplayOrders[i] = h[21 + i % 4] % 6;
    CsvPageNum limit = h[25] % 5;

    ClvHandle handle = nullptr;
    if (!ClvInit(&handle, FuzzFile, FuzzCodepage, nullptr, (h[26] & 1) ? kDbcs : nullptr, 4,
                 (h[26] & 2) ? CSV_LANGUAGE_KOR : CSV_LANGUAGE_OTHER, 850, 0, nullptr))
        return 0;
    ClvIgnoreMachineCarriageControlComments(handle, (h[26] >> 2) & 1);
    ClvSetGetBuffersFunc(handle, FuzzBuffers);
    ClvDoc *d = ClvInitDoc(handle, &doc, limit);
    if (d != nullptr) {
        ClvSetLinePad(d, (h[26] >> 3) & 1);
        int scroll = h[27] % 80 - 5;
        int selStart = h[28] % 80 - 5;
        int selNum = h[29] % 90 - 5;
        for (CsvPageNum p = 0; p < d->NumPages && p < 6; ++p) {
            if (!ClvSetPage(d, p))
                continue;
            // The extra round asks for the line just past the last one. The caps of 6 pages and
            // 200 lines bound the run.
            for (long l = 0; l < d->NumLinesOnCurrentPage + 1 && l < 200; ++l) {
                const char *t = ClvGetLine(d, l, 0, 0, 0, 0, 0);
                if (t != nullptr)
                    (void)strlen(t);
                t = ClvGetLine(d, l, scroll, selStart, selNum, h[30] & 1, (h[30] >> 1) & 1);
                if (t != nullptr)
                    (void)strlen(t);
                t = ClvGetOverstruckLine(d, l, h[31] % 3, scroll);
                if (t != nullptr)
                    (void)strlen(t);
            }
        }
        (void)ClvGetPageOffsetInFile(d, h[31]);
        if (h[31] & 0x80)
            ClvSetFixedViewBufferForAscii(d);
        // Still null from the memset if no buffer was set, and then free does nothing.
        free(doc.pFixedViewBufferForAscii);
    }
    ClvTerm(handle);
    return 0;
}

/*
 * qelclvrc.cpp - line-data records and their translation.
 *
 * The viewer's lowest layer: reads one record at a time through the
 * handle's file-request callback in the fixed ('F'), variable ('V') or
 * stream ('S') format, and translates it into the display code page,
 * through a conversion handle of the code-page layer or through a
 * single-byte table and the handle's double-byte table.
 *
 * What it trusts and guarantees: the callback's counts are held to what
 * was asked for; every record lands in a buffer with room for
 * CLV_RECORD_MAX bytes and its terminator, longer fixed and variable
 * records end the data, stream records are cut at the block end; NUL bytes
 * in the data become blanks, so they never cut a record.
 */
#include <cstdlib>
#include <cstring>

#include "com/clv/qelclvi.h"
#include "os/qelos.h"

namespace qelclv
{

namespace
{

/* A request of the file callback; false on failure (FileError set). */
bool RequestRead(CommonLinedataInternalDoc *pDoc, char *pBuffer, long Wanted, long *pGot)
{
    long got = 0;
    if (!pDoc->pPriHandle->pFileRequestFunc(pDoc->pCsvDoc, 'R', Wanted, &got, pBuffer)) {
        pDoc->FileError = true;
        return false;
    }
    /* A callback that claims more than was asked for is held to the request. */
    if (got < 0)
        got = 0;
    if (got > Wanted)
        got = Wanted;
    *pGot = got;
    return true;
}

bool RequestPosition(CommonLinedataInternalDoc *pDoc)
{
    long pos = 0;
    if (!pDoc->pPriHandle->pFileRequestFunc(pDoc->pCsvDoc, 'G', 0, &pos, nullptr)) {
        pDoc->FileError = true;
        return false;
    }
    pDoc->FilePosition = pos;
    return true;
}

/* NUL bytes of the data become blanks of the data's code page. */
void BlankNuls(const CommonLinedataInternalDoc *pDoc, char *p, long n)
{
    const char blank = pDoc->FileIsEBCDIC ? '\x40' : '\x20';
    char      *end = p + n;
    while (p < end && (p = static_cast<char *>(memchr(p, '\0', end - p))) != nullptr)
        *p++ = blank;
}

/* A fixed or variable record of Len bytes into InputBuffer; true at the end
 * of the data. */
bool ReadCounted(CommonLinedataInternalDoc *pDoc, long Len)
{
    if (Len > CLV_RECORD_MAX)
        return true;
    long got = 0;
    if (Len > 0) {
        if (!RequestRead(pDoc, pDoc->InputBuffer, Len, &got))
            return true;
        if (got < Len)
            return true;
        BlankNuls(pDoc, pDoc->InputBuffer, Len);
    }
    pDoc->InputBuffer[Len] = '\0';
    return !RequestPosition(pDoc);
}

bool ReadFixed(CommonLinedataInternalDoc *pDoc)
{
    long len = pDoc->pCsvDoc->RecordLen;
    if (len <= 0)
        return true;
    return ReadCounted(pDoc, len);
}

bool ReadVariable(CommonLinedataInternalDoc *pDoc)
{
    unsigned char hdr[2];
    long          got = 0;
    if (!RequestRead(pDoc, reinterpret_cast<char *>(hdr), 2, &got))
        return true;
    if (got < 2) {
        pDoc->InputBuffer[0] = '\0';
        return true;
    }
    long len = (static_cast<long>(hdr[0]) << 8) | hdr[1];
    return ReadCounted(pDoc, len);
}

/* Reads up to Wanted bytes behind the valid stream data; a short read marks
 * the end of the data. */
bool FillStream(CommonLinedataInternalDoc *pDoc, char *pAt, long Wanted)
{
    long got = 0;
    if (Wanted > 0 && !RequestRead(pDoc, pAt, Wanted, &got))
        return false;
    BlankNuls(pDoc, pAt, got);
    pAt[got] = '\0';
    pDoc->pDataEnd = pAt + got;
    pDoc->pEOFPosition = got < Wanted ? pAt + got : nullptr;
    pDoc->pUnprocessedInputBuffer = pDoc->InputBuffer;
    return true;
}

char *FindDelimiter(const CommonLinedataInternalDoc *pDoc)
{
    return static_cast<char *>(memmem(pDoc->pUnprocessedInputBuffer,
                                      pDoc->pDataEnd - pDoc->pUnprocessedInputBuffer,
                                      pDoc->RecordDelimiter, pDoc->RecordDelimiterSize));
}

/* Parses the document's delimiter text once per open: pairs of hexadecimal
 * digits, at most CLV_DELIM_MAX bytes; an empty text (or one too short to
 * name a byte) is "0D0A", which is also written back into the document. */
void ParseDelimiter(CommonLinedataInternalDoc *pDoc)
{
    CsvDoc *d = pDoc->pCsvDoc;
    size_t  n = strnlen(d->RecordDelimiter, sizeof d->RecordDelimiter);
    if (n < 2) {
        strcpy(d->RecordDelimiter, "0D0A");
        n = 4;
    }
    int size = static_cast<int>(n / 2);
    if (size > CLV_DELIM_MAX)
        size = CLV_DELIM_MAX;
    for (int i = 0; i < size; ++i)
        pDoc->RecordDelimiter[i] = static_cast<char>(atox(d->RecordDelimiter + 2 * i, 2));
    pDoc->RecordDelimiter[size] = '\0';
    pDoc->RecordDelimiterSize = size;
}

bool ReadStream(CommonLinedataInternalDoc *pDoc)
{
    /* A cut record's terminator stood on the first byte of the rest. */
    if (pDoc->pCutAt != nullptr) {
        *pDoc->pCutAt = pDoc->CutByte;
        pDoc->pCutAt = nullptr;
    }
    if (pDoc->FirstRead) {
        ParseDelimiter(pDoc);
        pDoc->NewPage = true;
    }
    if (pDoc->NewPage && !FillStream(pDoc, pDoc->InputBuffer, CLV_STREAM_BLOCK))
        return true;
    if (pDoc->pEOFPosition != nullptr && pDoc->pEOFPosition <= pDoc->pUnprocessedInputBuffer)
        return true;

    char *delim = FindDelimiter(pDoc);
    bool  appended = false;
    if (delim == nullptr) {
        /* Move the rest to the front and fill the block behind it, plus
         * what a delimiter that straddles the block end needs. */
        long rest = pDoc->pDataEnd - pDoc->pUnprocessedInputBuffer;
        memmove(pDoc->InputBuffer, pDoc->pUnprocessedInputBuffer, rest);
        if (pDoc->pEOFPosition == nullptr) {
            if (!FillStream(pDoc, pDoc->InputBuffer + rest,
                            CLV_STREAM_BLOCK + pDoc->RecordDelimiterSize - 1 - rest))
                return true;
        } else {
            pDoc->pDataEnd = pDoc->InputBuffer + rest;
            pDoc->pEOFPosition = pDoc->pDataEnd;
            *pDoc->pDataEnd = '\0';
            pDoc->pUnprocessedInputBuffer = pDoc->InputBuffer;
        }
        if (pDoc->pDataEnd == pDoc->InputBuffer && pDoc->pEOFPosition != nullptr)
            return true;
        delim = FindDelimiter(pDoc);
        if (delim == nullptr) {
            /* No delimiter within a block: the record runs to the end of the
             * data or is cut at the block end; the rest is the next record. */
            delim = pDoc->pDataEnd;
            if (delim - pDoc->InputBuffer > CLV_STREAM_BLOCK)
                delim = pDoc->InputBuffer + CLV_STREAM_BLOCK;
            appended = true;
        }
    }
    long len = delim - pDoc->pUnprocessedInputBuffer;
    memmove(pDoc->InputBuffer, pDoc->pUnprocessedInputBuffer, len);
    if (appended && delim < pDoc->pDataEnd) {
        pDoc->pCutAt = delim;
        pDoc->CutByte = *delim;
    }
    pDoc->InputBuffer[len] = '\0';
    if (appended) {
        pDoc->pUnprocessedInputBuffer = delim;
        pDoc->FilePosition += len;
    } else {
        pDoc->pUnprocessedInputBuffer = delim + pDoc->RecordDelimiterSize;
        pDoc->FilePosition += len + pDoc->RecordDelimiterSize;
    }
    /* The record moved to the front may have overwritten consumed bytes;
     * the rest lies behind the record and its delimiter. */
    return false;
}

long RecordBytes(const CommonLinedataInternalDoc *pDoc)
{
    return static_cast<long>(strnlen(pDoc->InputBuffer, CLV_RECORD_MAX));
}

/* Whether the portability layer steps every character by one byte (as on
 * this platform): then counting and table translation run over bytes
 * without a call per character. Decided once per process. */
bool OneBytePerChar()
{
    static const bool one = [] {
        for (int c = 1; c < 256; ++c) {
            char s[3] = {static_cast<char>(c), 'a', '\0'};
            if (ArcOS_NextChar(s) != s + 1)
                return false;
        }
        return true;
    }();
    return one;
}

long CountChars(const char *p)
{
    if (OneBytePerChar())
        return static_cast<long>(strlen(p));
    long n = 0;
    while (*p != '\0') {
        p = ArcOS_NextChar(p);
        ++n;
    }
    return n;
}

/* Translates InputBuffer into Record. */
void Translate(CommonLinedataInternalDoc *pDoc)
{
    const CsvDoc *d = pDoc->pCsvDoc;
    long          inLen = RecordBytes(pDoc);
    if (inLen == 0 || (!pDoc->UsingIconv && pDoc->pCodepage == nullptr)) {
        memcpy(pDoc->Record, pDoc->InputBuffer, inLen + 1);
        return;
    }
    long skip = d->CarriageControl == 'M' ? 1 : 0;
    if (skip)
        pDoc->Record[0] = pDoc->InputBuffer[0];

    if (pDoc->UsingIconv) {
        size_t cap = CLV_RECORD_MAX - skip;
        /* Each record is converted as a whole value: it starts and ends in
         * the single-byte state, whichever page was read before. */
        ArcIconvRC rc = ArcICONV_ConvertValue(pDoc->pIconvHandle, pDoc->InputBuffer + skip,
                                              inLen - skip + 1, pDoc->Record + skip, &cap);
        if (cap > static_cast<size_t>(CLV_RECORD_MAX - skip))
            cap = CLV_RECORD_MAX - skip;
        pDoc->Record[skip + cap] = '\0';
        if (rc != ARCICONV_OKAY && pDoc->pPriHandle->pIconvErrorFunc != nullptr)
            pDoc->pPriHandle->pIconvErrorFunc(pDoc->pCsvDoc, rc);
        return;
    }

    const unsigned char *table = pDoc->pCodepage->Table;
    const unsigned char *src = reinterpret_cast<const unsigned char *>(pDoc->InputBuffer) + skip;
    const unsigned char *srcEnd =
        reinterpret_cast<const unsigned char *>(pDoc->InputBuffer) + inLen;
    unsigned char *out = reinterpret_cast<unsigned char *>(pDoc->Record) + skip;
    unsigned char *outEnd = reinterpret_cast<unsigned char *>(pDoc->Record) + CLV_RECORD_MAX;
    const bool     noCc = d->CarriageControl != 'A' && d->CarriageControl != 'M';
    bool           inDbcs = false;

    /* Two output bytes per double-byte character, stepping the source by two
     * bytes; a lone last byte of a double-byte run becomes one blank. */
    auto dbcs = [&]() {
        if (srcEnd - src < 2) {
            *out++ = ' ';
            ++src;
            return;
        }
        if (outEnd - out < 2) {
            src = srcEnd;
            return;
        }
        ConvertDbcsChar(pDoc->pPriHandle, out, src);
        out += 2;
        src += 2;
    };
    auto single = [&]() {
        *out++ = (noCc && *src == 0x0C) ? 0x0C : table[*src];
        src = reinterpret_cast<const unsigned char *>(
            ArcOS_NextChar(reinterpret_cast<const char *>(src)));
    };

    if (pDoc->CodepageType == 'S' && OneBytePerChar()) {
        long n = srcEnd - src;
        if (n > outEnd - out)
            n = outEnd - out;
        for (long i = 0; i < n; ++i)
            out[i] = table[src[i]];
        for (long i = 0; noCc && i < n; ++i)
            if (src[i] == 0x0C)
                out[i] = 0x0C;
        out[n] = '\0';
        return;
    }
    while (src < srcEnd && out < outEnd) {
        switch (pDoc->CodepageType) {
        case 'D':
            dbcs();
            break;
        case 'C':
            if (!inDbcs) {
                if (*src == 0x0E) {
                    inDbcs = true;
                    ++src;
                    if (d->PrMode == '1')
                        *out++ = ' ';
                } else {
                    single();
                }
            } else if (*src == 0x0F) {
                inDbcs = false;
                ++src;
                if (d->PrMode == '1' || d->PrMode == '3')
                    *out++ = ' ';
                if (d->PrMode == '3' && out < outEnd)
                    *out++ = ' ';
            } else {
                dbcs();
            }
            break;
        default:
            single();
            break;
        }
    }
    *out = '\0';
}

} // namespace

char ClvOverstrikeMode(const CsvDoc *pCsvDoc)
{
    CsvOverstrike o = pCsvDoc->LogView.Overstrike;
    return o == 'F' || o == 'M' ? static_cast<char>(o) : 'S';
}

long atox(const char *pText, int NumDigits)
{
    long value = 0;
    for (int i = 0; i < NumDigits; ++i) {
        char c = pText[i];
        int  digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return 0;
        value = value * 16 + digit;
    }
    return value;
}

void ConvertDbcsChar(const ClvHandlePri *pHandle, unsigned char *pDest, const unsigned char *pSrc)
{
    unsigned code = (static_cast<unsigned>(pSrc[0]) << 8) | pSrc[1];
    unsigned n = pHandle->NumDbcsTableEntries;
    long     entry = -1;
    if (code != 0xFCFC && n != 0 && pHandle->pDbcsTable != nullptr && code <= 0x413F + n) {
        if (code == 0x4040)
            entry = 0;
        else if (code <= 0x4140)
            entry = -1;
        else if (pHandle->Language == CSV_LANGUAGE_KOR && code > 0x8440)
            entry = static_cast<long>(code) - 0x5D31;
        else if (pHandle->Language == CSV_LANGUAGE_KOR && code > 0x5040)
            entry = static_cast<long>(code) - 0x4583;
        else
            entry = static_cast<long>(code) - 0x4140;
    }
    /* The Korean layout's offsets can name entries past the table; those
     * show as a double-byte blank like any other unknown code. */
    if (entry < 0 || entry >= static_cast<long>(n)) {
        pDest[0] = 0x40;
        pDest[1] = 0x40;
        return;
    }
    uint16_t v = pHandle->pDbcsTable[entry];
    pDest[0] = static_cast<unsigned char>(v >> 8);
    pDest[1] = static_cast<unsigned char>(v & 0xFF);
}

void ClvApplyCodepageEntries(unsigned char *pTable, const ClvCodepageEntry *pEntries, long Count)
{
    memset(pTable, 0x20, 256);
    for (long i = 0; pEntries != nullptr && i < Count; ++i) {
        const char *line = pEntries[i];
        size_t      len = strnlen(line, CLV_CODEPAGE_ENTRY_LEN);
        if (len == 0 || line[0] == ';' || line[0] == '\n')
            continue;
        /* Tokens split at blanks; the second is the input byte, the fourth
         * the output byte. */
        char   tok[4][3] = {{0}};
        int    ntok = 0;
        size_t p = 0;
        while (p < len && ntok < 4) {
            while (p < len && line[p] == ' ')
                ++p;
            if (p >= len)
                break;
            size_t s = p;
            while (p < len && line[p] != ' ')
                ++p;
            size_t tl = p - s < 2 ? p - s : 2;
            memcpy(tok[ntok], line + s, tl);
            tok[ntok][tl] = '\0';
            ++ntok;
        }
        if (ntok < 4)
            continue;
        long in = atox(tok[1], 2);
        long outb = atox(tok[3], 2);
        if (outb != 0)
            pTable[in] = static_cast<unsigned char>(outb);
    }
}

void ClvSetUpTranslation(CommonLinedataInternalDoc *pDoc)
{
    CsvDoc       *d = pDoc->pCsvDoc;
    ClvHandlePri *h = pDoc->pPriHandle;

    if (d->CarriageControl == 'A')
        pDoc->pCarriageControls = AnsiCarriageControls;
    else if (d->CarriageControl == 'M')
        pDoc->pCarriageControls = MachineCarriageControls;
    else
        pDoc->pCarriageControls = NoCarriageControls;
    pDoc->FirstCharPosition = (d->CarriageControl == 'A' || d->CarriageControl == 'M') ? 1 : 0;
    if (d->TrcPresent)
        pDoc->FirstCharPosition += 1;

    if (h->UseIconvForConversion) {
        ArcIconvPrMode mode =
            (d->PrMode == '1' || d->PrMode == '2' || d->PrMode == '3') ? d->PrMode : 'N';
        ArcIconvHandle *ih = nullptr;
        ArcIconvRC      rc =
            ArcICONV_InitWithParms(h->iconv_startup_hndl, static_cast<ArcIconvCP>(d->Codepage),
                                   static_cast<ArcIconvCP>(h->GuiCodepage), mode, &ih);
        if (rc == ARCICONV_OKAY && ih != nullptr) {
            pDoc->pIconvHandle = ih;
            pDoc->UsingIconv = true;
        } else if (h->pIconvErrorFunc != nullptr) {
            h->pIconvErrorFunc(d, rc == ARCICONV_OKAY ? ARCICONV_FAILED : rc);
        }
    }

    ArcIconvCP cp = static_cast<ArcIconvCP>(d->Codepage);
    pDoc->FileIsEBCDIC = ArcICONV_IsEBCDIC(cp) != 0;
    pDoc->DataMayContainMultibyteChars = ArcICONV_IsSBCS(cp) == 0;

    if (!pDoc->UsingIconv) {
        /* A combined page is read with the table of its single-byte half;
         * the CsvDoc keeps its own code page. */
        CsvNum tableCp = d->Codepage;
        pDoc->CodepageType = 'S';
        for (size_t i = 0; i < NumCombinedCodepages; ++i) {
            if (CombinedCodepages[i].CombinedId == d->Codepage) {
                pDoc->CodepageType = 'C';
                tableCp = CombinedCodepages[i].SingleByteId;
                break;
            }
        }
        if (pDoc->CodepageType == 'S')
            for (size_t i = 0; i < NumCombinedCodepages; ++i)
                if (CombinedCodepages[i].DoubleByteId == d->Codepage)
                    pDoc->CodepageType = 'D';

        ArcOS_WaitForMutex(h->pMutexCodepageList);
        CommonLinedataCodepage *e = h->pCodepageFirst;
        while (e != nullptr && e->Id != tableCp)
            e = e->pNext;
        if (e == nullptr && tableCp >= 0) {
            e = static_cast<CommonLinedataCodepage *>(calloc(1, sizeof *e));
            if (e != nullptr) {
                e->Id = tableCp;
                ClvCodepageEntry *entries = nullptr;
                long              count = 0;
                if (h->pGetCodepageFunc(tableCp, &entries, &count)) {
                    ClvApplyCodepageEntries(e->Table, entries, count);
                } else if (pDoc->FileIsEBCDIC) {
                    memcpy(e->Table, DefaultEbcdicToAsciiTable, 256);
                } else {
                    for (int i = 0; i < 256; ++i)
                        e->Table[i] = static_cast<unsigned char>(i);
                }
                if (h->pCodepageLast != nullptr)
                    h->pCodepageLast->pNext = e;
                else
                    h->pCodepageFirst = e;
                h->pCodepageLast = e;
            }
        }
        pDoc->pCodepage = e;
        ArcOS_ReleaseMutex(h->pMutexCodepageList);
    }

    pDoc->FilePosition = 0;
    pDoc->FirstRead = true;
}

bool GetLine(CommonLinedataInternalDoc *pDoc)
{
    bool eof;
    switch (pDoc->pCsvDoc->RecordFormat) {
    case 'F':
        eof = ReadFixed(pDoc);
        break;
    case 'V':
        eof = ReadVariable(pDoc);
        break;
    case 'S':
        eof = ReadStream(pDoc);
        break;
    default: /* no other format is written; such data has no records */
        eof = true;
        break;
    }
    if (eof || pDoc->FileError)
        return true;

    Translate(pDoc);
    const CsvDoc *d = pDoc->pCsvDoc;
    if (pDoc->pStringConversionExit != nullptr &&
        pDoc->FirstCharPosition <= static_cast<long>(strlen(pDoc->Record))) {
        char *text = pDoc->Record + pDoc->FirstCharPosition;
        pDoc->pStringConversionExit(text, text);
        pDoc->Record[CLV_RECORD_MAX] = '\0';
    }
    pDoc->NumInputChars = CountChars(pDoc->Record);

    if (pDoc->PadLinesToMax) {
        long hasCc = (d->CarriageControl == 'A' || d->CarriageControl == 'M') ? 1 : 0;
        long wanted = pDoc->Doc.MaxCharsOnLineForResetLogView + hasCc;
        long present = pDoc->NumInputChars - (d->TrcPresent ? 1 : 0);
        long add = wanted - present;
        long len = static_cast<long>(strlen(pDoc->Record));
        if (add > CLV_RECORD_MAX - len)
            add = CLV_RECORD_MAX - len;
        if (add > 0) {
            memset(pDoc->Record + len, ' ', add);
            pDoc->Record[len + add] = '\0';
            pDoc->NumInputChars += add;
        }
    }
    pDoc->FirstRead = false;
    pDoc->NewPage = false;
    return false;
}

} // namespace qelclv

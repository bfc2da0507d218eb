/*
 * qelutilcv.cpp - code-page conversion of buffers and files, through the
 * SESSION's cached conversion handles, and the chunked file reader and
 * writer.
 *
 * File conversion cuts its pieces behind the last complete character of
 * the source page, never inside one: the converter keeps the shift state of
 * a stateful page from piece to piece, but a piece that ends inside a
 * character would be refused or mis-converted. The cut is found by the
 * page's own structure (below), so a long line without a line end costs no
 * more than any other text.
 */
#include "qelutil.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ArcIconvStartupHandle pWWWIconvStartupHandle = nullptr;

namespace
{

const size_t qelutilcv_WorkSize = 65535;
const size_t qelutilcv_SkipPiece = 8192;

bool qelutilcv_Log(const CONFIG *config)
{
    return config != nullptr && config->bLog;
}

/* How a source page is cut into pieces. */
enum CutRule {
    CUT_ANYWHERE,  /* single-byte pages */
    CUT_LINE,      /* single-byte bidirectional pages: the layout step works on whole lines */
    CUT_UTF8,      /* behind the last complete UTF-8 sequence */
    CUT_UNITS,     /* UCS-2 and pure double-byte pages: an even length */
    CUT_SHIFTED,   /* stateful host pages: pairs between shift-out and shift-in */
    CUT_ASCII_MBCS /* behind the last byte below 0x30, which no such page uses in a character */
};

CutRule qelutilcv_RuleOf(uint32_t cp)
{
    if (ArcICONV_IsUTF8(cp))
        return CUT_UTF8;
    if (ArcICONV_IsUNICODE(cp))
        return CUT_UNITS;
    if (ArcICONV_IsEBCDICStatefull(cp))
        return CUT_SHIFTED;
    if (ArcICONV_IsSBCS(cp))
        return ArcICONV_IsBIDI(cp) ? CUT_LINE : CUT_ANYWHERE;
    if (ArcICONV_IsEBCDIC(cp))
        return CUT_UNITS;
    return CUT_ASCII_MBCS;
}

const unsigned char SO = 0x0E, SI = 0x0F;

/* The length of the longest prefix of buf[0..n) that ends behind a whole
 * character. *shifted is the shift state at buf[0] (stateful pages) and
 * becomes the state at the cut. May answer 0 when the buffer holds less
 * than one character. */
size_t qelutilcv_Cut(CutRule rule, const unsigned char *buf, size_t n, bool *shifted)
{
    switch (rule) {
    case CUT_ANYWHERE:
        return n;
    case CUT_LINE: {
        for (size_t i = n; i > 1; --i)
            if (buf[i - 1] == '\n')
                return i;
        return n;
    }
    case CUT_UTF8: {
        size_t back = 0;
        size_t j = n;
        while (j > 0 && back < 4 && (buf[j - 1] & 0xC0) == 0x80) {
            --j;
            ++back;
        }
        if (j == 0 || back == 4)
            return n; /* not UTF-8 here: the converter reports it */
        unsigned char lead = buf[j - 1];
        size_t        want = lead < 0x80             ? 1
                             : (lead & 0xE0) == 0xC0 ? 2
                             : (lead & 0xF0) == 0xE0 ? 3
                             : (lead & 0xF8) == 0xF0 ? 4
                                                     : 1;
        return back + 1 >= want ? n : j - 1;
    }
    case CUT_UNITS:
        return n & ~static_cast<size_t>(1);
    case CUT_SHIFTED: {
        bool   st = *shifted;
        size_t i = 0, ok = 0;
        bool   ok_st = st;
        while (i < n) {
            if (buf[i] == SI || buf[i] == SO) {
                st = buf[i] == SO;
                ++i;
            } else if (st) {
                if (i + 1 >= n)
                    break;
                i += 2;
            } else {
                ++i;
            }
            ok = i;
            ok_st = st;
        }
        *shifted = ok_st;
        return ok;
    }
    case CUT_ASCII_MBCS:
        for (size_t i = n; i > 0; --i)
            if (buf[i - 1] < 0x30)
                return i;
        return n; /* no such byte at all: the converter's truncation check decides */
    }
    return n;
}

} // namespace

/* ---- conversion handles ---------------------------------------------------------- */

ArcIconvHandle *GetIconvHandle(SESSION *session, uint32_t in_cp, uint32_t out_cp)
{
    if (session == nullptr || pWWWIconvStartupHandle == nullptr)
        return nullptr;
    for (ICONV_HANDLE_INFO *e = session->pIconvHandleInfo; e != nullptr; e = e->pNext)
        if (e->in == in_cp && e->out == out_cp)
            return e->pHandle;
    ICONV_HANDLE_INFO *e = static_cast<ICONV_HANDLE_INFO *>(calloc(1, sizeof *e));
    if (e == nullptr)
        return nullptr;
    if (ArcICONV_Init(pWWWIconvStartupHandle, in_cp, out_cp, &e->pHandle) != ARCICONV_OKAY ||
        e->pHandle == nullptr) {
        free(e);
        return nullptr;
    }
    e->in = in_cp;
    e->out = out_cp;
    e->pNext = session->pIconvHandleInfo;
    session->pIconvHandleInfo = e;
    return e->pHandle;
}

void QelWWW_FreeIconvHandles(SESSION *session)
{
    if (session == nullptr)
        return;
    ICONV_HANDLE_INFO *e = session->pIconvHandleInfo;
    while (e != nullptr) {
        ICONV_HANDLE_INFO *next = e->pNext;
        ArcICONV_Term(e->pHandle);
        free(e);
        e = next;
    }
    session->pIconvHandleInfo = nullptr;
}

ArcIconvRC Util_Convert(SESSION *session, uint32_t in_cp, uint32_t out_cp, const char *data,
                        size_t length, char **result, size_t *result_len)
{
    if (result != nullptr)
        *result = nullptr;
    if (result_len != nullptr)
        *result_len = 0;
    if (result == nullptr || result_len == nullptr || (data == nullptr && length > 0))
        return ARCICONV_FAILED;
    ArcIconvHandle *h = GetIconvHandle(session, in_cp, out_cp);
    if (h == nullptr)
        return ARCICONV_FAILED;
    /* Each buffer is a value of its own: it ends in the initial shift state,
     * so the cached handle starts clean for the next one. */
    return ArcICONV_ConvertValueAndAlloc(h, data, length, result, result_len);
}

size_t Util_DBCSstrlen(const char *text)
{
    size_t width = 0;
    if (text == nullptr)
        return 0;
    for (const char *p = text; *p != '\0';) {
        width += ArcOS_IsDBCSLeadByte(static_cast<unsigned char>(*p)) ? 2 : 1;
        const char *next = ArcOS_NextChar(p);
        /* A lead byte whose second byte is missing ends the text. */
        for (const char *q = p + 1; q < next; ++q)
            if (*q == '\0')
                return width;
        p = next > p ? next : p + 1;
    }
    return width;
}

/* ---- file conversion ------------------------------------------------------------------ */

int Util_ConvertFile(CONFIG *config, SESSION *session, uint32_t in_cp, uint32_t out_cp,
                     const char *in_path, const char *out_path)
{
    ArcIconvHandle *h = GetIconvHandle(session, in_cp, out_cp);
    if (h == nullptr)
        return 1;
    CHUNK_FILE *in = nullptr, *out = nullptr;
    int         rc = QelWWWP_FileInit(config, &in, 1, 0, in_path, 0, 0);
    if (rc != 0)
        return rc;
    rc = QelWWWP_FileInit(config, &out, 0, 0, out_path, 0, 0);
    if (rc != 0) {
        QelWWWP_FileTerm(config, in, 0);
        return rc;
    }
    char *work = static_cast<char *>(malloc(qelutilcv_WorkSize));
    if (work == nullptr) {
        if (qelutilcv_Log(config))
            log_message(config, "memory allocation failure, %d", __LINE__);
        QelWWWP_FileTerm(config, in, 0);
        QelWWWP_FileTerm(config, out, 1);
        return 1;
    }

    ArcICONV_Flush(h, nullptr, nullptr); /* start in the initial shift state */
    CutRule rule = qelutilcv_RuleOf(in_cp);
    bool    shifted = false;
    size_t  held = 0;
    rc = 0;
    for (;;) {
        size_t got = 0;
        if (!in->bEOF && held < qelutilcv_WorkSize &&
            QelWWWP_FileData(config, in, work + held, qelutilcv_WorkSize - held, &got) != 0) {
            rc = 1;
            break;
        }
        held += got;
        if (held == 0)
            break;
        bool   last = in->bEOF != 0;
        bool   next_shifted = shifted;
        size_t piece = last ? held
                            : qelutilcv_Cut(rule, reinterpret_cast<unsigned char *>(work), held,
                                            &next_shifted);
        if (piece == 0)
            piece = held;
        char      *conv = nullptr;
        size_t     conv_len = 0;
        ArcIconvRC crc = ArcICONV_ConvertAndAlloc(h, work, piece, &conv, &conv_len);
        /* A page without a byte that marks a character border: the
         * converter tells a cut character, which leaves it no state. */
        for (size_t back = 0; crc == ARCICONV_INPUT_TRUNCATED && !last && rule == CUT_ASCII_MBCS &&
                              back < 3 && piece > 1;
             ++back) {
            --piece;
            crc = ArcICONV_ConvertAndAlloc(h, work, piece, &conv, &conv_len);
        }
        if (crc != ARCICONV_OKAY) {
            if (qelutilcv_Log(config))
                log_message(config, "iconv failed, rc = %d", static_cast<int>(crc));
            rc = 1;
            break;
        }
        shifted = next_shifted;
        memmove(work, work + piece, held - piece);
        held -= piece;
        int wrc = QelWWWP_FileData(config, out, conv, conv_len, nullptr);
        free(conv);
        if (wrc != 0) {
            rc = 1;
            break;
        }
    }
    if (rc == 0) {
        /* The closing shift-in that a stateful target still needs. */
        char   tail[8];
        size_t n = sizeof tail;
        if (ArcICONV_Flush(h, tail, &n) != ARCICONV_OKAY ||
            (n > 0 && QelWWWP_FileData(config, out, tail, n, nullptr) != 0))
            rc = 1;
    } else {
        ArcICONV_Flush(h, nullptr, nullptr);
    }
    free(work);
    if (QelWWWP_FileTerm(config, out, 0) != 0)
        rc = 1;
    QelWWWP_FileTerm(config, in, 0);
    return rc;
}

/* ---- chunked files ---------------------------------------------------------------------- */

int QelWWWP_ReadFile(int fd, char *buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 1;
        done += static_cast<size_t>(n);
    }
    return 0;
}

int QelWWWP_WriteFile(const char *data, size_t length, int fd)
{
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(fd, data + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 1;
        done += static_cast<size_t>(n);
    }
    return 0;
}

int QelWWWP_FileInit(CONFIG *config, CHUNK_FILE **file, int reading, int /*unused*/,
                     const char *path, int64_t offset, int64_t length)
{
    if (file == nullptr)
        return 1;
    *file = nullptr;
    CHUNK_FILE *f = static_cast<CHUNK_FILE *>(calloc(1, sizeof *f));
    if (f == nullptr || path == nullptr || offset < 0 || length < 0) {
        if (qelutilcv_Log(config))
            log_message(config, "memory allocation failure, %d", __LINE__);
        free(f);
        return 1;
    }
    f->fd = -1;
    f->bReading = reading ? 1 : 0;
    f->offset = offset;
    f->length = length;
    f->pszPath = strdup(path);
    int rc = 0;
    if (f->pszPath == nullptr) {
        if (qelutilcv_Log(config))
            log_message(config, "memory allocation failure, %d", __LINE__);
        rc = 1;
    } else if (reading) {
        struct stat st;
        f->fd = open(path, O_RDONLY | O_CLOEXEC);
        if (f->fd < 0) {
            if (qelutilcv_Log(config))
                log_message(config, "file open failure, '%s'", path);
            rc = 1;
        } else if (fstat(f->fd, &st) != 0) {
            if (qelutilcv_Log(config))
                log_message(config, "file stat failure, '%s'", path);
            rc = 1;
        } else if (offset != 0) {
            /* A pipe cannot seek: its first bytes are read and dropped. */
            bool skipped = true;
            if (S_ISFIFO(st.st_mode)) {
                char    skip[qelutilcv_SkipPiece];
                int64_t left = offset;
                while (left > 0 && skipped) {
                    size_t n = left < static_cast<int64_t>(sizeof skip) ? static_cast<size_t>(left)
                                                                        : sizeof skip;
                    skipped = QelWWWP_ReadFile(f->fd, skip, n) == 0;
                    left -= static_cast<int64_t>(n);
                }
            } else {
                skipped = ArcOS_lseek(f->fd, offset, SEEK_SET) == offset;
            }
            if (!skipped) {
                if (qelutilcv_Log(config))
                    log_message(config, "file seek failure, %lld, '%s'",
                                static_cast<long long>(offset), path);
                rc = 1;
            }
        }
    } else {
        f->fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (f->fd < 0) {
            if (qelutilcv_Log(config))
                log_message(config, "file creation failure, '%s'", path);
            rc = 1;
        }
    }
    f->bError = rc;
    if (rc != 0) {
        QelWWWP_FileTerm(config, f, 0);
        return 1;
    }
    *file = f;
    return 0;
}

int QelWWWP_FileData(CONFIG *config, CHUNK_FILE *f, char *buffer, size_t size, size_t *count)
{
    if (count != nullptr)
        *count = 0;
    if (f == nullptr)
        return 1;
    if (f->bError)
        return f->bError;
    if (f->bReading) {
        size_t got = 0;
        if (!f->bEOF && size > 0) {
            if (f->length > 0) {
                size_t want =
                    static_cast<int64_t>(size) < f->length ? size : static_cast<size_t>(f->length);
                if (QelWWWP_ReadFile(f->fd, buffer, want) != 0)
                    f->bError = 1;
                else
                    got = want;
                f->length -= static_cast<int64_t>(got);
                if (f->length == 0)
                    f->bEOF = 1;
            } else {
                while (got < size) {
                    ssize_t n = read(f->fd, buffer + got, size - got);
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n == 0) {
                        f->bEOF = 1;
                        break;
                    }
                    if (n < 0) {
                        f->bError = 1;
                        break;
                    }
                    got += static_cast<size_t>(n);
                }
            }
            if (f->bError && qelutilcv_Log(config))
                log_message(config, "file read failure, %lld, %ld, '%s'",
                            static_cast<long long>(f->offset), static_cast<long>(got), f->pszPath);
            f->offset += static_cast<int64_t>(got);
        }
        if (count != nullptr)
            *count = got;
        return f->bError;
    }

    /* Writing through the windows: drop what lies inside the offset, write
     * no more than the length that remains. */
    const char *p = buffer;
    size_t      n = size;
    if (f->offset > 0) {
        size_t drop = static_cast<int64_t>(n) < f->offset ? n : static_cast<size_t>(f->offset);
        p += drop;
        n -= drop;
        f->offset -= static_cast<int64_t>(drop);
    }
    if (f->length < 0)
        n = 0;
    else if (f->length > 0) {
        if (static_cast<int64_t>(n) > f->length)
            n = static_cast<size_t>(f->length);
        f->length -= static_cast<int64_t>(n);
        if (f->length == 0)
            f->length = -1; /* used up: nothing more is written */
    }
    if (n > 0 && QelWWWP_WriteFile(p, n, f->fd) != 0) {
        f->bError = 1;
        if (qelutilcv_Log(config))
            log_message(config, "file write failure, '%s'", f->pszPath);
    }
    if (count != nullptr)
        *count = n;
    return f->bError;
}

int QelWWWP_FileTerm(CONFIG *config, CHUNK_FILE *f, int remove)
{
    if (f == nullptr)
        return 0;
    int  rc = 0;
    bool opened = f->fd >= 0;
    if (opened && close(f->fd) != 0) {
        if (qelutilcv_Log(config))
            log_message(config, "File close failure, '%s'", f->pszPath);
        rc = 1;
    }
    /* Only a file that this record opened is ever removed. */
    if (opened && !f->bReading && (f->bError || rc != 0 || remove))
        unlink(f->pszPath);
    free(f->pszPath);
    free(f);
    return rc;
}

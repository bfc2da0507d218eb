/*
 * qelwwwsg.cpp - the segment action: one segment of a document stored in
 * parts, asked for by a viewer through the link of the retrieve action's
 * index table. The segment goes out as a viewer data stream (data header
 * with the segment number, then the segment as stored), as text, or
 * through the AFP converter. The hit, the permission test, the opening of
 * the document and the resources are the retrieve action's
 * (qelwwwrt.cpp); a segment has its own cache file, named by the cache
 * key and the segment number.
 */
#include "qelwwwrt.h"
#include "qelwwwrti.h"

#include "qelcomm.h"
#include "qelconv.h"
#include "qelhtml.h"
#include "qelutilap.h"
#include "qelwwweng.h"

#include "www/base/qelesc.h"
#include "www/base/qelout.h"
#include "www/base/qelparse.h"
#include "www/base/qelutil.h"
#include "www/base/qelutilst.h"
#include "www/base/qelutlcv.h"

#include "os/qelos.h"
#include "profile/qelprof.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

// The do-while makes the call a single statement, so it can stand as the body of an if without
// braces, as it does further down.
#define SG_LOG(c, ...)                                                                             \
    do {                                                                                           \
        if ((c)->bLog)                                                                             \
            log_message((c), __VA_ARGS__);                                                         \
    } while (0)

/* Longest segment text: it becomes part of a cache file name. */
constexpr size_t kSegDigits = 9;

// Documents of these types are governed by iAfpViewOpt, those of sg_Line by iLineViewOpt. The two
// sets do not overlap, and a type in neither gets no text mode and no content type.
bool sg_Afp(char type)
{
    return type == 'A' || type == 'C';
}

bool sg_Line(char type)
{
    return type == 'L' || type == 'S';
}

/* Closes the open document, frees the data and releases the folder. */
void sg_Fail(SESSION *s)
{
    // The document is closed while its folder is still held, and the pointer is cleared so that
    // later cleanup cannot close it twice.
    if (s->csv.pDoc != nullptr) {
        CsvCloseDoc(s->csv.pDoc);
        s->csv.pDoc = nullptr;
    }
    QelWWWP_FreeData(s);
    QelWWWP_Release(s);
}

/* Text mode by the hit's document type. */
void sg_TextMode(SESSION *s, char type)
{
    // The text bit wins over HTML and PDF. With none of the three set, bAscii keeps the value the
    // request gave it.
    if (sg_Afp(type)) {
        if (s->iAfpViewOpt & QELWWW_VIEW_ASCII)
            s->bAscii = 1;
        else if (s->iAfpViewOpt & (QELWWW_VIEW_HTML | QELWWW_VIEW_PDF))
            s->bAscii = 0;
    } else if (sg_Line(type)) {
        // Line data can be switched to text here but not away from it, so a text request stands
        // whatever the view option says.
        if (s->iLineViewOpt & QELWWW_VIEW_ASCII)
            s->bAscii = 1;
    } else {
        s->bAscii = 0;
    }
}

/* The content type and the stream switch of a segment; empty for record
 * types other than AFP and line data. */
std::string sg_ContentType(CONFIG *c, SESSION *s, char type, bool *stream)
{
    const char *text = s->bNoHTML ? "text/plain" : "text/html";
    *stream = false;
    // The configuration may override the type under its mimetypes section. An empty entry counts
    // as absent and yields the default.
    auto mime = [c](const char *key, const char *def) {
        char v[QELOUT_MIMETYPE_SIZE] = "";
        ArcPROF_BufferGetPrivateProfileString("mimetypes", key, def, v, sizeof v, c->pIniFileBuf);
        return std::string(v[0] != '\0' ? v : def);
    };
    // The order of the tests sets the precedence: text or HTML, then native, then PDF. With no
    // view bit set, the segment goes out as a viewer stream, with a data header and its stored
    // compression.
    if (sg_Afp(type)) {
        if (s->bAscii || (s->iAfpViewOpt & QELWWW_VIEW_HTML))
            return text;
        if (s->iAfpViewOpt & QELWWW_VIEW_NATIVE)
            return mime("AFP", "application/afp");
        if (s->iAfpViewOpt & QELWWW_VIEW_PDF)
            return mime("PDF", "application/pdf");
        *stream = true;
        return "application/afp";
    }
    if (sg_Line(type)) {
        if (s->bAscii)
            return text;
        *stream = true;
        return "application/afp";
    }
    return "";
}

/* Fetches segment seg into pDocData: the stored compression outside text
 * mode, text compressed as 'O' in it. */
bool sg_Fetch(CONFIG *c, SESSION *s, QELWWW_RETRIEVE &w, long seg)
{
    CsvServer    *server = s->csv.pServer;
    CsvFolder    *f = s->csv.pFolder;
    unsigned long option =
        s->bAscii ? CSV_DATA_OPTION_CONVERT_TO_LINEDATA : CSV_DATA_OPTION_KEEP_COMPRESSION;
    // The option is set on the server, not on this one call, so it is switched off again below
    // before success or failure is decided. Otherwise later retrievals would inherit it.
    CsvSetDataRetrievalOptions(server, option, 1);
    // The transfer state lives in the session. Data, sizes and error flags left from an earlier
    // transfer would otherwise be taken for those of this segment.
    free(s->pTmpFile);
    s->pTmpFile = nullptr;
    s->FileError = 0;
    s->DataWrittenToFile = 0;
    free(s->pSegData);
    s->pSegData = nullptr;
    s->SegDataSize = 0;
    s->iAllocSize = 0;
    // The context is a local variable, so pUserData is cleared right after the call and cannot
    // point to it once this function returns.
    DATA_CALLBACK_CONTEXT ctx = {c, s};
    f->pUserData = &ctx;
    CsvRtn rtn = CsvGetDocSegment(s->csv.pDoc, static_cast<CsvSegNum>(seg), SegCallback, nullptr);
    f->pUserData = nullptr;
    // The file name and errno are copied before the transfer is ended, so the message below can
    // report them whatever that call does to either.
    std::string tmp = s->pTmpFile != nullptr ? s->pTmpFile : "";
    int         file_errno = errno;
    bool        file_error = s->FileError != 0;
    // A failure to end the transfer counts as a file error only when the retrieval itself
    // succeeded; a failed retrieval is reported by its own message.
    if (Util_EndDataTransfer(c, s, 1) != 0 && rtn.RC == CSV_RC_OKAY)
        file_error = true;
    CsvSetDataRetrievalOptions(server, option, 0);
    if (rtn.RC != CSV_RC_OKAY || file_error) {
        if (file_error) {
            int        err = file_errno;
            CsvMsgData d[2] = {
                {const_cast<char *>(tmp.empty() ? "qelwww" : tmp.c_str()), CSV_STRING},
                {&err, CSV_INT}};
            CmGuiIssueMessage(c, s, 0, QELWWW_ROW_CREATE_FILE, 0, d);
        }
        if (rtn.RC != CSV_RC_OKAY)
            DisplayMsg(c, s, rtn);
        free(s->pSegData);
        s->pSegData = nullptr;
        s->SegDataSize = 0;
        sg_Fail(s);
        return false;
    }
    // The old document data is freed, then the segment buffer changes owner. Clearing pSegData
    // leaves one pointer to the buffer, so it is freed once.
    QelWWWP_FreeData(s);
    s->pDocData = s->pSegData;
    s->DocDataSize = s->SegDataSize;
    s->pSegData = nullptr;
    s->SegDataSize = 0;
    if (s->bAscii) {
        /* Line data to text, then UTF-8 compressed as 'O', as the first
         * segment was prepared. */
        if (!QelWWWP_PrepareDoc(c, s, w)) {
            sg_Fail(s);
            return false;
        }
        // A segment restored from the cache in text mode is taken to be compressed as 'O', so a
        // segment prepared in any other form is refused before it can be saved.
        if (w.doc_comp != 'O') {
            CmGuiIssueMessage(c, s, 1, QELWWW_ROW_CONVERT, 0, nullptr);
            sg_Fail(s);
            return false;
        }
        return true;
    }
    unsigned char res_comp = 'N', doc_comp = 'N';
    // The data still has its stored compression here. doc_comp records which one, for the stream
    // as well as for the later uncompress step.
    CsvGetCompressionTypes(s->csv.pDoc, &res_comp, &doc_comp);
    w.doc_comp = doc_comp;
    return true;
}

/* The segment text: decimal digits only, at most kSegDigits. */
bool sg_SegmentOk(const char *text)
{
    // Null and empty text both have length 0 and are refused. The digit test also refuses -1, +1
    // and a leading blank, which strtol would accept. Nine digits reach at most 999999999, which
    // fits a 32-bit long.
    size_t n = text != nullptr ? strlen(text) : 0;
    if (n == 0 || n > kSegDigits)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

} // namespace

int QelWWW_getsegment(CONFIG *config, SESSION *session)
{
    CONFIG  *c = config;
    SESSION *s = session;
    SG_LOG(c, "getsegment: entry");
    // Tells browsers to keep to the declared content type and not guess another from the data. It
    // is added before the first return, so error answers carry it too.
    s->pOutDrv->addHTTPHeader("X-Content-Type-Options", "nosniff");
    if (s->csv.pFolder == nullptr) {
        if (s->csv.pServer != nullptr)
            CsvLogoff(s->csv.pServer, 1);
        s->csv.pServer = nullptr;
        return 1;
    }
    QELWWW_RETRIEVE w;
    Parse          *q = s->pQueryList;

    // An applet request forces plain records and text. sg_TextMode runs later and can still clear
    // bAscii, for example for an AFP document viewed as HTML.
    char *applet = q->getItem("_applet");
    if (applet != nullptr && atoi(applet) == 1) {
        w.applet = true;
        s->bNoHTML = 1;
        s->bAscii = 1;
    }
    free(applet);

    char *given = q->getItemN("_seg", "_segment");
    if (given == nullptr) {
        CsvMsgData d[1] = {{const_cast<char *>("_segment"), CSV_STRING}};
        CmGuiIssueMessage(c, s, 1, QELWWW_ROW_NOT_SPECIFIED, 0, d);
        return 1;
    }
    bool seg_ok = sg_SegmentOk(given);
    long seg = seg_ok ? strtol(given, nullptr, 10) : 0;
    free(given);
    if (!seg_ok) {
        CmGuiIssueMessage(c, s, 1, QELWWW_ROW_BAD_SEGMENT, 0, nullptr);
        return 1;
    }
    // The number is written back as text so that equal segments share a cache file: 007 and 7 both
    // become 7.
    std::string seg_text = std::to_string(seg);

    /* The hit, and the permission test before any cached or fetched
     * answer. */
    bool from_id = false;
    if (!QelWWWP_FindHit(c, s, w, &from_id))
        return 1;
    w.hit_type = static_cast<char>(CsvGetDocTypeForHit(w.hit));
    if (!QelWWWP_MayView(c, s, w))
        return 1;
    // Text mode must be settled before the cache is read or the segment fetched, since it decides
    // the retrieval option and how cached data is interpreted.
    sg_TextMode(s, w.hit_type);
    bool        large = CsvIsHitForLargeObjectDoc(w.hit) != 0;
    // With cache key K, segment 3 is stored under K_3. Segment 0 uses plain K for a returning id
    // and K_0 otherwise.
    std::string seg_key = w.cache_key;
    if (!from_id || seg != 0)
        seg_key += "_" + seg_text;

    /* The segment's cache file (only for a returning id). */
    if (from_id) {
        char           *data = nullptr;
        size_t          size = 0;
        ArcCompressType comp = 'N';
        CS_RestoreCacheFiles(c, s, seg_key.c_str(), s->csv.pServer, w.hit, &data, &size, &comp,
                             nullptr, nullptr, nullptr);
        if (data != nullptr) {
            QelWWWP_FreeData(s);
            s->pDocData = data;
            s->DocDataSize = static_cast<long>(size);
            w.doc_comp = s->bAscii ? 'O' : comp;
            // The data alone is not enough; the document record must come back too. If it does
            // not, the cached data is dropped and the normal path below fetches both again.
            w.restored = CS_RestoreCsvDocument(c, s, large, w.cache_key.c_str(), w.hit);
            if (!w.restored) {
                QelWWWP_FreeData(s);
                w.doc_comp = 'N';
            }
        }
    }
    SG_LOG(c, "getsegment: restored from the cache = %d", w.restored ? 1 : 0);

    /* The document record (for the first segment, with its data). */
    if (s->csv.pDoc == nullptr || (seg == 0 && !w.restored)) {
        if (s->csv.pDoc != nullptr) {
            CsvCloseDoc(s->csv.pDoc);
            s->csv.pDoc = nullptr;
        }
        if (!QelWWWP_OpenDoc(c, s, w))
            return 1;
        // The data that came with the opening belongs to segment 0, so it is discarded when
        // another segment was asked for; sg_Fetch gets that one.
        if (seg != 0)
            QelWWWP_FreeData(s);
    }
    CsvDoc *doc = s->csv.pDoc;
    char    type = static_cast<char>(doc->Type);
    SG_LOG(c, "getsegment: document type is '%c'", type);
    // A document that is not stored in parts has no segment to ask for, so it gets the same
    // message as a malformed number.
    if (doc->NumSegments <= 1) {
        CsvCloseDoc(doc);
        s->csv.pDoc = nullptr;
        QelWWWP_FreeData(s);
        QelWWWP_Release(s);
        CmGuiIssueMessage(c, s, 1, QELWWW_ROW_BAD_SEGMENT, 0, nullptr);
        return 1;
    }
    // Only segment 0 is prepared here. The others go through the same preparation inside sg_Fetch,
    // and there only in text mode.
    if (seg == 0 && !w.restored && !QelWWWP_PrepareDoc(c, s, w)) {
        sg_Fail(s);
        return 1;
    }
    w.content_type = sg_ContentType(c, s, type, &w.stream);

    /* The segment itself. */
    if (seg != 0 && !w.restored) {
        if (s->bAscii)
            SG_LOG(c, "getsegment: converting object data to UTF8");
        if (!sg_Fetch(c, s, w, seg))
            return 1;
    }
    // Saved before the uncompress step, so the cache holds the data in the form a later restore
    // expects. After a restore, null and size 0 are passed, as there is no new data.
    CS_SaveCacheFiles(c, s, seg_key.c_str(), w.hit, w.restored ? nullptr : s->pDocData,
                      w.restored ? 0 : static_cast<size_t>(s->DocDataSize), nullptr, 0);
    if (!w.restored)
        CS_SaveCsvDocument(c, s, large, w.cache_key.c_str());

    /* Data as sent: a stream keeps the stored compression. */
    bool converter = sg_Afp(type) && (s->iAfpViewOpt & (QELWWW_VIEW_HTML | QELWWW_VIEW_PDF));
    if (!w.stream) {
        if (w.doc_comp != 'N' && w.doc_comp != 'D')
            SG_LOG(c, "getsegment: uncompress document data");
        QelWWWP_PlainData(c, s, w, converter);
    }

    /* Framing. */
    OutputDriver *out = s->pOutDrv;
    // The record form is plain text whatever the document is. For a type without a content type of
    // its own, none is set here.
    if (s->bNoHTML)
        out->setContentType("text/plain");
    else if (!w.content_type.empty())
        out->setContentType(w.content_type.c_str());
    out->setCookies();
    bool text_page = !s->bNoHTML && s->bAscii;
    if (s->bNoHTML) {
        out->addHTMLHeader("%cBEGIN%c%c", c->OutputDelims.cBegin, c->OutputDelims.cEnd, '\n');
        // The data has been uncompressed by now, so the size counts the bytes that are actually
        // sent.
        if (w.applet && sg_Line(type))
            out->addHTMLHeader("DATA=%ld%c", s->DocDataSize, '\n');
    } else if (text_page) {
        // The page header and the footer at the end depend on the same test, so they appear
        // together or not at all; the pre tags are written either way.
        if (s->szHtmlPage[0] != '\0')
            read_html_header(c, s);
        out->addHTMLHeader("<pre>\n");
    }
    if (w.stream) {
        // The braces zero the fields that are not set below. The header is serialised into a byte
        // buffer, so the memory layout of the struct does not reach the viewer.
        DATAHEADER dh{};
        memcpy(dh.key, QELUTIL_STREAM_KEY, 4);
        dh.version = QELUTIL_STREAM_VERSION;
        dh.segment_key = static_cast<int32_t>(seg);
        unsigned char head[QELUTIL_DATAHEADER_SIZE];
        WriteDataHeaderToBuf(&dh, head);
        out->addData(reinterpret_cast<const char *>(head), sizeof head);
    }

    /* Delivery. */
    if (converter) {
        if (!QelWWWP_Resources(c, s, w)) {
            QelWWWP_FreeData(s);
            return 1;
        }
        if (!w.res.empty() && w.res_comp != 'N' && w.res_comp != 'D')
            SG_LOG(c, "getsegment: uncompress resource data");
        QelWWWP_PlainResources(w);
        // The session's pointer and size are cleared before the converter runs, so the
        // QelWWWP_FreeData after delivery no longer touches this buffer.
        char *data = s->pDocData;
        long  len = s->DocDataSize;
        s->pDocData = nullptr;
        s->DocDataSize = 0;
        int rc = 0;
        // HTML is tested first and wins when both view bits are set. Only the HTML converter is
        // given the segment number.
        if (s->iAfpViewOpt & QELWWW_VIEW_HTML) {
            char v[256] = "";
            Util_GetConverterKey(c->szAfp2HtmlConfig, w.hit, "UseApplet", "TRUE", v, sizeof v);
            rc = Util_ConvertAfp2Html(c, s, w.hit, w.res.data(), static_cast<long>(w.res.size()),
                                      data, len, static_cast<int>(seg),
                                      ArcOS_stricmp(v, "TRUE") == 0 ? 1 : 0);
        } else {
            rc = Util_ConvertAfp2Pdf(c, s, w.hit, w.res.data(), static_cast<long>(w.res.size()),
                                     data, len);
        }
        // A converter failure is reported here, but the function goes on to the common cleanup and
        // still returns 0.
        if (rc != 0)
            QelWWWP_ConverterFailed(c, s, rc);
    } else if (text_page) {
        /* Text in the page is element text: escaped. */
        std::string t(s->pDocData != nullptr ? s->pDocData : "",
                      s->pDocData != nullptr ? static_cast<size_t>(s->DocDataSize) : 0);
        // The copy above is bounded by DocDataSize and treats null data as empty, so the escaper
        // gets a terminated string.
        std::string e = QelWWW_EscapeStr(QELWWW_ESC_TEXT, t.c_str());
        out->addData(e.data(), e.size());
    } else if (s->pDocData != nullptr) {
        out->addData(s->pDocData, static_cast<size_t>(s->DocDataSize));
    }
    QelWWWP_FreeData(s);

    if (text_page) {
        out->addHTMLFooter("</pre>\n");
        if (s->szHtmlPage[0] != '\0')
            read_html_footer(c, s);
    }
    SG_LOG(c, "getsegment: exit");
    return 0;
}

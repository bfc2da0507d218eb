/*
 * qelwwwro.cpp - the output selection of the retrieve action: the content
 * type and whether the answer is a viewer data stream, the stream's
 * headers and the index table of a document stored in parts, the
 * decompression of data sent as it is, the framing of the body and the
 * hand-over to the converter that the document type and the view options
 * call for.
 */
#include "qelwwwrt.h"
#include "qelwwwrti.h"

#include "qelcomm.h"
#include "qelconv.h"
#include "qelhtml.h"
#include "qelutilap.h"
#include "qelwwweng.h"

#include "www/base/qelbas64.h"
#include "www/base/qelesc.h"
#include "www/base/qelout.h"
#include "www/base/qelparse.h"
#include "www/base/qelutil.h"
#include "www/base/qelutilst.h"
#include "www/base/qelutlcv.h"

#include "comp/qelcomp.h"
#include "os/qelos.h"
#include "profile/qelprof.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

/* The [mimetypes] value of key, or def. */
std::string ro_MimeType(CONFIG *c, const std::string &key, const char *def)
{
    // An empty key never reaches the profile lookup. A 'U' document without an extension arrives
    // this way and ends as "application/unknown".
    if (key.empty())
        return def;
    char v[QELOUT_MIMETYPE_SIZE] = "";
    ArcPROF_BufferGetPrivateProfileString("mimetypes", key.c_str(), def, v, sizeof v,
                                          c->pIniFileBuf);
    // The buffer starts empty and an entry with no value leaves it so; both fall back to def,
    // which keeps an empty content type out of the response.
    return v[0] != '\0' ? v : def;
}

/* An extension as a [mimetypes] key: without its leading '.', in
 * capitals. */
std::string ro_ExtKey(const char *ext)
{
    // A null extension gives an empty key, which ro_MimeType answers with its default. Only one
    // leading dot goes: ".pdf" becomes "PDF", "tar.gz" becomes "TAR.GZ".
    std::string k = ext != nullptr ? ext : "";
    if (!k.empty() && k[0] == '.')
        k.erase(0, 1);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 0x7F can be.
    for (char &ch : k)
        ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    return k;
}

// A request parameter as a string. A missing parameter and an empty one both give "", so callers
// that must tell them apart ask ro_HasParam as well. The text from getItem belongs to the caller
// and is freed here after the copy.
std::string ro_Param(SESSION *s, const char *name)
{
    char       *v = s->pQueryList != nullptr ? s->pQueryList->getItem(name) : nullptr;
    std::string out = v != nullptr ? v : "";
    free(v);
    return out;
}

// True for a parameter that is present but empty. QelWWWP_OutputType relies on this: "_ext=" still
// counts as a request for an extension.
bool ro_HasParam(SESSION *s, const char *name)
{
    return s->pQueryList != nullptr && s->pQueryList->itemExists(name);
}

// A non-negative result is bounded by the 18-digit limit: 999999999999999999 fits into 64 bits,
// while 19 digits could exceed 9223372036854775807. Missing, longer or non-numeric input gives 0,
// which callers cannot tell from a real 0.
int64_t ro_Decimal(SESSION *s, const char *name)
{
    std::string v = ro_Param(s, name);
    if (v.empty() || v.size() > 18 || !numeric(v.c_str()))
        return 0;
    return strtoll(v.c_str(), nullptr, 10);
}

/* AllObjects of a converter's configuration for the hit: whether every
 * segment goes to the converter at once. */
bool ro_AllObjects(const char *config_file, CsvHit *hit)
{
    // Only the first character of the value decides: "0" means no, "1" or "TRUE" means yes. The
    // default passed for the key is "0".
    char v[512] = "";
    Util_GetConverterKey(config_file, hit, "AllObjects", "0", v, sizeof v);
    return v[0] != '0';
}

/* Appends the other segments of a document stored in parts to the data. */
void ro_AppendSegments(CONFIG *c, SESSION *s)
{
    // The data block may move and DocDataSize grows, so callers must read both again afterwards.
    // If the segments cannot be fetched or the block cannot grow, the session keeps the data it
    // had.
    char  *more = nullptr;
    size_t size = 0;
    if (!CS_GetSegmentsForDoc(c, s, s->csv.pDoc, &more, &size) || more == nullptr)
        return;
    // The result goes into its own pointer because a failed realloc leaves the old block
    // allocated; the session then still owns it and frees it later.
    char *joined =
        static_cast<char *>(realloc(s->pDocData, static_cast<size_t>(s->DocDataSize) + size));
    if (joined != nullptr) {
        memcpy(joined + s->DocDataSize, more, size);
        s->pDocData = joined;
        s->DocDataSize += static_cast<long>(size);
    }
    free(more);
}

} // namespace

// Logs the failure and, unless the response is already declared as exactly "text/html" or
// "text/plain", issues the conversion message. The comparison is literal, so a type with
// parameters, such as "text/html; charset=utf-8", does not match and the message is issued. So is
// it when no type is set.
void QelWWWP_ConverterFailed(CONFIG *c, SESSION *s, int rc)
{
    if (c->bLog)
        log_message(c, "converter failed, rc = %d", rc);
    const char *type = s->pOutDrv->getContentType();
    if (type != nullptr && (strcmp(type, "text/html") == 0 || strcmp(type, "text/plain") == 0))
        return;
    CmGuiIssueMessage(c, s, 1, QELWWW_ROW_CONVERT, 0, nullptr);
}

namespace
{

// Converts text from the session's code page to UTF-8 (1208) and then escapes it for a URL. Null
// is treated as empty, and if the conversion fails the unconverted bytes are escaped instead.
std::string ro_Utf8Url(CONFIG *c, SESSION *s, const char *text)
{
    char       *utf8 = nullptr;
    size_t      len = 0;
    std::string in = text != nullptr ? text : "";
    if (Util_Convert(s, static_cast<uint32_t>(QelWWW_Codepage(c, s)), 1208, in.c_str(), in.size(),
                     &utf8, &len) == ARCICONV_OKAY &&
        utf8 != nullptr)
        in.assign(utf8, len);
    free(utf8);
    // Three characters for each byte, as in "%C3", plus the terminating null. The size is taken
    // after the conversion because UTF-8 text can be longer than its source.
    std::vector<char> out(3 * in.size() + 1);
    URLize(c, s, in.c_str(), out.data(), 1);
    return out.data();
}

} // namespace

// Lets ArcCOMP_CompType pick the compression for an index table of this length and returns the
// request side of its answer; the response side is not used. 'N' tells QelWWWP_StreamHeaders to
// send the table as it is.
char QelWWWP_TocCompression(unsigned long length)
{
    ArcCompressType req = 'N', resp = 'N';
    ArcCOMP_CompType('N', &req, &resp, length);
    return static_cast<char>(req);
}

// Compares the bare media type, without parameters, blanks or case: "Text/HTML; charset=utf-8" is
// tested as "text/html". QelWWWP_Deliver uses the answer to send such content as a download
// instead of letting the browser open it as a page. Null answers false.
bool QelWWWP_TypeRunsScript(const char *type)
{
    if (type == nullptr)
        return false;
    std::string t;
    for (const char *p = type; *p != '\0' && *p != ';'; ++p)
        if (*p != ' ')
            t += static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    return t == "text/html" || t == "application/xhtml+xml" || t == "image/svg+xml" ||
           t == "text/xml" || t == "application/xml" || t == "text/javascript" ||
           t == "application/javascript";
}

// Chooses the type from the record type and the view options, with [mimetypes] entries overriding
// many of the defaults. *stream becomes true only for AFP and line data meant for the viewer; it
// decides whether headers are built and whether the data stays compressed. For ext, null means
// "not requested" and differs from an empty string.
std::string QelWWWP_ContentType(CONFIG *config, SESSION *session, char record_type, const char *ext,
                                const char *ext_for_u, bool *stream)
{
    CONFIG     *c = config;
    SESSION    *s = session;
    const char *text = s->bNoHTML ? "text/plain" : "text/html";
    *stream = false;
    switch (record_type) {
    case 'A':
    case 'C':
        // The options are bits and more than one may be set, so the order of these tests settles
        // the result: with HTML and PDF both on, HTML wins. QelWWWP_Deliver tests HTML before PDF
        // too, and the two must agree.
        if (s->bAscii || (s->iAfpViewOpt & QELWWW_VIEW_HTML))
            return text;
        if (s->iAfpViewOpt & QELWWW_VIEW_NATIVE)
            return ro_MimeType(c, "AFP", "application/afp");
        if (s->iAfpViewOpt & QELWWW_VIEW_PDF)
            return ro_MimeType(c, "PDF", "application/pdf");
        if (s->iAfpViewOpt & QELWWW_VIEW_XENOS)
            return "application/unknown";
        *stream = true;
        return "application/afp";
    case 'B':
        return ro_MimeType(c, "BMP", "image/bmp");
    case 'E':
        if (s->bAscii)
            return text;
        // An extension in the request means that an attachment is wanted rather than the mail
        // itself; QelWWWP_Deliver makes the same distinction.
        if (ext != nullptr)
            return ro_MimeType(c, ro_ExtKey(ext), "application/unknown");
        return ro_MimeType(c, "EMAIL", "text/html");
    case 'F':
        return ro_MimeType(c, "JFIF", "image/jpeg");
    case 'G':
        return ro_MimeType(c, "GIF", "image/gif");
    case 'L':
    case 'S':
        if (s->bAscii)
            return text;
        if (s->iLineViewOpt & QELWWW_VIEW_NATIVE)
            return ro_MimeType(c, "LINE", "application/line");
        *stream = true;
        // Line data for the viewer is announced under the AFP entry; its real type travels in
        // doc_type of the stream header.
        return ro_MimeType(c, "AFP", "application/afp");
    case 'M':
        if (s->iMetaViewOpt & QELWWW_VIEW_NATIVE)
            return ro_MimeType(c, "META", "application/unknown");
        if (s->iAfpViewOpt & QELWWW_VIEW_PDF)
            return ro_MimeType(c, "PDF", "application/pdf");
        return "application/unknown";
    case 'O':
        if (ext != nullptr)
            return ro_MimeType(c, ro_ExtKey(ext), "application/unknown");
        return ro_MimeType(c, "YBDOC", "text/html");
    case 'P':
        return ro_MimeType(c, "PDF", "application/pdf");
    case 'Q':
        return ro_MimeType(c, "PNG", "image/png");
    case 'T':
        return ro_MimeType(c, "TIFF", "image/tiff");
    case 'U':
        // Here the extension comes from the document, not from the request.
        return ro_MimeType(c, ro_ExtKey(ext_for_u), "application/unknown");
    case 'X':
        return ro_MimeType(c, "PCX", "image/pcx");
    default:
        return "text/plain";
    }
}

// Fills w.content_type and w.stream. It must run before QelWWWP_StreamHeaders and QelWWWP_Deliver,
// which both branch on w.stream.
void QelWWWP_OutputType(CONFIG *config, SESSION *session, QELWWW_RETRIEVE &w)
{
    SESSION    *s = session;
    char        type = static_cast<char>(s->csv.pDoc->Type);
    std::string ext = ro_Param(s, "_ext");
    // The extension is an allocated string that this method must free; it is fetched for 'U'
    // documents only, since no other type reads it.
    char       *ext_u = type == 'U' ? CsvGetExtensionForDoc(s->csv.pDoc) : nullptr;
    w.content_type = QelWWWP_ContentType(
        config, s, type, ro_HasParam(s, "_ext") ? ext.c_str() : nullptr, ext_u, &w.stream);
    free(ext_u);
}

// Builds w.headers and w.toc, which QelWWWP_Deliver sends ahead of the data. The compression and
// length of the resources and the compression of the document are recorded here, so w.res,
// w.res_comp and w.doc_comp must be final by now. Step 4 of the delivery keeps to this by leaving
// streams compressed.
void QelWWWP_StreamHeaders(CONFIG *config, SESSION *session, QELWWW_RETRIEVE &w)
{
    CONFIG  *c = config;
    SESSION *s = session;
    if (!w.stream)
        return;
    CsvDoc *doc = s->csv.pDoc;
    char    type = static_cast<char>(doc->Type);
    bool    afp_or_line = type == 'A' || type == 'C' || type == 'L' || type == 'S';

    /* Step 2: the link through which the viewer asks for the segments. */
    std::string url, parms;
    // Any count other than 1, including 0, takes the segmented road here and again where the
    // segment key is chosen.
    if (doc->NumSegments != 1) {
        url = s->cgi.SCRIPT_NAME != nullptr ? s->cgi.SCRIPT_NAME : "";
        // The extension is added to the path before the query string, for example
        // "/prog/.afp?_f=...".
        if (s->bAddExtension && (w.hit_type == 'A' || w.hit_type == 'C')) {
            if (s->iAfpViewOpt & QELWWW_VIEW_PDF)
                url += "/.pdf";
            else if (s->iAfpViewOpt & (QELWWW_VIEW_NATIVE | QELWWW_VIEW_PLUGIN))
                url += "/.afp";
        }
        // The folder name is converted to UTF-8 before it is escaped; the tag and the document id
        // below are escaped as they are.
        parms = "_f=" + ro_Utf8Url(c, s, s->szFolder);
        if (s->pszHtmlTag != nullptr) {
            std::vector<char> h(3 * strlen(s->pszHtmlTag) + 1);
            URLize(c, s, s->pszHtmlTag, h.data(), 1);
            parms += std::string("&_h=") + h.data();
        }
        std::vector<char> d(3 * w.link_id.size() + 1);
        URLize(c, s, w.link_id.c_str(), d.data(), 1);
        std::string id = d.data();
        // The id is encoded after it has been escaped, so a reader must undo the two in the
        // opposite order. A failed encoding leaves the id empty.
        if (s->bEncryptURL && c->pBase64 != nullptr) {
            char *b = c->pBase64->encode(id.c_str());
            id = b != nullptr ? b : "";
            free(b);
        }
        parms += "&_d=" + id;
        // The link ends in an open "_seg=" so that a segment value can follow directly, which is
        // why this parameter has to stay last. Everything is then in url, and the cleared parms
        // reaches CsvBuildIndexTable as null.
        if (afp_or_line) {
            parms += "&_a=g&";
            if (s->bDebugSpecified)
                parms += "_debug=1&";
            parms += "_seg=";
            url += "?" + parms;
            parms.clear();
        }
    }

    /* Step 3: the headers. */
    FIRSTSEGMENTHEADER fs{};
    // Without resources the header says 'N' whatever w.res_comp holds, so that it agrees with the
    // length of 0.
    fs.resource_comp = static_cast<char>(w.res.empty() ? 'N' : w.res_comp);
    fs.resource_len = static_cast<uint32_t>(w.res.size());
    fs.document_comp = static_cast<char>(w.doc_comp);
    fs.doc_type = type;
    fs.rotation = static_cast<char>(doc->Rotation);
    fs.zoom = static_cast<uint32_t>(doc->LogView.Zoom);
    fs.paper_width = doc->PaperWidth;
    fs.paper_length = doc->PaperLength;
    fs.image_intensity = static_cast<char>(doc->LogView.ImageIntensity);
    fs.image_color = static_cast<char>(doc->LogView.ImageColor);
    fs.background_color = static_cast<char>(doc->LogView.BackgroundColor);
    DATAHEADER dh{};
    // The key is four raw bytes without a terminating null.
    memcpy(dh.key, QELUTIL_STREAM_KEY, 4);
    dh.version = QELUTIL_STREAM_VERSION;
    w.toc.clear();
    if (doc->NumSegments == 1) {
        dh.segment_key = QELUTIL_SEGKEY_WHOLE;
    } else {
        dh.segment_key = QELUTIL_SEGKEY_FIRST;
        if (afp_or_line) {
            unsigned long len = 0;
            char         *table =
                CsvBuildIndexTable(doc, url.c_str(), parms.empty() ? nullptr : parms.c_str(), &len);
            // len is set by CsvBuildIndexTable, so the choice can only be made after that call.
            char comp = QelWWWP_TocCompression(len);
            if (table != nullptr && comp == 'N') {
                w.toc.assign(table, len);
            } else if (table != nullptr) {
                char  *out = nullptr;
                size_t out_size = 0;
                if (CS_CompressData(table, len, 'N', static_cast<ArcCompressType>(comp), &out,
                                    &out_size))
                    w.toc.assign(out, out_size);
                free(out);
            }
            free(table);
            fs.toc_comp = comp;
            // Taken from w.toc after compression, so it is the number of bytes really sent and the
            // reader can find where the table ends. It is 0 if the table could not be built or
            // compressed.
            fs.toc_len = static_cast<uint32_t>(w.toc.size());
        }
    }
    unsigned char
        buf[QELUTIL_DATAHEADER_SIZE + QELUTIL_FIRSTSEGMENTHEADER_SIZE + QELUTIL_LINEDATA_SIZE];
    // The writers put the structures at fixed offsets, so the stream does not depend on the
    // compiler's padding. The buffer has room for all three parts; n counts those really written,
    // and the line data part follows only for 'L' and 'S'.
    WriteDataHeaderToBuf(&dh, buf);
    WriteFirstSegmentHeaderToBuf(&fs, buf + QELUTIL_DATAHEADER_SIZE);
    size_t n = QELUTIL_DATAHEADER_SIZE + QELUTIL_FIRSTSEGMENTHEADER_SIZE;
    if (type == 'L' || type == 'S') {
        LINEDATA ld{};
        ld.Size = QELUTIL_LINEDATA_REST;
        ld.PrMode = static_cast<char>(doc->PrMode);
        ld.RecordFormat = static_cast<char>(doc->RecordFormat);
        ld.RecordLen = static_cast<uint32_t>(doc->RecordLen);
        ld.CarriageControl = static_cast<char>(doc->CarriageControl);
        ld.TrcPresent = static_cast<char>(doc->TrcPresent);
        ld.CodePage = static_cast<uint32_t>(doc->Codepage);
        ld.NumPageHeaderRows = static_cast<uint32_t>(doc->NumPageHeaderRows);
        ld.NumFieldHeaderRows = static_cast<uint32_t>(doc->NumFieldHeaderRows);
        // A fixed number of bytes is copied because a delimiter is binary and may contain zeros.
        memcpy(ld.RecordDelimiter, doc->RecordDelimiter, QELUTIL_RECORD_DELIMITER_SIZE);
        WriteLineDataToBuf(&ld, buf + n);
        n += QELUTIL_LINEDATA_SIZE;
    }
    // The explicit length keeps the zero bytes inside the headers.
    w.headers.assign(reinterpret_cast<const char *>(buf), n);
}

// Decompresses the document data in place. Types 'N' and 'D' are left alone, and so is data for
// the applet unless a converter on the server needs it plain. On success w.doc_comp becomes 'N',
// so a second call does nothing; on failure the data and its type stay as they were.
void QelWWWP_PlainData(CONFIG *c, SESSION *s, QELWWW_RETRIEVE &w, bool converter_wants)
{
    if (w.doc_comp == 'N' || w.doc_comp == 'D' || (w.applet && !converter_wants) ||
        s->pDocData == nullptr)
        return;

    char  *plain = nullptr;
    size_t size = 0;
    if (CS_CompressData(s->pDocData, static_cast<size_t>(s->DocDataSize), w.doc_comp, 'N', &plain,
                        &size)) {
        free(s->pDocData);
        s->pDocData = plain;
        s->DocDataSize = static_cast<long>(size);
        w.doc_comp = 'N';
        // Text in the no-HTML form is turned from UTF-8 into the session's code page. If that
        // fails, the decompressed UTF-8 text is kept.
        if (s->bAscii && s->bNoHTML) {
            char  *text = nullptr;
            size_t len = 0;
            if (Util_Convert(s, 1208, static_cast<uint32_t>(QelWWW_Codepage(c, s)), s->pDocData,
                             static_cast<size_t>(s->DocDataSize), &text, &len) == ARCICONV_OKAY &&
                text != nullptr) {
                free(s->pDocData);
                s->pDocData = text;
                s->DocDataSize = static_cast<long>(len);
            } else {
                free(text);
            }
        }
    }
}

// The counterpart of QelWWWP_PlainData for the resources, with no exception for the applet. If
// decompression fails, w.res and w.res_comp remain unchanged and still match.
void QelWWWP_PlainResources(QELWWW_RETRIEVE &w)
{
    if (w.res.empty() || w.res_comp == 'N' || w.res_comp == 'D')
        return;
    char  *plain = nullptr;
    size_t size = 0;
    if (CS_CompressData(w.res.data(), w.res.size(), w.res_comp, 'N', &plain, &size)) {
        w.res.assign(plain, size);
        w.res_comp = 'N';
    }
    free(plain);
}

// Writes the answer into the OutputDriver and uses up the document data: on return the session's
// pointer is null and its size 0, whichever branch ran. QelWWWP_OutputType and, for a stream,
// QelWWWP_StreamHeaders must have run before.
void QelWWWP_Deliver(CONFIG *config, SESSION *session, QELWWW_RETRIEVE &w)
{
    CONFIG       *c = config;
    SESSION      *s = session;
    OutputDriver *out = s->pOutDrv;
    CsvDoc       *doc = s->csv.pDoc;
    char          type = static_cast<char>(doc->Type);
    bool          afp = type == 'A' || type == 'C';
    bool          has_ext = ro_HasParam(s, "_ext");

    /* Step 4: data sent without conversion leaves uncompressed. */
    if (!w.stream) {
        // These three views convert on the server and need plain input, so they override the
        // applet's exception in QelWWWP_PlainData.
        bool converter_wants =
            afp && (s->iAfpViewOpt & (QELWWW_VIEW_HTML | QELWWW_VIEW_PDF | QELWWW_VIEW_XENOS));
        QelWWWP_PlainData(c, s, w, converter_wants);
        QelWWWP_PlainResources(w);
    }

    /* Step 5: framing. */
    out->setContentType(s->bNoHTML && !s->bExtNoHTML ? "text/plain" : w.content_type.c_str());
    out->setCookies();
    // The same flag opens the page here and closes it in step 7, which keeps the <pre> element
    // balanced.
    bool text_page = !s->bNoHTML && s->bAscii;
    if (s->bNoHTML) {
        out->addHTMLHeader("%cBEGIN%c%c", c->OutputDelims.cBegin, c->OutputDelims.cEnd, '\n');
        if (w.applet)
            Util_GetAppletInfo(c, s);
    } else if (text_page) {
        if (s->szHtmlPage[0] != '\0')
            read_html_header(c, s);
        out->addHTMLHeader("<pre>\n");
    }
    if (w.stream) {
        // The order is part of the format: headers, index table, then resources and document from
        // the last branch below. The first header carries the table and resource lengths that
        // separate them.
        out->addData(w.headers.data(), w.headers.size());
        out->addData(w.toc.data(), w.toc.size());
        w.toc.clear();
    }

    /* Step 6: delivery. */
    CsvServer *server = s->csv.pServer;
    CsvFolder *folder = s->csv.pFolder;
    // Read only after step 4, which can change the size. Branches that append segments read it
    // again.
    long       len = s->DocDataSize;
    if (afp && (s->iAfpViewOpt & QELWWW_VIEW_HTML)) {
        bool use_applet = false;
        {
            char v[256] = "";
            Util_GetConverterKey(c->szAfp2HtmlConfig, w.hit, "UseApplet", "TRUE", v, sizeof v);
            use_applet = ArcOS_stricmp(v, "TRUE") == 0;
        }
        // With the applet in use the other segments are not joined, even if AllObjects is on.
        if (CsvIsHitForLargeObjectDoc(w.hit) && !use_applet &&
            ro_AllObjects(c->szAfp2HtmlConfig, w.hit))
            ro_AppendSegments(c, s);
        char *data = s->pDocData;
        len = s->DocDataSize;
        // The buffer is handed to the converter. Clearing the session's pointer before the call
        // keeps the free at the end from releasing it again; the PDF and Xenos branches do the
        // same, while the 'O' and 'E' branches leave the buffer with the session.
        s->pDocData = nullptr;
        s->DocDataSize = 0;
        int rc = Util_ConvertAfp2Html(c, s, w.hit, w.res.data(), static_cast<long>(w.res.size()),
                                      data, len, 0, use_applet ? 1 : 0);
        if (rc != 0)
            QelWWWP_ConverterFailed(c, s, rc);
    } else if (afp && (s->iAfpViewOpt & QELWWW_VIEW_PDF)) {
        if (CsvIsHitForLargeObjectDoc(w.hit) && ro_AllObjects(c->szAfp2PdfConfig, w.hit))
            ro_AppendSegments(c, s);
        char *data = s->pDocData;
        len = s->DocDataSize;
        s->pDocData = nullptr;
        s->DocDataSize = 0;
        int rc = Util_ConvertAfp2Pdf(c, s, w.hit, w.res.data(), static_cast<long>(w.res.size()),
                                     data, len);
        if (rc != 0)
            QelWWWP_ConverterFailed(c, s, rc);
    } else if (type == 'O' && !has_ext) {
        // The limit of 11 leaves the last of the 12 bytes, zeroed at the start, as terminator.
        char name[12] = "";
        CsvGetDocNameForHit(server, folder, w.hit, name, 11);
        int rc = Util_ConvertYbDoc2Html(c, s, server, folder, w.hit, name, s->pDocData, len);
        if (rc != 0)
            QelWWWP_ConverterFailed(c, s, rc);
    } else if (type == 'E') {
        if (s->bAscii) {
            out->addData(s->pDocData, static_cast<size_t>(len));
        } else if (has_ext) {
            if (QelWWWP_TypeRunsScript(w.content_type.c_str()))
                out->addHTTPHeader("Content-Disposition", "attachment");
            // The attachment is addressed by an offset and a length from the request; ro_Decimal
            // turns an unusable value into 0.
            if (Util_GetEmailAttachment(c, s, ro_Decimal(s, "_eoff"), ro_Decimal(s, "_elen")) != 0)
                QelWWWP_ConverterFailed(c, s, 1);
        } else {
            std::string index = w.email_index;
            int rc = Util_ConvertEmail2Html(c, s, server, folder, w.hit, index.c_str(), s->pDocData,
                                            len);
            if (rc != 0)
                QelWWWP_ConverterFailed(c, s, rc);
        }
    } else if ((afp && (s->iAfpViewOpt & QELWWW_VIEW_XENOS)) ||
               (type == 'M' && (s->iMetaViewOpt & QELWWW_VIEW_XENOS))) {
        // Segments must be joined before the pointer and size are read, since joining can change
        // both.
        if (CsvIsHitForLargeObjectDoc(w.hit) && ro_AllObjects(c->szXenosConfig, w.hit))
            ro_AppendSegments(c, s);
        char *data = s->pDocData;
        len = s->DocDataSize;
        s->pDocData = nullptr;
        s->DocDataSize = 0;
        int rc = Util_XenosConvert(c, s, w.hit, w.res.data(), static_cast<long>(w.res.size()), data,
                                   len);
        if (rc != 0)
            QelWWWP_ConverterFailed(c, s, rc);
    } else {
        // Resources go first, because a stream's reader expects them between the index table and
        // the document.
        if (!w.res.empty())
            out->addData(w.res.data(), w.res.size());
        if (w.applet)
            out->addFormatData("DATA=%ld\n", len);
        if (text_page) {
            /* Text shown in the page is element text: escaped, so that no
             * document can bring markup or script into it. */
            std::string t(s->pDocData != nullptr ? s->pDocData : "",
                          s->pDocData != nullptr ? static_cast<size_t>(len) : 0);
            std::string e = QelWWW_EscapeStr(QELWWW_ESC_TEXT, t.c_str());
            out->addData(e.data(), e.size());
        } else {
            if (QelWWWP_TypeRunsScript(w.content_type.c_str()) && !s->bNoHTML)
                out->addHTTPHeader("Content-Disposition", "attachment");
            // A negative length is sent as 0; cast to size_t it would become a huge count.
            out->addData(s->pDocData, static_cast<size_t>(len > 0 ? len : 0));
        }
    }
    // Releases the buffer in the branches that did not hand it over; in the others the pointer is
    // already null and free does nothing.
    free(s->pDocData);
    s->pDocData = nullptr;
    s->DocDataSize = 0;

    /* Step 7. */
    if (text_page) {
        // Closes in the reverse order of step 5: first the element, then the page around it.
        out->addHTMLFooter("</pre>\n");
        if (s->szHtmlPage[0] != '\0')
            read_html_footer(c, s);
    }
}

/*
 * qelutilap.cpp - the resource callback, the applet's description of an
 * open document, and line data to text through the line-data viewer.
 */
#include "qelutilap.h"

#include "qelcomm.h"

#include "www/base/qelout.h"
#include "www/base/qelutil.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Tests bLog before evaluating the arguments, so a disabled log costs no formatting. The do/while
// form makes it one statement, which an unbraced if can take; the config argument is evaluated
// twice.
#define AP_LOG(c, ...)                                                                             \
    do {                                                                                           \
        if ((c)->bLog)                                                                             \
            log_message((c), __VA_ARGS__);                                                         \
    } while (0)

/* The bytes of a group name in the "Groups=" line (128 and a comma). */
constexpr size_t kGroupNameSize = 129;

/* One temporary file of the conversion: made in the configured
 * directory, closed and removed by its destructor on every road. */
struct TempFile {
    FILE *fp = nullptr;
    char  path[QELWWW_PATH_SIZE] = "";

    // True only with an open stream. When no file was made, path is emptied so the destructor has
    // nothing to remove. When fdopen fails, no stream owns the descriptor, so it is closed here,
    // while path stays set and the destructor still deletes the file.
    bool open(CONFIG *c, SESSION *s)
    {
        int fd = ArcOS_CreateTempFile(c->szTempDir, s->szTempPrefix, path, sizeof path);
        if (fd < 0) {
            path[0] = '\0';
            return false;
        }
        fp = fdopen(fd, "w+b");
        if (fp == nullptr)
            close(fd);
        return fp != nullptr;
    }
    ~TempFile()
    {
        // Closes before removing, since some platforms refuse to delete a file that is still open.
        if (fp != nullptr)
            fclose(fp);
        if (path[0] != '\0')
            ArcOS_unlink(path);
    }
};

/* Converts one view text (with its terminating zero byte) into UTF-8,
 * compresses it with zlib and adds "<key>=<length>", the bytes and a line
 * feed to the data part; a text that does not convert or compress is left
 * out. */
void ap_AddBuffer(CONFIG *c, SESSION *s, const char *key, const char *text)
{
    if (text == nullptr || text[0] == '\0')
        return;
    char  *utf8 = nullptr;
    size_t utf8_len = 0;
    if (Util_Convert(s, static_cast<uint32_t>(QelWWW_Codepage(c, s)), 1208, text, strlen(text) + 1,
                     &utf8, &utf8_len) != ARCICONV_OKAY) {
        AP_LOG(c, "Util_GetAppletInfo: %s not converted", key);
        free(utf8);
        return;
    }
    char  *packed = nullptr;
    size_t packed_len = 0;
    bool   ok = CS_CompressData(utf8, utf8_len, 'N', 'O', &packed, &packed_len);
    free(utf8);
    // The length goes out through "%d", so a packed size above INT_MAX could not be stated and the
    // text is dropped.
    if (!ok || packed == nullptr || packed_len > INT_MAX) {
        AP_LOG(c, "Util_GetAppletInfo: %s not compressed", key);
        free(packed);
        return;
    }
    // The count covers the packed bytes alone, not the line feed after them: 300 packed bytes give
    // "=300" and then 301 bytes. Packed data can itself contain line feeds, so a reader has to go
    // by the count.
    s->pOutDrv->addFormatData("%s=%d", key, static_cast<int>(packed_len));
    s->pOutDrv->addData(packed, packed_len);
    s->pOutDrv->addData("\n", 1);
    free(packed);
}

/* "GroupNotesSupported=1" and "Groups=" with the user's groups for the
 * document, when the server keeps group notes and the user has groups. */
void ap_Groups(CONFIG *c, SESSION *s)
{
    CsvServer *server = s->csv.pServer;
    CsvDoc    *doc = s->csv.pDoc;
    CsvNum     n = 0;
    // The tests run in this order so that the groups are counted only on a server that supports
    // them. A failed count or one of zero writes neither line.
    if (!CsvServerDocSupport(server, doc, CSV_SERVER_DOC_SUPPORT_GROUP_ANNOTATIONS) ||
        CsvGetNumGroupsForDoc(server, doc, &n).RC != CSV_RC_OKAY || n <= 0)
        return;
    // The call that fills this array receives no size, so the array must have exactly the count
    // just obtained for the same server and document.
    std::vector<CsvGroupName> names(static_cast<size_t>(n));
    if (CsvGetGroupNamesForDoc(server, doc, names.data()).RC != CSV_RC_OKAY) {
        AP_LOG(c, "Util_GetAppletInfo: pCsvGroupNames == NULL");
        return;
    }
    std::string groups;
    groups.reserve(kGroupNameSize * names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            groups += ',';
        // A null name still keeps its place between the commas: "A", null, "C" give "A,,C".
        groups += names[i].pName != nullptr ? names[i].pName : "";
    }
    s->pOutDrv->addHTMLHeader("GroupNotesSupported=1\n");
    s->pOutDrv->addHTMLHeaderBySize(groups.size(), "Groups=%s\n", groups.c_str());
}

/* Writes one viewer line: its form feeds after the first character become
 * blanks. */
bool ap_WriteLine(FILE *out, const char *line)
{
    size_t      n = strlen(line);
    std::string text(line, n);
    // Starts at 1 so that a leading form feed survives: "\fA\fB" is written as "\fA B".
    for (size_t i = 1; i < text.size(); ++i)
        if (text[i] == '\f')
            text[i] = ' ';
    return fwrite(text.data(), 1, text.size(), out) == text.size();
}

/* Every page of the viewer document into out. */
bool ap_WritePages(ClvDoc *vd, FILE *out)
{
    bool ok = true;
    for (CsvPageNum page = 0; ok && page < vd->NumPages; ++page) {
        /* A page that cannot be made current is left out, without its form
         * feed. */
        if (!ClvSetPage(vd, page))
            continue;
        // The number of lines is not known beforehand; a null from ClvGetLine ends the page. An
        // empty line adds just its line feed, so the lines "AB" and "" become "AB\n\n" and then
        // the page's form feed. The first failed write clears ok and ends both loops.
        for (long line = 0; ok; ++line) {
            const char *text = ClvGetLine(vd, line, 0, 0, 0, 0, 0);
            if (text == nullptr)
                break;
            if (text[0] != '\0')
                ok = ap_WriteLine(out, text);
            ok = ok && fputc('\n', out) != EOF;
        }
        ok = ok && fputc('\f', out) != EOF;
    }
    return ok;
}

} // namespace

// Appends one chunk to the RESOURCE_GROUP that pUserData must point to before the callback is
// used. Chunks of 100 and 50 bytes leave ulSize at 150. Answers 1 when the chunk was taken and 0
// when it was refused, with the data gathered so far unchanged.
CsvBool ResourceDataCallback(CsvFolder *pCsvFolder, void *pData, long Length)
{
    RESOURCE_GROUP *rg =
        pCsvFolder != nullptr ? static_cast<RESOURCE_GROUP *>(pCsvFolder->pUserData) : nullptr;
    if (rg == nullptr || Length < 0 || (Length > 0 && pData == nullptr))
        return 0;
    if (Length == 0)
        return 1;
    // ulSize counts only while pData is set, so a group without a buffer starts from zero.
    size_t have = rg->pData != nullptr ? rg->ulSize : 0;
    size_t chunk = static_cast<size_t>(Length);
    if (have > SIZE_MAX - chunk)
        return 0;
    // The result goes into p first: when realloc fails, the old block is still valid and still
    // belongs to the group.
    char *p = static_cast<char *>(realloc(rg->pData, have + chunk));
    if (p == nullptr)
        return 0;
    memcpy(p + have, pData, chunk);
    rg->pData = p;
    rg->ulSize = have + chunk;
    return 1;
}

// Describes the open document as name=value lines in the header part of the response and, for
// types 'L' and 'S', adds the packed view texts to the data part. Without an open document nothing
// is written.
void Util_GetAppletInfo(CONFIG *config, SESSION *session)
{
    CONFIG  *c = config;
    SESSION *s = session;
    CsvDoc  *doc = s->csv.pDoc;
    if (doc == nullptr) {
        AP_LOG(c, "Util_GetAppletInfo: pCsvDoc == NULL");
        return;
    }
    OutputDriver *out = s->pOutDrv;
    // On such a server both note permissions are reported as 0, whatever the document's own
    // permissions say.
    bool          v2 = CsvIsTarvosV2(s->csv.pServer) != 0;
    out->addHTMLHeader("NumSegments=%d\n", static_cast<int>(doc->NumSegments));
    out->addHTMLHeader("NumPagesInSegment=%d\n", static_cast<int>(doc->NumPagesInSegment));
    out->addHTMLHeader("NumPagesInLastSegment=%d\n", static_cast<int>(doc->NumPagesInLastSegment));
    out->addHTMLHeader("PermToPrint=%d\n", CsvPermToPrintDoc(doc) ? 1 : 0);
    out->addHTMLHeader("PermToCopy=%d\n", CsvPermToCopyFromDoc(doc) ? 1 : 0);
    out->addHTMLHeader("PermToViewNotes=%d\n", CsvPermToViewNotes(doc) && !v2 ? 1 : 0);
    out->addHTMLHeader("PermToAddNotes=%d\n", CsvPermToAddNotes(doc) && !v2 ? 1 : 0);
    out->addHTMLHeader("MultibyteCodepage=%d\n",
                       ArcICONV_IsSBCS(static_cast<ArcIconvCP>(doc->Codepage)) ? 0 : 1);
    if (CsvServerDocSupport(s->csv.pServer, doc, CSV_SERVER_DOC_SUPPORT_PRIVATE_NOTES))
        out->addHTMLHeader("PrivateNotesSupported=1\n");
    ap_Groups(c, s);
    if (doc->Type == 'L' || doc->Type == 'S') {
        char *phys = nullptr, *logical = nullptr;
        CsvGetBuffers(doc, &phys, &logical);
        ap_AddBuffer(c, s, "PHYSICAL_BUFFER", doc->pFixedViewBufferForAscii);
        ap_AddBuffer(c, s, "LOGICAL_BUFFER", logical);
    }
}

// Lets the viewer read the document from the FILE that pUserData holds: 'S' seeks from the start,
// 'G' tells the position, 'R' reads. Answers 1 for success, also for a request it does not know.
CsvBool FileRequestCallback(CsvDoc *pDoc, char request, long number, long *result, char *buffer)
{
    FILE *fp = pDoc != nullptr ? static_cast<FILE *>(pDoc->pUserData) : nullptr;
    if (fp == nullptr)
        return 0;
    switch (request) {
    case 'S':
        return ArcOS_fseek(fp, number, SEEK_SET) == 0 ? 1 : 0;
    case 'G': {
        int64_t at = ArcOS_ftell(fp);
        // A position that does not fit a long, possible where long has 32 bits, is refused rather
        // than cut.
        if (at < 0 || at > LONG_MAX)
            return 0;
        if (result != nullptr)
            *result = static_cast<long>(at);
        return 1;
    }
    case 'R': {
        if (number < 0 || buffer == nullptr || result == nullptr)
            return 0;
        size_t n = fread(buffer, 1, static_cast<size_t>(number), fp);
        *result = static_cast<long>(n);
        // A short read at the end of the file is a success: asking for 4096 bytes with 1000 left
        // sets *result to 1000 and answers 1. Only a stream error makes it fail.
        return n < static_cast<size_t>(number) && ferror(fp) ? 0 : 1;
    }
    default:
        return 1;
    }
}

// Offers no codepage table: both outputs are cleared, so the caller never sees stale values, and
// the answer is 0.
CsvBool GetCodepageCallback(CsvNum /*ccsid*/, ClvCodepageEntry **ppEntries, long *pCount)
{
    if (ppEntries != nullptr)
        *ppEntries = nullptr;
    if (pCount != nullptr)
        *pCount = 0;
    return 0;
}

void IconvErrorCallback(CsvDoc * /*pDoc*/, ArcIconvRC /*rc*/) {}

// Copies the data to a temporary file, has the viewer page through it into a second one, and reads
// that back. Returns 0 with a zero-terminated buffer from malloc in *text, which the caller frees,
// or 1 with *text null and the length 0.
int Util_ConvertLineToAscii(CONFIG *config, SESSION *session, CsvDoc *doc, const char *data,
                            size_t length, char **text, size_t *text_len)
{
    CONFIG  *c = config;
    SESSION *s = session;
    *text = nullptr;
    *text_len = 0;
    TempFile in, out;
    if (!in.open(c, s) || !out.open(c, s)) {
        AP_LOG(c, "Util_ConvertLineToAscii: no temporary files in '%s'", c->szTempDir);
        return 1;
    }
    // The viewer reads through this same stream, so the data is flushed and the position set back
    // to the start; C requires such a step between writing and reading.
    if ((length > 0 && fwrite(data, 1, length, in.fp) != length) || fflush(in.fp) != 0 ||
        ArcOS_fseek(in.fp, 0, SEEK_SET) != 0) {
        AP_LOG(c, "Util_ConvertLineToAscii: the document cannot be written to '%s'", in.path);
        return 1;
    }

    // pUserData is only borrowed: FileRequestCallback finds the input stream there during the
    // conversion, and the document's own value is put back afterwards.
    void *kept = doc->pUserData;
    doc->pUserData = in.fp;
    bool      written = true;
    ClvHandle h = nullptr;
    if (ClvInit(&h, FileRequestCallback, GetCodepageCallback, IconvErrorCallback, nullptr, 0,
                CSV_LANGUAGE_OTHER, static_cast<CsvNum>(QelWWW_Codepage(c, s)), 1,
                pWWWIconvStartupHandle)) {
        /* The viewer reads the document's view texts through client
         * services (the fixed view it prepares for the applet). */
        ClvSetGetBuffersFunc(h, CsvGetBuffers);
        ClvDoc *vd = ClvInitDoc(h, doc, 0);
        if (vd != nullptr) {
            written = ap_WritePages(vd, out.fp);
            // Needs the viewer document, so it must run before ClvTermDoc.
            ClvSetFixedViewBufferForAscii(vd);
            ClvTermDoc(vd);
        }
        ClvTerm(h);
    } else {
        AP_LOG(c, "Util_ConvertLineToAscii: the line-data viewer does not start");
    }
    // Must happen before the return closes in.fp, or the document would keep a pointer to a closed
    // stream.
    doc->pUserData = kept;

    int64_t size = -1;
    // Buffered output can fail as late as the flush, for example on a full disk, so the size is
    // taken only after it succeeds; -1 marks every failure.
    if (written && fflush(out.fp) == 0 && ArcOS_fseek(out.fp, 0, SEEK_END) == 0)
        size = ArcOS_ftell(out.fp);
    if (size < 0 || ArcOS_fseek(out.fp, 0, SEEK_SET) != 0) {
        AP_LOG(c, "Util_ConvertLineToAscii: the text cannot be written to '%s'", out.path);
        return 1;
    }
    // The extra byte holds the terminating zero, which *text_len leaves out, and keeps the request
    // above zero bytes for an empty text.
    char *bytes = static_cast<char *>(malloc(static_cast<size_t>(size) + 1));
    if (bytes == nullptr ||
        fread(bytes, 1, static_cast<size_t>(size), out.fp) != static_cast<size_t>(size)) {
        free(bytes);
        return 1;
    }
    bytes[size] = '\0';
    *text = bytes;
    *text_len = static_cast<size_t>(size);
    return 0;
}

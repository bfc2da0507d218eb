/*
 * qelutlem.cpp - the e-mail program's run, the line splitter, the link to
 * one byte range of a document, the attachment answer and the image types.
 */
#include "qelutlcv.h"

#include "qelbuild.h"
#include "qelesc.h"
#include "qelout.h"
#include "qelutil.h"

#include "config/qelyb.h"
#include "profile/qelprof.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

/* The size of a link, with its terminator. */
constexpr size_t qelutlem_LinkSize = 4096;

// A non-empty QEL_QELEMAIL wins outright; otherwise the program is sought under the base
// directory. The two parts are joined without a slash, so the base directory has to end in one.
std::string qelutlem_Program()
{
    if (QEL_QELEMAIL[0] != '\0')
        return QEL_QELEMAIL;
    char base[QELWWW_PATH_SIZE] = "";
    QelYb_GetBaseDir(base, sizeof base);
    return std::string(base) + "www/qelemail";
}

/* text in UTF-8 (as it is when it does not convert). */
std::string qelutlem_Utf8(CONFIG *config, SESSION *session, const char *text)
{
    char  *conv = nullptr;
    size_t conv_len = 0;
    if (Util_Convert(session, static_cast<uint32_t>(QelWWW_Codepage(config, session)), 1208, text,
                     strlen(text), &conv, &conv_len) != ARCICONV_OKAY ||
        conv == nullptr) {
        // A failed conversion may still have left a buffer; free does nothing when it is null.
        free(conv);
        return text;
    }
    std::string out(conv, conv_len);
    free(conv);
    return out;
}

// Copies s with its terminator into malloc memory, so callers of the functions below release the
// result with free. Null when memory runs out.
char *qelutlem_Dup(const std::string &s)
{
    char *p = static_cast<char *>(malloc(s.size() + 1));
    if (p != nullptr)
        memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

} // namespace

// Cuts the first line off text in place and returns it; nothing is allocated, so all results point
// into the caller's buffer. With ':' as separator, "To: a\r\nB" gives name "To", value " a" and
// next "B". A line without the separator leaves name and value null. A last line without '\n'
// makes next null, but a text ending in '\n' makes next an empty string, which reads as one more
// line.
char *getLine(char *text, char separator, char **name, char **value, char **next)
{
    if (name != nullptr)
        *name = nullptr;
    if (value != nullptr)
        *value = nullptr;
    if (text == nullptr) {
        if (next != nullptr)
            *next = nullptr;
        return nullptr;
    }
    char *lf = strchr(text, '\n');
    if (lf != nullptr) {
        *lf = '\0';
        // The check against text keeps an empty first line from reading the byte before the
        // buffer.
        if (lf > text && lf[-1] == '\r')
            lf[-1] = '\0';
    }
    if (next != nullptr)
        *next = lf != nullptr ? lf + 1 : nullptr;
    if (separator != '\0') {
        // The newline is already cut, so a separator in a later line is not found. Only the first
        // one splits: "a=b=c" gives the value "b=c".
        char *sep = strchr(text, separator);
        if (sep != nullptr) {
            *sep = '\0';
            if (name != nullptr)
                *name = text;
            if (value != nullptr)
                *value = sep + 1;
        }
    }
    return text;
}

// Passes the session's document through the mail program by way of files in a private work
// directory. On success the program's output replaces pDocData and the index text is returned,
// malloc'd and owned by the caller. On failure the result is null, *index_len stays 0 and the
// document is untouched.
char *Util_RunQelemail(CONFIG *config, SESSION *session, long *index_len)
{
    if (index_len != nullptr)
        *index_len = 0;
    if (config == nullptr || session == nullptr)
        return nullptr;
    QELWWW_WORKDIR dir;
    int            err = Util_WorkDirMake(config, &dir);
    if (err != 0) {
        if (config->bLog)
            log_message(config, "email: unable to open '%s', errno = %d", config->szTempDir, err);
        return nullptr;
    }
    std::string msg = Util_WorkDirFile(&dir, "msg");
    std::string idx = Util_WorkDirFile(&dir, "idx");
    std::string out = Util_WorkDirFile(&dir, "out");
    size_t      size = session->DocDataSize > 0 ? static_cast<size_t>(session->DocDataSize) : 0;
    char       *index = nullptr;
    err = Util_WorkFileWrite(msg.c_str(), session->pDocData != nullptr ? session->pDocData : "",
                             session->pDocData != nullptr ? size : 0);
    if (err != 0) {
        if (config->bLog)
            log_message(config, "email: unable to open '%s', errno = %d", msg.c_str(), err);
    } else {
        std::string program = qelutlem_Program();
        // The closing null ends the argument list; the cast makes sure it is passed as a pointer.
        int rc = QelWWW_CallExe(config, program.c_str(), "-m", msg.c_str(), "-o", out.c_str(), "-i",
                                idx.c_str(), static_cast<const char *>(nullptr));
        if (rc == 0) {
            char  *data = nullptr;
            size_t data_len = 0;
            char  *text = nullptr;
            size_t text_len = 0;
            // Both files are read before the session changes, so the old document is given up only
            // once its replacement is complete.
            int    out_err = Util_WorkFileRead(out.c_str(), &data, &data_len);
            int    idx_err = Util_WorkFileRead(idx.c_str(), &text, &text_len);
            // A missing output file is accepted as an empty document, while a missing index is a
            // failure.
            if ((out_err == 0 || out_err == ENOENT) && idx_err == 0) {
                free(session->pDocData);
                session->pDocData = data;
                session->DocDataSize = static_cast<long>(data_len);
                // Data is null only when the output file was missing: an empty file still yields
                // an allocated, terminated buffer.
                if (data == nullptr) {
                    /* No output: the message converted to nothing. */
                    session->pDocData = static_cast<char *>(calloc(1, 1));
                    session->DocDataSize = 0;
                }
                index = text;
                if (index_len != nullptr)
                    *index_len = static_cast<long>(text_len);
            } else {
                /* Without an index the page cannot be built: the message
                 * stays as it was. */
                free(data);
                free(text);
                if (config->bLog)
                    log_message(config, "email: no index from qelemail, errno = %d",
                                idx_err != 0 ? idx_err : out_err);
            }
        } else if (config->bLog) {
            log_message(config, "email: unable to invoke qelemail, rc = %d, errno = %d", rc, errno);
        }
    }
    /* The message, the output and the index go, whatever the outcome. */
    Util_WorkDirRemove(&dir);
    return index;
}

// Builds the URL that asks for length bytes at offset of a document. Script "/a b", link name "n",
// action "view", offset 10 and length 20 give "/a+b/n?_a=view&_eoff=10&_elen=20", then the
// document id; page, folder and extension join only when present. The caller frees the result;
// null means a required argument is missing, the link is too long or memory ran out.
char *Util_BuildDocLink(CONFIG *config, SESSION *session, const char *folder, const char *doc_id,
                        const char *script, const char *link_name, const char *extension,
                        int64_t offset, int64_t length, const char *action)
{
    if (config == nullptr || session == nullptr || doc_id == nullptr || script == nullptr ||
        action == nullptr)
        return nullptr;
    std::string link = script;
    for (char &c : link)
        if (c == ' ')
            c = '+';
    if (link_name != nullptr && link_name[0] != '\0')
        link += "/" + QelWWW_EscapeStr(QELWWW_ESC_URL, link_name);
    link += "?_a=" + QelWWW_EscapeStr(QELWWW_ESC_URL, action);
    if (session->szHtmlPage[0] != '\0')
        link += "&_h=" + QelWWW_EscapeStr(QELWWW_ESC_URL, session->szHtmlPage);
    link += "&_eoff=" + std::to_string(static_cast<long long>(offset));
    link += "&_elen=" + std::to_string(static_cast<long long>(length));
    // Internet Explorer gets no folder parameter. Folder and document id become UTF-8 before
    // escaping, so the escapes stand for UTF-8 bytes whatever the request's code page is.
    if ((session->browser.iType & QELWWW_BROWSER_IE) == 0 && folder != nullptr)
        link += "&_f=" +
                QelWWW_EscapeStr(QELWWW_ESC_URL, qelutlem_Utf8(config, session, folder).c_str());
    link +=
        "&_d=" + QelWWW_EscapeStr(QELWWW_ESC_URL, qelutlem_Utf8(config, session, doc_id).c_str());
    if (extension != nullptr && extension[0] != '\0')
        link += "&_ext=" + QelWWW_EscapeStr(QELWWW_ESC_URL, extension);
    // The size leaves out the terminator, so 4095 characters is the longest link. A longer one is
    // refused rather than cut, since a cut would damage its last parameters.
    if (link.size() >= qelutlem_LinkSize)
        return nullptr;
    return qelutlem_Dup(link);
}

// Adds one byte range of the session's document to the response. Returns 0 when done and 1 when
// there is no output driver or the range leaves the document.
int Util_GetEmailAttachment(CONFIG *config, SESSION *session, int64_t offset, int64_t length)
{
    (void)config;
    if (session == nullptr || session->pOutDrv == nullptr)
        return 1;
    // Input and output get the same code page, leaving nothing to convert between them. Both stay
    // set even when the range is then refused.
    session->pOutDrv->setInputCP(1208);
    session->pOutDrv->setOutputCP(1208);
    // No document counts as size 0, where only offset 0 with length 0 passes. With size 100,
    // offset 90 takes length 10 but not 11.
    int64_t size =
        session->pDocData != nullptr && session->DocDataSize > 0 ? session->DocDataSize : 0;
    /* offset + length may pass INT64_MAX: compare length with what is left
     * behind the offset instead. */
    if (offset < 0 || length < 0 || offset > size || length > size - offset)
        return 1;
    if (length > 0)
        session->pOutDrv->addItemBySize(session->pDocData + offset, static_cast<size_t>(length));
    return 0;
}

// Looks up the MIME type and file extension for an image type letter. Both results are malloc'd
// copies for the caller to free, and either pointer may be null if not wanted.
void Util_GetImageExtAndMimeType(CONFIG *config, SESSION *session, char type, char **extension,
                                 char **mime_type)
{
    (void)session;
    static const struct {
        char        type;
        const char *key;
        const char *mime;
        const char *ext;
    } rows[] = {
        {'B', "BMP", "image/bmp", "bmp"},   {'F', "JFIF", "image/jpeg", "jpg"},
        {'G', "GIF", "image/gif", "gif"},   {'Q', "PNG", "image/png", "png"},
        {'T', "TIFF", "image/tiff", "tif"}, {'X', "PCX", "image/pcx", "pcx"},
    };
    // These stand when no row matches. "UNKNOWN" is looked up in the ini text like the other keys,
    // so its MIME type can be configured too.
    const char *key = "UNKNOWN", *mime = "application/unknown", *ext = "unk";
    for (const auto &r : rows)
        if (r.type == type) {
            key = r.key;
            mime = r.mime;
            ext = r.ext;
        }
    char value[256];
    // Filled beforehand because the lookup is skipped when no ini text is loaded.
    snprintf(value, sizeof value, "%s", mime);
    if (config != nullptr && config->pIniFileBuf != nullptr)
        ArcPROF_BufferGetPrivateProfileString("mimetypes", key, mime, value, sizeof value,
                                              config->pIniFileBuf);
    // No row holds this type, so it can only come from the ini text. It then overrides the row's
    // extension: a 'G' image configured this way gets "tif", not "gif".
    if (strcmp(value, "image/ZEL_Kestrova") == 0)
        ext = "tif";
    if (extension != nullptr)
        *extension = qelutlem_Dup(ext);
    if (mime_type != nullptr)
        *mime_type = qelutlem_Dup(value);
}

/*
 * qelutlpg.cpp - the pages the engine builds for e-mail documents (from
 * the e-mail program's index) and for archive documents (from their Yb-Doc
 * records). Every text taken from the document (body lines, attachment and
 * embedded document names) is escaped for its place, and every link is
 * made by Util_BuildDocLink, whose values are URL-escaped.
 */
#include "qelconv.h"

#include "qelhtml.h"
#include "qelwwwrt.h"

#include "profile/qelprof.h"
#include "www/base/qelesc.h"
#include "www/base/qelout.h"
#include "www/base/qelutil.h"
#include "www/base/qelutlcv.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// One embedded document listed in an e-mail index. The strings are kept raw and escaped when the
// page is written. Util_ConvertEmail2Html adds no entry unless offset is 0 or more and length is
// above 0.
struct Attachment {
    std::string name;
    std::string ext;
    int64_t     offset;
    int64_t     length;
};

/* A decimal value of the index or the records (leading blanks allowed);
 * -1 when it is not one or does not fit. */
int64_t pg_Number(const char *text)
{
    if (text == nullptr)
        return -1;
    char *end = nullptr;
    // On overflow strtoll returns a limit value and reports it through errno alone, so errno is
    // cleared first; a stale error would turn a good number into -1. Text behind the digits is
    // ignored: "120 x" gives 120, while "x" leaves end at the start and gives -1.
    errno = 0;
    long long v = strtoll(text, &end, 10);
    if (errno != 0 || end == text)
        return -1;
    return static_cast<int64_t>(v);
}

/* The text after the last '.' of name, else def. */
std::string pg_Extension(const std::string &name, const char *def)
{
    // The last dot counts: "a.tar.gz" gives "gz", and a name that ends in a dot gives an empty
    // extension, not def.
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? def : name.substr(dot + 1);
}

/* The document id of the hit, or of another object of it, signed as every
 * id that leaves the engine (qelwwwrt.h); empty when it cannot be made. */
std::string pg_DocId(CONFIG *c, SESSION *s, CsvServer *server, CsvFolder *folder, CsvHit *hit,
                     const char *obj, long off, long len, long comp_off, long comp_len)
{
    // Two calls with the same arguments: the first, without a buffer, gives the size to reserve,
    // and the second fills it. Change both together, or the text may not fit. The extra zeroed
    // byte keeps the buffer a C string.
    int size = CsvSaveHitInBuffer(server, folder, hit, obj, off, len, comp_off, comp_len, nullptr,
                                  s->bAddFieldsToDocid);
    if (size <= 0)
        return "";
    std::vector<char> buf(static_cast<size_t>(size) + 1, '\0');
    CsvSaveHitInBuffer(server, folder, hit, obj, off, len, comp_off, comp_len, buf.data(),
                       s->bAddFieldsToDocid);
    return QelWWW_SignDocId(c, s, buf.data());
}

/* One attachment's table: the link around its icon, and its name. The
 * link is URL-escaped already; in the quoted attribute its '&' (and any
 * quote of the script path or image directory) become references. */
void pg_AttachmentTable(CONFIG *c, SESSION *s, const char *link, const std::string &icon,
                        const std::string &name)
{
    OutputDriver *o = s->pOutDrv;
    // addItem takes a printf-style format, so a literal percent sign is doubled, and document text
    // goes in as an argument of "%s", not as part of the format.
    o->addItem("<TABLE BORDER=0 WIDTH=25%%>\n");
    o->addItem("<TR><TD ALIGN=CENTER>\n");
    o->addItem("<br><a href=\"%s\">\n", QelWWW_EscapeStr(QELWWW_ESC_TEXT, link).c_str());
    o->addItem(
        "<img src=\"%s\"></a>\n",
        QelWWW_EscapeStr(QELWWW_ESC_TEXT, (std::string(c->szImageDir) + icon).c_str()).c_str());
    o->addItem("</TD></TR>\n");
    o->addItem("<TR>\n");
    o->addItem("<TD ALIGN=CENTER> <FONT SIZE=2>%s",
               QelWWW_EscapeStr(QELWWW_ESC_TEXT, name.c_str()).c_str());
    o->addItem("</TD></TR></TABLE>\n");
}

/* The page is made in UTF-8 and sent so. */
void pg_Begin(CONFIG *c, SESSION *s)
{
    s->pOutDrv->setInputCP(1208);
    s->pOutDrv->setOutputCP(1208);
    read_html_header(c, s);
}

void pg_Line(SESSION *s, const char *line)
{
    s->pOutDrv->addItem("%s<br>\n", QelWWW_EscapeStr(QELWWW_ESC_TEXT, line).c_str());
}

} // namespace

// Reads the whole index first, collecting the place of the body and the attachments, and writes
// the body and the attachment tables afterwards. Returns 0 when the attachment entries are
// complete and their links could be made, else 1. Once the page has begun, the footer is written
// in both cases.
int Util_ConvertEmail2Html(CONFIG *config, SESSION *session, CsvServer *server, CsvFolder *folder,
                           CsvHit *hit, const char *index, const char *data, long length)
{
    if (config == nullptr || session == nullptr || session->pOutDrv == nullptr)
        return 1;
    CONFIG  *c = config;
    SESSION *s = session;
    pg_Begin(c, s);

    static const char *const keywords[] = {
        "CODEPAGE:",          "GROUP_OFFSET:",        "GROUP_LENGTH:",
        "EMBEDDED_DOC_NAME:", "EMBEDDED_DOC_OFFSET:", "EMBEDDED_DOC_LENGTH:"};
    // -1 marks a value not seen yet. pg_Number gives the same for a bad one, so the range checks
    // below treat both alike.
    int64_t                 codepage = 0, body_off = -1, body_len = -1, att_off = -1, att_len = -1;
    std::string             att_name;
    bool                    have_name = false, failed = false;
    std::vector<Attachment> list;

    // getLine takes writable text, so the index is copied together with its terminating zero; a
    // null index becomes an empty text.
    std::vector<char> text(index != nullptr ? index : "",
                           (index != nullptr ? index : "") + strlen(index != nullptr ? index : "") +
                               1);
    for (char *line = text.data(), *next = nullptr; line != nullptr; line = next) {
        char *name = nullptr, *value = nullptr;
        getLine(line, ':', &name, &value, &next);
        if (name == nullptr || name[0] == '\0')
            continue;
        /* A name matches a keyword it occurs in (the keywords carry their
         * ':'), tested in table order. */
        int k = 0;
        // "GROUP_LENGTH" occurs in neither of the first two keywords and stops at k = 2. A
        // shortened name such as "OFFSET" stops at 1, the first keyword that holds it, so the
        // table order matters. An unknown name ends with k = 6 and is ignored.
        while (k < 6 && strstr(keywords[k], name) == nullptr)
            ++k;
        switch (k) {
        case 0:
            codepage = pg_Number(value);
            break;
        case 1:
            body_off = pg_Number(value);
            break;
        case 2:
            body_len = pg_Number(value);
            break;
        case 3:
            att_name = value;
            have_name = true;
            break;
        case 4:
            att_off = pg_Number(value);
            break;
        case 5:
            att_len = pg_Number(value);
            // The length line completes an attachment, so its name and offset lines have to come
            // before it. If no name has been read yet, the offset is negative or the length is not
            // above 0, the page fails.
            if (have_name && att_off >= 0 && att_len > 0)
                list.push_back({att_name, pg_Extension(att_name, "---"), att_off, att_len});
            else
                failed = true;
            break;
        default:
            break;
        }
    }

    // One bad attachment entry leaves out the body as well as the attachments: the page is then
    // header and footer, and the result is 1.
    if (!failed) {
        int64_t size = data != nullptr && length > 0 ? length : 0;
        // The length is compared with size - body_off instead of being added to the offset, so
        // large numbers from the index cannot overflow. With size 100 and offset 40, a length of
        // 60 passes and 61 does not. The code page bound keeps the cast to uint32_t from cutting
        // the value.
        if (body_off >= 0 && body_len >= 0 && body_off <= size && body_len <= size - body_off &&
            codepage > 0 && codepage <= UINT32_MAX) {
            char  *conv = nullptr;
            size_t conv_len = 0;
            if (Util_Convert(s, static_cast<uint32_t>(codepage), 1208, data + body_off,
                             static_cast<size_t>(body_len), &conv, &conv_len) == ARCICONV_OKAY &&
                conv != nullptr) {
                std::string body(conv, conv_len);
                free(conv);
                std::vector<char> lines(body.c_str(), body.c_str() + body.size() + 1);
                for (char *line = lines.data(), *next = nullptr; line != nullptr; line = next) {
                    getLine(line, '\0', nullptr, nullptr, &next);
                    if (next == nullptr && line[0] == '\0')
                        break; /* nothing behind the last line feed */
                    pg_Line(s, line);
                }
            } else {
                // A failed conversion may have left a buffer, and free accepts a null pointer too.
                // The failure is logged without setting failed, so the attachments still follow.
                free(conv);
                if (c->bLog)
                    log_message(c, "email: the body does not convert from %lld",
                                static_cast<long long>(codepage));
            }
        }
        if (!list.empty()) {
            // The attachment links share one id, that of the hit itself; the place of an
            // attachment goes into its link as offset and length.
            std::string id = pg_DocId(c, s, server, folder, hit, nullptr, 0, 0, 0, 0);
            if (id.empty())
                failed = true;
            for (size_t i = 0; i < list.size() && !failed; ++i) {
                const Attachment &a = list[i];
                char             *link =
                    Util_BuildDocLink(c, s, s->szFolder, id.c_str(), s->cgi.SCRIPT_NAME,
                                      a.name.c_str(), a.ext.c_str(), a.offset, a.length, "r");
                if (link == nullptr) {
                    failed = true;
                    break;
                }
                // The icon is looked up by the upper-cased extension, so "pdf" and "Pdf" both use
                // the key "PDF", and a name without a dot uses "---". Without ini text the default
                // icon stays.
                std::string key = a.ext;
                for (char &ch : key)
                    ch = static_cast<char>(ArcOS_toupper(static_cast<unsigned char>(ch)));
                char icon[4096] = "mivu_att.gif";
                if (c->pIniFileBuf != nullptr)
                    ArcPROF_BufferGetPrivateProfileString("attachment images", key.c_str(),
                                                          "mivu_att.gif", icon, 4095,
                                                          c->pIniFileBuf);
                pg_AttachmentTable(c, s, link, icon, a.name);
                free(link);
            }
        }
    }
    read_html_footer(c, s);
    return failed ? 1 : 0;
}

// Walks the records once and writes while it reads, so a bad record leaves on the page what came
// before it. Returns 0 when Yb-Doc-End is reached, else 1.
int Util_ConvertYbDoc2Html(CONFIG *config, SESSION *session, CsvServer *server, CsvFolder *folder,
                           CsvHit *hit, const char *doc_name, const char *data, long length)
{
    (void)doc_name;
    if (config == nullptr || session == nullptr || session->pOutDrv == nullptr)
        return 1;
    CONFIG  *c = config;
    SESSION *s = session;
    pg_Begin(c, s);

    size_t            size = data != nullptr && length > 0 ? static_cast<size_t>(length) : 0;
    // The data is bounded by its length and need not end in a zero; the copy adds one and gives
    // getLine text that it may change.
    std::vector<char> text(size + 1, '\0');
    if (size > 0)
        memcpy(text.data(), data, size);
    /* The text ends at its length, or at an earlier zero byte. */
    auto has = [](const char *part, const char *keyword) {
        return part != nullptr && strstr(part, keyword) != nullptr;
    };
    // The result starts as a failure, so records that run out before Yb-Doc-End give 1 without a
    // check of their own.
    int   result = 1;
    bool  begun = false, done = false;
    char *line = text.data(), *next = nullptr;
    while (!done && line != nullptr) {
        char *name = nullptr, *value = nullptr;
        getLine(line, '=', &name, &value, &next);
        /* A line without '=' is tested as a whole. */
        const char *part = name != nullptr ? name : line;
        if (!begun) {
            if (has(part, "Yb-Doc-Bgn"))
                begun = true;
            else
                done = true; /* anything before the start ends the page */
            line = next;
            continue;
        }
        if (has(part, "Yb-Doc-Bdy-Bgn")) {
            // After the end mark, next stands behind it and the outer loop goes on there. If the
            // text ends first, next is null, the outer loop stops too, and the result stays 1.
            for (line = next; line != nullptr; line = next) {
                getLine(line, '\0', nullptr, nullptr, &next);
                if (strstr(line, "Yb-Doc-Bdy-End") != nullptr)
                    break;
                /* Each body line is shown up to its first '='. */
                char *eq = strchr(line, '=');
                if (eq != nullptr)
                    *eq = '\0';
                pg_Line(s, line);
            }
            line = next;
        } else if (has(part, "Yb-Doc-Emb-Doc-Name")) {
            std::string emb = value != nullptr ? value : "";
            std::string ext = pg_Extension(emb, "");
            std::string obj;
            bool        have_obj = false;
            int64_t     off = 0, len = 0, comp_off = 0, comp_len = 0;
            line = next;
            // The lines that describe the object may come in different orders, but CompLen closes
            // the group and has to be last. A foreign line inside the group fails the page. A
            // number that is missing stays 0, one that cannot be read becomes -1, and the object
            // name is required.
            for (int i = 0; i < 5 && line != nullptr; ++i) {
                getLine(line, '=', &name, &value, &next);
                line = next;
                const char *p = name != nullptr ? name : "";
                if (has(p, "Yb-Doc-Emb-Doc-Obj-Name")) {
                    obj = value;
                    have_obj = true;
                } else if (has(p, "Yb-Doc-Emb-Doc-Obj-Off")) {
                    off = pg_Number(value);
                } else if (has(p, "Yb-Doc-Emb-Doc-Obj-Len")) {
                    len = pg_Number(value);
                } else if (has(p, "Yb-Doc-Emb-Doc-Obj-CompOff")) {
                    comp_off = pg_Number(value);
                } else if (has(p, "Yb-Doc-Emb-Doc-Obj-CompLen")) {
                    comp_len = pg_Number(value);
                    break;
                } else {
                    result = 1;
                    done = true;
                    break;
                }
            }
            if (done)
                break;
            if (!have_obj) {
                result = 1;
                break;
            }
            // Here the place of the object goes into the signed id, so the link's own offset and
            // length are 0, unlike in an e-mail attachment's link.
            std::string id = pg_DocId(c, s, server, folder, hit, obj.c_str(),
                                      static_cast<long>(off), static_cast<long>(len),
                                      static_cast<long>(comp_off), static_cast<long>(comp_len));
            char       *link = id.empty()
                                   ? nullptr
                                   : Util_BuildDocLink(c, s, s->szFolder, id.c_str(), s->cgi.SCRIPT_NAME,
                                                       emb.c_str(), ext.c_str(), 0, 0, "r");
            if (link == nullptr) {
                result = 1;
                break;
            }
            pg_AttachmentTable(c, s, link, "mivu_att.gif", emb);
            free(link);
        } else if (has(part, "Yb-Doc-End")) {
            result = 0;
            done = true;
        } else {
            result = 1;
            done = true;
        }
    }
    read_html_footer(c, s);
    return result;
}

/*
 * qelout.cpp - the HTTP response of one request.
 */
#include "qelout.h"

#include "qelbas64.h"
#include "qelckey.h"
#include "qelparse.h"
#include "qelutil.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

/* The charset named for an output page. */
struct MimeMapping {
    // Compared with m_outCP when setContentType looks for a charset name.
    unsigned long cp;
    const char   *name;
};
// An output page without a row here cannot be announced; setContentType then switches the response
// to UTF-8.
const MimeMapping mime_mappings[] = {{1252, "cp-1252"}, {37, "37"}, {1208, "UTF-8"}};

const unsigned long qelout_UTF8 = 1208;

/* The formatted text, however long. */
std::string qelout_Format(const char *format, va_list ap)
{
    va_list copy;
    // The first vsnprintf uses up the copy, so ap is still unread for the second pass over a long
    // text.
    va_copy(copy, ap);
    char buf[1024];
    int  n = vsnprintf(buf, sizeof buf, format, copy);
    va_end(copy);
    if (n < 0)
        return std::string();
    // n does not count the terminator: 1023 characters still fit in buf, 1024 take the second
    // pass.
    if (static_cast<size_t>(n) < sizeof buf)
        return std::string(buf, static_cast<size_t>(n));
    // One byte more than the text, because vsnprintf writes a terminator; the resize below cuts it
    // off again.
    std::string s(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(&s[0], s.size(), format, ap);
    s.resize(static_cast<size_t>(n));
    return s;
}

char *qelout_Dup(const char *p, size_t n)
{
    // At least one byte is requested, so a null answer means only that memory ran out. The copy is
    // not zero-terminated; the caller needs the length.
    char *t = static_cast<char *>(malloc(n > 0 ? n : 1));
    if (t != nullptr && n > 0)
        memcpy(t, p, n);
    return t;
}

/* A cookie value piece: the text in UTF-8, URL-escaped, so that the
 * parser's decoding (escapes are UTF-8 bytes) gives the text back and no
 * ';', ',', '&', '=' or line end of a value reaches the header. */
std::string qelout_CookieText(CONFIG *config, SESSION *session, const char *text)
{
    const char *src = text != nullptr ? text : "";
    char       *utf8 = nullptr;
    size_t      len = 0;
    std::string value;
    uint32_t    cp = static_cast<uint32_t>(QelWWW_Codepage(config, session));
    // When the conversion fails, the text goes on in its own page instead of being dropped.
    if (Util_Convert(session, cp, 1208, src, strlen(src), &utf8, &len) == ARCICONV_OKAY)
        value.assign(utf8, len);
    else
        value = src;
    free(utf8);
    // Room for every byte to become a three-character %XX, plus the terminator: a 5-byte value
    // gets 16 bytes.
    std::string out(value.size() * 3 + 1, '\0');
    URLize(config, session, value.c_str(), &out[0], 1);
    // URLize works on a plain buffer, so the string is cut back to the length actually written.
    out.resize(strlen(out.c_str()));
    return out;
}

/* A cookie value piece that is Base64-encoded (EncryptCookies): the text is
 * URL-escaped in its own page before encoding, as the parser decodes such a
 * value (Base64, then URL-decoding); the encoded text is escaped again for
 * the pad character. */
std::string qelout_CookieEncoded(CONFIG *config, SESSION *session, const char *text)
{
    const char *src = text != nullptr ? text : "";
    std::string esc(strlen(src) * 3 + 1, '\0');
    URLize(config, session, src, &esc[0], 1);
    // Without an encoder, or when encoding fails, the piece is empty and the cookie is still built
    // around it.
    char *enc = config != nullptr && config->pBase64 != nullptr
                    ? config->pBase64->encode(esc.c_str())
                    : nullptr;
    if (enc == nullptr)
        return std::string();
    std::string out(strlen(enc) * 3 + 1, '\0');
    URLize(config, session, enc, &out[0], 1);
    free(enc);
    out.resize(strlen(out.c_str()));
    return out;
}

} // namespace

// The count and the buffers must be zeroed before initialize runs, because it starts with freeAll,
// which would otherwise free wild pointers.
OutputDriver::OutputDriver(CONFIG *config, SESSION *session)
    : m_httpheadercount(0), m_htmlheader{}, m_htmlfooter{}, m_htmlbody{}, m_data{}
{
    initialize(config, session);
}

OutputDriver::~OutputDriver()
{
    freeAll();
}

void OutputDriver::freeAll()
{
    for (unsigned i = 0; i < m_httpheadercount; ++i) {
        free(m_httpheaders[i][0]);
        free(m_httpheaders[i][1]);
    }
    m_httpheadercount = 0;
    for (Buffer *b : {&m_htmlheader, &m_htmlfooter, &m_htmlbody, &m_data}) {
        // A null bytes pointer also means "nothing was ever written", which getData relies on to
        // choose between body and raw data. Clearing it keeps a second freeAll harmless.
        free(b->bytes);
        *b = Buffer{};
    }
}

// Drops everything collected so far and returns every setting to its default. That includes the
// stream, so setOutputStream has to be called after this, not before.
void OutputDriver::initialize(CONFIG *config, SESSION *session)
{
    freeAll();
    m_pConfig = config;
    m_pSession = session;
    m_convertTo1208 = 0;
    m_inCP = static_cast<unsigned long>(QelWWW_Codepage(config, session));
    m_outCP = qelout_UTF8;
    m_mimetype[0] = '\0';
    m_Charset = 1;
    m_outFP = stdout;
}

void OutputDriver::setInputCP(unsigned long cp)
{
    m_inCP = cp == 0 ? 819 : cp;
}

// Call this before setContentType, which writes the charset of the current output page into the
// header. A later change would still steer the conversion in getData but leave the old charset
// announced.
void OutputDriver::setOutputCP(unsigned long cp)
{
    m_outCP = cp == 0 ? qelout_UTF8 : cp;
}

/* ---- headers ----------------------------------------------------------------------- */

bool OutputDriver::storeHeader(const char *name, const char *value)
{
    // An empty value is accepted, an empty name is not. The limit applies to the value alone: 8191
    // bytes pass, 8192 are refused.
    if (name == nullptr || *name == '\0' || value == nullptr ||
        strlen(value) > QELOUT_MAX_HEADER_VALUE || strpbrk(name, "\r\n:") != nullptr ||
        strpbrk(value, "\r\n") != nullptr)
        return false;
    // Each cookie needs a header line of its own, so cookies skip the search for a header to
    // replace.
    if (ArcOS_stricmp(name, "Set-Cookie") != 0) {
        for (unsigned i = 0; i < m_httpheadercount; ++i) {
            // The comparison is case-sensitive: "Content-type" and "Content-Type" would take two
            // slots.
            if (strcmp(m_httpheaders[i][0], name) == 0) {
                // Both copies are made before the old pair is freed, so running out of memory
                // leaves the old header intact.
                char *n = strdup(name);
                char *v = strdup(value);
                if (n == nullptr || v == nullptr) {
                    free(n);
                    free(v);
                    return false;
                }
                free(m_httpheaders[i][0]);
                free(m_httpheaders[i][1]);
                m_httpheaders[i][0] = n;
                m_httpheaders[i][1] = v;
                return true;
            }
        }
    }
    // Reached only for a new slot; replacing a header still works when the table is full.
    if (m_httpheadercount >= QELOUT_MAX_HEADERS)
        return false;
    char *n = strdup(name);
    char *v = strdup(value);
    if (n == nullptr || v == nullptr) {
        free(n);
        free(v);
        return false;
    }
    m_httpheaders[m_httpheadercount][0] = n;
    m_httpheaders[m_httpheadercount][1] = v;
    // Counted only once both pointers are stored, so freeAll and the readers never meet a
    // half-filled slot.
    ++m_httpheadercount;
    return true;
}

bool OutputDriver::addHTTPHeader(const char *name, const char *format, ...)
{
    if (format == nullptr)
        return false;
    va_list ap;
    va_start(ap, format);
    std::string value = qelout_Format(format, ap);
    va_end(ap);
    // The checks run on the formatted text, so a line end that comes in through an argument is
    // caught as well.
    return storeHeader(name, value.c_str());
}

void OutputDriver::getHttpHeader(unsigned index, const char **name, const char **value) const
{
    if (index >= m_httpheadercount)
        return;
    if (name != nullptr)
        *name = m_httpheaders[index][0];
    if (value != nullptr)
        *value = m_httpheaders[index][1];
}

void OutputDriver::setContentType(const char *type)
{
    if (type == nullptr)
        type = "";
    // A type longer than the array is cut to 255 characters.
    snprintf(m_mimetype, sizeof m_mimetype, "%s", type);
    if (strncmp(m_mimetype, "text/", 5) != 0)
        m_Charset = 0;
    // Compares the 24 characters of the name, so a type with parameters after it matches too. The
    // flag acts on text as it is appended: what was added before this call stays as it is.
    if (strncmp(m_mimetype, "application/octet-stream", 24) == 0) {
        m_convertTo1208 = 1;
        m_Charset = 0;
    } else {
        m_convertTo1208 = 0;
    }
    std::string suffix;
    if (m_Charset) {
        const char *cs = nullptr;
        for (const MimeMapping &m : mime_mappings)
            if (m.cp == m_outCP)
                cs = m.name;
        if (cs == nullptr) {
            // The output page itself is changed, not just the name, so that the conversion in
            // getData matches the announced charset.
            m_outCP = qelout_UTF8;
            cs = "UTF-8";
        }
        suffix = std::string("; charset=") + cs;
    }
    // Replaces the header of an earlier call. For text/html and output page 1252 the value is
    // "text/html; charset=cp-1252".
    addHTTPHeader("Content-type", "%s%s", m_mimetype, suffix.c_str());
}

/* ---- buffers ------------------------------------------------------------------------- */

void OutputDriver::appendText(Buffer &b, const char *text, size_t length, size_t min_grow)
{
    // An empty piece allocates nothing, so adding only empty texts to the HTML body does not make
    // it exist for getData.
    if (length == 0 || text == nullptr)
        return;
    if (b.size < b.length + length) {
        // Example: 4000 bytes used of 4096 and 200 more to add. The growth is the larger of 200
        // and 4096, so the new size is 8096 and later small pieces need no realloc.
        size_t grow = length > min_grow ? length : min_grow;
        size_t size = b.length + grow;
        if (size < b.length + length)
            size = b.length + length;
        // The result goes to a separate pointer because a failed realloc leaves the old block
        // valid and still owned by the buffer.
        char *p = static_cast<char *>(realloc(b.bytes, size));
        if (p == nullptr)
            return; /* the text is lost; what is there stays whole */
        b.bytes = p;
        b.size = size;
    }
    memcpy(b.bytes + b.length, text, length);
    b.length += length;
}

void OutputDriver::appendConverted(Buffer &b, const char *text, size_t length, size_t min_grow)
{
    // Converts each piece by itself when the content type asked for it; if that fails, the bytes
    // are stored as they came.
    if (m_convertTo1208 && m_pConfig != nullptr) {
        char  *conv = nullptr;
        size_t conv_len = 0;
        if (Util_Convert(m_pSession, static_cast<uint32_t>(QelWWW_Codepage(m_pConfig, m_pSession)),
                         1208, text, length, &conv, &conv_len) == ARCICONV_OKAY) {
            appendText(b, conv, conv_len, min_grow);
            free(conv);
            return;
        }
        free(conv);
    }
    appendText(b, text, length, min_grow);
}

// The first argument is a printf format, so page text that may hold a '%' has to be passed through
// "%s" or addItemBySize.
void OutputDriver::addItem(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string t = qelout_Format(format, ap);
    va_end(ap);
    appendConverted(m_htmlbody, t.data(), t.size(), QELOUT_GROW);
}

// Takes the bytes as they are, zero bytes included, with neither formatting nor conversion at this
// point. As part of the body they are still converted by getData when the two pages differ.
void OutputDriver::addItemBySize(const char *bytes, size_t length)
{
    appendText(m_htmlbody, bytes, length, QELOUT_GROW);
}

void OutputDriver::addHTMLHeader(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string t = qelout_Format(format, ap);
    va_end(ap);
    appendConverted(m_htmlheader, t.data(), t.size(), QELOUT_GROW);
}

void OutputDriver::addHTMLHeader(size_t length, const char *bytes)
{
    appendConverted(m_htmlheader, bytes, length, QELOUT_GROW);
}

void OutputDriver::addHTMLHeaderBySize(size_t /*extra*/, const char *format, ...)
{
    /* Texts of any length are formatted whole, so the extra room that
     * callers name is not needed. */
    va_list ap;
    va_start(ap, format);
    std::string t = qelout_Format(format, ap);
    va_end(ap);
    appendConverted(m_htmlheader, t.data(), t.size(), QELOUT_GROW);
}

void OutputDriver::addHTMLFooter(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string t = qelout_Format(format, ap);
    va_end(ap);
    appendConverted(m_htmlfooter, t.data(), t.size(), QELOUT_GROW);
}

void OutputDriver::addData(const char *bytes, size_t length)
{
    // The growth includes the length itself, so spare room is left even after a large piece: 10000
    // bytes into an empty buffer allocate 14096.
    appendText(m_data, bytes, length, length + QELOUT_GROW);
}

void OutputDriver::addFormatData(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string t = qelout_Format(format, ap);
    va_end(ap);
    // Each call makes one line; the line end is added first so that it is converted along with the
    // text.
    t += '\n';
    appendConverted(m_data, t.data(), t.size(), t.size() + QELOUT_GROW);
}

void OutputDriver::getHtmlHeader(char **bytes, size_t *length) const
{
    // When no header was written the outputs keep their old values, so the caller must set them
    // beforehand.
    if (bytes == nullptr || length == nullptr || m_htmlheader.bytes == nullptr)
        return;
    *bytes = qelout_Dup(m_htmlheader.bytes, m_htmlheader.length);
    *length = *bytes != nullptr ? m_htmlheader.length : 0;
}

void OutputDriver::getHtmlFooter(char **bytes, size_t *length) const
{
    if (bytes == nullptr || length == nullptr || m_htmlfooter.bytes == nullptr)
        return;
    *bytes = qelout_Dup(m_htmlfooter.bytes, m_htmlfooter.length);
    *length = *bytes != nullptr ? m_htmlfooter.length : 0;
}

// Joins the parts into a new buffer and leaves the collected ones alone, so it can be called
// again. Unlike the two getters above, it clears the outputs first.
void OutputDriver::getData(char **bytes, size_t *length)
{
    if (bytes == nullptr || length == nullptr)
        return;
    *bytes = nullptr;
    *length = 0;
    const char *mid = nullptr;
    size_t      mid_len = 0;
    char       *conv = nullptr;
    if (m_htmlbody.bytes != nullptr) {
        mid = m_htmlbody.bytes;
        mid_len = m_htmlbody.length;
        size_t conv_len = 0;
        // Only the HTML body is converted; header, footer and raw data are copied as stored. If
        // the conversion fails, the body goes out in its input page.
        if (m_inCP != m_outCP &&
            Util_Convert(m_pSession, static_cast<uint32_t>(m_inCP), static_cast<uint32_t>(m_outCP),
                         m_htmlbody.bytes, m_htmlbody.length, &conv, &conv_len) == ARCICONV_OKAY) {
            mid = conv;
            mid_len = conv_len;
        }
    } else if (m_data.bytes != nullptr) {
        mid = m_data.bytes;
        mid_len = m_data.length;
    }
    // Uses the length after conversion, which can differ from the stored body's length.
    size_t total = m_htmlheader.length + mid_len + m_htmlfooter.length;
    // Nothing was written at all: the caller gets null and 0, not an allocated empty body.
    if (m_htmlheader.bytes == nullptr && mid == nullptr && m_htmlfooter.bytes == nullptr) {
        free(conv);
        return;
    }
    char *out = static_cast<char *>(malloc(total > 0 ? total : 1));
    if (out != nullptr) {
        size_t at = 0;
        if (m_htmlheader.length > 0) {
            memcpy(out, m_htmlheader.bytes, m_htmlheader.length);
            at += m_htmlheader.length;
        }
        if (mid_len > 0) {
            memcpy(out + at, mid, mid_len);
            at += mid_len;
        }
        if (m_htmlfooter.length > 0)
            memcpy(out + at, m_htmlfooter.bytes, m_htmlfooter.length);
        *bytes = out;
        *length = total;
    }
    free(conv);
}

/* ---- cookies --------------------------------------------------------------------------- */

void OutputDriver::clearCookies()
{
    const char *attrs = m_pSession != nullptr && m_pSession->bHttps
                            ? "; HttpOnly; SameSite=Lax; Secure"
                            : "; HttpOnly; SameSite=Lax";
    // Sends each cookie with an empty value, as in "UXAQS=; HttpOnly; SameSite=Lax", and takes
    // three header slots.
    for (const char *name : {"UXAQS", "UXALOGID", "UXATO"})
        addHTTPHeader("Set-Cookie", "%s=%s", name, attrs);
}

bool OutputDriver::setCookies()
{
    if (m_pSession == nullptr || m_pConfig == nullptr)
        return false;
    SESSION    *s = m_pSession;
    CONFIG     *c = m_pConfig;
    const char *attrs = s->bHttps ? "; HttpOnly; SameSite=Lax; Secure" : "; HttpOnly; SameSite=Lax";
    bool        ok = true;
    /* A value with a line end is refused whole: escaping would carry it,
     * but no server, user, password or directory holds one. */
    bool line_end = false;
    // All four texts are checked, including the directory, even when the connect type would leave
    // it out of the cookie.
    for (const char *v : {s->szServer, s->szUser, s->szPassword, s->szLocalDir})
        if (strpbrk(v, "\r\n") != nullptr)
            line_end = true;
    if (s->bSendPWCookie && line_end) {
        if (c->bLog)
            log_message(c, "setCookies: a value of the UXAQS cookie holds a line end, not sent");
        // Only this cookie is given up; the other two are still tried, and the call answers false
        // at the end.
        ok = false;
    } else if (s->bSendPWCookie) {
        std::string server, user, password, local;
        if (s->bEncryptCookies) {
            server = qelout_CookieEncoded(c, s, s->szServer);
            user = qelout_CookieEncoded(c, s, s->szUser);
        } else {
            server = qelout_CookieText(c, s, s->szServer);
            user = qelout_CookieText(c, s, s->szUser);
        }
        /* The password leaves only sealed, whatever EncryptCookies says; a
         * password that cannot be sealed is not sent at all. */
        char *sealed = QelWWW_SealCookieValue(c, "UXAQS", s->szPassword);
        // If sealing fails, password stays empty and the cookie still goes out with an empty _p.
        if (sealed != nullptr) {
            // The sealed text is hexadecimal, so without the Base64 step it needs no URL escape.
            password = s->bEncryptCookies ? qelout_CookieEncoded(c, s, sealed) : sealed;
            free(sealed);
        }
        if (s->cConnectType == 'L')
            local = "&_local=" + qelout_CookieText(c, s, s->szLocalDir);
        // For server db1, port 80, page 1208 and user ann the value starts
        // "_s=db1&_pt=80&_cp=1208&_u=ann&_p=". The directory has to come before attrs, whose first
        // ';' ends the value. The whole text must fit the header limit, or the cookie is refused.
        ok = addHTTPHeader("Set-Cookie", "%s=%s=%s&%s=%d&%s=%d&%s=%s&%s=%s%s%s", "UXAQS", "_s",
                           server.c_str(), "_pt", s->iPort, "_cp", QelWWW_Codepage(c, s), "_u",
                           user.c_str(), "_p", password.c_str(), local.c_str(), attrs);
    }
    // The call stands left of && so that it runs even when an earlier cookie was refused.
    if (s->bSendLogidCookie)
        ok = addHTTPHeader("Set-Cookie", "%s=%ld%s", "UXALOGID", s->lLogID, attrs) && ok;
    if (c->bReportServerTimeout)
        ok = addHTTPHeader("Set-Cookie", "%s=%lld%s", "UXATO", static_cast<long long>(s->lLastUsed),
                           attrs) &&
             ok;
    return ok;
}

/* ---- output ------------------------------------------------------------------------------ */

void OutputDriver::outputToStdOut()
{
    char  *body = nullptr;
    size_t len = 0;
    // The body is built before any header is written, because Content-length needs its size after
    // conversion.
    getData(&body, &len);
    // Overwrites a length set by a handler, so the number always matches the bytes getData
    // answered, 0 included.
    addHTTPHeader("Content-length", "%zu", len);
    FILE *fp = m_outFP != nullptr ? m_outFP : stdout;
    for (unsigned i = 0; i < m_httpheadercount; ++i)
        fprintf(fp, "%s: %s%c", m_httpheaders[i][0], m_httpheaders[i][1], 10);
    // The empty line ends the headers; whatever follows is read as body.
    fputc(10, fp);
    // Written by length, not as a text, because raw data may hold zero bytes.
    if (body != nullptr && len > 0)
        fwrite(body, 1, len, fp);
    fflush(fp);
    free(body);
}

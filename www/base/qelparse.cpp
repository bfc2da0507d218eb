/*
 * qelparse.cpp - the request text parser and the URL text helpers.
 */
#include "qelparse.h"

#include "qelbas64.h"
#include "qelckey.h"
#include "qelutil.h"

#include <cstdlib>
#include <cstring>

namespace
{

// Splits request text into decoded name/value pairs and supplies the URL, cookie and character
// helpers around that work. set() turns UTF-8 text into UCS-2 units and hands them to parse(),
// which finds the '=' and '&' borders and passes each span through convertUnits() and
// toConfigured() into the pairs table. addItem() and addToList() fill the same table from outside
// the text, and the getItem family reads it. Splitting comes before URL-decoding, so an escaped
// "%26" inside a value does not act as a separator. Pairs stay until the destructor frees them.
const uint32_t qelparse_UTF8 = 1208;
const uint32_t qelparse_UCS2 = 1200;

uint32_t qelparse_ConfiguredPage(const CONFIG *config, const SESSION *session)
{
    return static_cast<uint32_t>(QelWWW_Codepage(config, session));
}

/* A zero-terminated copy of n bytes. */
char *qelparse_Copy(const char *p, size_t n)
{
    char *t = static_cast<char *>(malloc(n + 1));
    if (t != nullptr) {
        // With n 0 nothing is read from p, so a null p is accepted and gives an empty text.
        if (n > 0)
            memcpy(t, p, n);
        t[n] = '\0';
    }
    return t;
}

} // namespace

/* ---- Parse ------------------------------------------------------------------------- */

Parse::Parse()
    : the_str(nullptr), char_length(0), byte_length(0), m_pConfig(nullptr), m_pSession(nullptr),
      pairs_len(0)
{
}

Parse::Parse(CONFIG *config, SESSION *session, const char *text) : Parse()
{
    m_pConfig = config;
    m_pSession = session;
    set(text);
}

Parse::~Parse()
{
    free(the_str);
    freePairs();
}

void Parse::freePairs()
{
    for (int i = 0; i < pairs_len; ++i) {
        free(pairs[i][0]);
        free(pairs[i][1]);
    }
    pairs_len = 0;
}

void Parse::set(const char *text)
{
    // Only the text is reset here. Pairs already in the list are kept, and parse() appends behind
    // them.
    free(the_str);
    the_str = nullptr;
    char_length = 0;
    byte_length = 0;
    if (text == nullptr)
        return;
    char  *ucs = nullptr;
    size_t len = 0;
    if (Util_Convert(m_pSession, qelparse_UTF8, qelparse_UCS2, text, strlen(text) + 1, &ucs,
                     &len) != ARCICONV_OKAY ||
        ucs == nullptr || len < 2) {
        free(ucs);
        return;
    }
    /* The converted terminator is in the text; the count stops at the first
     * zero unit, and never runs past the converted length. */
    the_str = reinterpret_cast<uint16_t *>(ucs);
    size_t units = len / 2;
    size_t n = 0;
    while (n < units && the_str[n] != 0)
        ++n;
    // The two length calls below get no limit, so a text without a zero unit inside its converted
    // length is dropped before they could run past the buffer.
    if (n == units) {
        free(the_str);
        the_str = nullptr;
        return;
    }
    char_length = ArcOS_UCScharlen(the_str);
    byte_length = static_cast<int>(ArcOS_UCSstrlen(the_str));
    parse();
}

// Takes over utf8 and answers either that same pointer or a replacement, having freed the
// original. The caller must go on with the answer only. The length comes from strlen, so a zero
// byte decoded from "%00" ends the text here.
char *Parse::toConfigured(char *utf8)
{
    char  *out = nullptr;
    size_t len = 0;
    if (Util_Convert(m_pSession, qelparse_UTF8, qelparse_ConfiguredPage(m_pConfig, m_pSession),
                     utf8, strlen(utf8), &out, &len) != ARCICONV_OKAY) {
        free(out);
        return utf8; /* the text goes on as it was */
    }
    char *t = qelparse_Copy(out, len);
    free(out);
    if (t == nullptr)
        return utf8;
    free(utf8);
    return t;
}

// Goes back to UTF-8 before URL-decoding, because one character may be spread over several
// escapes: "%C3%A9" must first become the bytes C3 A9 and can only then be converted as one
// character.
char *Parse::convertUnits(size_t from, size_t to)
{
    char  *utf8 = nullptr;
    size_t len = 0;
    // An empty span, such as the value in "a=", skips the conversion and gives an empty text,
    // which keeps null free to mean failure.
    if (to > from) {
        if (Util_Convert(m_pSession, qelparse_UCS2, qelparse_UTF8,
                         reinterpret_cast<const char *>(the_str + from), (to - from) * 2, &utf8,
                         &len) != ARCICONV_OKAY) {
            free(utf8);
            return nullptr;
        }
    }
    char *t = qelparse_Copy(utf8 != nullptr ? utf8 : "", len);
    free(utf8);
    if (t == nullptr)
        return nullptr;
    ::remove_escape(t);
    return toConfigured(t);
}

int Parse::parse()
{
    const uint16_t *s = the_str;
    size_t          n = char_length;
    size_t          start = 0;
    size_t          i = 0;
    while (s != nullptr && i < n && pairs_len < QELPARSE_MAX_PAIRS) {
        if (s[i] != '=') {
            ++i;
            continue;
        }
        // The value runs to the next '&', so further '=' characters belong to it: "a=b=c" gives
        // the name "a" and the value "b=c".
        size_t value = i + 1;
        size_t end = value;
        while (end < n && s[end] != '&')
            ++end;
        /* A segment behind the '&' that holds no '=' belongs to this value;
         * only that one segment is taken in. */
        if (end < n) {
            // In "a=1&xyz&b=2" end is 3 and k stops at 7 without meeting an '=', so end moves to 7
            // and the value is "1&xyz". In "a=1&b=2" the '=' at 5 leaves end at 3.
            size_t k = end + 1;
            bool   has_eq = false;
            while (k < n && s[k] != '&') {
                if (s[k] == '=')
                    has_eq = true;
                ++k;
            }
            if (!has_eq && k > end + 1)
                end = k;
        }
        char *name = convertUnits(start, i);
        // A name that cannot be converted ends the parse, while a value that cannot drops just its
        // own pair and the loop goes on.
        if (name == nullptr)
            break;
        char *val = convertUnits(value, end);
        if (val == nullptr) {
            free(name);
        } else {
            pairs[pairs_len][0] = name;
            pairs[pairs_len][1] = val;
            ++pairs_len;
        }
        /* A '=' right behind the '&' does not start a pair. */
        start = end + 1;
        // For "a=1&b=2" the first pair has end 3, so start becomes 4, the 'b', and i becomes 5,
        // its '='. Both may pass n at the end of the text; the loop test then stops before
        // anything is read.
        i = end + 2;
    }
    return 0;
}

void Parse::addItem(const char *name, char *value)
{
    // These tests come before value is decoded in place, so a call refused here leaves the
    // caller's buffer as it was. The list gets converted copies; value itself stays with the
    // caller.
    if (name == nullptr || value == nullptr || pairs_len >= QELPARSE_MAX_PAIRS)
        return;
    ::remove_escape(value);
    char *n = strdup(name);
    if (n == nullptr)
        return;
    char    *conv = nullptr;
    size_t   len = 0;
    uint32_t cp = qelparse_ConfiguredPage(m_pConfig, m_pSession);
    // Unlike toConfigured(), which keeps the UTF-8 text, a failed conversion here drops the whole
    // pair.
    if (Util_Convert(m_pSession, qelparse_UTF8, cp, n, strlen(n), &conv, &len) != ARCICONV_OKAY) {
        free(conv);
        free(n);
        return;
    }
    free(n);
    n = qelparse_Copy(conv, len);
    free(conv);
    conv = nullptr;
    if (n == nullptr)
        return;
    if (Util_Convert(m_pSession, qelparse_UTF8, cp, value, strlen(value), &conv, &len) !=
        ARCICONV_OKAY) {
        free(conv);
        free(n);
        return;
    }
    char *v = qelparse_Copy(conv, len);
    free(conv);
    if (v == nullptr) {
        free(n);
        return;
    }
    addToList(n, v);
}

void Parse::addToList(char *name, char *value)
{
    // Ownership passes even when the table is full: both texts are freed here, so the caller must
    // not use them after the call.
    if (pairs_len >= QELPARSE_MAX_PAIRS) {
        free(name);
        free(value);
        return;
    }
    pairs[pairs_len][0] = name;
    pairs[pairs_len][1] = value;
    ++pairs_len;
}

char *Parse::getItem(const char *name)
{
    if (name == nullptr)
        return nullptr;
    // When a name occurs more than once, the later pairs are reachable only through nameAt() and
    // valueAt().
    for (int i = 0; i < pairs_len; ++i)
        if (strcmp(pairs[i][0], name) == 0)
            return strdup(pairs[i][1]);
    return nullptr;
}

int Parse::itemExists(const char *name)
{
    if (name == nullptr)
        return 0;
    for (int i = 0; i < pairs_len; ++i)
        if (strcmp(pairs[i][0], name) == 0)
            return 1;
    return 0;
}

char *Parse::getItemN(const char *short_name, const char *long_name)
{
    if (short_name == nullptr)
        return nullptr;
    char *v = getItem(short_name);
    // The long name is tried only when the short one is absent. A short name with an empty value
    // counts as found.
    if (v == nullptr && long_name != nullptr)
        v = getItem(long_name);
    return v;
}

char *Parse::getItemN(const char *short_name, const char *long_name, int decode)
{
    char *v = getItemN(short_name, long_name);
    if (v == nullptr || !decode)
        return v;
    // Without a pBase64 object d stays null, so a caller that asked for decoding never gets the
    // encoded text instead. The URL-decoding below is a second one, for escapes that were inside
    // the Base64 data.
    char *d = nullptr;
    if (m_pConfig != nullptr && m_pConfig->pBase64 != nullptr)
        d = m_pConfig->pBase64->decode(v);
    free(v);
    if (d != nullptr)
        ::remove_escape(d);
    return d;
}

char *Parse::getSealedItemN(const char *short_name, const char *long_name, int decode,
                            const char *cookie_name)
{
    char *v = getItemN(short_name, long_name, decode);
    if (v == nullptr)
        return nullptr;
    char *clear = QelWWW_OpenCookieValue(m_pConfig, cookie_name, v);
    free(v);
    return clear;
}

void Parse::remove_escape(char *text)
{
    ::remove_escape(text);
}

int Parse::hex(char c)
{
    return ::hex(c);
}

/* ---- helpers ----------------------------------------------------------------------- */

int hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // The cast keeps bytes from 0x80 up from reaching ArcOS_tolower as negative numbers.
    int l = ArcOS_tolower(static_cast<unsigned char>(c));
    if (l >= 'a' && l <= 'z')
        return l - 87;
    return 0;
}

void remove_escape(char *text)
{
    if (text == nullptr)
        return;
    char *out = text;
    // Output never gets longer than input, so out cannot overtake p. "%4a" reads 4 and 10, writes
    // 0x4A ('J') and moves on three. "%00" writes a zero byte, which later string functions take
    // as the end.
    for (char *p = text; *p != '\0';) {
        if (*p == '%' && p[1] != '\0' && p[2] != '\0') {
            *out++ = static_cast<char>(((hex(p[1]) << 4) | hex(p[2])) & 0xFF);
            p += 3;
        } else if (*p == '+') {
            *out++ = ' ';
            ++p;
        } else {
            *out++ = *p++;
        }
    }
    *out = '\0';
}

char *URLize(CONFIG * /*config*/, SESSION *session, const char *text, char *out, int full)
{
    static const char digits[] = "0123456789ABCDEF";
    if (out == nullptr)
        return nullptr;
    char *o = out;
    // Without a SESSION the browser is unknown, and '@' is then encoded even when full is 0.
    bool  at_ok = session != nullptr &&
                 ((session->browser.iType & 1) != 0 ||
                  ((session->browser.iType & 2) != 0 && session->browser.iVersion == 3));
    // Reading unsigned bytes keeps both digit indexes within 0 to 15: byte 0xE9 gives 14 and 9,
    // written as "%E9".
    for (const unsigned char *p =
             reinterpret_cast<const unsigned char *>(text != nullptr ? text : "");
         *p != '\0'; ++p) {
        unsigned char c = *p;
        bool          copy =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.';
        if (!full && (c == '_' || c == '-' || c == '*' || (c == '@' && at_ok)))
            copy = true;
        if (copy) {
            *o++ = static_cast<char>(c);
        } else {
            *o++ = '%';
            *o++ = digits[c >> 4];
            *o++ = digits[c & 15];
        }
    }
    *o = '\0';
    return out;
}

char *charrep(char *text, char c1, char c2)
{
    if (text == nullptr)
        return nullptr;
    for (char *p = text; *p != '\0'; ++p)
        if (*p == c1)
            *p = c2;
    return text;
}

char *charrepwithstr(const char *text, char c, const char *rep)
{
    if (text == nullptr || c == '\0' || rep == nullptr || *rep == '\0')
        return nullptr;
    size_t rlen = strlen(rep);
    size_t hits = 0;
    for (const char *p = text; *p != '\0'; ++p)
        if (*p == c)
            ++hits;
    // Each hit swaps one byte for rlen bytes; rlen is at least 1 here, so the subtraction cannot
    // wrap. "a b" with "%20" for the blank needs 3 + 1 * 2 + 1 = 6 bytes. Hits inside double-byte
    // characters are counted but not replaced, so the size is an upper bound.
    char *out = static_cast<char *>(malloc(strlen(text) + hits * (rlen - 1) + 1));
    if (out == nullptr)
        return nullptr;
    char *o = out;
    for (const char *p = text; *p != '\0';) {
        if (ArcOS_IsDBCSLeadByte(static_cast<unsigned char>(*p)) && p[1] != '\0') {
            *o++ = *p++;
            *o++ = *p++;
        } else if (*p == c) {
            memcpy(o, rep, rlen);
            o += rlen;
            ++p;
        } else {
            *o++ = *p++;
        }
    }
    *o = '\0';
    return out;
}

int numeric(const char *text)
{
    if (text == nullptr)
        return 0;
    // Signs, blanks and decimal points fail the test. Length is not limited, so a text that passes
    // may still be too large for an integer type.
    for (const char *p = text; *p != '\0'; ++p)
        if (*p < '0' || *p > '9')
            return 0;
    return 1;
}

int string_cmp(const void *a, const void *b)
{
    // qsort hands over the addresses of the array elements, which are themselves pointers, hence
    // the extra dereference.
    return ArcOS_strcmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}

void Util_GetCookie(const char *header, const char *name, char **value)
{
    if (value == nullptr)
        return;
    *value = nullptr;
    if (header == nullptr || name == nullptr || *name == '\0')
        return;
    size_t      nlen = strlen(name);
    const char *found = nullptr; /* the start of the value taken */
    int         seen = 0;
    // For "a=1; b=2; a=3" and the name "a", found is first "1" and then "3", where seen reaches 2
    // and the loop ends. A third occurrence is not looked at.
    for (const char *p = header; *p != '\0' && seen < 2;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        const char *eq = p;
        while (*eq != '\0' && *eq != '=' && *eq != ';')
            ++eq;
        /* The name of this cookie runs to its '='; blanks before the '='
         * are not part of it. */
        const char *name_end = eq;
        while (name_end > p && (name_end[-1] == ' ' || name_end[-1] == '\t'))
            --name_end;
        const char *val = *eq == '=' ? eq + 1 : eq;
        const char *end = val;
        // A double-byte character is stepped over whole, so a second byte that equals ';' does not
        // end the value.
        while (*end != '\0' && *end != ';')
            end = ArcOS_IsDBCSLeadByte(static_cast<unsigned char>(*end)) && end[1] != '\0'
                      ? end + 2
                      : end + 1;
        if (*eq == '=' && static_cast<size_t>(name_end - p) == nlen && memcmp(p, name, nlen) == 0) {
            ++seen;
            found = val;
        }
        p = *end == ';' ? end + 1 : end;
    }
    if (found == nullptr)
        return;
    // found still points into the header, so its end is searched again with the same stepping.
    // Blanks around the value are kept. An empty second occurrence gives null even when the first
    // had a value.
    const char *end = found;
    while (*end != '\0' && *end != ';')
        end = ArcOS_IsDBCSLeadByte(static_cast<unsigned char>(*end)) && end[1] != '\0' ? end + 2
                                                                                       : end + 1;
    if (end == found)
        return;
    *value = qelparse_Copy(found, static_cast<size_t>(end - found));
}

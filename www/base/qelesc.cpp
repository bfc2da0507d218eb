/*
 * qelesc.cpp - escaping of values written into pages, one rule per context.
 */
#include "qelesc.h"

#include <cstdlib>
#include <cstring>

namespace
{

// Indexed by a half byte (0 to 15). The character references, the %XX escapes and the \xXX escapes
// all take their upper-case digits from here.
const char qelesc_Hex[] = "0123456789ABCDEF";

// Characters without a named reference take the default branch, always with two digits: an
// apostrophe (0x27) becomes &#x27; and a line feed &#x0A;.
void qelesc_Ref(std::string &out, unsigned char c)
{
    switch (c) {
    case '&':
        out += "&amp;";
        return;
    case '<':
        out += "&lt;";
        return;
    case '>':
        out += "&gt;";
        return;
    case '"':
        out += "&quot;";
        return;
    default:
        out += "&#x";
        out += qelesc_Hex[c >> 4];
        out += qelesc_Hex[c & 15];
        out += ';';
    }
}

// The ranges are spelled out, so the answer does not depend on the locale, and a byte of 0x80 or
// above is always escaped.
bool qelesc_Unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

} // namespace

std::string QelWWW_EscapeStr(QelWWWEscape context, const char *text)
{
    std::string out;
    if (text == nullptr)
        return out;
    // Read as unsigned: a negative char would pass the c < 0x20 tests and index qelesc_Hex out of
    // range.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    size_t               n = strlen(text);
    out.reserve(n + n / 4 + 8);
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = p[i];
        switch (context) {
        case QELWWW_ESC_TEXT:
            if (c == '&' || c == '<' || c == '>' || c == '"' || c == '\'')
                qelesc_Ref(out, c);
            else
                out += static_cast<char>(c);
            break;
        case QELWWW_ESC_ATTR:
            if (c == '&' || c == '<' || c == '>' || c == '"' || c == '\'' || c == '`' || c == '=' ||
                c < 0x20 || c == 0x7F)
                qelesc_Ref(out, c);
            else
                out += static_cast<char>(c);
            break;
        case QELWWW_ESC_URL:
            if (qelesc_Unreserved(c)) {
                out += static_cast<char>(c);
            } else {
                out += '%';
                out += qelesc_Hex[c >> 4];
                out += qelesc_Hex[c & 15];
            }
            break;
        case QELWWW_ESC_SCRIPT:
            // The bound i + 2 < n keeps both look-ahead bytes inside the text. Any other sequence
            // starting with 0xE2 falls through and is copied unchanged.
            if (c == 0xE2 && i + 2 < n && p[i + 1] == 0x80 &&
                (p[i + 2] == 0xA8 || p[i + 2] == 0xA9)) {
                out += p[i + 2] == 0xA8 ? "\\u2028" : "\\u2029";
                // Together with the loop's own ++i this steps over all three bytes of the
                // separator.
                i += 2;
            } else if (c == '\\' || c == '\'' || c == '"' || c == '<' || c == '>' || c == '&' ||
                       c < 0x20 || c == 0x7F) {
                out += "\\x";
                out += qelesc_Hex[c >> 4];
                out += qelesc_Hex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
            break;
        }
    }
    return out;
}

char *QelWWW_Escape(QelWWWEscape context, const char *text)
{
    // Checked here because QelWWW_EscapeStr has no branch for an unknown context and would answer
    // an empty text.
    if (context < QELWWW_ESC_TEXT || context > QELWWW_ESC_SCRIPT)
        return nullptr;
    std::string s = QelWWW_EscapeStr(context, text);
    char       *out = static_cast<char *>(malloc(s.size() + 1));
    if (out != nullptr)
        memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

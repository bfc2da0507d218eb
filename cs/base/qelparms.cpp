/*
 * qelparms.cpp - the text engine of application parameter texts
 * (cs/base/qelparms.h): finding sections and entries, and editing the text in
 * place within the caller's capacity.
 *
 * Every scan stops at the text's terminator; an edit first checks that the
 * text after it, with its terminator, fits the capacity, and moves the tail
 * with memmove.
 */
#include "cs/base/qelparms.h"

#include <cstring>
#include <mutex>
#include <string>

// The defaults are ASCII, so texts can be searched before ParmsInit runs. Each string twin keeps
// its second byte zero, because ParmsInit writes only index 0.
ParmsDelimiters ParmsDelims = {'[', ']', '>', '<', "[", "]", ">", "<"};

// These names are writable arrays because ParmsInit overwrites bytes of the first three in place.
char ParmsFixedSectionName[] = "@_FIXED_@";
char ParmsPrintOptionsSectionName[] = "@_PRINT_OPTIONS_@";
char ParmsLoadPageIdName[] = "@_PageIdentifier_@";
char ParmsLocalPrintSectionName[] = "_LOCAL_PRINT_OVERLAY_";

namespace
{

// Serialises concurrent ParmsInit calls only; the search and edit functions read the delimiters
// without taking it.
std::mutex parms_init_lock;

// Both header forms count whichever one the text uses, so a line beginning with '>' also ends a
// section in a '[' text.
bool parms_IsOpen(char c)
{
    return c == ParmsDelims.open || c == ParmsDelims.open_gt;
}

bool parms_AtLineStart(const char *text, const char *p)
{
    // The pointer comparison comes first, so the byte before the buffer is never read.
    return p == text || p[-1] == '\n';
}

/* Equal over the longer of the two lengths: same length and bytes. */
bool parms_Same(const char *a, size_t alen, const char *b)
{
    return strlen(b) == alen && memcmp(a, b, alen) == 0;
}

/* The next close delimiter behind from that is directly followed by a line
 * feed, or null. */
const char *parms_FindClose(const char *from, char close)
{
    for (const char *c = strchr(from, close); c != nullptr; c = strchr(c + 1, close)) {
        // A close delimiter inside a name is passed over: "[a]b]" plus line feed yields the name
        // "a]b". At the end of the text c[1] is the terminator, so a header without its line feed
        // is not found.
        if (c[1] == '\n')
            return c;
    }
    return nullptr;
}

// Walks the headers of one delimiter pair from the top, so the first of several equal names wins.
const char *parms_FindSectionPass(const char *text, const char *name, char open, char close)
{
    const char *p = text;
    for (;;) {
        const char *o = strchr(p, open);
        if (o == nullptr)
            return nullptr;
        // An open delimiter inside a value, as in KEY=a[1], is no header; the search resumes one
        // byte further on.
        if (!parms_AtLineStart(text, o)) {
            p = o + 1;
            continue;
        }
        const char *c = parms_FindClose(o + 1, close);
        if (c == nullptr)
            return nullptr;
        // For "[AB]" plus line feed, o is at 0 and c at 3, so the name length is 2 and the entries
        // start at 5.
        if (parms_Same(o + 1, static_cast<size_t>(c - o - 1), name))
            return c + 2;
        p = c + 2;
    }
}

/* A piece that is written into the text: no CR or LF. */
bool parms_Clean(const char *s)
{
    // Null counts as unclean, so callers can take strlen of a piece that passed.
    return s != nullptr && strpbrk(s, "\r\n") == nullptr;
}

/* Makes room for add bytes at pos (the tail moves right). */
bool parms_Open(char *text, size_t cap, char *pos, size_t add)
{
    size_t len = strlen(text);
    // The 1 is the terminator: 10 bytes plus 5 need a capacity of 16. The test precedes the move,
    // so a refusal leaves the text untouched.
    if (len + add + 1 > cap)
        return false;
    // The gap still holds old bytes afterwards; the caller must fill exactly add bytes.
    memmove(pos + add, pos, strlen(pos) + 1);
    return true;
}

} // namespace

// The order of the five bytes is a contract with ParmsInit, which picks them out by index.
void ParmsInitBuf(int ebcdic, char buf[5])
{
    static const char kAscii[5] = {'[', ']', '@', '>', '<'};
    static const char kCp500[5] = {'\x4A', '\x5A', '\x7C', '\x6E', '\x4C'};
    memcpy(buf, ebcdic ? kCp500 : kAscii, sizeof kAscii);
}

void ParmsInit(ArcIconvStartupHandle hndl, unsigned long cp)
{
    char delims[5];
    // ASCII is the fallback and is replaced only when all five bytes convert.
    ParmsInitBuf(0, delims);
    if (ArcICONV_IsEBCDIC(static_cast<ArcIconvCP>(cp))) {
        ArcIconvHandle *conv = nullptr;
        char            in[5];
        char            out[5];
        size_t          out_size = sizeof out;
        ParmsInitBuf(1, in);
        if (ArcICONV_Init(hndl, 500, static_cast<ArcIconvCP>(cp), &conv) == ARCICONV_OKAY) {
            if (ArcICONV_Convert(conv, in, sizeof in, out, &out_size) == ARCICONV_OKAY &&
                out_size == sizeof out)
                memcpy(delims, out, sizeof out);
            // A failed close of the converter also falls back to ASCII, even after a good
            // conversion.
            if (ArcICONV_Term(conv) != ARCICONV_OKAY)
                ParmsInitBuf(0, delims);
        }
    }
    std::lock_guard<std::mutex> guard(parms_init_lock);
    ParmsDelimiters            &d = ParmsDelims;
    d.open = d.open_s[0] = delims[0];
    d.close = d.close_s[0] = delims[1];
    d.open_gt = d.open_gt_s[0] = delims[3];
    d.close_lt = d.close_lt_s[0] = delims[4];
    /* The '@' of the three names: the first and last byte, and nothing else
     * of those names is an '@'. */
    for (char *name : {ParmsFixedSectionName, ParmsPrintOptionsSectionName, ParmsLoadPageIdName}) {
        // The bytes are found by position, not by searching for '@', so a repeated ParmsInit still
        // works after they have changed.
        size_t n = strlen(name);
        name[0] = delims[2];
        name[n - 1] = delims[2];
    }
}

char *ParmsFindSection(const char *text, const char *name)
{
    if (text == nullptr || name == nullptr)
        return nullptr;
    // The whole text is searched for the '[' form first, so such a section wins even over an
    // earlier '>' one of the same name.
    const char *s = parms_FindSectionPass(text, name, ParmsDelims.open, ParmsDelims.close);
    if (s == nullptr)
        s = parms_FindSectionPass(text, name, ParmsDelims.open_gt, ParmsDelims.close_lt);
    return const_cast<char *>(s);
}

char *ParmsFindEntry(const char *section, const char *key)
{
    if (section == nullptr || key == nullptr)
        return nullptr;
    /* The section ends at the next line that begins with an open delimiter. */
    const char *end = section;
    // The section start counts as a line start, so an empty section followed directly by another
    // header ends at once.
    while (*end != '\0' && !(parms_AtLineStart(section, end) && parms_IsOpen(*end)))
        ++end;
    const char *cur = section;
    for (;;) {
        const char *eq = strchr(cur, '=');
        // The search for '=' can run into the next section, so a hit at or behind end means this
        // section has no further entry.
        if (eq == nullptr || eq >= end)
            return nullptr;
        if (parms_Same(cur, static_cast<size_t>(eq - cur), key))
            return const_cast<char *>(eq + 1);
        const char *lf = strchr(eq + 1, '\n');
        if (lf == nullptr)
            return nullptr;
        cur = lf + 1;
    }
}

char *ParmsFindLineEnd(const char *value)
{
    if (value == nullptr)
        return nullptr;
    return const_cast<char *>(strchr(value, '\n'));
}

char *ParmsGetEntryValue(const char *text, const char *section, const char *key, char *out,
                         size_t out_size)
{
    if (out == nullptr || out_size == 0)
        return nullptr;
    // Emptied before the search, so a missing entry leaves an empty string along with the null
    // answer.
    out[0] = '\0';
    const char *v = ParmsFindEntry(ParmsFindSection(text, section), key);
    if (v == nullptr)
        return nullptr;
    size_t n = strcspn(v, "\n");
    // With out_size 4 the value "12345" is cut to "123", leaving a byte for the terminator.
    if (n >= out_size)
        n = out_size - 1;
    memcpy(out, v, n);
    out[n] = '\0';
    return out;
}

char *ParmsAddSection(char *text, size_t cap, const char *name)
{
    if (text == nullptr || !parms_Clean(name))
        return nullptr;
    size_t len = strlen(text);
    bool   lf = len > 0 && text[len - 1] != '\n';
    // The 3 covers both delimiters and the line feed. Adding V to "A=1" takes 1 + 1 + 3 = 5 bytes,
    // so the capacity must be at least 9.
    size_t add = (lf ? 1 : 0) + strlen(name) + 3;
    if (len + add + 1 > cap)
        return nullptr;
    char *p = text + len;
    if (lf)
        *p++ = '\n';
    *p++ = ParmsDelims.open;
    size_t n = strlen(name);
    memcpy(p, name, n);
    p += n;
    *p++ = ParmsDelims.close;
    *p++ = '\n';
    *p = '\0';
    // This is the terminator's position, where ParmsAddLine can insert the first entry.
    return p;
}

// The caller must pass a line start as pos, or the new line is joined to the text before it. line
// must not point into the moved tail.
ParmsRC ParmsAddLine(char *text, size_t cap, char *pos, const char *line)
{
    if (text == nullptr || pos == nullptr || !parms_Clean(line) || parms_IsOpen(line[0]))
        return PARMS_BAD_VALUE;
    size_t n = strlen(line);
    if (!parms_Open(text, cap, pos, n + 1))
        return PARMS_NO_ROOM;
    memcpy(pos, line, n);
    pos[n] = '\n';
    return PARMS_OK;
}

ParmsRC ParmsAddEntry(char *text, size_t cap, char *section, const char *key, const char *value)
{
    // Checked before the string is built, since constructing a std::string from null is undefined.
    // A key with a leading delimiter is refused later by ParmsAddLine.
    if (!parms_Clean(key) || !parms_Clean(value))
        return PARMS_BAD_VALUE;
    std::string line = std::string(key) + "=" + value;
    return ParmsAddLine(text, cap, section, line.c_str());
}

ParmsRC ParmsReplaceValue(char *text, size_t cap, char *value, const char *new_value)
{
    if (text == nullptr || value == nullptr || !parms_Clean(new_value))
        return PARMS_BAD_VALUE;
    size_t old_n = strcspn(value, "\n");
    size_t new_n = strlen(new_value);
    if (new_n > old_n) {
        // Only the difference is opened, at the old value's end: "12" to "12345" moves the tail by
        // 3.
        if (!parms_Open(text, cap, value + old_n, new_n - old_n))
            return PARMS_NO_ROOM;
    } else if (new_n < old_n) {
        // Shrinking needs no capacity check; the line feed and terminator move left with the tail.
        memmove(value + new_n, value + old_n, strlen(value + old_n) + 1);
    }
    // The tail has already moved here, so new_value must not point into the text.
    memcpy(value, new_value, new_n);
    return PARMS_OK;
}

ParmsRC ParmsAddOrReplaceEntry(char *text, size_t cap, const char *section, const char *key,
                               const char *value)
{
    // The key's first byte is tested here because ParmsAddLine would refuse it only after a new
    // header had been written.
    if (text == nullptr || !parms_Clean(section) || !parms_Clean(key) || !parms_Clean(value) ||
        parms_IsOpen(key[0]))
        return PARMS_BAD_VALUE;
    char *sec = ParmsFindSection(text, section);
    if (sec != nullptr) {
        char *v = ParmsFindEntry(sec, key);
        if (v != nullptr)
            return ParmsReplaceValue(text, cap, v, value);
        return ParmsAddEntry(text, cap, sec, key, value);
    }
    /* Header and entry together, or neither. */
    size_t len = strlen(text);
    bool   lf = len > 0 && text[len - 1] != '\n';
    // For an empty text, section S, key K and value 1 this is 1 + 3 + 1 + 1 + 1 + 1 + 1 = 9,
    // terminator included. Passing this test guarantees room for both calls below.
    size_t need =
        (lf ? 1 : 0) + strlen(section) + 3 + strlen(key) + 1 + strlen(value) + 1 + len + 1;
    if (need > cap)
        return PARMS_NO_ROOM;
    sec = ParmsAddSection(text, cap, section);
    return ParmsAddEntry(text, cap, sec, key, value);
}

void ParmsDeleteLine(char *line)
{
    if (line == nullptr)
        return;
    char *lf = strchr(line, '\n');
    // A last line without a line feed is cut off where it starts; the line feed before it stays.
    if (lf == nullptr) {
        *line = '\0';
        return;
    }
    memmove(line, lf + 1, strlen(lf + 1) + 1);
}

void ParmsDeleteEntry(const char *key, char *value)
{
    if (key == nullptr || value == nullptr)
        return;
    // Steps back over '=' and the key: for "CC=1" the value is at 3, and 3 - 2 - 1 = 0. The value
    // must therefore come from ParmsFindEntry with this same key.
    ParmsDeleteLine(value - strlen(key) - 1);
}

void ParmsDeleteSection(char *text, const char *name)
{
    char *s = ParmsFindSection(text, name);
    if (s == nullptr)
        return;
    // Steps back over the name, both delimiters and the line feed to the header's first byte.
    char *hdr = s - (strlen(name) + 3);
    // The header itself begins with an open delimiter, so it must go before the test. Each
    // deletion pulls the next line up to hdr, which therefore never advances.
    do
        ParmsDeleteLine(hdr);
    while (*hdr != '\0' && !parms_IsOpen(*hdr));
}

char *ParmsConvertViewName(const char *name, ParmsViewNameConvertType type, char *out,
                           size_t out_size)
{
    if (out == nullptr || out_size == 0)
        return out;
    char   from = type == EXT_TO_INT ? ',' : '\x01';
    char   to = type == EXT_TO_INT ? '\x01' : ',';
    size_t i = 0;
    // The bound keeps one byte for the terminator, and a null name gives an empty string.
    for (; name != nullptr && name[i] != '\0' && i + 1 < out_size; ++i)
        out[i] = name[i] == from ? to : name[i];
    out[i] = '\0';
    return out;
}

void ParmsFixBuffer(char *text, unsigned long cp)
{
    if (text == nullptr || cp != 420)
        return;
    char *p = text;
    // Single bytes are swapped for single bytes, so the length stays the same and no capacity is
    // needed. ParmsFindSection finds the changed headers in its second pass.
    for (char *o; (o = strchr(p, ParmsDelims.open)) != nullptr;) {
        char *c = const_cast<char *>(parms_FindClose(o + 1, ParmsDelims.close));
        if (c == nullptr)
            return;
        *o = ParmsDelims.open_gt;
        *c = ParmsDelims.close_lt;
        p = c + 1;
    }
}

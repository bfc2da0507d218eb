/*
 * qelparse.h - the request text parser and the URL text helpers.
 *
 * Parse turns a URL-encoded text (a query string, a POST body, or a cookie
 * value that is itself a query string) into decoded name/value pairs in the
 * request's code page (QelWWW_Codepage) and answers lookups by name. The
 * text is taken as UTF-8, split on its UCS-2 form, and each name and value
 * is URL-decoded (the escapes stand for UTF-8 bytes) and converted into the
 * configured page. A list holds at most QELPARSE_MAX_PAIRS pairs; further
 * pairs of a text are dropped.
 *
 * Ownership: a Parse owns its text and pairs; every text that a lookup
 * answers is a new copy the caller frees with free(). The CONFIG and
 * SESSION are borrowed (the SESSION's conversion handles are used).
 */
#ifndef QELPARSE_H
#define QELPARSE_H

#include "qelwww.h"

#include <stddef.h>
#include <stdint.h>

enum { QELPARSE_MAX_PAIRS = 1024 };

class Parse
{
  public:
    Parse();
    Parse(CONFIG *config, SESSION *session, const char *text);
    ~Parse();
    Parse(const Parse &) = delete;
    Parse &operator=(const Parse &) = delete;

    /* Replaces the text (UTF-8, zero-terminated) and parses it; a text that
     * does not convert is dropped and the list stays as it was. */
    void set(const char *text);
    int  parse();

    /* Adds a pair that does not come from the text: value is URL-decoded in
     * place, then both are converted from UTF-8 into the configured page. */
    void addItem(const char *name, char *value);
    /* Appends two owned texts as they are (taken over, freed with free()). */
    void addToList(char *name, char *value);

    /* The value of the first pair named exactly name (case-sensitive). */
    char *getItem(const char *name);
    int   itemExists(const char *name);
    /* The value for the short name, else for the long one (when given);
     * null for a null short name. With decode, the value is Base64-decoded
     * (CONFIG.pBase64) and then URL-decoded; one that does not decode gives
     * null. */
    char *getItemN(const char *short_name, const char *long_name);
    char *getItemN(const char *short_name, const char *long_name, int decode);
    /* A value sealed for the cookie cookie_name (QelWWW_SealCookieValue):
     * found as getItemN finds it, then opened; null when absent or when it
     * does not open. */
    char *getSealedItemN(const char *short_name, const char *long_name, int decode,
                         const char *cookie_name);

    int         count() const { return pairs_len; }
    const char *nameAt(int i) const { return i >= 0 && i < pairs_len ? pairs[i][0] : nullptr; }
    const char *valueAt(int i) const { return i >= 0 && i < pairs_len ? pairs[i][1] : nullptr; }

    void remove_escape(char *text);
    int  hex(char c);

  private:
    /* The converted text of units [from, to) of the_str; null on failure. */
    char *convertUnits(size_t from, size_t to);
    char *toConfigured(char *utf8);
    void  freePairs();

    uint16_t *the_str;
    size_t    char_length;
    int       byte_length;
    CONFIG   *m_pConfig;
    SESSION  *m_pSession;
    char     *pairs[QELPARSE_MAX_PAIRS][2];
    int       pairs_len;
};

/* ---- URL text helpers -------------------------------------------------------- */

/* URL-decoding in place: '%' and two characters become one byte (hex of the
 * first shifted left by 4, OR the second, kept to 8 bits), '+' a blank; a
 * '%' with fewer than two characters behind it is kept as it stands. */
void remove_escape(char *text);
/* A digit's value; a letter (lower-cased) its code minus 87 ('a' 10 ...
 * 'z' 35); any other character 0. */
int hex(char c);
/* URL-encodes text into out, which holds 3 * strlen(text) + 1 bytes:
 * letters, digits and '.' are copied; without full also '_', '-', '*', and
 * '@' for browsers of type 1 or of type 2 and version 3; every other byte
 * becomes '%' and two upper-case hexadecimal digits. Answers out. */
char *URLize(CONFIG *config, SESSION *session, const char *text, char *out, int full);
/* Replaces every c1 by c2 in place; answers text. */
char *charrep(char *text, char c1, char c2);
/* A new text (caller frees) with rep in place of every single-byte c; the
 * bytes of a double-byte character are copied unchanged. Null for a null
 * text or replacement, c 0, an empty replacement, or no memory. */
char *charrepwithstr(const char *text, char c, const char *rep);
/* True when every character is a digit 0-9 (the empty text too). */
int numeric(const char *text);
/* The ordering of arrays of texts for qsort: a and b point to text pointers. */
int string_cmp(const void *a, const void *b);

/* The value of the cookie named exactly name in a Cookie header
 * ("n1=v1; n2=v2"), split into its cookies: a name that merely contains or
 * ends with name never answers for it. When the name occurs more than once
 * the second occurrence is taken. *value is a new text (caller frees), or
 * null when the cookie is absent or empty. */
void Util_GetCookie(const char *header, const char *name, char **value);

#endif /* QELPARSE_H */

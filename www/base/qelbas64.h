/*
 * qelbas64.h - Base64 in a URL- and cookie-safe alphabet.
 *
 * The published Base64 scheme with the digits "A-Z a-z 0-9 _ -" for the
 * values 0 to 63 and '^' as the pad character. It hides nothing: it only
 * makes a text safe to carry in a URL or a cookie value. Used for the
 * encoded cookie and URL values and by the entry points' encode and decode
 * calls; one object per process hangs from CONFIG.pBase64.
 */
#ifndef QELBAS64_H
#define QELBAS64_H

class Base64
{
  public:
    Base64();
    ~Base64();
    Base64(const Base64 &) = delete;
    Base64 &operator=(const Base64 &) = delete;

    /* The text's bytes up to its terminator, encoded: a new zero-terminated
     * text (caller frees with free()); null for a null text or no memory. */
    char *encode(const char *text);

    /* Decodes the digit characters of the text, skipping every other byte
     * (pads, blanks, line ends) wherever it stands; left-over bits are
     * dropped. A new zero-terminated text (caller frees with free()), or
     * null when the decoded bytes hold a zero byte, for a null text, or when
     * memory runs out. */
    char *decode(const char *text);

  private:
    const char  *alphabet;
    signed char *codes; /* 256 entries: the value of each digit, else -1 */
};

#endif /* QELBAS64_H */

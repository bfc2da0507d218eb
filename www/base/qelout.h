/*
 * qelout.h - the HTTP response of one request.
 *
 * OutputDriver collects what a request answers: up to QELOUT_MAX_HEADERS
 * HTTP headers (cookies included), a content type with its character set,
 * and a body made of an HTML header, an HTML body and an HTML footer, or of
 * raw data. The CGI program writes it with outputToStdOut; the Java bridge
 * reads it header by header and as one body (getNumHttpHeaders,
 * getHttpHeader, getData). It owns the response's two code pages: the
 * input page, in which the HTML body is made, and the output page, into
 * which the body is converted on output and whose name is the charset.
 *
 * getData answers the HTML header, then the HTML body (converted) or, when
 * there is no HTML body, the raw data, then the HTML footer. When an HTML
 * body exists the data buffer is left out: a handler that writes a body must
 * put every byte that travels with it into the body.
 *
 * Headers: a name or value holding a carriage return or a line feed is
 * refused, so no header can start another; a value longer than
 * QELOUT_MAX_HEADER_VALUE bytes and a header beyond the last slot are
 * refused too (the add answers false). Cookies carry HttpOnly and
 * SameSite=Lax, and Secure when the request came over HTTPS; their values
 * are URL-escaped, and the password is sealed with the installation key.
 *
 * One OutputDriver per SESSION, used by one thread; CONFIG and SESSION are
 * borrowed. Texts that getHtmlHeader, getHtmlFooter and getData answer are
 * new buffers the caller frees with free().
 */
#ifndef QELOUT_H
#define QELOUT_H

#include "qelwww.h"

#include <stddef.h>
#include <stdio.h>

enum {
    QELOUT_MAX_HEADERS = 10,
    QELOUT_MAX_HEADER_VALUE = 8191,
    QELOUT_MIMETYPE_SIZE = 256,
    QELOUT_GROW = 4096 /* buffers grow by at least this much */
};

class OutputDriver
{
  public:
    OutputDriver(CONFIG *config, SESSION *session);
    ~OutputDriver();
    OutputDriver(const OutputDriver &) = delete;
    OutputDriver &operator=(const OutputDriver &) = delete;

    void initialize(CONFIG *config, SESSION *session);

    void          setInputCP(unsigned long cp); /* 0 means 819 */
    unsigned long getInputCP() const { return m_inCP; }
    void          setOutputCP(unsigned long cp); /* 0 means 1208 */
    unsigned long getOutputCP() const { return m_outCP; }

    /* "Set-Cookie" (any case) is always appended; any other name replaces
     * the value of the first header of exactly that name, else is
     * appended. */
    bool addHTTPHeader(const char *name, const char *format, ...)
        __attribute__((format(printf, 3, 4)));
    unsigned getNumHttpHeaders() const { return m_httpheadercount; }
    /* The stored name and value of header index (borrowed); the outputs
     * stay untouched when index is out of range. */
    void getHttpHeader(unsigned index, const char **name, const char **value) const;

    void        setContentType(const char *type);
    const char *getContentType() const { return m_mimetype; }

    void addItem(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void addItemBySize(const char *bytes, size_t length);
    void addHTMLHeader(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void addHTMLHeaderBySize(size_t extra, const char *format, ...)
        __attribute__((format(printf, 3, 4)));
    void addHTMLFooter(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void addData(const char *bytes, size_t length);
    void addFormatData(const char *format, ...) __attribute__((format(printf, 2, 3)));

    void getHtmlHeader(char **bytes, size_t *length) const;
    void getHtmlFooter(char **bytes, size_t *length) const;
    void getData(char **bytes, size_t *length);

    void clearCookies();
    /* Writes "UXAQS", "UXALOGID" and "UXATO" as the SESSION and CONFIG ask;
     * false when a cookie was refused (a value with a line end, or a header
     * that did not fit). */
    bool setCookies();

    /* Writes the response to the stream (standard output unless changed):
     * every header, an empty line, the body; "Content-length" is added last
     * unless a handler set one, whose place it keeps. */
    void outputToStdOut();
    void setOutputStream(FILE *fp) { m_outFP = fp; }

  protected:
    void addHTMLHeader(size_t length, const char *bytes);

  private:
    struct Buffer {
        char  *bytes;
        size_t length;
        size_t size;
    };
    void appendText(Buffer &b, const char *text, size_t length, size_t min_grow);
    void appendConverted(Buffer &b, const char *text, size_t length, size_t min_grow);
    bool storeHeader(const char *name, const char *value);
    void freeAll();

    int           m_convertTo1208;
    CONFIG       *m_pConfig;
    SESSION      *m_pSession;
    char         *m_httpheaders[QELOUT_MAX_HEADERS][2];
    unsigned      m_httpheadercount;
    Buffer        m_htmlheader;
    Buffer        m_htmlfooter;
    Buffer        m_htmlbody;
    Buffer        m_data;
    unsigned long m_inCP;
    unsigned long m_outCP;
    char          m_mimetype[QELOUT_MIMETYPE_SIZE];
    int           m_Charset;
    FILE         *m_outFP;
};

#endif /* QELOUT_H */

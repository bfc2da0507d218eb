/*
 * qelesc.h - escaping of values written into pages.
 *
 * Every value that a page writer puts into a page goes through the escape
 * of its context, so that no value can close the element, the attribute,
 * the URL piece or the script string it stands in:
 *   QELWWW_ESC_TEXT    element text: & < > " ' become character references;
 *   QELWWW_ESC_ATTR    a quoted attribute value: as text, and also ` = and
 *                      every control character;
 *   QELWWW_ESC_URL     one URL component (a query name or value, a path
 *                      piece): every byte but A-Z a-z 0-9 - . _ ~ becomes
 *                      %XX;
 *   QELWWW_ESC_SCRIPT  the inside of a quoted script string: \ ' " and the
 *                      characters < > & (so no "</script>" and no markup)
 *                      become \xXX escapes, control characters too, and the
 *                      UTF-8 line and paragraph separators \u2028 \u2029.
 * Bytes of 0x80 and above stand unchanged in the text, attribute and script
 * contexts (they are characters of the page's own code page).
 */
#ifndef QELESC_H
#define QELESC_H

#include <stddef.h>
#include <string>

typedef enum _QelWWWEscape {
    QELWWW_ESC_TEXT = 0,
    QELWWW_ESC_ATTR = 1,
    QELWWW_ESC_URL = 2,
    QELWWW_ESC_SCRIPT = 3
} QelWWWEscape;

/* The escaped text (a null text gives the empty text). */
std::string QelWWW_EscapeStr(QelWWWEscape context, const char *text);
/* The same as a new zero-terminated text (caller frees with free()); null
 * when memory runs out or the context is unknown. */
char *QelWWW_Escape(QelWWWEscape context, const char *text);

#endif /* QELESC_H */

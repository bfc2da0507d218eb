/* The page escapes, one rule per context. */
#include "www/base/qelesc.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

TEST(Escape, OneTablePerContext)
{
    // The same character has a different form in each context: '<' is "&lt;" in text and "\x3C" in
    // a script. Byte E4 passes unchanged in text but becomes "%E4" in a URL. E2 80 A8 is U+2028,
    // which JavaScript can take for a line end. That literal is written in two parts because a 'c'
    // straight after "\xA8" would count as another hex digit.
    struct Case {
        QelWWWEscape ctx;
        const char  *in;
        const char  *out;
    } cases[] = {
        {QELWWW_ESC_TEXT, "<b>A&B</b> \"q\" 'r'",
         "&lt;b&gt;A&amp;B&lt;/b&gt; &quot;q&quot; &#x27;r&#x27;"},
        {QELWWW_ESC_TEXT, "plain \xE4 text", "plain \xE4 text"},
        {QELWWW_ESC_ATTR, "x\" onmouseover=alert(1) `", "x&quot; onmouseover&#x3D;alert(1) &#x60;"},
        {QELWWW_ESC_ATTR, "a\nb\tc", "a&#x0A;b&#x09;c"},
        {QELWWW_ESC_URL, "a b&c=d/e?f#g", "a%20b%26c%3Dd%2Fe%3Ff%23g"},
        {QELWWW_ESC_URL, "A-z_0.9~\xE4", "A-z_0.9~%E4"},
        {QELWWW_ESC_SCRIPT, "</script><b>", "\\x3C/script\\x3E\\x3Cb\\x3E"},
        {QELWWW_ESC_SCRIPT, "it's \"x\" \\ &", "it\\x27s \\x22x\\x22 \\x5C \\x26"},
        {QELWWW_ESC_SCRIPT,
         "a\nb\xE2\x80\xA8"
         "c",
         "a\\x0Ab\\u2028c"},
        {QELWWW_ESC_TEXT, "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(QelWWW_EscapeStr(c.ctx, c.in), c.out) << c.in;
        // Both forms of the function must agree; this one answers a buffer that the caller frees.
        char *p = QelWWW_Escape(c.ctx, c.in);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p, c.out);
        free(p);
    }
    // A null counts as an empty text.
    EXPECT_EQ(QelWWW_EscapeStr(QELWWW_ESC_TEXT, nullptr), "");
}

} // namespace

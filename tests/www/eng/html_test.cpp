/* Messages, error pages and page templates. */
#include "engtest.h"

#include "www/eng/qelhtml.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{

/* A request whose messages go into a no-HTML record or an HTML page. */
struct Msgs : Request {
    // The Request base has already built the config, the session and its output driver when this
    // body runs, so a test gets a working request without reading an ini file. The nohtml flag
    // decides the form of the answer: a plain text record when true, an HTML page when false.
    explicit Msgs(bool nohtml = false)
    {
        // Begin, end and separator character. The first two enclose the record name, which gives
        // [ERROR] in the expected texts below.
        config->OutputDelims = {'[', ']', '^'};
        config->pszVersion = "9.1.0";
        session->bNoHTML = nohtml ? 1 : 0;
    }
};

// The row cannot be worked out from the id: id 8 has row 498 while id 9 has row 425. Row and
// message number do run in step, the number being the row plus 1665, as 418 and 2083 show, which
// helps when a line is added.
TEST(MsgMap, EveryClientServicesIdNamesItsRowAndNumber)
{
    struct Row {
        int id, row, num;
    };
    /* The whole map: id, row, message number. */
    const Row rows[] = {
        {1, 418, 2083},  {2, 419, 2084},  {3, 420, 2085},  {4, 421, 2086},  {5, 422, 2087},
        {6, 423, 2088},  {7, 424, 2089},  {9, 425, 2090},  {8, 498, 2163},  {10, 426, 2091},
        {11, 427, 2092}, {12, 428, 2093}, {13, 429, 2094}, {14, 430, 2095}, {15, 431, 2096},
        {16, 432, 2097}, {17, 433, 2098}, {18, 434, 2099}, {21, 435, 2100}, {22, 436, 2101},
        {23, 437, 2102}, {24, 438, 2103}, {25, 439, 2104}, {26, 440, 2105}, {27, 441, 2106},
        {28, 442, 2107}, {29, 443, 2108}, {30, 495, 2160}, {31, 444, 2109}, {32, 445, 2110},
        {33, 496, 2161}, {34, 497, 2162}, {35, 446, 2111}, {36, 447, 2112}, {37, 448, 2113},
        {38, 449, 2114}, {39, 450, 2115}, {40, 451, 2116}, {41, 452, 2117}, {42, 453, 2118},
        {43, 454, 2119}, {44, 455, 2120}, {45, 456, 2121}, {46, 457, 2122}, {47, 458, 2123},
        {48, 459, 2124}, {49, 460, 2125}, {50, 499, 2164}, {51, 461, 2126}, {52, 462, 2127},
        {53, 463, 2128}, {54, 464, 2129}, {55, 465, 2130}, {56, 466, 2131}, {57, 467, 2132},
        {58, 468, 2133}, {59, 469, 2134}, {60, 470, 2135}, {61, 471, 2136}, {62, 472, 2137},
        {63, 473, 2138}, {64, 474, 2139}, {65, 475, 2140}, {66, 476, 2141}, {67, 477, 2142},
        {68, 478, 2143}, {69, 479, 2144}, {70, 480, 2145}, {71, 481, 2146}, {72, 482, 2147},
        {73, 483, 2148}, {74, 484, 2149}, {75, 485, 2150}, {76, 486, 2151}, {77, 487, 2152},
        {78, 488, 2153}, {79, 489, 2154}, {80, 490, 2155}, {81, 491, 2156}, {82, 492, 2157},
        {83, 493, 2158}, {84, 494, 2159},
    };
    // The loop below checks only the ids listed here, so the count is what catches an entry added
    // to the map but not to this table.
    EXPECT_EQ(QELHTML_MSGMAP_COUNT, sizeof rows / sizeof rows[0]);
    for (const Row &r : rows) {
        EXPECT_EQ(QelHTML_MsgRow(static_cast<CsvMsgID>(r.id)), r.row) << "id " << r.id;
        char text[QELHTML_MSG_SIZE];
        // Starts at a value no row has, so a call that leaves the number unset cannot pass.
        int  num = -1;
        CmGuiGetString(r.row, text, sizeof text, &num);
        EXPECT_EQ(num, r.num) << "row " << r.row;
        EXPECT_NE(text[0], '\0') << "row " << r.row;
    }
    // Ids 19 and 20 are the gaps inside 1 to 84, the others lie past the end. They get row 411 and
    // not row 0, so an id without an entry still leads to a message.
    for (int id : {19, 20, 85, 86, 87, 88, 89, 90, 91, 92, 93, 127})
        EXPECT_EQ(QelHTML_MsgRow(static_cast<CsvMsgID>(id)), 411) << "id " << id;
}

// Row 0 means that the result code has no message of its own. Rows 460, 425, 446 and 497 also
// appear in the id map above, for ids 49, 9, 35 and 34, so the id and the result code lead to the
// same text there.
TEST(MsgMap, ResultCodesWithoutMessageIdAndOperatorNames)
{
    struct Rc {
        CsvRC rc;
        int   row;
    } rcs[] = {{CSV_RC_OKAY, 0},
               {CSV_RC_OKAY_WITH_MESSAGE, 0},
               {CSV_RC_CANCEL, 950},
               {CSV_RC_PASSWORD_CHANGE, 396},
               {CSV_RC_DOC_UNAVAILABLE, 460},
               {CSV_RC_INVALID_SEARCH, 425},
               {CSV_RC_NO_PERMISSION, 446},
               {CSV_RC_TIMEOUT, 296},
               {CSV_RC_DATA_CONVERSION_ERROR, 497},
               {CSV_RC_MISC_ERROR, 0}};
    for (const Rc &r : rcs)
        EXPECT_EQ(QelHTML_RcRow(r.rc), r.row) << r.rc;

    // Each operator is a single bit. The value 0x3 has two bits set and gets the empty text, not
    // one of the two names or both joined, and 0x1000 is the first bit past the last operator.
    struct Op {
        int         op;
        const char *name;
    } ops[] = {{0x1, "Equal To"},
               {0x2, "Not Equal To"},
               {0x4, "Less Than"},
               {0x8, "LT or Equal"},
               {0x10, "Greater Than"},
               {0x20, "GT or Equal"},
               {0x40, "In"},
               {0x80, "Not In"},
               {0x100, "Like"},
               {0x200, "Not Like"},
               {0x400, "Between"},
               {0x800, "Not Between"},
               {0, ""},
               {0x3, ""},
               {0x1000, ""}};
    for (const Op &o : ops) {
        // Filled beforehand so that an unknown operator must really clear the buffer; returning it
        // untouched would give "junk" instead of the empty text.
        char buf[64] = "junk";
        EXPECT_STREQ(GetSearchOperatorText(o.op, buf, sizeof buf), o.name) << o.op;
    }
    // Five bytes hold four characters and the terminating zero, so "Not Between" is cut to "Not "
    // with its blank kept.
    char small[5];
    EXPECT_STREQ(GetSearchOperatorText(0x800, small, sizeof small), "Not ");
}

// Puts one value of each data type through the same message row, so that only the conversion of
// the insert differs between the cases.
TEST(MsgFormat, InsertsOfEveryType)
{
    int            i = -7;
    // The unsigned values lie above the signed range of their size: read as signed, 65535 would
    // come out as -1 and 4000000000 as a negative number.
    unsigned       u = 4000000000u;
    short          sh = -3;
    unsigned short us = 65535;
    // This literal and the unsigned one below need a long of 64 bits.
    long           l = -1234567890123L;
    unsigned long  ul = 18446744073709551615UL;
    long long      ll = -9000000000LL;
    // 2.5 is exact in binary, so with no decimals it is a true tie. The expected text is the even
    // neighbour "2", not "3".
    double         d = 2.5;
    char           ch = 'Q';
    // For the plain types the data pointer leads to the value. For CSV_CONSTANT and
    // CSV_RESOURCE_ID the pointer itself carries the number: 42 is printed as it is, while 541 is
    // taken as a message row and replaced by its text, "Ok". A null string and the unknown type 15
    // both give an empty insert.
    struct {
        CsvMsgData  data;
        int         decimals;
        const char *text;
    } cases[] = {
        {{const_cast<char *>("abc"), CSV_STRING}, 0, "abc"},
        {{nullptr, CSV_STRING}, 0, ""},
        {{&ch, CSV_CHAR}, 0, "Q"},
        {{&i, CSV_INT}, 0, "-7"},
        {{&u, CSV_UINT}, 0, "4000000000"},
        {{&sh, CSV_SHORT}, 0, "-3"},
        {{&us, CSV_USHORT}, 0, "65535"},
        {{&l, CSV_LONG}, 0, "-1234567890123"},
        {{&ul, CSV_ULONG}, 0, "18446744073709551615"},
        {{&ll, CSV_BIGINT}, 0, "-9000000000"},
        {{&d, CSV_DOUBLE}, 2, "2.50"},
        {{&d, CSV_DOUBLE}, 0, "2"},
        {{reinterpret_cast<void *>(static_cast<intptr_t>(42)), CSV_CONSTANT}, 0, "42"},
        {{reinterpret_cast<void *>(static_cast<intptr_t>(541)), CSV_RESOURCE_ID}, 0, "Ok"},
        {{&i, static_cast<CsvDataType>(15)}, 0, ""},
    };
    for (auto &c : cases) {
        // Two results come back: format receives the row's text with its placeholder still in it,
        // text the finished message.
        char format[QELHTML_MSG_SIZE];
        char text[QELHTML_MSG_SIZE];
        int  num = 0;
        /* Row 512: "Unable to initialize environment.  rc=%1$s". */
        CmGuiFormatString(512, c.decimals, &c.data, format, text, &num);
        EXPECT_STREQ(format, "Unable to initialize environment.  rc=%1$s");
        EXPECT_EQ(std::string(text),
                  std::string("Unable to initialize environment.  rc=") + c.text);
        EXPECT_EQ(num, 2177);
    }
    /* Id 0: the data is the finished text, '%' and all. */
    char text[QELHTML_MSG_SIZE];
    // Preset to 9 to show that the call itself sets the number to 0 for a finished text. No format
    // buffer is needed then, because no row is read.
    int  num = 9;
    CmGuiFormatString(0, 0, "x%sy%1$s", nullptr, text, &num);
    EXPECT_STREQ(text, "x%sy%1$s");
    EXPECT_EQ(num, 0);
    /* A row without text: the empty text and number 0. */
    char buf[16] = "junk";
    int  id = 5;
    // The return value 1 reports the missing text. Buffer and number are still set, so a caller
    // that ignores the result does not go on with old contents.
    EXPECT_EQ(CmGuiGetString(0, buf, sizeof buf, &id), 1);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(id, 0);
}

// Both inserts together are far longer than the message buffer, so the text has to be cut at
// QELHTML_MSG_SIZE - 1 characters, leaving room for the terminating zero.
TEST(MsgFormat, LongInsertsNeverOverflow)
{
    std::string long_text(20000, 'a');
    // The entries hold pointers into long_text, which therefore has to stay alive and unchanged
    // until the last use of d.
    CsvMsgData  d[2] = {{&long_text[0], CSV_STRING}, {&long_text[0], CSV_STRING}};
    // The returned text is allocated and belongs to the caller, who releases it with free.
    char       *t = CmGuiGetMessage(nullptr, nullptr, 171, 0, d, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(strlen(t), static_cast<size_t>(QELHTML_MSG_SIZE - 1));
    free(t);

    /* The shown text stops at 1,023 bytes. */
    Msgs m(true);
    CmGuiIssueMessage(m.config.get(), m.session.get(), 1, 171, 0, d);
    std::string b = m.body();
    size_t      p = b.find("MSG=");
    ASSERT_NE(p, std::string::npos);
    // The 4 is the length of "MSG=". What remains is the shown text of QELHTML_SHOWN_SIZE - 1
    // bytes and the one line end that closes the record, 1,023 + 1 = 1,024 bytes.
    EXPECT_EQ(b.size() - p - 4, static_cast<size_t>(QELHTML_SHOWN_SIZE - 1 + 1));
}

// A non-empty override text wins and carries the number 0; an empty one counts as none. Next comes
// the message id. Without an id GetMsg falls back on the result code, so a timeout still has a
// text with number 1173, while DisplayMsg shows nothing. If the code has no row either, GetMsg
// returns null.
TEST(DisplayMsg, ResultsAndTheirTexts)
{
    struct Case {
        CsvRC       rc;
        CsvMsgID    id;
        const char *override_text;
        // A negative value stands for the override text. That case compares the whole record,
        // because messageId() returns 0 both for ID=0 and for a missing record.
        int         shown; /* message number shown; 0: nothing */
        int         text_num;
        const char *text; /* GetMsg; null: none */
    } cases[] = {
        {CSV_RC_MISC_ERROR, CSV_MSG_NEW_PASSWORD_MISMATCH, nullptr, 2109, 2109,
         "The first and second specification of the new password are not the same"},
        {CSV_RC_MISC_ERROR, CSV_MSG_SERVER_FAILED_STOSET_ADD, nullptr, 2076, 2076,
         "*** LOGIC ERROR: An unknown message id was returned by the Common Server"},
        {CSV_RC_TIMEOUT, CSV_MSG_NO_MESSAGE, nullptr, 0, 1173,
         "The server connection has timed out"},
        {CSV_RC_MISC_ERROR, CSV_MSG_NO_MESSAGE, nullptr, 0, 0, nullptr},
        {CSV_RC_MISC_ERROR, CSV_MSG_NO_PERMISSION, "x%sy", -1, 0, "x%sy"},
        {CSV_RC_MISC_ERROR, CSV_MSG_NO_PERMISSION, "", 2111, 2111,
         "The user is not permitted to perform the operation"},
    };
    for (const Case &c : cases) {
        // A new request for each case, since messages add up in the response and a leftover record
        // would spoil the next comparison.
        Msgs   m(true);
        CsvRtn rtn{};
        rtn.RC = c.rc;
        rtn.Msg.ID = c.id;
        rtn.Msg.pOverrideText = const_cast<char *>(c.override_text);
        DisplayMsg(m.config.get(), m.session.get(), rtn);
        std::string b = m.body();
        if (c.shown == 0)
            EXPECT_EQ(b, "") << c.id;
        else if (c.shown < 0)
            EXPECT_EQ(b, std::string("[ERROR]\nID=0\nMSG=") + c.override_text + "\n");
        else
            EXPECT_EQ(m.messageId(), c.shown) << c.id;
        int   num = -1;
        char *t = GetMsg(m.config.get(), m.session.get(), rtn, &num);
        if (c.text == nullptr) {
            EXPECT_EQ(t, nullptr);
        } else {
            ASSERT_NE(t, nullptr);
            EXPECT_STREQ(t, c.text);
            EXPECT_EQ(num, c.text_num);
        }
        // The text belongs to the caller. free accepts null, so the case without a text needs no
        // branch of its own.
        free(t);
    }
}

TEST(DisplayMsg, ClientServicesInsertsAreFormatted)
{
    Msgs       m(true);
    int        n = 8;
    // Only the first entry is filled and the rest are zeroed. The length is fixed by
    // CSV_NUM_MSG_SUBS because pMsgData points to the entries without a count.
    CsvMsgData subs[CSV_NUM_MSG_SUBS] = {{&n, CSV_INT}};
    CsvRtn     rtn{};
    rtn.RC = CSV_RC_MISC_ERROR;
    rtn.Msg.ID = CSV_MSG_PASSWORD_TOO_SHORT;
    rtn.Msg.pMsgData = subs;
    DisplayMsg(m.config.get(), m.session.get(), rtn);
    EXPECT_EQ(m.body(),
              "[ERROR]\nID=2108\nMSG=The new password must contain at least 8 characters\n");
}

TEST(ErrorRecord, NoHtmlRecordByteForByte)
{
    Msgs       m(true);
    CsvMsgData d[1] = {{const_cast<char *>("_user"), CSV_STRING}};
    // The argument 1 asks for the version line of the HTML page; the record below has none, so it
    // makes no difference in this form.
    CmGuiIssueMessage(m.config.get(), m.session.get(), 1, 506, 0, d);
    EXPECT_EQ(m.session->pOutDrv->getContentType(), std::string("text/plain"));
    EXPECT_EQ(m.body(), "[ERROR]\nID=2171\nMSG=The argument '_user' was not specified\n");

    /* Other delimiters; a value's line ends become blanks; two messages
     * give two records. */
    Msgs o(true);
    // Set after construction and still honoured, so the delimiters are taken from the
    // configuration when the message is written.
    o.config->OutputDelims = {'{', '}', '|'};
    // Carriage return and line feed become one blank each, which gives the two blanks in the
    // expected text. Left as they are, the value would begin a line of its own and read like a
    // second MSG field.
    CsvMsgData v[1] = {{const_cast<char *>("a\r\nMSG=b"), CSV_STRING}};
    CmGuiIssueMessage(o.config.get(), o.session.get(), 0, 506, 0, v);
    CmGuiIssueMessage(o.config.get(), o.session.get(), 0, 505, 0, nullptr);
    EXPECT_EQ(o.body(), "{ERROR}\nID=2171\nMSG=The argument 'a  MSG=b' was not specified\n"
                        "{ERROR}\nID=2170\nMSG=No arguments specified\n");
}

TEST(ErrorPage, RequestValuesAreEscapedInThePage)
{
    Msgs       m;
    CsvMsgData d[1] = {{const_cast<char *>("<script>x</script>"), CSV_STRING}};
    CmGuiIssueMessage(m.config.get(), m.session.get(), 1, 507, 0, d);
    EXPECT_EQ(m.session->pOutDrv->getContentType(), std::string("text/html"));
    // The quotes around the function name belong to the message text and not to the insert, yet
    // they come out as &#x27; too: the finished message is escaped as a whole.
    EXPECT_EQ(m.body(), "<html>\n"
                        "<head>\n"
                        "    <title>Kestrova Virelle    </title>\n"
                        "</head>\n"
                        "<br>\n"
                        "<body>\n"
                        "<br>\n"
                        "<h3>Virelle Version 9.1.0.</h3>\n"
                        "<h4>The function &#x27;&lt;script&gt;x&lt;/script&gt;&#x27; was not "
                        "found</h4><br>\n"
                        "<form>\n"
                        "<input type=button value=\"Ok\" onClick=\"history.back();\">\n"
                        "</form>\n"
                        "</body>\n"
                        "</html>\n");

    /* Without the version line; a version text is escaped too. */
    Msgs o;
    o.config->pszVersion = "<b>";
    // Message id 0 passes a finished text instead of inserts. It is escaped like any other, so a
    // caller must not hand over markup or text that is already escaped.
    CmGuiIssueMessage(o.config.get(), o.session.get(), 1, 0, 0, "a&b");
    std::string b = o.body();
    EXPECT_NE(b.find("<h3>Virelle Version &lt;b&gt;.</h3>\n<h4>a&amp;b</h4>"), std::string::npos)
        << b;
    // With 0 as the third argument the version heading is left out.
    Msgs q;
    CmGuiIssueMessage(q.config.get(), q.session.get(), 0, 0, 0, "plain");
    EXPECT_EQ(q.body().find("<h3>"), std::string::npos);
}

// In command line mode the message goes to standard error as one line: the inner line end becomes
// a blank and a single line end closes it. The response stays empty, and no version line appears
// although the argument asks for it.
TEST(ErrorPage, CommandLineGoesToStandardError)
{
    Msgs m;
    m.config->bCommandLine = 1;
    testing::internal::CaptureStderr();
    CmGuiIssueMessage(m.config.get(), m.session.get(), 1, 0, 0, "line one\nline two");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "line one line two\n");
    EXPECT_EQ(m.body(), "");
}

/* Template fixtures: the header and footer that each gives. */
TEST(Template, HeaderAndFooterAroundTheMarker)
{
    // Shows that a long template line comes through whole on either side of the marker.
    std::string longline(3000, 'L');
    // The header is the text before the marker and the footer the text after it, with the line end
    // behind the marker kept in the footer. A comment around the marker disappears completely.
    // Outside a comment the cut runs from the marker to the next '>', so "a UXA# Marker b>c" gives
    // "a " and "c", and " b" is lost. Without a marker the whole page is header.
    struct Case {
        const char *name;
        std::string text;
        std::string header;
        std::string footer;
    } cases[] = {
        {"mid-line", "<html>\n<body>top<!-- UXA# Marker -->bottom\n</body>\n</html>\n",
         "<html>\n<body>top", "bottom\n</body>\n</html>\n"},
        {"first line", "<!-- UXA# Marker -->\nafter\n", "", "\nafter\n"},
        {"last line, no newline", "before\nX<!-- UXA# Marker -->Y", "before\nX", "Y"},
        {"marker outside a comment", "a UXA# Marker b>c\nd\n", "a ", "c\nd\n"},
        {"no marker", "<html>\n<body>\n", "<html>\n<body>\n", ""},
        {"3000-character line", longline + "\n<!-- UXA# Marker -->\n" + longline + "\n",
         longline + "\n", "\n" + longline + "\n"},
    };
    for (const Case &c : cases) {
        TestDir dir;
        dir.write("page.html", c.text);
        Msgs m;
        snprintf(m.config->szTemplateDir, sizeof m.config->szTemplateDir, "%s", dir.path().c_str());
        snprintf(m.session->szHtmlPage, sizeof m.session->szHtmlPage, "page.html");
        read_html_header(m.config.get(), m.session.get());
        read_html_footer(m.config.get(), m.session.get());
        char  *h = nullptr;
        char  *f = nullptr;
        size_t hl = 0;
        size_t fl = 0;
        m.session->pOutDrv->getHtmlHeader(&h, &hl);
        m.session->pOutDrv->getHtmlFooter(&f, &fl);
        // Built from the returned length rather than the terminating zero; a null pointer is
        // expected to come with length 0.
        EXPECT_EQ(std::string(h != nullptr ? h : "", hl), c.header) << c.name;
        EXPECT_EQ(std::string(f != nullptr ? f : "", fl), c.footer) << c.name;
        free(h);
        free(f);
    }
}

TEST(Template, MissingOrUnsafePageGivesTheBuiltInFrame)
{
    TestDir dir;
    dir.write("page.html", "T<!-- UXA# Marker -->F\n");
    TestDir outside;
    outside.write("secret.html", "SECRET<!-- UXA# Marker -->\n");
    // Leads from dir up to its parent and down into outside, which works because both directories
    // have the same parent. The file exists there, so the built-in frame has to come from turning
    // the name down and not from a failed open.
    std::string up =
        std::string("../") + outside.path().substr(outside.path().rfind('/') + 1) + "/secret.html";
    for (const std::string &page : {std::string("missing.html"), up, std::string(".."),
                                    std::string("sub/page.html"), std::string("")}) {
        Msgs m;
        snprintf(m.config->szTemplateDir, sizeof m.config->szTemplateDir, "%s", dir.path().c_str());
        snprintf(m.session->szHtmlPage, sizeof m.session->szHtmlPage, "%s", page.c_str());
        read_html_header(m.config.get(), m.session.get());
        // Added between header and footer to show that the built-in frame closes around the body
        // in the right order.
        m.session->pOutDrv->addItem("BODY\n");
        read_html_footer(m.config.get(), m.session.get());
        EXPECT_EQ(m.body(), "<html>\n<head>\n    <title>Kestrova Virelle    </title>\n</head>\n"
                            "<br>\n<body>\n<br>\nBODY\n</body>\n</html>\n")
            << page;
    }
}

TEST(Template, ErrorPageUsesTheTemplate)
{
    TestDir dir;
    dir.write("err.html", "<p>head</p><!-- UXA# Marker --><p>foot</p>\n");
    Msgs m;
    snprintf(m.config->szTemplateDir, sizeof m.config->szTemplateDir, "%s", dir.path().c_str());
    snprintf(m.session->szHtmlPage, sizeof m.session->szHtmlPage, "err.html");
    // No call to read_html_header or read_html_footer is needed here, as the message call fetches
    // both. The template replaces the built-in frame only; heading and button are still written
    // between its halves.
    CmGuiIssueMessage(m.config.get(), m.session.get(), 0, 505, 0, nullptr);
    EXPECT_EQ(m.body(), "<p>head</p><h4>No arguments specified</h4><br>\n<form>\n"
                        "<input type=button value=\"Ok\" onClick=\"history.back();\">\n"
                        "</form>\n<p>foot</p>\n");
}

} // namespace

/*
 * The main road's tables without an archive: the compression of a
 * viewer's index table by its length, the content type and stream switch
 * of each document type, the types that would run script in the page, the
 * "_sql" texts that may be searched, and the signature of document ids.
 */
#include "engtest.h"
#include "www/eng/qelwwwrt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

// The rows stand on both sides of each change, for example 199 gives 'N' and 200 gives 'L', so a
// limit moved by one is caught. An empty table and one of 120000 bytes share the letter 'Z'.
TEST(MainRoad, IndexTableCompressionByLength)
{
    const struct {
        unsigned long len;
        char          comp;
    } rows[] = {{0, 'Z'},     {1, 'N'},     {150, 'N'},    {199, 'N'},   {200, 'L'},
                {29999, 'L'}, {30000, '3'}, {40000, '3'},  {59999, '3'}, {60000, '4'},
                {89999, '4'}, {90000, '5'}, {119999, '5'}, {120000, 'Z'}};
    for (const auto &r : rows)
        EXPECT_EQ(QelWWWP_TocCompression(r.len), r.comp) << r.len;
}

// Each row sets the view options of one request and names the content type and the stream switch
// it must lead to. In these rows the switch is on just for types 'A' and 'L' with the plugin view
// and without the ASCII option.
TEST(MainRoad, ContentTypeAndStreamByRecordType)
{
    Request  r;
    CONFIG  *c = r.config.get();
    SESSION *s = r.session.get();
    // The PDF entry names application/x-pdf rather than the usual application/pdf, so the rows
    // that expect it show that the type was read from this section.
    c->pIniFileBuf = strdup("[mimetypes]\nPDF=application/x-pdf\nTXT=text/plain\n");
    const struct {
        char        type;
        int         afp, line, meta, ascii, nohtml;
        // The two extensions are written differently: ext carries its dot, as in ".txt", and ext_u
        // does not, as in "txt". Both lead to the TXT entry, while ".doc" has no entry and ends as
        // application/unknown.
        const char *ext, *ext_u;
        const char *want;
        bool        stream;
    } rows[] = {
        {'A', QELWWW_VIEW_PLUGIN, 0, 0, 0, 0, nullptr, nullptr, "application/afp", true},
        {'A', QELWWW_VIEW_NATIVE, 0, 0, 0, 0, nullptr, nullptr, "application/afp", false},
        {'C', QELWWW_VIEW_PDF, 0, 0, 0, 0, nullptr, nullptr, "application/x-pdf", false},
        {'A', QELWWW_VIEW_HTML, 0, 0, 0, 0, nullptr, nullptr, "text/html", false},
        {'A', QELWWW_VIEW_XENOS, 0, 0, 0, 0, nullptr, nullptr, "application/unknown", false},
        {'A', QELWWW_VIEW_PLUGIN, 0, 0, 1, 1, nullptr, nullptr, "text/plain", false},
        {'L', 0, QELWWW_VIEW_PLUGIN, 0, 0, 0, nullptr, nullptr, "application/afp", true},
        {'S', 0, QELWWW_VIEW_NATIVE, 0, 0, 0, nullptr, nullptr, "application/line", false},
        {'L', 0, QELWWW_VIEW_ASCII, 0, 1, 0, nullptr, nullptr, "text/html", false},
        {'E', 0, 0, 0, 0, 0, nullptr, nullptr, "text/html", false},
        {'E', 0, 0, 0, 0, 0, ".txt", nullptr, "text/plain", false},
        {'E', 0, 0, 0, 0, 0, ".doc", nullptr, "application/unknown", false},
        {'O', 0, 0, 0, 0, 0, nullptr, nullptr, "text/html", false},
        {'M', QELWWW_VIEW_PDF, 0, 0, 0, 0, nullptr, nullptr, "application/x-pdf", false},
        {'M', 0, 0, QELWWW_VIEW_NATIVE, 0, 0, nullptr, nullptr, "application/unknown", false},
        {'P', 0, 0, 0, 0, 0, nullptr, nullptr, "application/x-pdf", false},
        {'B', 0, 0, 0, 0, 0, nullptr, nullptr, "image/bmp", false},
        {'F', 0, 0, 0, 0, 0, nullptr, nullptr, "image/jpeg", false},
        {'G', 0, 0, 0, 0, 0, nullptr, nullptr, "image/gif", false},
        {'Q', 0, 0, 0, 0, 0, nullptr, nullptr, "image/png", false},
        {'T', 0, 0, 0, 0, 0, nullptr, nullptr, "image/tiff", false},
        {'X', 0, 0, 0, 0, 0, nullptr, nullptr, "image/pcx", false},
        {'U', 0, 0, 0, 0, 0, nullptr, "txt", "text/plain", false},
        {'U', 0, 0, 0, 0, 0, nullptr, nullptr, "application/unknown", false},
        {'Z', 0, 0, 0, 0, 0, nullptr, nullptr, "text/plain", false},
    };
    for (const auto &row : rows) {
        // One session serves all the rows, so the five options are written anew on each pass; a
        // value left from the row before would change the result.
        s->iAfpViewOpt = row.afp;
        s->iLineViewOpt = row.line;
        s->iMetaViewOpt = row.meta;
        s->bAscii = row.ascii;
        s->bNoHTML = row.nohtml;
        // Starts as the opposite of the expected value. If the function left the switch untouched,
        // the comparison below would fail instead of passing by chance.
        bool stream = !row.stream;
        EXPECT_EQ(QelWWWP_ContentType(c, s, row.type, row.ext, row.ext_u, &stream), row.want)
            << row.type << " " << row.afp << row.line;
        EXPECT_EQ(stream, row.stream) << row.type;
    }
}

TEST(MainRoad, TypesThatRunScriptGoAsAttachments)
{
    // Case and parameters must not matter: "TEXT/HTML; charset=utf-8" counts like text/html. The
    // XML types are in the list too, since a browser can run script from such documents.
    for (const char *t : {"text/html", "TEXT/HTML; charset=utf-8", "image/svg+xml",
                          "application/xhtml+xml", "text/xml"})
        EXPECT_TRUE(QelWWWP_TypeRunsScript(t)) << t;
    // The empty type belongs here as well: it is answered with false and is not an error.
    for (const char *t : {"text/plain", "application/pdf", "image/png", "application/afp", ""})
        EXPECT_FALSE(QelWWWP_TypeRunsScript(t)) << t;
}

TEST(MainRoad, SqlTextsThatMayBeSearched)
{
    // Quotes decide what counts. A semicolon or a parenthesis within 'a;b' or 'a(b' is plain text,
    // and a doubled quote as in 'O''Hara' does not end the string. Outside quotes a semicolon is
    // refused, and so is a quote of either kind left open.
    const struct {
        const char *text;
        bool        ok;
    } rows[] = {
        {"CUST_NO = 'R10001'", true},      {"(BRANCH = 'NORTH') OR (CUST_NO = 'R1')", true},
        {"CUST_NAME = 'O''Hara'", true},   {"CUST_NAME = 'a;b'", true},
        {"CUST_NAME = 'a(b'", true},       {"", false},
        {"CUST_NO = 'R1'; DELETE", false}, {"1=1) OR (1=1", false},
        {"(CUST_NO = 'R1'", false},        {"CUST_NAME = 'open", false},
        {"CUST_NAME = \"open", false},
    };
    for (const auto &r : rows)
        EXPECT_EQ(QelWWWP_SqlTextOk(r.text), r.ok) << r.text;
    // The limit itself is still allowed and one character more is not. A run of x holds no quote
    // or parenthesis, so the length alone decides.
    std::string longest(QELWWW_SQL_MAX, 'x'), over(QELWWW_SQL_MAX + 1, 'x');
    EXPECT_TRUE(QelWWWP_SqlTextOk(longest.c_str()));
    EXPECT_FALSE(QelWWWP_SqlTextOk(over.c_str()));
}

TEST(MainRoad, DocumentIdsCarryTheSignatureOfTheirServer)
{
    TestDir  keys;
    Request  r;
    CONFIG  *c = r.config.get();
    SESSION *s = r.session.get();
    snprintf(c->szCgiDir, sizeof c->szCgiDir, "%s/", keys.path().c_str());
    snprintf(s->szServer, sizeof s->szServer, "SAMPLE");
    // The literal is split after \x01 on purpose: a hex escape takes in all the hex digits that
    // follow, so "\x012024" would be read as one character. Before R10003 no split is needed,
    // because R is not a hex digit.
    const char  id[] = "5001-1-2-l-10FAA-0-100-0-0-U-N-0-1-0-^\x01"
                       "2024-02-29\x01R10003";
    std::string signed_id = QelWWW_SignDocId(c, s, id);
    // A signed id is the id, one separator and the signature in hex, with the id itself left
    // readable in front.
    ASSERT_EQ(signed_id.size(), strlen(id) + 1 + QELWWW_DOCID_MAC_HEX);
    EXPECT_EQ(signed_id.compare(0, strlen(id), id), 0);

    // QelWWW_CheckDocId cuts the signature off in the text it is given, so it works on a copy;
    // signed_id is needed again below.
    std::string back = signed_id;
    EXPECT_TRUE(QelWWW_CheckDocId(c, s, &back[0]));
    // Compared as a C string, because the string object keeps its old size while the id now ends
    // at a zero inside it.
    EXPECT_STREQ(back.c_str(), id);

    /* Changed id, changed signature, cut signature, no signature, another
     * server: each refused. */
    std::vector<std::string> bad = {signed_id, signed_id, signed_id.substr(0, signed_id.size() - 2),
                                    id};
    // Turns the leading 5001 into 5009, which still looks like an id but no longer fits its
    // signature.
    bad[0][3] = '9';
    // Picks a digit that differs from the present one, so the signature is really changed whatever
    // it ends with.
    bad[1].back() = bad[1].back() == '0' ? '1' : '0';
    for (std::string &b : bad)
        EXPECT_FALSE(QelWWW_CheckDocId(c, s, &b[0])) << b;
    // The key directory stays the same and just the server name changes, so the refusal must come
    // from the name.
    snprintf(s->szServer, sizeof s->szServer, "OTHER");
    back = signed_id;
    EXPECT_FALSE(QelWWW_CheckDocId(c, s, &back[0]));
}

} // namespace

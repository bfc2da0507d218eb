/* The viewer pages: the applet page by applet version and browser, the
 * AFP-to-HTML frameset, and the viewer's search text. */
#include "engtest.h"

#include "www/base/qelbas64.h"
#include "www/base/qelparse.h"
#include "www/eng/qelhtml.h"
#include "www/eng/qelwwwsc.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{

/* A request for the document "D1&x" of folder "My Folder". */
struct Viewer : Request {
    // The argument is a raw query string. The default carries the id URL-escaped, so %26 stands
    // for the ampersand in "D1&x" and does not start a second parameter. Tests change config and
    // session fields after construction, which works because no page is built until a show
    // function is called.
    explicit Viewer(const char *request = "_d=D1%26x")
    {
        CONFIG *c = config.get();
        c->iCodepage = 819;
        c->OutputDelims = {'[', ']', '^'};
        c->pBase64 = new Base64();
        strcpy(c->szAppletDir, "/applets/");
        strcpy(c->szImageDir, "/img");
        strcpy(c->szAppletJREVersion, "1.4");
        // With version 1 both browser types get the plain applet tag. The plug-in tests raise it
        // to 2, which makes the tag depend on the browser type.
        c->iAppletVersion = 1;
        SESSION *s = session.get();
        s->cgi.SCRIPT_NAME = strdup("/cgi-bin/qel3wcgi");
        strcpy(s->szFolder, "My Folder");
        s->pQueryList = new Parse(c, s, request);
        s->browser.iType = QELWWW_BROWSER_NETSCAPE;
    }
    // Builds the applet page into this request's body and returns the whole body. It expects the
    // success code 0, so the test for a missing id calls ArcWWW_ShowApplet itself and checks for
    // 1.
    std::string page(const char *applet = "YbLineDataViewer")
    {
        EXPECT_EQ(ArcWWW_ShowApplet(config.get(), session.get(), applet), 0);
        return body();
    }
};

// The title contains the applet's name, so this head matches only pages made with the default
// argument of page(). It ends right after the script block, where the browser-dependent tag
// begins.
const char kHead[] = "<HTML>\n<HEAD>\n<TITLE> YbLineDataViewer Applet </TITLE>\n</HEAD>\n"
                     "<BODY>\n<SCRIPT>\nfunction view_doc(doc)\n{\n"
                     "    parent.content.location.replace(doc);\n}\n"
                     "function go_back()\n{\n    top.history.back();\n}\n</SCRIPT>\n";

TEST(ViewerPages, AppletTagWhateverTheBrowser)
{
    // The expected tag is kept in two halves because the isIE parameter, when there is one, stands
    // between the action and the folder parameters.
    const std::string applet =
        " <applet codebase=\"/applets/\" archive=\"YbLineDataViewer.jar\" "
        "code=\"com.zel.vamo.yb.YbLineDataViewer.class\" width=\"100%\" height=\"99%\" "
        "mayscript>\n"
        "   <param name=\"cabbase\" value=\"/applets/YbLineDataViewer.cab\">\n"
        "   <param name=\"imgDir\" value=\"/img\">\n"
        "   <param name=\"action\" value=\"/cgi-bin/qel3wcgi\">\n";
    // Folder and document id appear URL-escaped: the space of "My Folder" becomes %20 and the
    // ampersand of "D1&x" becomes %26. The image directory and the script name in the first half
    // appear as they were configured.
    const std::string rest = "   <param name=\"folder\" value=\"My%20Folder\">\n"
                             "   <param name=\"docid\" value=\"D1%26x\">\n"
                             "      Where is the Java? : Use a version 4.0 or greater browser.\n"
                             " </applet>\n";
    // A new Viewer is made for each type, so the body compared holds a single page and no text
    // from the turn before.
    for (int type : {QELWWW_BROWSER_NETSCAPE, QELWWW_BROWSER_IE}) {
        Viewer v;
        v.session->browser.iType = type;
        // The tag itself is the same for both types at version 1. Internet Explorer differs by
        // this one extra parameter line.
        std::string ie = type == QELWWW_BROWSER_IE ? "   <param name=\"isIE\" value=\"1\">\n" : "";
        EXPECT_EQ(v.page(), kHead + applet + ie + rest + "</BODY>\n</HTML>\n") << type;
        EXPECT_EQ(v.session->pOutDrv->getContentType(), std::string("text/html"));
    }
    /* The cache directory and the debug switch add their lines. */
    Viewer v;
    strcpy(v.config->szAppletCacheDir, "/cache");
    v.session->bDebugSpecified = 1;
    // The search text below is one unbroken block of four lines, so it also fixes the order: the
    // cache directory directly after the image directory, and debug directly after the action.
    std::string p = v.page();
    EXPECT_NE(p.find("   <param name=\"imgDir\" value=\"/img\">\n"
                     "   <param name=\"cacheDir\" value=\"/cache\">\n"
                     "   <param name=\"action\" value=\"/cgi-bin/qel3wcgi\">\n"
                     "   <param name=\"debug\" value=\"1\">\n"),
              std::string::npos)
        << p;
}

TEST(ViewerPages, PluginTagsByBrowser)
{
    // Netscape with applet version 2 gets an embed tag and the archive YbLineDataViewer2.jar. The
    // configured JRE version 1.4 shows up twice, in the type attribute and in the noembed text.
    Viewer ns;
    ns.config->iAppletVersion = 2;
    // The literal is split after \x1D because a hex escape takes in all hex digits that follow it.
    // Written in one piece, A, B and C would become part of the escape instead of text.
    strcpy(ns.session->szAutofindString, "3\x1D"
                                         "ABC");
    // The separator 0x1D inside the search text must reach the page as the character reference
    // &#x1D; and not as a raw control byte. The search attribute stands between action and folder.
    EXPECT_EQ(ns.page(),
              kHead + std::string(" <embed\n"
                                  "    type=\"application/x-java-applet;version=1.4\"\n"
                                  "    pluginspage=\"" QEL_JRE_DOWNLOAD_PAGE "\"\n"
                                  "    width=\"100%\" height=\"99%\" \n"
                                  "    scriptable=\"true\" \n"
                                  "    mayscript=\"true\" \n"
                                  "    align=\"baseline\"  archive=\"YbLineDataViewer2.jar\"\n"
                                  "    code=\"com.zel.vamo.yb.YbLineDataViewer.class\"\n"
                                  "    codebase=\"/applets/\"\n"
                                  "    imgDir=\"/img\"\n"
                                  "    action=\"/cgi-bin/qel3wcgi\"\n"
                                  "   search=\"3&#x1D;ABC\"\n"
                                  "    folder=\"My%20Folder\"\n"
                                  "    docid=\"D1%26x\">\n"
                                  "    <noembed>\n"
                                  "       No Java 2 SDK, Standard Edition v 1.4 support "
                                  "for APPLET!!\n"
                                  "    </noembed>\n"
                                  " </embed>\n</BODY>\n</HTML>\n"));

    // Internet Explorer with applet version 2 gets an object tag with param elements. The tag's
    // own codebase attribute is the configured JRE download path, while the param named codebase
    // is the applet directory, so the two must not be swapped.
    Viewer ie;
    ie.config->iAppletVersion = 2;
    ie.session->browser.iType = QELWWW_BROWSER_IE;
    strcpy(ie.config->szJreDownloadPathforIE, "/jre/ie.cab");
    strcpy(ie.config->szAppletCacheDir, "/cache");
    EXPECT_EQ(ie.page(),
              kHead + std::string(
                          " <object\n"
                          "      classid=\"clsid:8AD9C840-044E-11D1-B3E9-00805F499D93\"\n"
                          "      width=\"100%\" height=\"99%\"\n"
                          "      align=\"baseline\"\n"
                          "      codebase=\"/jre/ie.cab\" >\n"
                          "   <param name=\"code\"            "
                          "value=\"com.zel.vamo.yb.YbLineDataViewer.class\" />\n"
                          "   <param name=\"codebase\"        value=\"/applets/\" />\n"
                          "   <param name=\"archive\"         value=\"YbLineDataViewer2.jar\" />\n"
                          "   <param name=\"type\"            "
                          "value=\"application/x-java-applet;version=1.4\" />\n"
                          "   <param name=\"scriptable\"      value=\"true\" />\n"
                          "   <param name=\"mayscript\"       value=\"true\" />\n"
                          "   <param name=\"imgDir\"          value=\"/img\" />\n"
                          "   <param name=\"cacheDir\"        value=\"/cache\" />\n"
                          "   <param name=\"action\"          value=\"/cgi-bin/qel3wcgi\" />\n"
                          "   <param name=\"isIE\"            value=\"1\" />\n"
                          "   <param name=\"folder\"          value=\"My%20Folder\" />\n"
                          "   <param name=\"docid\"           value=\"D1%26x\" />\n"
                          " </object>\n</BODY>\n</HTML>\n"));

    /* Neither browser bit: the applet tag. */
    Viewer none;
    // Version 2 alone does not choose a plug-in tag. With no browser type set, the page falls back
    // to the applet tag and to the archive name without the 2.
    none.config->iAppletVersion = 2;
    none.session->browser.iType = 0;
    EXPECT_NE(none.page().find(" <applet codebase=\"/applets/\" archive=\"YbLineDataViewer.jar\""),
              std::string::npos);
}

TEST(ViewerPages, ValuesHoldingMarkupAreEscaped)
{
    // The escaped id decodes to a quote, two angle brackets and the word script. Pasted unescaped
    // into an attribute, it would close the value and open a new element.
    Viewer v("_d=%22%3E%3Cscript%3E");
    strcpy(v.config->szImageDir, "/i\"><b>");
    strcpy(v.session->szFolder, "F\"<x>");
    std::string p = v.page();
    // The first two checks show that no raw element from the inputs reaches the page. The later
    // ones show that the values are still there in escaped form and were not simply dropped.
    EXPECT_EQ(p.find("<b>"), std::string::npos) << p;
    EXPECT_EQ(p.find("<script>"), std::string::npos) << p;
    // Two kinds of escaping are at work. The image directory gets HTML character references, such
    // as &quot; for the quote, while the folder and the document id are URL-escaped, where the
    // same quote becomes %22.
    EXPECT_NE(p.find("value=\"/i&quot;&gt;&lt;b&gt;\""), std::string::npos) << p;
    EXPECT_NE(p.find("<param name=\"folder\" value=\"F%22%3Cx%3E\">"), std::string::npos) << p;
    EXPECT_NE(p.find("<param name=\"docid\" value=\"%22%3E%3Cscript%3E\">"), std::string::npos)
        << p;
}

TEST(ViewerPages, MissingDocumentIdIsReported)
{
    // The query has a parameter, but not _d, so there is no document id. Both page functions must
    // then return 1 and report message 2171, and for the applet page the message text names
    // '_docid'.
    Viewer v("_x=1");
    v.session->bNoHTML = 1;
    EXPECT_EQ(ArcWWW_ShowApplet(v.config.get(), v.session.get(), "YbLineDataViewer"), 1);
    EXPECT_EQ(v.messageId(), 2171);
    EXPECT_NE(v.body().find("'_docid'"), std::string::npos);
    Viewer f("_x=1");
    f.session->bNoHTML = 1;
    EXPECT_EQ(ArcWWWP_ShowAfp2HtmlFrameset(f.config.get(), f.session.get()), 1);
    EXPECT_EQ(f.messageId(), 2171);
}

TEST(ViewerPages, FramesetCarriesTheEncodedDocumentId)
{
    // The link is escaped in two layers. Its values are URL-escaped first, giving D1%26x, and then
    // the equals signs and ampersands that join the parameters are written as &#x3D; and &amp; for
    // the attribute.
    Viewer plain;
    EXPECT_EQ(ArcWWWP_ShowAfp2HtmlFrameset(plain.config.get(), plain.session.get()), 0);
    EXPECT_EQ(plain.body(),
              "<HTML>\n<HEAD>\n<TITLE> YbAfp2Html Applet </TITLE>\n</HEAD>\n"
              "<P ALIGN=CENTER>\n<frameset rows=\"45,*\" border=0>\n"
              "<frame marginheight=1 marginwidth=1 name=\"navbar\" "
              "src=\"/cgi-bin/qel3wcgi?_a&#x3D;YbA2H&amp;_d&#x3D;D1%26x&amp;_f&#x3D;My%20Folder\" "
              "scrolling=no>\n"
              "<frame name=\"content\" src=\"about:blank\">\n</frameset>\n</P>\n</HTML>\n");

    /* EncryptURL: the request's id is Base64, the link carries its Base64
     * form URL-escaped. */
    Base64      b64;
    // encode returns heap memory that the caller releases with free, so the text is copied into a
    // string first.
    char       *enc = b64.encode("D1&x");
    std::string id = enc;
    free(enc);
    // The joined string is a temporary that lives until the end of this statement. The constructor
    // has therefore finished with the pointer before the text goes away.
    Viewer crypt(("_d=" + id).c_str());
    crypt.config->bEncryptURL = 1;
    crypt.session->bDebugSpecified = 1;
    EXPECT_EQ(ArcWWWP_ShowAfp2HtmlFrameset(crypt.config.get(), crypt.session.get()), 0);
    // In the worst case each character becomes a percent sign and two hex digits, hence three
    // times the length plus one for the terminator. The four bytes of "D1&x" make eight Base64
    // characters, so the buffer has 25 bytes.
    std::vector<char> url(3 * id.size() + 1);
    URLize(crypt.config.get(), crypt.session.get(), id.c_str(), url.data(), 0);
    std::string b = crypt.body();
    // The expected link is built with the same URLize call, so this checks that the encoded id is
    // passed on in the link, not how the escaping itself works.
    EXPECT_NE(b.find(std::string("_d&#x3D;") + url.data() + "&amp;_f&#x3D;"), std::string::npos)
        << b;
    EXPECT_NE(b.find("   <PARAM NAME=debug VALUE=1>\n"), std::string::npos);
}

TEST(ViewerPages, NoHtmlPagesBeginWithTheRecordLine)
{
    Viewer v;
    v.session->bNoHTML = 1;
    // rfind with start position 0 can match only at the beginning, so this is a test for a prefix.
    // The record line must come before the HTML tag.
    EXPECT_EQ(v.page().rfind("[BEGIN]\n<HTML>\n", 0), 0u);
}

/* ---- the viewer's search text ----------------------------------------------------------- */

/* A folder of four query criteria: 0 and 1 normal, 2 a text search, 3
 * normal but not asked for. */
CsvFolder AutofindFolder(bool with_text_search)
{
    // Zeroing the folder first leaves all members not set here at 0, including the criteria past
    // the fourth.
    CsvFolder f = {};
    f.NumCrit = 4;
    for (CsvNum i = 0; i < 4; ++i)
        f.Crit[i].Type = 'N';
    if (with_text_search)
        f.Crit[2].Type = 'T';
    // Four criteria exist but three are asked for, so criterion 3 is missing from QueryOrder and
    // must give no item. The order lists 1 before 0, so a result that followed the query order
    // would differ from one that follows the field list.
    f.NumQueryCrit = 3;
    f.QueryOrder[0] = 1;
    f.QueryOrder[1] = 0;
    f.QueryOrder[2] = 2;
    return f;
}

// Makes a field that belongs to criterion crit, or to none when maps is false. In the second case
// the number is still stored, so the code under test has to look at MapsToCrit before it trusts
// CritNum.
CsvLDField Field(bool maps, CsvNum crit)
{
    CsvLDField f = {};
    f.MapsToCrit = maps ? 1 : 0;
    f.CritNum = crit;
    return f;
}

TEST(Autofind, ItemsByFieldList)
{
    // The separators are turned into strings because adding two plain characters, or a character
    // to a literal, would do arithmetic instead of joining text.
    const std::string FS(1, QELHTML_AUTOFIND_FIELD), IS(1, QELHTML_AUTOFIND_ITEM);
    struct Case {
        const char                   *what;
        bool                          text_search;
        std::vector<CsvLDField>       fields;
        std::map<CsvNum, std::string> values;
        // The largest number of items to write. The case with four usable fields and a limit of 3
        // stops after the third.
        int                           most;
        // An item is a number, the field separator and the value, and items are joined by the item
        // separator. The number is the index in the field list, not the criterion: with fields for
        // criteria 1 and 0, the value of criterion 1 gets number 0. A text search without a field
        // gets -1.
        std::string                   text;
        // In these cases the returned estimate is the length of each written value plus 10 per
        // item. Values "BB" and "A" give 12 + 11 = 23, and no items give 0.
        int                           estimate;
    } const cases[] = {
        {"fields in field order",
         false,
         {Field(true, 1), Field(true, 0)},
         {{0, "A"}, {1, "BB"}},
         3,
         "0" + FS + "BB" + IS + "1" + FS + "A",
         23},
        {"a field of no criterion and an empty value are passed over",
         false,
         {Field(false, 0), Field(true, 1), Field(true, 0)},
         {{0, "A"}, {1, ""}},
         3,
         "2" + FS + "A",
         11},
        {"a criterion not asked for gives no item", false, {Field(true, 3)}, {{3, "X"}}, 3, "", 0},
        {"at most n items",
         false,
         {Field(true, 0), Field(true, 1), Field(true, 0), Field(true, 1)},
         {{0, "a"}, {1, "b"}},
         3,
         "0" + FS + "a" + IS + "1" + FS + "b" + IS + "2" + FS + "a",
         33},
        {"a text search with a value is the one item",
         true,
         {Field(true, 0), Field(true, 1), Field(true, 2)},
         {{0, "a"}, {1, "b"}, {2, "word"}},
         3,
         "2" + FS + "word",
         14},
        {"a text search that maps to no field",
         true,
         {Field(true, 0)},
         {{0, "a"}, {2, "w"}},
         3,
         "-1" + FS + "w",
         11},
        {"an empty text search leaves the fields",
         true,
         {Field(true, 0)},
         {{0, "a"}},
         3,
         "0" + FS + "a",
         11},
    };
    for (const Case &c : cases) {
        CsvFolder f = AutofindFolder(c.text_search);
        // A criterion missing from the map yields an empty string, so the cases can leave a value
        // out to mean that nothing was entered.
        auto      value = [&](CsvNum crit) {
            auto it = c.values.find(crit);
            return it != c.values.end() ? it->second : std::string();
        };
        // The buffer starts with other text, so the case that finds no item also proves that the
        // function empties the buffer itself.
        char out[QELWWW_AUTOFIND_SIZE] = "junk";
        int  est = QelHTMLP_AutofindItems(&f, c.fields.data(), c.fields.size(), value, c.most, out);
        EXPECT_EQ(std::string(out), c.text) << c.what;
        EXPECT_EQ(est, c.estimate) << c.what;
    }
}

TEST(Autofind, AValueThatDoesNotFitIsLeftOut)
{
    CsvFolder                     f = AutofindFolder(false);
    std::vector<CsvLDField>       fields = {Field(true, 0), Field(true, 1)};
    // The 900-character value must be too long for the output buffer. Its item is then left out
    // whole rather than cut, and the item written before it stays intact.
    std::map<CsvNum, std::string> values = {{0, "short"}, {1, std::string(900, 'x')}};
    char                          out[QELWWW_AUTOFIND_SIZE];
    QelHTMLP_AutofindItems(
        &f, fields.data(), fields.size(), [&](CsvNum c) { return values[c]; }, 3, out);
    EXPECT_EQ(std::string(out), std::string("0") + QELHTML_AUTOFIND_FIELD + "short");
}

/* ---- the choice lists of the search form ------------------------------------------------- */

TEST(SearchChoices, OrderOfTheOptions)
{
    // A non-empty default comes first, then the remaining choices in sorted order, then the entry
    // for all. Without a default, given as null or as an empty string, the entry for all moves to
    // the front.
    struct Case {
        std::vector<const char *> choices;
        const char               *def;
        // Sorting goes by character code, so "B" precedes "a" and "b", and "b" and "B" count as
        // different choices. The default "X" is put first although it is not among the choices.
        std::vector<std::string>  options;
    } const cases[] = {
        {{"C", "A", "B"}, "B", {"B", "A", "C", "** All **"}},
        {{"C", "A", "B"}, "", {"** All **", "A", "B", "C"}},
        {{"C", "A", "B"}, nullptr, {"** All **", "A", "B", "C"}},
        {{"b", "B", "a"}, "X", {"X", "B", "a", "b", "** All **"}},
        {{}, "", {"** All **"}},
    };
    // For the empty list data() may be null, so the function has to go by the count of 0 and not
    // touch the pointer.
    for (const Case &c : cases)
        EXPECT_EQ(QelWWWP_ChoiceOptions(c.choices.data(), c.choices.size(), c.def, "** All **"),
                  c.options);
}

} // namespace

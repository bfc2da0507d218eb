/*
 * The main road over the sample archive, one request at a time as the CGI
 * program runs them (a fresh SESSION per request, the configuration read
 * from a qelwww.ini in a private directory, the cookies of each answer
 * sent with the next): hit lists by customer and by date range, as
 * records and as a page, the restricted user, the hit limit, the direct
 * retrieval of a single hit, retrievals byte for byte against the
 * reports, the document cache, a document spilled to a file, forged and
 * replayed document ids, "_sql", and the escaped page.
 */
#include "mainroad.h"

namespace
{

// Two searches run under one logon. The first is compared with the reports' dates as a whole list,
// so a lost hit, an extra one or a changed order fails it. The second asks for a range of days and
// expects hits from its last day alone.
TEST_F(MainRoad, ByCustomerAndByDateRangeAsRecords)
{
    start();
    logon(e2e::kAdmin);
    Reply r = search("All Statements", std::string(kCust) + "R10003");
    // With a start of 0, rfind can match at position 0 alone, so this tests how the body begins
    // without scanning the rest.
    EXPECT_EQ(r.body.rfind("[BEGIN]\nACTION=/cgi-bin/qel3wcgi?_f=All%20Statements&_a=r\n", 0), 0u)
        << r.body;
    EXPECT_EQ(column(r, 0), reports_.dates("R10003")) << r.body;
    for (auto &d : r.docs()) {
        // Other tests build on this layout of seven fields: the customer number at index 1, the
        // document id at index 5 (see FirstId) and the type letter at index 6.
        ASSERT_EQ(d.size(), 7u);
        EXPECT_EQ(d[1], "R10003");
        EXPECT_EQ(d[6], "L");
    }
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");

    // The range travels as three parameters built on one name: the bare name holds the first day,
    // the suffix OP the operator and the suffix 2 the last day.
    Reply m = search("All Criteria", std::string(kDate) + "=2024-03-01&" + kDate + "OP=1024&" +
                                         kDate + "2=2024-03-31");
    std::vector<std::string> dates = column(m, 0);
    EXPECT_EQ(dates.size(), reports_.count("STATEMENT DATE: 2024-03-31", "STATEMENT DATE"));
    // The fixed 36 stands beside the count taken from the reports, so that a report set that
    // shrank or grew cannot simply agree with itself.
    EXPECT_EQ(dates.size(), 36u) << m.body.substr(0, 600);
    for (const std::string &d : dates)
        EXPECT_EQ(d, "2024-03-31");
}

TEST_F(MainRoad, TheRestrictedUserGetsOnlyHerBranch)
{
    start();
    logon(e2e::kNorthClerk);
    Reply  r = search("Retail Statements", kAllRetail);
    size_t north = reports_.count("BRANCH: NORTH", "RETAIL ACCOUNT");
    // Comparing whole vectors checks the number of hits and the branch of each in one step: for
    // three NORTH accounts the expected column would be NORTH, NORTH, NORTH.
    EXPECT_EQ(column(r, 3), std::vector<std::string>(north, "NORTH")) << r.body;
    // Shows that the restriction had something to hold back. If the reports held NORTH accounts
    // alone, the check above would pass without it.
    EXPECT_LT(north, reports_.count("RETAIL ACCOUNT", "RETAIL ACCOUNT"));
}

TEST_F(MainRoad, TheHitLimitStopsTheSearchWithItsNote)
{
    // The limit has to lie below the 288 retail accounts counted further down, or the search would
    // end by itself and no note would be written.
    start("MaxHits=200\n");
    logon(e2e::kAdmin);
    Reply r = search("Retail Statements", kAllRetail);
    EXPECT_EQ(reports_.count("RETAIL ACCOUNT", "RETAIL ACCOUNT"), 288u);
    // Reaching the limit is not a failure: the first 200 records are still delivered together with
    // the note, and the other 88 are left out.
    EXPECT_EQ(r.docs().size(), 200u);
    EXPECT_NE(r.body.find("MSG=Only 200 documents can be listed for this folder\n"),
              std::string::npos)
        << r.body.substr(0, 300);
}

TEST_F(MainRoad, SearchFailuresAnswerTheirRows)
{
    start();
    logon(e2e::kAdmin);
    EXPECT_EQ(search("All Statements", std::string(kCust) + "X99999").messageId(), 2167);
    // An unknown display field has a message number of its own, 2173, so a client can tell it from
    // a search that found nothing, 2167.
    EXPECT_EQ(search("All Statements", "_df=Nothing").messageId(), 2173);
    std::string many = "_df=";
    // Builds "Branch,Branch,..." with 33 names. The comma goes before each name but the first, so
    // the refusal comes from the length of the list and not from an empty name.
    for (int i = 0; i < 33; ++i)
        many += std::string(i > 0 ? "," : "") + "Branch";
    Reply m = search("All Statements", many);
    // The request uses the short name _df, while the answer names the argument by its long form.
    EXPECT_NE(m.body.find("_display_fields"), std::string::npos) << m.body;
    /* Columns and their order from the request. */
    Reply c = search("All Statements", std::string(kCust) + "R10003&_df=Branch,Customer%20Number");
    ASSERT_FALSE(c.docs().empty()) << c.body;
    EXPECT_EQ(c.docs()[0][1], "R10003");
    // Two requested columns plus the id and the type letter make 2 + 2 = 4 fields, against 5 + 2 =
    // 7 in the default record.
    EXPECT_EQ(c.docs()[0].size(), 4u);
}

TEST_F(MainRoad, ASingleHitIsAnsweredByItsDocument)
{
    start("AutoDocRetrieval=1\n");
    logon(e2e::kAdmin);
    // "%25" is an encoded percent sign, so the value searched for is "Corvin%". The dates narrow
    // the result to the February statement, because the document is sent in place of the list just
    // when a single hit remains.
    Reply r = search("All Criteria",
                     "Customer%20Name=Corvin%25&" + std::string(kDate) + "=2024-02-01&" + kDate +
                         "2=2024-02-29",
                     false);
    EXPECT_EQ(r.header("Content-type").rfind("text/html", 0), 0u);
    EXPECT_NE(r.body.find("<pre>\n"), std::string::npos)
        << r.body.substr(r.body.find("<body"), 900);
    EXPECT_NE(r.body.find("CUSTOMER NO: R10003"), std::string::npos);
    EXPECT_NE(r.body.find("STATEMENT DATE: 2024-02-29"), std::string::npos);
}

/* The id of the first hit of R10003's statements, as the records carry it. */
std::string FirstId(const Reply &r)
{
    auto docs = r.docs();
    // The empty string stands for an empty hit list, which a caller has to test before it builds a
    // request. Index 5 is the id, still URL-encoded.
    return docs.empty() ? "" : docs[0][5];
}

TEST_F(MainRoad, RetrievalByteForByteFromServerCacheAndFile)
{
    start("", "CacheDocs=1\nDocSize=64\n");
    logon(e2e::kAdmin);
    std::string id = FirstId(search("All Statements", std::string(kCust) + "R10003"));
    ASSERT_FALSE(id.empty());
    /* The id in the record is URL-encoded: it goes back as it came. */
    std::string ask = "_a=r&_f=All%20Statements&_line=native&_d=" + id;
    Reply       r = request(ask);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.header("Content-type").rfind("application/line", 0), 0u) << r.body;
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
    EXPECT_TRUE(reports_.hasPage(r.body)) << r.body;
    // Checked between the two retrievals: without it, a cache that stored nothing would go
    // unnoticed, since two fetches from the server give equal bodies as well.
    EXPECT_NE(cacheFiles(".doc"), "");
    Reply again = request(ask);
    EXPECT_EQ(again.body, r.body);

    /* The same document as text inside the page. */
    Reply t = request("_a=r&_f=All%20Statements&_d=" + id);
    // Leaving out _line=native is what turns the same id from raw bytes into text within a page.
    EXPECT_NE(t.body.find("<pre>\n"), std::string::npos);
    EXPECT_NE(t.body.find("CUSTOMER NO: R10003"), std::string::npos) << t.body;
}

TEST_F(MainRoad, TheViewerStreamOfASingleSegmentDocument)
{
    start();
    logon(e2e::kAdmin);
    std::string id = FirstId(search("All Statements", std::string(kCust) + "R10003"));
    Reply       native = request("_a=r&_f=All%20Statements&_line=native&_d=" + id);
    Reply       r = request("_a=r&_f=All%20Statements&_line=plugin&_d=" + id);
    // The stream is a 12 byte head, a block of 28, a block of 41 and then the document. This has
    // to be an ASSERT, because the checks below read at fixed offsets that a shorter body would
    // not have.
    ASSERT_EQ(r.body.size(), 12u + 28u + 41u + native.body.size()) << r.body;
    const unsigned char *b = reinterpret_cast<const unsigned char *>(r.body.data());
    const unsigned char  head[12] = {'U', 'X', 'A', '#', 0, 0, 0x07, 0xD0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(memcmp(b, head, 12), 0);
    EXPECT_EQ(b[12], 0);                       /* no index table */
    EXPECT_TRUE(b[14] == 'N' || b[14] == 'D'); /* the document as stored: not compressed */
    // Offset 11 within the 28 byte block, which starts at 12, so byte 23 of the stream.
    EXPECT_EQ(b[12 + 11], 'L');
    // The 41 byte block starts at 12 + 28 = 40 with its own length, high byte first. The length
    // does not count its four bytes: 41 - 4 = 37.
    const unsigned char size37[4] = {0, 0, 0, 37};
    EXPECT_EQ(memcmp(b + 40, size37, 4), 0);
    // 12 + 28 + 41 = 81 is where the document starts; from there on the bytes must equal the
    // native retrieval.
    EXPECT_EQ(r.body.substr(81), native.body);
}

TEST_F(MainRoad, ForgedAndReplayedIdsAreRefused)
{
    start();
    logon(e2e::kAdmin);
    std::string id = FirstId(search("All Statements", std::string(kCust) + "R10003"));
    // Guards the substr below: with at least 71 characters, taking 66 off the end leaves 5 or
    // more.
    ASSERT_GT(id.size(), 70u);
    std::string forged = id;
    // Whatever the id begins with, the new character differs from it and is a digit, so the id
    // keeps its form and just its content no longer fits the signature.
    forged[0] = forged[0] == '5' ? '6' : '5';
    std::string cut = id.substr(0, id.size() - 66);
    for (const std::string &bad : {forged, cut}) {
        Reply r = request("_a=r&_f=All%20Statements&_nohtml=1&_d=" + bad);
        EXPECT_EQ(r.messageId(), 2166) << r.body;
    }
    /* Signed for another server with the same key. */
    SESSION other{};
    // The server name is the one thing set in this session; the configuration, and with it the
    // key, is the one the requests use.
    snprintf(other.szServer, sizeof other.szServer, "OTHER");
    std::string plain = cut;
    remove_escape(&plain[0]);
    // remove_escape shortens the text in place and the string object does not notice. Three
    // characters such as "%41" become one, so the size has to be set anew from the terminating
    // zero.
    plain.resize(strlen(plain.c_str()));
    std::string replay = QelWWW_SignDocId(&config_, &other, plain.c_str());
    ASSERT_FALSE(replay.empty());
    Reply r = request("_a=r&_f=All%20Statements&_nohtml=1&_d=" + Url(replay));
    // The signature is a valid one, but for OTHER. The refusal shows that the server name is part
    // of what is signed.
    EXPECT_EQ(r.messageId(), 2166) << r.body;
}

TEST_F(MainRoad, SqlIsRefusedUnlessAllowed)
{
    start();
    logon(e2e::kNorthClerk);
    // The second condition holds for each customer number other than 'x', so if the text were run,
    // hits would come back and the empty list below would fail.
    Reply r = search("Retail Statements", "_sql=" + Url("CUST_NO = 'R10002' OR CUST_NO <> 'x'"));
    EXPECT_NE(r.body.find("_sql"), std::string::npos) << r.body;
    EXPECT_TRUE(r.docs().empty());
}

TEST_F(MainRoad, AnAllowedSqlOrCannotWidenTheRestriction)
{
    security_ = "AllowSQLSearch=1\n";
    start();
    logon(e2e::kNorthClerk);
    // AND binds tighter than OR in SQL. If the text were joined to the branch condition without
    // parentheses, the part after OR would bring in the other branches; the expected column holds
    // NORTH alone.
    Reply  r = search("Retail Statements", "_sql=" + Url("CUST_NO = 'R10002' OR CUST_NO <> 'x'"));
    size_t north = reports_.count("BRANCH: NORTH", "RETAIL ACCOUNT");
    EXPECT_EQ(column(r, 3), std::vector<std::string>(north, "NORTH")) << r.body.substr(0, 500);
    // Put between parentheses, this text would close them early and read (1=1) OR (1=1), outside
    // the restriction. It is refused as a whole even with SQL searches allowed.
    Reply bad = search("Retail Statements", "_sql=" + Url("1=1) OR (1=1"));
    EXPECT_TRUE(bad.docs().empty());
    EXPECT_NE(bad.body.find("_sql"), std::string::npos) << bad.body;
}

TEST_F(MainRoad, TheHitPageLinksEveryValueToItsSignedDocument)
{
    start("NoLinks=0\nViewNotes=1\n");
    logon(e2e::kAdmin);
    Reply r = search("All Statements", std::string(kCust) + "R10003&_h=", false);
    EXPECT_NE(r.body.find("<center><h3>All Statements</h3></center>\n"), std::string::npos)
        << r.body.substr(0, 600);
    EXPECT_NE(r.body.find("<th align=\"center\">Customer Number</th>\n"), std::string::npos);
    // Within the attribute the equals sign is written as &#x3D; and the ampersand as &amp;, so the
    // link has to be looked for in its escaped form.
    size_t link = r.body.find("<a href=\"/cgi-bin/qel3wcgi?_h&#x3D;&amp;_f&#x3D;All%20Statements"
                              "&amp;_dfmt&#x3D;%25Y%2D%25m%2D%25d&amp;_a&#x3D;r&amp;_d&#x3D;");
    ASSERT_NE(link, std::string::npos) << r.body;
    EXPECT_NE(r.body.find("onClick=\"view_notes(0);return false;\">\n<img border=none "
                          "src=\"/img/mivu_va.gif\" alt=\"View Annotations\"></a>\n"),
              std::string::npos);
    EXPECT_NE(r.body.find("ids[0] = \""), std::string::npos);
    EXPECT_NE(r.body.find("function view_notes(index)\n"), std::string::npos);
    /* The link's id opens the document. */
    size_t      from = r.body.find("_d&#x3D;", link) + 8;
    std::string id = r.body.substr(from, r.body.find('"', from) - from);
    Reply       doc = request("_a=r&_f=All%20Statements&_line=native&_d=" + id);
    EXPECT_TRUE(reports_.hasPage(doc.body)) << doc.body;
}

} // namespace

namespace
{

/* The page of a hit whose value holds markup, in a folder whose name holds
 * a quote, for a browser that gets the folder in the "UXAIE" cookie. */
TEST_F(MainRoad, TheHitPageEscapesValuesAndTheFolderName)
{
    start("NoLinks=1\nViewNotes=1\nAddNotes=1\n");
    logon(e2e::kAdmin);
    // The session is built by hand instead of through request(), because the hit and the folder
    // name must be changed between the search and the writing of the page.
    std::unique_ptr<SESSION> s(new SESSION());
    s->pOutDrv = new OutputDriver(&config_, s.get());
    s->process_lock = -1;
    std::string cookie;
    // Joins the cookies of the logon as a browser sends them, for instance "a=1; b=2".
    for (auto &c : jar_)
        cookie += (cookie.empty() ? "" : "; ") + c.first + "=" + c.second;
    ASSERT_EQ(QelWWW_InitSession(
                  &config_, s.get(), "_a=d&_f=All%20Statements&Customer%20Number=R10003",
                  "/cgi-bin/qel3wcgi", "Mozilla/4.0 (compatible; MSIE 6.0)", cookie.c_str()),
              0);
    // The order matters: the logon state comes back from the cookies first, and the hit list is
    // then searched on the connection this gives.
    ASSERT_TRUE(CS_RestoreState(&config_, s.get(), true, true, false));
    ASSERT_EQ(QelWWW_dochitlist(&config_, s.get()), 0);
    CsvServer *server = s->csv.pServer;
    CsvFolder *f = s->csv.pFolder;
    CsvHit    *hit = CsvGetFirstHit(server, f);
    ASSERT_NE(hit, nullptr);

    /* The same hit with another customer name, restored from its id. */
    std::vector<char> id(static_cast<size_t>(
        CsvSaveHitInBuffer(server, f, hit, nullptr, 0, 0, 0, 0, nullptr, 1) + 1));
    // The call above with a null buffer just returned the length, and one byte was added for the
    // terminating zero. This call writes the text.
    CsvSaveHitInBuffer(server, f, hit, nullptr, 0, 0, 0, 0, id.data(), 1);
    std::vector<std::string> parts;
    std::string              text = id.data();
    for (size_t from = 0;;) {
        size_t sep = text.find('\x01', from);
        // After the last separator sep is npos, and passing npos as the length takes the rest of
        // the text. "a\x01b" gives the parts "a" and "b".
        parts.push_back(text.substr(from, sep == std::string::npos ? sep : sep - from));
        if (sep == std::string::npos)
            break;
        from = sep + 1;
    }
    ASSERT_GE(parts.size(), 4u);
    // Part 0 is the head of the id and the field values follow, the customer name at 3. The text
    // would end a script block and open a tag if it reached the page as it is.
    parts[3] = "</script><img src=x onerror=1>";
    std::string crafted = parts[0];
    for (size_t k = 1; k < parts.size(); ++k)
        crafted += "\x01" + parts[k];
    // The restore function takes a writable, zero-terminated buffer, hence the copy and the zero
    // added by hand.
    std::vector<char> buf(crafted.begin(), crafted.end());
    buf.push_back('\0');
    ASSERT_NE(CsvRestoreHitFromBuffer(server, f, buf.data(), 1, 0), nullptr);

    delete s->pOutDrv;
    // A new driver drops what the search wrote, so the page and the headers examined below come
    // from QelWWWP_WriteHitList alone.
    s->pOutDrv = new OutputDriver(&config_, s.get());
    // Changed just now, since the search above had to run under the real folder name.
    snprintf(s->szFolder, sizeof s->szFolder, "Say \"hi\"");
    CsvNum name = 0;
    for (CsvNum i = 0; i < f->NumCrit; ++i)
        if (strcmp(CsvGetCritName(f, i), "Customer Name") == 0)
            name = i;
    QELWWW_COLUMN col = {"Customer Name", name};
    QelWWWP_WriteHitList(&config_, s.get(), &col, 1, nullptr);

    char  *bytes = nullptr;
    size_t len = 0;
    s->pOutDrv->getData(&bytes, &len);
    std::string page(bytes, len);
    // getData hands over a buffer that the caller must release with free; page already holds a
    // copy of it.
    free(bytes);
    std::string set_cookie;
    for (unsigned i = 0; i < s->pOutDrv->getNumHttpHeaders(); ++i) {
        const char *n = nullptr, *v = nullptr;
        s->pOutDrv->getHttpHeader(i, &n, &v);
        if (strcmp(n, "Set-Cookie") == 0 && strncmp(v, "UXAIE=", 6) == 0)
            set_cookie = v;
    }
    EXPECT_EQ(page.find("</script><img"), std::string::npos) << page;
    EXPECT_EQ(page.find("<img src=x"), std::string::npos);
    // The same value is expected in two forms: as HTML entities in the table cell, and with \x3C
    // and \x3E in the script string. The hidden field passes through both: the quote becomes
    // &quot; first and then \x26quot;.
    for (const char *golden : {
             "<center><h3>Say &quot;hi&quot;</h3></center>\n",
             "<TD ALIGN=center>\n&lt;/script&gt;&lt;img src=x onerror=1&gt;</TD>\n",
             "\\x01\\x3C/script\\x3E\\x3Cimg src=x onerror=1\\x3E\\x01",
             "  d.writeln('\\x3Cinput type=hidden name=_folder "
             "value=\\x22Say \\x26quot;hi\\x26quot;\\x22\\x3E');\n",
             "<a href=\"\" onClick=\"view_doc(0);return false;\">\n"
             "<img border=none src=\"/img/mivu_vd.gif\" alt=\"View Document\"></a>\n",
         })
        EXPECT_NE(page.find(golden), std::string::npos) << golden << "\n" << page;
    /* This browser gets the folder in its cookie, not in the form. */
    EXPECT_EQ(set_cookie, "UXAIE=_f=Say%20%22hi%22; HttpOnly; SameSite=Lax");
    EXPECT_EQ(page.find("name=_folder value=\"Say"), std::string::npos);

    // The logoff needs the session's server handle, so it comes ahead of QelWWW_TermSession; the
    // driver and the conversion handles go last.
    if (s->csv.pServer != nullptr)
        CsvLogoff(s->csv.pServer, 0);
    QelWWW_TermSession(s.get());
    delete s->pOutDrv;
    QelWWW_FreeIconvHandles(s.get());
}

} // namespace

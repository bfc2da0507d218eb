/*
 * The notes actions and the index update over the sample archive, opened
 * on the local road: the note list in its four forms, an added note and its
 * fixed place and colour, a note holding markup shown to another user, the
 * headings and records of notes in memory, refused document ids, missing
 * arguments, and the index update's mapping and its answer.
 */
#include "samplearch.h"
#include "www/base/qelparse.h"
#include "www/eng/qelhtml.h"
#include "www/eng/qelwwwnt.h"
#include "www/eng/qelwwwrt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Letters, digits and the three marks stay, and other bytes become a percent sign with two hex
// digits: "a b&c" gives "a%20b%26c". The loop variable is unsigned because isalnum and the shift
// below need values from 0 to 255.
std::string UrlEncode(const std::string &v)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string       out;
    for (unsigned char ch : v) {
        if (isalnum(ch) || ch == '.' || ch == '_' || ch == '-')
            out += static_cast<char>(ch);
        else {
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
    }
    return out;
}

// Runs the handlers directly on one open session, without a CGI request in between. Flags a test
// sets on that session, such as bNoHTML, stay set for its later calls, while the arguments and the
// response are new with each call().
class Notes : public samplet::SampleArch
{
  protected:
    /* The signed id of the statement of cust of date (a day number) in
     * "All Statements". */
    std::string idOf(const char *cust, int day)
    {
        SESSION    *s = r.session.get();
        // The date goes into the SQL as a bare day number, for example CUST_NO = 'R10003' AND
        // STMT_DATE = 19783.
        std::string sql =
            std::string("CUST_NO = '") + cust + "' AND STMT_DATE = " + std::to_string(day);
        EXPECT_EQ(CsvSearchFolderWithSQL(s->csv.pServer, s->csv.pFolder, sql.c_str(), nullptr,
                                         nullptr, nullptr, nullptr, 0, nullptr, nullptr)
                      .RC,
                  CSV_RC_OKAY);
        CsvHit *hit = CsvGetFirstHit(s->csv.pServer, s->csv.pFolder);
        EXPECT_NE(hit, nullptr) << sql;
        // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // above and an empty id returned.
        if (hit == nullptr)
            return "";
        // Run without a buffer, the function returns the length it needs; the second run fills a
        // buffer of that size plus the terminating zero.
        int n = CsvSaveHitInBuffer(s->csv.pServer, s->csv.pFolder, hit, nullptr, 0, 0, 0, 0,
                                   nullptr, 1);
        std::vector<char> buf(static_cast<size_t>(n) + 1, '\0');
        CsvSaveHitInBuffer(s->csv.pServer, s->csv.pFolder, hit, nullptr, 0, 0, 0, 0, buf.data(), 1);
        // The result is signed for this session's server and not yet URL-encoded, so callers pass
        // it through UrlEncode before it goes into a query.
        return QelWWW_SignDocId(r.config.get(), s, buf.data());
    }

    /* One handler run on a fresh response with the request text. */
    int call(int (*handler)(CONFIG *, SESSION *), const std::string &query)
    {
        CONFIG  *c = r.config.get();
        SESSION *s = r.session.get();
        s->bAddFieldsToDocid = 1;
        delete s->pQueryList;
        // The session keeps the parsed arguments until the next call, which deletes them first. An
        // argument such as _applet therefore does not carry over.
        s->pQueryList = new Parse(c, s, query.c_str());
        delete s->pOutDrv;
        // With a new driver the body holds the answer of this call alone, which the comparisons of
        // whole bodies depend on.
        s->pOutDrv = new OutputDriver(c, s);
        return handler(c, s);
    }

    /* Logs off and on again as another user, the folder open. */
    void become(const e2e::Login &who)
    {
        SESSION *s = r.session.get();
        if (s->csv.pServer != nullptr) {
            // The folder list belongs to the server handle and has to go before the logoff ends
            // it.
            CsvDestroyFoldersList(s->csv.pServer);
            CsvLogoff(s->csv.pServer, 0);
        }
        // Clears the old server and folder pointers, so that open() does not start from handles
        // that were just given up.
        s->csv = {};
        snprintf(s->szUser, sizeof s->szUser, "%s", who.userid);
        snprintf(s->szPassword, sizeof s->szPassword, "%s", who.passwd);
        open("All Statements");
    }

    /* Day numbers of the statements with notes. */
    static constexpr int kFeb29 = 19783;
};

TEST_F(Notes, TheNotesOfADocumentInTheFourForms)
{
    open("All Statements");
    std::string d = "_d=" + UrlEncode(idOf("R10003", kFeb29));

    ASSERT_EQ(call(QelWWW_getnotes, d), 0) << r.body();
    std::string head1 = "NOTE 1: ", text = "Customer called about the card payment of 14 February; "
                                           "refund agreed.";
    std::string html = r.body();
    EXPECT_NE(html.find("<font color=blue>\n" + head1), std::string::npos) << html;
    EXPECT_NE(html.find(" by CLERK for page "), std::string::npos) << html;
    EXPECT_NE(html.find("\n<br>\nPublic - Cannot be copied to another server\n<br></font>\n" +
                        text + "<br><br>\n"),
              std::string::npos)
        << html;

    // From here on the flag stays set. The applet form below is this flag plus an argument, and
    // the extended form is this flag plus bExtNoHTML.
    r.session->bNoHTML = 1;
    ASSERT_EQ(call(QelWWW_getnotes, d), 0);
    std::string rec = r.body();
    EXPECT_EQ(rec.rfind("[BEGIN]\n" + head1, 0), 0u) << rec;
    EXPECT_NE(rec.find("\nPublic - Cannot be copied to another server\n" + text + "\n\n[END]\n"),
              std::string::npos)
        << rec;

    ASSERT_EQ(call(QelWWW_getnotes, d + "&_applet=1"), 0);
    std::string applet = r.body();
    EXPECT_EQ(applet.rfind(head1, 0), 0u) << applet;
    // The applet form starts with the heading at once and has no frame lines, which is what sets
    // it apart from the records before.
    EXPECT_EQ(applet.find("[BEGIN]"), std::string::npos) << applet;
    EXPECT_EQ(applet.find("[END]"), std::string::npos) << applet;

    r.session->bExtNoHTML = 1;
    ASSERT_EQ(call(QelWWW_getnotes, d), 0);
    std::string ext = r.body();
    /* The sample's note: public, no copy, page 0, no colour. */
    EXPECT_EQ(ext.rfind("[BEGIN]\nNOTE=[C^1^0^0^0^0^0^D^1^CLERK^", 0), 0u) << ext;
    // The record ends with an empty field written as two quotes, the text, and the length of the
    // data, here 0.
    EXPECT_NE(ext.find("^\"\"^" + text + "^0]\n[END]\n"), std::string::npos) << ext;
}

TEST_F(Notes, ADocumentWithoutNotesAnswersRow519)
{
    open("All Statements");
    // Day 19754 is 31 January 2024, 29 days before kFeb29. Tests further down add notes to this
    // same statement in the shared archive, so this one has to run ahead of them and must stay
    // above them.
    EXPECT_EQ(call(QelWWW_getnotes, "_d=" + UrlEncode(idOf("R10001", 19754))), 1);
    EXPECT_NE(r.body().find("There are no notes associated with this document"), std::string::npos)
        << r.body();
}

TEST_F(Notes, AnAddedNoteIsAYellowTextNoteOnPageOneAtTheOrigin)
{
    // Notes are stored under the user who is logged on, and the record is checked for the clerk's
    // id below.
    become(e2e::kClerk);
    std::string d = "&_d=" + UrlEncode(idOf("R10001", 19754));
    r.session->bNoHTML = 1;
    // ON and on both allow copying, while yes or no argument at all does not. _perm=0 makes the
    // note public and _perm=1 private: "T^1^1^0^1^0^0^Y^" is a public text note that may be
    // copied, on page 1 at 0,0 in yellow.
    const struct {
        const char *copy;
        const char *perm;
        const char *want; /* the NOTE record's fields from Type to Color */
    } rows[] = {
        {"&_copy=ON", "0", "T^1^1^0^1^0^0^Y^"},
        {"&_copy=on", "1", "T^0^1^0^1^0^0^Y^"},
        {"&_copy=yes", "0", "T^1^0^0^1^0^0^Y^"},
        {"", "0", "T^1^0^0^1^0^0^Y^"},
    };
    int n = 0;
    for (const auto &row : rows) {
        // Each pass gets a text of its own, "added note 1" to "added note 4", so its record can be
        // found among the notes added before.
        std::string note = "added note " + std::to_string(++n);
        ASSERT_EQ(call(QelWWW_addnote,
                       std::string("_perm=") + row.perm + row.copy + "&_text=" + note + d),
                  0)
            << r.body();
        EXPECT_EQ(r.body(), "[BEGIN]\nNote added successfully!\n[END]\n");
        r.session->bExtNoHTML = 1;
        ASSERT_EQ(call(QelWWW_getnotes, d.substr(1)), 0) << r.body();
        // The flag is raised for the listing alone and lowered again here, so the next added note
        // is answered in the plain record form.
        r.session->bExtNoHTML = 0;
        std::string ext = r.body();
        /* The note's record (the archive is shared by the suite: other
         * notes of the same second may stand before it). */
        size_t end = ext.find("^" + note + "^0]\n");
        ASSERT_NE(end, std::string::npos) << ext;
        // Searching backwards from the end of the text finds the start of the same record,
        // whatever other records stand before it.
        size_t      from = ext.rfind("NOTE=[", end);
        std::string line = ext.substr(from, end - from);
        EXPECT_EQ(line.rfind("NOTE=[" + std::string(row.want), 0), 0u) << row.copy << " " << line;
        EXPECT_NE(line.find(std::string("^") + e2e::kClerk.userid + "^"), std::string::npos)
            << line;
    }
}

TEST_F(Notes, TheAppletGetsTheNewNoteWithItsLength)
{
    become(e2e::kClerk);
    r.session->bNoHTML = 1;
    ASSERT_EQ(call(QelWWW_addnote,
                   "_perm=0&_applet=1&_text=Line%0Atwo&_d=" + UrlEncode(idOf("R10001", 19754))),
              0)
        << r.body();
    std::string b = r.body();
    size_t      at = b.find("NOTE=");
    ASSERT_NE(at, std::string::npos) << b;
    size_t      nl = b.find('\n', at);
    // The 5 skips "NOTE=", and atoi stops at the line break after the number.
    size_t      len = static_cast<size_t>(atoi(b.c_str() + at + 5));
    // The note is cut by its announced length and not by line breaks, since it has several itself:
    // after the heading lines come "Line" and "two".
    std::string note = b.substr(nl + 1, len);
    EXPECT_EQ(note.rfind("NOTE ", 0), 0u) << b;
    EXPECT_NE(note.find(" by CLERK for page 1\n"), std::string::npos) << b;
    EXPECT_NE(note.find("\nPublic - Cannot be copied to another server\nLine\ntwo\n"),
              std::string::npos)
        << b;
    // What remains must be exactly the end line. A length too small or too large by one would
    // shift this rest and fail here.
    EXPECT_EQ(b.substr(nl + 1 + len), "[END]\n") << b;
}

TEST_F(Notes, MarkupInANoteIsShownAsTextToAnotherUser)
{
    become(e2e::kClerk);
    std::string id = idOf("R10001", 19754);
    ASSERT_EQ(call(QelWWW_addnote,
                   "_perm=0&_text=" + UrlEncode("</font><script>alert(1)</script>\nx & y") +
                       "&_d=" + UrlEncode(id)),
              0)
        << r.body();
    // The reader is another user than the writer: the markup has to be harmless in a page shown to
    // somebody who did not type it.
    become(e2e::kAdmin);
    ASSERT_EQ(call(QelWWW_getnotes, "_d=" + UrlEncode(idOf("R10001", 19754))), 0) << r.body();
    std::string b = r.body();
    EXPECT_EQ(b.find("<script>"), std::string::npos) << b;
    // The page's own tags stay as they are while those of the note become entities, and the line
    // break within the note turns into a br tag.
    EXPECT_NE(b.find("Public - Cannot be copied to another server\n<br></font>\n"
                     "&lt;/font&gt;&lt;script&gt;alert(1)&lt;/script&gt;<br>\nx &amp; y<br><br>\n"),
              std::string::npos)
        << b;
}

TEST_F(Notes, HeadingsOfSharingAndCopy)
{
    CsvNote n{};
    n.NoteNumber = 3;
    n.PageNumber = 2;
    snprintf(n.UserID, sizeof n.UserID, "CLERK");
    snprintf(n.DateTime, sizeof n.DateTime, "2024-03-04 10:00:00");
    char text[QELHTML_MSG_SIZE];
    // Part 1 gives the number, time, user and page; part 2 below gives the sharing and the copy
    // permission.
    FormatHeader(&n, 1, text);
    EXPECT_STREQ(text, "NOTE 3: 2024-03-04 10:00:00 by CLERK for page 2");
    char group[] = "Accounting";
    const struct {
        CsvBool     pub, copy;
        char       *group;
        const char *want;
    } rows[] = {
        {0, 0, group, "Private(Accounting) - Cannot be copied to another server"},
        {0, 1, nullptr, "Private - Can be copied to another server"},
        {1, 1, group, "Public - Can be copied to another server"},
    };
    for (const auto &row : rows) {
        n.Public = row.pub;
        n.OkToCopy = row.copy;
        n.pGroupName = row.group;
        FormatHeader(&n, 2, text);
        EXPECT_STREQ(text, row.want);
    }
}

TEST_F(Notes, ExtendedRecordsOfEmptyFieldsAndOfData)
{
    CsvNote n{};
    n.Type = 'C';
    n.Color = 'B';
    n.NoteNumber = 1;
    n.PageNumber = 4;
    n.OffsetX = 10;
    n.OffsetY = 20;
    char empty[] = "";
    n.pText = empty;
    // The pattern holds bytes that text handling would spoil: i = 0 gives a zero, i = 38 gives 266
    // - 256 = 10, a line break, and others lie above 127. The writer has to go by DataLen to get
    // them all out.
    std::string data(120, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    SESSION *s = r.session.get();
    /* As the list of notes with data sends them: in the input page. */
    s->pOutDrv->setOutputCP(s->pOutDrv->getInputCP());
    QelWWWP_WriteNoteRecord(r.config.get(), s, &n);
    // Reads as type C, private, no copy, 0, page 4, offsets 10 and 20, colour B, number 1. Each
    // empty string is written as two quotes, so the count of fields stays the same, and the last
    // field is the data length.
    EXPECT_EQ(r.body(), "NOTE=[C^0^0^0^4^10^20^B^1^\"\"^\"\"^\"\"^\"\"^0]\n");

    delete s->pOutDrv;
    s->pOutDrv = new OutputDriver(r.config.get(), s);
    // The new driver starts with its own settings, so the code page must be set again; a
    // conversion would change the binary bytes.
    s->pOutDrv->setOutputCP(s->pOutDrv->getInputCP());
    n.pData = &data[0];
    n.DataLen = 120;
    QelWWWP_WriteNoteRecord(r.config.get(), s, &n);
    // The length 120 in the record tells a reader how much follows after the line break. The data
    // stands outside the brackets, unescaped, with one line break after it.
    EXPECT_EQ(r.body(), "NOTE=[C^0^0^0^4^10^20^B^1^\"\"^\"\"^\"\"^\"\"^120]\n" + data + "\n");
}

TEST_F(Notes, UnsignedIdsAreRefusedAndChangeNothing)
{
    open("All Statements");
    std::string id = idOf("R10003", kFeb29);
    std::string forged = id;
    // The replacement is a digit that differs from the first character, so the forged id keeps its
    // form and fails by its signature.
    forged[0] = forged[0] == '1' ? '2' : '1';
    // Searching for the separator from the end drops the signature with it, which leaves a
    // well-formed id that is merely unsigned.
    std::string plain = id.substr(0, id.rfind(QELWWW_DOCID_MAC_SEP));
    // Four handlers with two ids each make eight calls. Printing takes its ids in _ids, the others
    // in _d.
    const struct {
        int (*handler)(CONFIG *, SESSION *);
        const char *args;
    } actions[] = {
        {QelWWW_getnotes, "_d="},
        {QelWWW_addnote, "_perm=0&_text=x&_d="},
        {QelWWW_updatedoc, "Customer+Name=X&_d="},
        {QelWWW_printdocs, "_printer=LASER&_ids="},
    };
    r.session->bNoHTML = 1;
    for (const auto &a : actions)
        for (const std::string &bad : {forged, plain}) {
            EXPECT_EQ(call(a.handler, a.args + UrlEncode(bad)), 1) << a.args;
            EXPECT_EQ(r.messageId(), 2166) << a.args << r.body();
            // The refusal must not close the folder, since the next calls of the loop and the
            // listing at the end use it.
            EXPECT_NE(r.session->csv.pFolder, nullptr);
        }
    r.session->bExtNoHTML = 1;
    ASSERT_EQ(call(QelWWW_getnotes, "_d=" + UrlEncode(id)), 0);
    // The second search starts one character past the first match, so finding nothing means that
    // the document still has one note: the refused addnote calls stored none.
    EXPECT_EQ(r.body().find("NOTE=", r.body().find("NOTE=") + 1), std::string::npos) << r.body();
}

TEST_F(Notes, MissingArgumentsAreNamed)
{
    open("All Statements");
    std::string d = "&_d=" + UrlEncode(idOf("R10003", kFeb29));
    r.session->bNoHTML = 1;
    // The answer gives the long name of an argument although requests use the short one: _d is
    // reported as '_docid', or as '_docids' when printing. An empty _text counts as absent, and
    // values that are not whole numbers, such as 3x or public, are reported like absent ones.
    const struct {
        int (*handler)(CONFIG *, SESSION *);
        std::string query, name;
    } rows[] = {
        {QelWWW_getnotes, "", "'_docid'"},
        {QelWWW_addnote, "_text=x" + d, "'_perm'"},
        {QelWWW_addnote, "_perm=0" + d, "'_text'"},
        {QelWWW_addnote, "_perm=0&_text=" + d, "'_text'"},
        {QelWWW_addnote, "_perm=0&_text=x", "'_docid'"},
        {QelWWW_addnote, "_perm=public&_text=x" + d, "'_perm'"},
        {QelWWW_updatedoc, "Customer+Name=X", "'_docid'"},
        {QelWWW_printdocs, "_printer=LASER", "'_docids'"},
        {QelWWW_printdocs, "_num_hits=3x&_printer=LASER" + d, "'_num_hits'"},
        {QelWWW_printdocs, "_num_hits=&_printer=LASER" + d, "'_num_hits'"},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(call(row.handler, row.query), 1) << row.query;
        EXPECT_NE(r.body().find(row.name), std::string::npos) << row.query << "\n" << r.body();
    }
}

TEST_F(Notes, AnUpdateSendsOnlyMappedCriteria)
{
    open(samplet::kFolder);
    /* "All Criteria": a folder of one criterion of each kind; the note
     * and segment criteria map to no field of the groups. */
    SESSION    *s = r.session.get();
    std::string id;
    {
        // Several statements can match, as there is no date in the condition; the first hit will
        // do, since the test is about the mapping and not about one document.
        ASSERT_EQ(CsvSearchFolderWithSQL(s->csv.pServer, s->csv.pFolder, "CUST_NO = 'R10001'",
                                         nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr)
                      .RC,
                  CSV_RC_OKAY);
        CsvHit *hit = CsvGetFirstHit(s->csv.pServer, s->csv.pFolder);
        ASSERT_NE(hit, nullptr);
        int n = CsvSaveHitInBuffer(s->csv.pServer, s->csv.pFolder, hit, nullptr, 0, 0, 0, 0,
                                   nullptr, 1);
        std::vector<char> buf(static_cast<size_t>(n) + 1, '\0');
        CsvSaveHitInBuffer(s->csv.pServer, s->csv.pFolder, hit, nullptr, 0, 0, 0, 0, buf.data(), 1);
        id = QelWWW_SignDocId(r.config.get(), s, buf.data());
    }
    std::string d = "&_d=" + UrlEncode(id);
    s->bNoHTML = 1;
    /* Only unmapped criteria (and names that are no criterion): row 509. */
    EXPECT_EQ(call(QelWWW_updatedoc, "Note+Text=x&Segment=y&Nothing=z" + d), 1);
    // Three names were sent and none led to a field, so the update ends here with its own message
    // and is not taken for a success without changes.
    EXPECT_EQ(r.messageId(), 2174) << r.body();
    /* Mapped ones go to the server; the local archive changes no loaded
     * row, and its failure is the answer, never success. */
    for (const std::string &q : {std::string("Customer+Name=New+Name"),
                                 std::string("Note+Text=x&Closing+Balance=12.50")}) {
        // The second query mixes an unmapped name with a mapped one: the unmapped one is dropped
        // and does not stop the update.
        EXPECT_EQ(call(QelWWW_updatedoc, q + d), 1) << q;
        EXPECT_EQ(r.body().find("Document has been updated!"), std::string::npos) << r.body();
        EXPECT_EQ(r.body().rfind("[ERROR]", 0), 0u) << r.body();
        // Not being 2174 shows that the mapping found a field and that the error arose after that
        // step.
        EXPECT_NE(r.messageId(), 2174) << r.body();
    }
}

} // namespace

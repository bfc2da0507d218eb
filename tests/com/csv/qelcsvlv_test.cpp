/*
 * Logical views: the settings read from parameter texts by their rows, and
 * the views of the sample's statement application on the local road (its
 * public view in the fixed view, the clerk's private view, and private views
 * that the administrator saves, deletes and chooses, read back from the
 * server).
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "csv_fixture.h"

namespace
{

using csvt::Doc;
using csvt::FolderPtr;
using csvt::Session;

/* ---- settings by their rows --------------------------------------------------------------- */

CsvLogView Built(const std::string &lines, CsvNum NumLDFields = 0)
{
    // The rows under test land in section [V], and the fixed section ahead of it lists V as a
    // view, so a case needs to spell out only the settings it cares about; the others count as
    // missing.
    std::string text = "[@_FIXED_@]\nVIEWS=V\n[V]\n" + lines;
    CsvLogView  v{};
    qelcsv::BuildLogicalView(text.c_str(), "V", NumLDFields, &v);
    return v;
}

// Each case builds a view from a single row and reads back one letter through a pointer to member,
// which lets one loop cover settings held in different fields.
TEST(LogicalViewBuild, LettersComeFromEachSettingsRow)
{
    // The letter depends on the setting as well as the word: WHITE is W as a background but D as a
    // heading. It is not always the initial either: BLUE gives L, GREY gives O and BAR gives X.
    struct Case {
        const char   *line;
        unsigned char CsvLogView::*member;
        unsigned char              letter;
    } cases[] = {
        {"BKCOL=RED", &CsvLogView::BackgroundColor, 'R'},
        {"BKCOL=BAR", &CsvLogView::BackgroundColor, 'X'},
        {"BKCOL=WHITE", &CsvLogView::BackgroundColor, 'W'},
        {"BKCOL=MAGENTA", &CsvLogView::BackgroundColor, 'W'}, /* not a background colour */
        {"HDCOL=BLUE", &CsvLogView::HeadingColor, 'L'},
        {"HDCOL=WHITE", &CsvLogView::HeadingColor, 'D'},
        {"SACOL=GREY", &CsvLogView::SelectedAreaColor, 'O'},
        {"SACOL=YELLOW", &CsvLogView::SelectedAreaColor, 'Y'},
        {"IMGCOLOR=NONE", &CsvLogView::ImageColor, 'N'},
        {"IMGCOLOR=CYAN", &CsvLogView::ImageColor, 'C'},
        {"IMGCOLOR=DEFAULT", &CsvLogView::ImageColor, 'D'},
        {"", &CsvLogView::ImageColor, 'B'}, /* the missing key reads black */
        {"IMGINT=LITE", &CsvLogView::ImageIntensity, 'L'},
        {"IMGINT=NONE", &CsvLogView::ImageIntensity, 'N'},
        {"IMGINT=NORM", &CsvLogView::ImageIntensity, 'M'},
        {"TXFID=240", &CsvLogView::TextFidelity, '2'},
        {"TXFID=DRAFT", &CsvLogView::TextFidelity, 'D'},
        {"TXFID=LINE", &CsvLogView::TextFidelity, 'L'},
        {"GRAYSCALE=COLOR", &CsvLogView::Grayscale, 'C'},
        {"GRAYSCALE=SCALE", &CsvLogView::Grayscale, 'S'},
        {"OVERSTRIKE=FULL", &CsvLogView::Overstrike, 'F'},
        {"OVERSTRIKE=MERGE", &CsvLogView::Overstrike, 'M'},
        {"OVERSTRIKE=SEP", &CsvLogView::Overstrike, 'S'},
    };
    // The case with an empty line leaves IMGCOLOR out and expects B, while an explicit
    // IMGCOLOR=DEFAULT expects D, so a missing key and the word DEFAULT must stay distinct.
    for (const Case &c : cases) {
        CsvLogView v = Built(std::string(c.line) + "\n");
        EXPECT_EQ(v.*c.member, c.letter) << c.line;
    }
}

TEST(LogicalViewBuild, NumbersAndFieldOrder)
{
    // The field count of 3 has to be passed here: with the helper's default of 0 the same order
    // row would give no orders and no locked fields, as the last case below shows.
    CsvLogView v = Built("ZOOM=75\nCONTRAST=10\nBRIGHT=20\nCPYGRP=3\nLOCKHDR=1\nLOCKEDFLDS=2\n"
                         "FLDDISPORD=3,1,2\n",
                         3);
    EXPECT_EQ(v.Zoom, 75);
    EXPECT_EQ(v.Contrast, 10);
    EXPECT_EQ(v.Brightness, 20);
    EXPECT_EQ(v.CopyGroup, 3);
    EXPECT_EQ(v.LockHeaderRows, 1);
    EXPECT_EQ(v.NumLockedFields, 2);
    ASSERT_EQ(v.NumLDFieldDisplayOrders, 3);
    EXPECT_EQ(v.LDFieldDisplayOrders[0], 3);
    EXPECT_EQ(v.LDFieldDisplayOrders[2], 2);

    // An order count of -1 means that no order is set, while 0 is kept for a document without
    // fields. In the first case reading stops at -1 after one entry, yet the locked count stays 2,
    // so it is not cut down to the number of ordered fields.
    struct Case {
        const char *lines;
        CsvNum      fields;
        int32_t     orders, locked;
    } cases[] = {
        {"LOCKEDFLDS=2\nFLDDISPORD=2,-1,3\n", 3, 1, 2}, /* up to the first negative */
        {"LOCKEDFLDS=2\n", 3, -1, 0},                   /* no order: nothing locked */
        {"LOCKEDFLDS=2\nFLDDISPORD=\n", 3, -1, 0},
        {"LOCKEDFLDS=2\nFLDDISPORD=-66\n", 3, -1, 0},
        {"LOCKEDFLDS=2\nFLDDISPORD=3,1,2\n", 0, 0, 0}, /* a document without fields */
    };
    for (const Case &c : cases) {
        CsvLogView w = Built(c.lines, c.fields);
        EXPECT_EQ(w.NumLDFieldDisplayOrders, c.orders) << c.lines;
        EXPECT_EQ(w.NumLockedFields, c.locked) << c.lines;
    }
}

// An empty name makes the builder pass over the text: [V] asks for ZOOM=5, but the zoom comes out
// as 100. The four fields passed in do not produce an order either, so the count is -1.
TEST(LogicalViewBuild, EmptyNameIsTheResetView)
{
    CsvLogView v{};
    qelcsv::BuildLogicalView("[V]\nZOOM=5\n", "", 4, &v);
    EXPECT_EQ(v.BackgroundColor, 'W');
    EXPECT_EQ(v.HeadingColor, 'D');
    EXPECT_EQ(v.SelectedAreaColor, 'Y');
    EXPECT_EQ(v.ImageColor, 'B');
    EXPECT_EQ(v.ImageIntensity, 'M');
    EXPECT_EQ(v.TextFidelity, 'L');
    EXPECT_EQ(v.Grayscale, 'S');
    EXPECT_EQ(v.Overstrike, 'S');
    EXPECT_EQ(v.Zoom, 100);
    EXPECT_EQ(v.Contrast, 128);
    EXPECT_EQ(v.Brightness, 128);
    EXPECT_EQ(v.CopyGroup, 1);
    EXPECT_EQ(v.LockHeaderRows, 0);
    EXPECT_EQ(v.NumLockedFields, 0);
    EXPECT_EQ(v.NumLDFieldDisplayOrders, -1);
}

/* ---- the sample's statement application ----------------------------------------------------- */

/* A session on a fresh sample with the statement application of the retail
 * folder opened as a document. */
struct Views {
    // The order of these members matters. The session is built from world, and the document from
    // the session, group and application, so destruction in reverse order closes the document
    // first and drops the world last.
    csvt::World          world;
    Session              s;
    FolderPtr            folder;
    ArcApplGroup        *group = nullptr;
    ArcAppl             *appl = nullptr;
    std::unique_ptr<Doc> doc;

    explicit Views(const csvt::Login &l) : s(world, l)
    {
        folder.reset(s.OpenFolder("Retail Statements"));
        group = csvt::GroupOf(folder.get(), "Retail Statements");
        appl = csvt::ApplOf(group, "Retail Statement");
        // A constructor cannot use the ASSERT macros, so a missing application is reported by
        // throwing. The test then fails here instead of going on with a null pointer.
        if (appl == nullptr)
            throw std::runtime_error("no statement application");
        doc.reset(new Doc(s, group, appl, 4));
    }
    CsvDoc *d() { return doc->doc(); }

    /* The user's view text as the server now holds it ("" when none). */
    std::string Stored()
    {
        // The text is fetched from the server and not taken from appl, so a test sees what was
        // really stored and not just what the client holds in memory.
        ArcIdAppl *id = nullptr;
        ArcCS rc = ArcCS_ApplIdGetInfo(&s.pS->Server, group->agid, appl->aid, s.pS->User.uid, &id);
        // The text is copied into a string before the record is released. A failed call, a missing
        // record and a null view all read as "".
        std::string text = rc == ARCCS_OKAY && id != nullptr && id->view != nullptr ? id->view : "";
        ArcCS_ApplIdFree(id);
        return text;
    }
    CsvLogView Named(const char *name, int zoom)
    {
        // Starting from the reset view gives every setting a defined value, so that a test's view
        // differs from the defaults only in its name, its zoom and what the test changes itself.
        CsvLogView v{};
        CsvGetResetLogView(d(), &v);
        snprintf(v.Name, sizeof v.Name, "%s", name);
        v.Zoom = zoom;
        return v;
    }
};

TEST(LogicalViews, ClerkGetsPrivateThenPublicDefault)
{
    Views w(csvt::kClerk);
    // With a null target the result goes into the document's own LogView. The last argument of 0
    // lets the private default win; 1, used below, asks for the public default only.
    ASSERT_TRUE(CsvGetDefaultLogView(w.d(), nullptr, 0));
    EXPECT_STREQ(w.d()->LogView.Name, "Large print");
    EXPECT_EQ(w.d()->LogView.Public, 0);
    EXPECT_EQ(w.d()->LogView.Zoom, 150);

    CsvLogView pub{};
    ASSERT_TRUE(CsvGetDefaultLogView(w.d(), &pub, 1));
    EXPECT_STREQ(pub.Name, "Statement");
    EXPECT_EQ(pub.Public, 1);
    EXPECT_EQ(pub.HeadingColor, 'L');

    // This check has to be fatal, because names has room for two entries and CsvGetLogViewNames is
    // not told the size. Public views are listed ahead of private ones.
    ASSERT_EQ(CsvGetNumLogViews(w.d()), 2);
    CsvLogViewName names[2];
    CsvGetLogViewNames(w.d(), names);
    EXPECT_STREQ(names[0].Name, "Statement");
    EXPECT_EQ(names[0].Public, 1);
    EXPECT_STREQ(names[1].Name, "Large print");
    EXPECT_EQ(names[1].Public, 0);

    /* Found case-blind, read under the text's own spelling. */
    CsvLogView v{};
    ASSERT_TRUE(CsvGetLogView(w.d(), "LARGE PRINT", &v));
    EXPECT_STREQ(v.Name, "Large print");
    EXPECT_EQ(v.Zoom, 150);
    EXPECT_FALSE(CsvGetLogView(w.d(), "Statement", &v)) << "a public view is not private";

    /* The clerk's group entry has no 0x08: no private view may be saved. */
    CsvLogView mine = w.Named("Mine", 120);
    CsvRtn     rc = CsvSaveLogView(w.d(), &mine);
    EXPECT_EQ(rc.RC, CSV_RC_MISC_ERROR);
    EXPECT_EQ(rc.Msg.ID, CSV_MSG_INVALID_LOGVIEW_OPR);
    // The refusal alone is not enough: the server's text is read again to show that the clerk's
    // existing view survived the rejected save.
    EXPECT_NE(w.Stored().find("Large print"), std::string::npos);
}

TEST(LogicalViews, NoTextsGiveTheResetView)
{
    Views   w(csvt::kAdmin);
    // The copy is shallow, so clearing both view texts in it leaves the folder's own application
    // as it was. The second document is opened on this copy with the same session and group.
    ArcAppl bare = *w.appl;
    bare.fixed_view = nullptr;
    bare.id_info.view = nullptr;
    Doc doc(w.s, w.group, &bare, 4);
    // An unlikely zoom is planted first, so the 100 expected below can only come from the call and
    // not from an earlier value.
    doc.doc()->LogView.Zoom = 7;
    EXPECT_TRUE(CsvGetDefaultLogView(doc.doc(), nullptr, 0));
    EXPECT_STREQ(doc.doc()->LogView.Name, "");
    EXPECT_EQ(doc.doc()->LogView.Zoom, 100);
    EXPECT_EQ(doc.doc()->LogView.ImageColor, 'B');
    EXPECT_EQ(CsvGetNumLogViews(doc.doc()), 0);
    // The folder's cleanup does not know about this local copy, so a view text attached to it
    // during the test must be freed here. If there is none, free does nothing with the null
    // pointer.
    free(bare.id_info.view);
}

TEST(LogicalViews, LongNameIsSavedAndFoundUnderItsFirst30)
{
    Views       w(csvt::kAdmin);
    // The literal has 34 characters and the X makes 35, five more than a view name keeps. What
    // remains is "Quarterly statement layout wid".
    std::string name35 = "Quarterly statement layout wide 35";
    ASSERT_EQ(name35.size(), 34u);
    name35 += "X";
    CsvLogView v = w.Named("", 140);
    memcpy(v.Name, name35.c_str(), 30); /* the record holds 30; the rest is cut by the caller */
    v.Name[30] = '\0';
    v.BackgroundColor = 'G';
    // The flag goes from 1 to 0 with the first save, after which the application and the document
    // point at the same view buffer.
    ASSERT_EQ(w.doc->uv.NewBuffer, 1);
    CsvRtn rc = CsvSaveLogView(w.d(), &v);
    ASSERT_EQ(rc.RC, CSV_RC_OKAY);
    EXPECT_EQ(w.doc->uv.NewBuffer, 0);
    EXPECT_EQ(w.appl->id_info.view, w.doc->uv.pIdInfoView);

    CsvLogView got{};
    // The lookup is given all 35 characters, so it has to cut the name to 30 itself before
    // comparing; otherwise the view just saved would not be found.
    ASSERT_TRUE(CsvGetLogView(w.d(), name35.c_str(), &got));
    EXPECT_EQ(std::string(got.Name), name35.substr(0, 30));
    EXPECT_EQ(got.Zoom, 140);
    EXPECT_EQ(got.BackgroundColor, 'G');
    EXPECT_NE(w.Stored().find("[" + name35.substr(0, 30) + "]"), std::string::npos);

    /* A second save updates the record the first one added. */
    v.Zoom = 90;
    ASSERT_EQ(CsvSaveLogView(w.d(), &v).RC, CSV_RC_OKAY);
    EXPECT_NE(w.Stored().find("ZOOM=90"), std::string::npos);
}

// Saving BIG over Big is a replacement, not a second view: the count stays 1 and the section takes
// the new spelling. The default was chosen as "big", and it must follow the rename.
TEST(LogicalViews, ReplaceDifferingInCaseKeepsTheDefault)
{
    Views      w(csvt::kAdmin);
    CsvLogView v = w.Named("Big", 200);
    ASSERT_EQ(CsvSaveLogView(w.d(), &v).RC, CSV_RC_OKAY);
    ASSERT_EQ(CsvSetDefaultLogView(w.d(), 0, "big").RC, CSV_RC_OKAY);
    CsvLogView upper = w.Named("BIG", 250);
    ASSERT_EQ(CsvSaveLogView(w.d(), &upper).RC, CSV_RC_OKAY);
    EXPECT_EQ(CsvGetNumPrivateLogViews(w.d()), 1);
    CsvLogView def{};
    ASSERT_TRUE(CsvGetDefaultLogView(w.d(), &def, 0));
    EXPECT_STREQ(def.Name, "BIG");
    EXPECT_EQ(def.Public, 0);
    EXPECT_EQ(def.Zoom, 250);
    EXPECT_EQ(w.Stored().find("[Big]"), std::string::npos) << "the old section is gone";

    /* Choosing the public default clears the private one. */
    ASSERT_EQ(CsvSetDefaultLogView(w.d(), 1, nullptr).RC, CSV_RC_OKAY);
    // Asking with 0 still succeeds, because with no DEFVIEW row left in the user's text the search
    // goes on to the public default.
    ASSERT_TRUE(CsvGetDefaultLogView(w.d(), &def, 0));
    EXPECT_STREQ(def.Name, "Statement");
    EXPECT_EQ(w.Stored().find("DEFVIEW"), std::string::npos);
    EXPECT_EQ(CsvSetDefaultLogView(w.d(), 0, "Nonesuch").Msg.ID, CSV_MSG_INVALID_LOGVIEW_OPR);
}

TEST(LogicalViews, TwentyPrivateViewsAtMost)
{
    Views w(csvt::kAdmin);
    // Fills the list to its limit with V01 to V20, with zooms 101 to 120, so each view can be told
    // apart later.
    for (int i = 1; i <= CSV_MAX_PRIVATE_LOGVIEWS; i++) {
        char name[8];
        snprintf(name, sizeof name, "V%02d", i);
        CsvLogView v = w.Named(name, 100 + i);
        ASSERT_EQ(CsvSaveLogView(w.d(), &v).RC, CSV_RC_OKAY) << name;
    }
    std::string before = w.Stored();
    CsvLogView  extra = w.Named("V21", 50);
    CsvRtn      rc = CsvSaveLogView(w.d(), &extra);
    EXPECT_EQ(rc.RC, CSV_RC_MISC_ERROR);
    EXPECT_EQ(rc.Msg.ID, CSV_MSG_TOO_MANY_LOGVIEWS);
    // The pointer is checked fatally because the next lines read through it. The message carries
    // the limit itself as a long, so its text can name the number.
    ASSERT_NE(rc.Msg.pMsgData, nullptr);
    EXPECT_EQ(rc.Msg.pMsgData[0].Type, CSV_CONSTANT);
    EXPECT_EQ(*static_cast<long *>(rc.Msg.pMsgData[0].pData), 20);
    EXPECT_EQ(w.Stored(), before);

    // A full list still accepts a save that replaces a view. "v07" matches V07 without regard to
    // case, so the count stays 20 and the zoom changes from 107 to 77.
    CsvLogView again = w.Named("v07", 77);
    ASSERT_EQ(CsvSaveLogView(w.d(), &again).RC, CSV_RC_OKAY);
    EXPECT_EQ(CsvGetNumPrivateLogViews(w.d()), 20);
    CsvLogView got{};
    ASSERT_TRUE(CsvGetLogView(w.d(), "V07", &got));
    EXPECT_EQ(got.Zoom, 77);
}

TEST(LogicalViews, DeletingTheDefaultFallsBackToThePublicOne)
{
    Views      w(csvt::kAdmin);
    CsvLogView v = w.Named("Mine", 180);
    ASSERT_EQ(CsvSaveLogView(w.d(), &v).RC, CSV_RC_OKAY);
    ASSERT_EQ(CsvSetDefaultLogView(w.d(), 0, "Mine").RC, CSV_RC_OKAY);
    ASSERT_TRUE(CsvGetDefaultLogView(w.d(), nullptr, 0));
    EXPECT_STREQ(w.d()->LogView.Name, "Mine");

    // Deletion looks among the private views only, so naming the public view is refused and Mine
    // remains the default for the next step.
    CsvRtn bad = CsvDeleteLogView(w.d(), "Statement");
    EXPECT_EQ(bad.Msg.ID, CSV_MSG_INVALID_LOGVIEW_OPR) << "a public view cannot be deleted";

    // Deleting the default succeeds but returns a message, so callers must not treat every code
    // other than CSV_RC_OKAY as a failure. The message gives the name as stored, "Mine", not as
    // typed.
    CsvRtn rc = CsvDeleteLogView(w.d(), "mine");
    EXPECT_EQ(rc.RC, CSV_RC_OKAY_WITH_MESSAGE);
    EXPECT_EQ(rc.Msg.ID, CSV_MSG_DEF_LOGVIEW_DELETED);
    ASSERT_NE(rc.Msg.pMsgData, nullptr);
    EXPECT_STREQ(static_cast<const char *>(rc.Msg.pMsgData[0].pData), "Mine");
    EXPECT_EQ(CsvGetNumPrivateLogViews(w.d()), 0);
    ASSERT_TRUE(CsvGetDefaultLogView(w.d(), nullptr, 0));
    EXPECT_STREQ(w.d()->LogView.Name, "Statement");
    EXPECT_EQ(w.d()->LogView.Public, 1);
    // Neither the section nor a default row may still mention the deleted view in the server's
    // text.
    EXPECT_EQ(w.Stored().find("Mine"), std::string::npos);
}

TEST(LogicalViews, EditThatDoesNotFitChangesNothing)
{
    Views       w(csvt::kAdmin);
    std::string text = "[@_FIXED_@]\nVIEWS=A\n[A]\nZOOM=110\n";
    // Each PAD row adds 75 bytes, and the loop ends once 60 bytes or less remain below the limit,
    // too little for the section of another view.
    while (text.size() < CSV_LOGVIEW_TEXT_SIZE - 60)
        text += "PAD=" + std::string(70, 'p') + "\n";
    ASSERT_EQ(CsvAddUpdateViewFromBuffer(w.d(), text.c_str()).RC, CSV_RC_OKAY);
    std::string stored = w.Stored();
    ASSERT_EQ(stored, text);

    CsvLogView v = w.Named("Another", 130);
    CsvRtn     rc = CsvSaveLogView(w.d(), &v);
    EXPECT_EQ(rc.RC, CSV_RC_MISC_ERROR);
    EXPECT_EQ(rc.Msg.ID, CSV_MSG_INVALID_LOGVIEW_OPR);
    EXPECT_EQ(w.Stored(), stored);
    // The document's buffer is compared as well as the server's text, since an edit that fails for
    // lack of room must not leave a half-changed text in memory.
    EXPECT_EQ(std::string(w.doc->uv.pIdInfoView), stored);

    // A whole text above the limit is refused too, not cut to fit, and the earlier text stays in
    // place.
    std::string huge(CSV_LOGVIEW_TEXT_SIZE + 10, 'x');
    EXPECT_EQ(CsvAddUpdateViewFromBuffer(w.d(), huge.c_str()).Msg.ID, CSV_MSG_INVALID_LOGVIEW_OPR);
    EXPECT_EQ(w.Stored(), stored);
}

} // namespace

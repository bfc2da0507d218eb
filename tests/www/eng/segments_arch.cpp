/*
 * The segment action over the sample archive: the parts of the month book
 * of "Statement Books" byte for byte as the viewer stream, from the
 * server and from the segment cache, and as text; segment numbers out of
 * range or malformed; a document of one segment; a forged id; a user who
 * may not see the folder.
 */
#include "mainroad.h"

namespace
{

class Segments : public MainRoad
{
  protected:
    /* The month book's id (the first document of type 'L'). */
    std::string bookId()
    {
        Reply r = search("Statement Books", "Customer%20NumberOP=256&Customer%20Number=%25");
        for (auto &d : r.docs())
            if (d.size() >= 2 && d.back() == "L")
                return d[d.size() - 2];
        return "";
    }
    Reply segment(const std::string &id, const std::string &more)
    {
        return request("_a=g&_f=Statement%20Books&_d=" + id + "&" + more);
    }
    /* The pages of the book's source as the builder cut them (a page
     * begins at a line whose carriage control is '1'). */
    static std::string Pages(size_t from, size_t to)
    {
        std::string text = e2e::ReadFile(e2e::SampleDir() + "reports/retail-2024-03.txt");
        std::vector<std::string> pages;
        size_t                   start = 0;
        for (size_t at = text.find("\n1"); at != std::string::npos; at = text.find("\n1", at + 1)) {
            pages.push_back(text.substr(start, at + 1 - start));
            start = at + 1;
        }
        pages.push_back(text.substr(start));
        std::string out;
        for (size_t k = from; k < to && k < pages.size(); ++k)
            out += pages[k];
        return out;
    }
};

TEST_F(Segments, TheBookArrivesPartByPartFromServerAndCache)
{
    start("", "CacheDocs=1\n");
    logon(e2e::kAdmin);
    std::string id = bookId();
    ASSERT_FALSE(id.empty());

    /* The first answer names the document's compression. */
    Reply first = request("_a=r&_f=Statement%20Books&_line=plugin&_d=" + id);
    ASSERT_GT(first.body.size(), 40u) << first.body;
    ArcCompressType comp = static_cast<ArcCompressType>(first.body[14]);

    for (int seg : {1, 2}) {
        std::string ask = "_line=plugin&_seg=" + std::to_string(seg);
        Reply       r = segment(id, ask);
        EXPECT_EQ(r.header("Content-type").rfind("application/afp", 0), 0u);
        ASSERT_GT(r.body.size(), 12u) << r.body;
        const unsigned char head[12] = {'U',  'X',  'A', '#', 0, 0,
                                        0x07, 0xD0, 0,   0,   0, static_cast<unsigned char>(seg)};
        EXPECT_EQ(memcmp(r.body.data(), head, 12), 0) << seg;
        char  *plain = nullptr;
        size_t len = 0;
        ASSERT_TRUE(
            CS_CompressData(r.body.data() + 12, r.body.size() - 12, comp, 'N', &plain, &len));
        EXPECT_EQ(std::string(plain, len),
                  Pages(static_cast<size_t>(seg) * 10, static_cast<size_t>(seg) * 10 + 10))
            << seg;
        free(plain);
        /* Again, from the segment's cache file. */
        EXPECT_EQ(segment(id, ask).body, r.body) << seg;
    }
    EXPECT_NE(cacheFiles(".doc").find("_2.doc;"), std::string::npos) << cacheFiles(".doc");

    /* As text: the second part's statements and no other. */
    Reply t = segment(id, "_nohtml=1&_seg=1");
    EXPECT_EQ(t.body.rfind("[BEGIN]\n", 0), 0u) << t.body.substr(0, 300);
    EXPECT_NE(t.body.find("CUSTOMER NO: R10011 "), std::string::npos) << t.body.substr(0, 600);
    EXPECT_NE(t.body.find("CUSTOMER NO: R10020 "), std::string::npos);
    EXPECT_EQ(t.body.find("CUSTOMER NO: R10010 "), std::string::npos);
    EXPECT_EQ(t.body.find("CUSTOMER NO: R10021 "), std::string::npos);

    /* Past the last part, malformed, missing. */
    const struct {
        const char *more;
        int         message;
    } bad[] = {
        {"_line=plugin&_seg=3", 2155},
        {"_line=plugin&_seg=1%2F..", 2155},
        {"_line=plugin&_seg=", 2155},
        {"_line=plugin", 2171},
    };
    for (const auto &b : bad) {
        Reply r = segment(id, std::string(b.more) + "&_nohtml=1");
        EXPECT_EQ(r.result, 1) << b.more;
        EXPECT_EQ(r.messageId(), b.message) << b.more << "\n" << r.body;
    }
}

TEST_F(Segments, ADocumentOfOneSegmentHasNoneToAskFor)
{
    start();
    logon(e2e::kAdmin);
    Reply list = search("All Statements", std::string(kCust) + "R10003");
    ASSERT_FALSE(list.docs().empty());
    Reply r = request("_a=g&_f=All%20Statements&_nohtml=1&_seg=1&_d=" + list.docs()[0][5]);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.messageId(), 2155) << r.body;
}

TEST_F(Segments, AForgedIdIsRefusedBeforeAnyCacheOrServerAnswer)
{
    start("", "CacheDocs=1\n");
    logon(e2e::kAdmin);
    std::string id = bookId();
    ASSERT_GT(id.size(), 70u);
    std::string forged = id;
    forged[0] = forged[0] == '5' ? '6' : '5';
    Reply r = segment(forged, "_nohtml=1&_line=plugin&_seg=1");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.messageId(), 2166) << r.body;
    EXPECT_EQ(cacheFiles(".doc"), "");
    EXPECT_EQ(cacheFiles(".idoc"), "");
}

TEST_F(Segments, AUserWhoMayNotSeeTheFolderGetsNoSegment)
{
    start();
    logon(e2e::kAdmin);
    std::string id = bookId();
    ASSERT_FALSE(id.empty());
    jar_.clear();
    logon(e2e::kClerk);
    Reply r = segment(id, "_nohtml=1&_line=plugin&_seg=1");
    EXPECT_NE(r.result, 0);
    EXPECT_NE(r.messageId(), 0) << r.body;
    EXPECT_EQ(r.body.find("UXA#"), std::string::npos);
    EXPECT_EQ(r.body.find("CUSTOMER NO"), std::string::npos);
}

} // namespace

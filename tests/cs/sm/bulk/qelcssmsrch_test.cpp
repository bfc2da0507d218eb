/* Bulk text search: a work file per document searched by the stand-in
 * search exit, documents stored in parts searched in their first part and
 * then in all of them; no work file is left. */
#include "bulkfix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

struct Searcher {
    struct Item {
        ArcApplGroup *ag;
        ArcAppl      *appl;
        ArcDoc       *doc;
        unsigned long id;
    };
    explicit Searcher(std::vector<Item> list) : items(std::move(list)) {}
    std::vector<Item>          items;
    size_t                     next = 0;
    // Ids are added on a hit, so a document without one leaves no trace here.
    std::vector<unsigned long> found;
};

int SearchFunc(void *pri, ArcApplGroup **ag, ArcAppl **appl, ArcDoc **doc, unsigned long *id)
{
    auto *s = static_cast<Searcher *>(pri);
    *doc = nullptr;
    if (s->next == s->items.size())
        return 0;
    const Searcher::Item &it = s->items[s->next++];
    *ag = it.ag;
    *appl = it.appl;
    *doc = it.doc;
    *id = it.id;
    return 0;
}

// The callback is expected for hits alone; a call that reports "not found" would fail the test.
void FoundFunc(void *pri, unsigned long id, int found)
{
    EXPECT_NE(found, 0);
    static_cast<Searcher *>(pri)->found.push_back(id);
}

/* The descriptor of a document of three pages, one per part, the parts
 * after the first in the objects LOBAB and LOBAC. */
std::string Descriptor(uint32_t len2, uint32_t len3)
{
    // Numbers are written as four bytes, highest first, so 3 becomes 00 00 00 03. With its two
    // part names the descriptor comes to 39 bytes, and the parts' lengths must match the objects
    // stored for them.
    std::string b;
    auto        u32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            b += static_cast<char>(v >> s);
    };
    u32(0);
    u32(3);
    u32(1);
    u32(0);
    u32(len2);
    // The length byte 2 precedes the two letters that end the object's name. The literal is split
    // because A and B are hex digits and would otherwise be read as part of the escape.
    b += std::string("\x02"
                     "AB",
                     3);
    u32(0);
    u32(len3);
    b += std::string("\x02"
                     "AC",
                     3);
    b += '\0';
    u32(0);
    return b;
}

struct Search : ::testing::Test {
    BulkArchive b;
    ArcAppl     afp{};
    ArcAppl     image{};
    std::string exits;

    void SetUp() override
    {
        afp.doc_type = 'A';
        strcpy(afp.name, "AfpApp");
        image.doc_type = 'G';
        strcpy(image.name, "Images");
        exits = b.sm.arch.dir.path() + "/exits.log";
        setenv("QEL_STANDIN_EXIT_LOG", exits.c_str(), 1);
    }
    // Without a name the handle covers the whole object. With one, the handle's name may differ
    // from the object's, and len is the caller's while comp_len remains the full stored size; the
    // document in parts needs both.
    ArcDocHandle Put(const char *object, const std::string &data, const char *name = nullptr,
                     uint32_t len = 0)
    {
        EXPECT_EQ(b.sm.StoreInCache(object, data, 'D'), ARCCS_OKAY);
        ArcDocHandle h{};
        snprintf(h.name, sizeof h.name, "%s", name != nullptr ? name : object);
        h.len = name != nullptr ? len : static_cast<uint32_t>(data.size());
        h.comp_len = static_cast<uint32_t>(data.size());
        h.comp_type = 'D';
        h.pri_nid = 1;
        return h;
    }
    ArcCS Run(Searcher &s, const char *text)
    {
        // The search text is passed as a writable pointer, so it is copied into a string that
        // lives until the search returns.
        std::string   str = text;
        ArcTextSearch ts{0, &str[0], nullptr};
        void         *saved = b.s()->pri_cb;
        b.s()->pri_cb = &s;
        ArcCS rc = ArcCSSM_DocBulkSearch(b.s(), 0, &ts, SearchFunc, FoundFunc);
        b.s()->pri_cb = saved;
        return rc;
    }
    // Counts the runs of the search exit by its entries in the log, which is how tests see a
    // search that found nothing.
    size_t Searched() const
    {
        std::string l = TestDir::read(exits);
        size_t      n = 0;
        for (size_t at = 0; (at = l.find("DOCSRCH", at)) != std::string::npos; ++at)
            ++n;
        return l == "<missing>" ? 0 : n;
    }
    void NothingLeft()
    {
        EXPECT_TRUE(DirEntries(b.p1).empty());
        EXPECT_TRUE(DirEntries(b.p2).empty());
        EXPECT_TRUE(DirEntries(b.tmp).empty());
    }
};

TEST_F(Search, OnlyDocumentsOfSearchableTypesAreSearched)
{
    ArcDocHandle h1 = Put("OBJ1", "hello world\n");
    ArcDocHandle h2 = Put("OBJ2", "hello picture\n");
    ArcDoc       d1{}, d2{};
    d1.handle = &h1;
    d2.handle = &h2;
    Searcher s(std::vector<Searcher::Item>{{&b.sm.ag, &afp, &d1, 11}, {&b.sm.ag, &image, &d2, 12}});
    ASSERT_EQ(Run(s, "hello"), ARCCS_OKAY);
    EXPECT_EQ(s.found, (std::vector<unsigned long>{11}));
    EXPECT_EQ(Searched(), 1u);
    // Both documents are fetched, but the one of type 'G' never reaches the exit; its text holds
    // the word as well, so a search would have found it.
    EXPECT_EQ(b.api.retrieves.size(), 2u);
    NothingLeft();
}

TEST_F(Search, ADocumentInPartsIsSearchedInItsFirstPartThenInAll)
{
    const std::string part2 = "part two\n";
    const std::string part3 = "part three\n";
    const std::string desc =
        Descriptor(static_cast<uint32_t>(part2.size()), static_cast<uint32_t>(part3.size()));
    // "hello" stands in the first part, so one search and one retrieve settle it. "three" needs a
    // second search over all parts, which fetches the two other objects but not the first again:
    // three retrieves. "absent" costs the same and finds nothing, written as 0.
    const struct {
        const char   *text;
        size_t        searched;
        size_t        retrieves;
        unsigned long found;
    } cases[] = {{"hello", 1, 1, 21}, {"three", 2, 3, 21}, {"absent", 2, 3, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        b.api.retrieves.clear();
        // The log grows with each search, so it is removed to let every case count from zero.
        unlink(exits.c_str());
        // The object holds the descriptor followed by the first part's text. The handle's length
        // covers the descriptor alone, and its name carries a '$' that the stored object lacks.
        ArcDocHandle h =
            Put("LOBAA", desc + "part one hello\n", "LOBAA$", static_cast<uint32_t>(desc.size()));
        Put("LOBAB", part2);
        Put("LOBAC", part3);
        ArcDoc d{};
        d.handle = &h;
        Searcher s(std::vector<Searcher::Item>{{&b.sm.ag, &afp, &d, 21}});
        ASSERT_EQ(Run(s, c.text), ARCCS_OKAY);
        if (c.found != 0)
            EXPECT_EQ(s.found, (std::vector<unsigned long>{c.found}));
        else
            EXPECT_TRUE(s.found.empty());
        EXPECT_EQ(Searched(), c.searched);
        EXPECT_EQ(b.api.retrieves.size(), c.retrieves);
        NothingLeft();
    }
}

TEST_F(Search, AFailingExitEndsTheSearch)
{
    ArcDocHandle h1 = Put("OBJ1", "hello\n");
    ArcDoc       d1{};
    d1.handle = &h1;
    setenv("QEL_STANDIN_EXIT_RC", "4", 1);
    Searcher s(std::vector<Searcher::Item>{{&b.sm.ag, &afp, &d1, 1}});
    EXPECT_EQ(Run(s, "hello"), ARCCS_FAILED);
    EXPECT_TRUE(s.found.empty());
    NothingLeft();
}

} // namespace

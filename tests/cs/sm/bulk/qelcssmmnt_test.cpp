/* The message of the day, the file get and cache maintenance. */
#include "bulkfix.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

struct Got {
    std::string data;
    int         pieces = 0;
};

// Counting the calls apart from the bytes lets a test tell a file that sent nothing from one whose
// callback was called with an empty piece.
int GotFunc(void *pri, char *buf, size_t len)
{
    auto *g = static_cast<Got *>(pri);
    g->data.append(buf, len);
    ++g->pieces;
    return 1;
}

// Bytes are appended to whatever g already holds, so a Got used for two files shows both contents
// in a row.
ArcCS Get(BulkArchive &b, const std::string &file, Got &g)
{
    void *saved = b.s()->pri_cb;
    b.s()->pri_cb = &g;
    ArcCS rc = ArcCSSM_FileGet(b.s(), file.c_str(), GotFunc);
    b.s()->pri_cb = saved;
    return rc;
}

TEST(MessageOfTheDay, CutAt1024BytesAndLeftAloneWithoutASetting)
{
    BulkArchive b;
    strcpy(b.s()->srvr_msg, "earlier");
    EXPECT_EQ(ArcCSSM_GetMessageOfTheDay(b.s()), ARCCS_OKAY);
    EXPECT_STREQ(b.s()->srvr_msg, "earlier");

    std::string text;
    for (int i = 0; text.size() < 3000; ++i)
        text += "line " + std::to_string(i) + "\n";
    // The loop overshoots by part of a line; the cut makes the file exactly 3000 bytes, well above
    // the limit.
    text.resize(3000);
    std::string path = b.sm.arch.dir.write("motd.txt", text);
    b.Config("[CFG]\nQEL_MESSAGE_OF_THE_DAY=" + path + "\n");
    EXPECT_EQ(ArcCSSM_GetMessageOfTheDay(b.s()), ARCCS_OKAY);
    // Building the string from the buffer stops at the first zero byte, so this also proves that
    // the message is terminated right after its 1024 bytes.
    EXPECT_EQ(std::string(b.s()->srvr_msg), text.substr(0, 1024));

    // The setting still names the file. A configured file that can't be read is an error with a
    // message, unlike a missing setting, which leaves the old text and succeeds.
    unlink(path.c_str());
    MsgRecorder::Clear();
    EXPECT_EQ(ArcCSSM_GetMessageOfTheDay(b.s()), ARCCS_FAILED);
    ASSERT_EQ(MsgRecorder::All().size(), 1u);
    EXPECT_EQ(MsgRecorder::All()[0].row, 95);
    EXPECT_EQ(MsgRecorder::All()[0].inserts[0], path);
}

TEST(FileGet, OnlyFilesThatTheConfigurationNames)
{
    BulkArchive b;
    std::string empty = b.sm.arch.dir.write("arch/empty.txt", "");
    std::string full = b.sm.arch.dir.write("arch/data.txt", "some bytes");
    std::string outside = b.sm.arch.dir.write("secret.txt", "not for you");
    // This file lies beside secret.txt, outside the archive's directory. It may be fetched because
    // the setting below names it.
    std::string motd = b.sm.arch.dir.write("motd.txt", "hello");
    b.Config("[CFG]\nQEL_MESSAGE_OF_THE_DAY=" + motd + "\n");

    Got g;
    EXPECT_EQ(Get(b, empty, g), ARCCS_OKAY);
    // An empty file succeeds without a single call of the callback.
    EXPECT_EQ(g.pieces, 0);
    EXPECT_EQ(Get(b, full, g), ARCCS_OKAY);
    EXPECT_EQ(g.data, "some bytes");
    /* A name that is not absolute lies in the archive's directory. */
    Got rel;
    EXPECT_EQ(Get(b, "data.txt", rel), ARCCS_OKAY);
    EXPECT_EQ(rel.data, "some bytes");
    Got m;
    EXPECT_EQ(Get(b, motd, m), ARCCS_OKAY);
    EXPECT_EQ(m.data, "hello");
    // The archive's directory itself, named without its closing slash, is refused like a path that
    // leaves it. A missing file inside it gets the same code, so the answer does not tell the two
    // cases apart.
    for (const std::string &refused :
         {outside, b.sm.arch.root + "../secret.txt", std::string("/etc/passwd"),
          b.sm.arch.root.substr(0, b.sm.arch.root.size() - 1), b.sm.arch.root + "missing",
          std::string("../secret.txt"), std::string(""), std::string("table")}) {
        Got r;
        EXPECT_EQ(Get(b, refused, r), ARCCS_PERMISSIONS) << refused;
        EXPECT_TRUE(r.data.empty());
    }
}

TEST(Maintenance, TheDiskCacheSupportsNoStep)
{
    BulkArchive b;
    // Each mask bit asks for one step and adds its own message. With both bits set, 91 comes
    // before 90; a mask with neither known bit fails without any message.
    const struct {
        ArcSMMaintMask   mask;
        std::vector<int> rows;
    } cases[] = {{0x2, {91}}, {0x1, {90}}, {0x3, {91, 90}}, {0x4, {}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mask);
        MsgRecorder::Clear();
        EXPECT_EQ(ArcCSSM_Maint(b.s(), nullptr, 1, c.mask, 19000, 10, 90, 5), ARCCS_FAILED);
        EXPECT_EQ(MsgRecorder::Rows(), c.rows);
    }
    // The last case recorded nothing, so one failing step is run again to have a message whose
    // inserts can be checked.
    ASSERT_EQ(ArcCSSM_Maint(b.s(), nullptr, 1, 0x2, 19000, 10, 90, 5), ARCCS_FAILED);
    EXPECT_EQ(MsgRecorder::All().back().inserts, (std::vector<std::string>{"19000", b.s()->name}));
}

} // namespace

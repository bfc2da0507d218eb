/*
 * Checks the reading and writing of INI profiles on two levels: Buffer calls that work on a text
 * in memory, and file calls that add a lock, the replacement of the file and the keeping of parsed
 * files. Tables of text, call and result fix the rules for the text, and a later test holds the
 * file reads to the same answers. The tests with several writers fork processes on one INI file,
 * then look for lost entries and for what is left in the directory. Parsed files stay in the
 * process between reads, so the order of ArcPROFP_CallBegin, reads and writes decides which
 * content a read sees.
 */
#include "profile/qelprof.h"

#include "testdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <set>
#include <string>
#include <csignal>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

/* A heap copy of a text, as the buffer calls want it (null stays null). */
char *HeapText(const char *text)
{
    // Made with strdup because the write call may put another block in its place and the test
    // releases whatever is there with free.
    return text != nullptr ? strdup(text) : nullptr;
}

struct GetCase {
    const char *text;
    const char *section;
    const char *entry;
    const char *def;
    // Size told to the call; it must not exceed the 64 bytes of the test's buffer.
    int         buf_len;
    // Length of the result without its terminator, after any cut to the buffer.
    int         answer;
    const char *result;
};

TEST(ProfileRead, TextCallToAnswerAndValue)
{
    // A null entry asks whether the section exists and gives "1" or "0" as text; with a null
    // default too, a missing section gives an empty text. In "K=  'a b'  " the outer blanks go
    // first, then one pair of equal quotes, which leaves the 3 characters a b. A lone quote counts
    // as both ends of a pair and gives an empty value. Only the first section of a name is
    // searched, so B under a second [S] gives the default, and a line such as "[broken" ends a
    // section too.
    const GetCase cases[] = {
        /* blanks before '=' belong to the name when reading */
        {"[CFG]\nA =x\n", "cfg", "A", "d", 64, 1, "d"},
        {"[CFG]\nA =x\n", "CFG", "A ", "d", 64, 1, "x"},
        /* trimming and one pair of quotes */
        {"[S]\nK=  'a b'  \n", "S", "K", "", 64, 3, "a b"},
        {"[S]\nK=\t\"a b\"\r\n", "S", "K", "", 64, 3, "a b"},
        {"[S]\nK='abc\n", "S", "K", "", 64, 4, "'abc"},
        {"[S]\nK=\"\n", "S", "K", "d", 64, 0, ""},
        {"[S]\nK=\"x'\n", "S", "K", "", 64, 3, "\"x'"},
        {"[S]\nK=''x''\n", "S", "K", "", 64, 3, "'x'"},
        {"[S]\nK=a=b\n", "S", "K", "", 64, 3, "a=b"},
        {"[S]\nK=\n", "S", "K", "d", 64, 0, ""},
        /* section names: case-blind, blanks kept, ']' required */
        {"[s]\nk=1\n", "S", "K", "d", 64, 1, "1"},
        {"[ S ]\nK=1\n", "S", "K", "d", 64, 1, "d"},
        {"[ S ]\nK=1\n", " s ", "K", "d", 64, 1, "1"},
        {"[S\nK=1\n", "S", "K", "d", 64, 1, "d"},
        {"[S]trailing\nK=1\n", "S", "K", "d", 64, 1, "1"},
        /* what a search passes over, and where a section ends */
        {"[S]\n;K=1\n\n\r\nK=2\n", "S", "K", "", 64, 1, "2"},
        {"[S]\n#K=1\n", "S", "#K", "", 64, 1, "1"},
        {"[S]\nA=1\n[S]\nB=2\n", "S", "B", "d", 64, 1, "d"},
        {"[S]\nA=1\n[T]\nB=2\n", "S", "B", "d", 64, 1, "d"},
        {"[S]\nA=1\n[broken\nB=2\n", "S", "B", "d", 64, 1, "d"},
        {"K=1\n[S]\n", "S", "K", "d", 64, 1, "d"},
        {"[S]\nK=last", "S", "K", "", 64, 4, "last"},
        /* the null-argument table */
        {"[S]\n", "S", nullptr, "x", 64, 1, "1"},
        {"[S]\n", "T", nullptr, "x", 64, 1, "0"},
        {"[S]\n", "S", nullptr, nullptr, 64, 1, "1"},
        {"[S]\n", "T", nullptr, nullptr, 64, 0, ""},
        {"[S]\n", "S", "K", nullptr, 64, 0, ""},
        {"[S]\n", "S", "K", "dflt", 64, 4, "dflt"},
        {nullptr, "S", "K", "dflt", 64, 4, "dflt"},
        {"", "S", nullptr, "x", 64, 1, "0"},
        /* the caller's size */
        {"[S]\nK=abcdef\n", "S", "K", "", 1, 0, ""},
        {"[S]\nK=abcdef\n", "S", "K", "", 3, 2, "ab"},
        {"[S]\n", "S", "K", "defaults", 4, 3, "def"},
    };
    for (const GetCase &c : cases) {
        char buffer[64];
        // Filled so that a result can match only if the call itself wrote the text and its
        // terminator.
        memset(buffer, '#', sizeof buffer);
        int n = ArcPROF_BufferGetPrivateProfileString(c.section, c.entry, c.def, buffer, c.buf_len,
                                                      c.text);
        SCOPED_TRACE(testing::Message() << (c.text ? c.text : "(null)") << " | " << c.section
                                        << " | " << (c.entry ? c.entry : "(null)"));
        EXPECT_EQ(n, c.answer);
        EXPECT_STREQ(buffer, c.result);
    }

    char untouched[4] = "abc";
    // With a size of 0 there is no room even for a terminator, so the buffer must stay as it was
    // although the entry exists.
    EXPECT_EQ(ArcPROF_BufferGetPrivateProfileString("S", "K", "d", untouched, 0, "[S]\nK=1\n"), 0);
    EXPECT_STREQ(untouched, "abc");
}

struct WriteCase {
    const char *text;
    const char *section;
    const char *entry;
    const char *value;
    // 0 when done, 1 when refused. Deleting a missing entry answers 1 if its section exists, but 0
    // if the section is missing as well.
    int         answer;
    const char *result; /* nullptr: the text is still null */
};

// Writing matches names more loosely than reading. A read of "A" does not see "A =x", but a write
// of "A" drops the blanks, finds that line and turns it into "A=y", which a read then finds.
TEST(ProfileWrite, TextCallToAnswerAndText)
{
    // A new entry goes behind the last line of its section that is neither blank nor a comment, so
    // "A=1", "; note" and a blank line get B=x straight after A=1. A line such as "junk" counts as
    // content. A new section is closed by a blank line, while an entry added to an existing one
    // brings none. New lines end in a bare line feed: in a CR LF text only the replaced line
    // changes its ending. With two sections of one name the first gets the entry, even if the
    // second already has it.
    const WriteCase cases[] = {
        /* add: the section at the end, an entry ahead of the closing blanks */
        {nullptr, "S", "K", "v", 0, "[S]\nK=v\n\n"},
        {"", "S", "K", "v", 0, "[S]\nK=v\n\n"},
        {"[A]\nx=1\n", "S", "K", "v", 0, "[A]\nx=1\n[S]\nK=v\n\n"},
        {"[S]\nA=1\n\n[T]\nC=3\n", "S", "B", "x", 0, "[S]\nA=1\nB=x\n\n[T]\nC=3\n"},
        {"[S]\nA=1\n\n", "S", "B", "x", 0, "[S]\nA=1\nB=x\n\n"},
        {"[S]\n\n[T]\n", "S", "B", "x", 0, "[S]\nB=x\n\n[T]\n"},
        {"[S]\nA=1\n; note\n\n[T]\n", "S", "B", "x", 0, "[S]\nA=1\nB=x\n; note\n\n[T]\n"},
        {"[S]\n; c\nA=1\n", "S", "B", "x", 0, "[S]\n; c\nA=1\nB=x\n"},
        {"[S]\nA=1\njunk\n;c\n", "S", "B", "x", 0, "[S]\nA=1\njunk\nB=x\n;c\n"},
        {"[S]\n;A=1\n", "S", "A", "2", 0, "[S]\nA=2\n;A=1\n"},
        {"[S]\nA=1\n[S]\nB=2\n", "S", "B", "x", 0, "[S]\nA=1\nB=x\n[S]\nB=2\n"},
        {"[S\nA=1\n", "S", "A", "2", 0, "[S\nA=1\n[S]\nA=2\n\n"},
        /* a last line without its line feed keeps its own line */
        {"[A]\nx=1", "S", "K", "v", 0, "[A]\nx=1\n[S]\nK=v\n\n"},
        {"[S]\nA=1", "S", "B", "x", 0, "[S]\nA=1\nB=x\n"},
        {"[S]", "S", "B", "x", 0, "[S]\nB=x\n"},
        /* replace: blanks around the name removed, the caller's spelling kept */
        {"[CFG]\nA =x\n", "cfg", "A", "y", 0, "[CFG]\nA=y\n"},
        {"[S]\n  a  =old\nb=2\n", "S", "A", "new", 0, "[S]\nA=new\nb=2\n"},
        {"[S]\nkey=1", "S", "KEY", "", 0, "[S]\nKEY=\n"},
        {"[S]\r\nA=1\r\n", "S", "A", "2", 0, "[S]\r\nA=2\n"},
        /* delete an entry */
        {"[S]\nA=1\nB=2", "S", "B", nullptr, 0, "[S]\nA=1\n"},
        {"[S]\nA=1\nB=2\n[T]\n", "S", "a", nullptr, 0, "[S]\nB=2\n[T]\n"},
        {"[S]\nA=1\n", "S", "Z", nullptr, 1, "[S]\nA=1\n"},
        {"[S]\nA=1\n", "T", "A", nullptr, 0, "[S]\nA=1\n"},
        {nullptr, "T", "A", nullptr, 0, nullptr},
        /* delete a section */
        {"[A]\nx=1\n[S]\ny=2\n;c\n[T]\nz=3\n", "s", nullptr, "any", 0, "[A]\nx=1\n[T]\nz=3\n"},
        {"[A]\nx=1\n[S]\ny=2\n", "S", nullptr, nullptr, 0, "[A]\nx=1\n"},
        {"[S]\ny=2\n[broken\nz=3\n", "S", nullptr, nullptr, 0, "[broken\nz=3\n"},
        {"[A]\nx=1\n", "S", nullptr, nullptr, 0, "[A]\nx=1\n"},
        /* refused: a line break in a name or a value, or no section */
        {"[S]\nA=1\n", "S", "A", "a\nb", 1, "[S]\nA=1\n"},
        {"[S]\nA=1\n", "S", "A", "a\rb", 1, "[S]\nA=1\n"},
        {"[S]\nA=1\n", "S", "A\n[X]", "v", 1, "[S]\nA=1\n"},
        {"[S]\nA=1\n", "S]\n[T", "A", "v", 1, "[S]\nA=1\n"},
        {"[S]\nA=1\n", nullptr, "A", "v", 1, "[S]\nA=1\n"},
        /* refused: a name that no line could carry, so that the write could
         * never find its own line again */
        {"[S]\nA=1\n", "a]b", "A", "v", 1, "[S]\nA=1\n"},
        {"[S]\nA=1\n", "S", "k=j", "v", 1, "[S]\nA=1\n"},
        {"[S]\nA=1\n", "S", "[x", "v", 1, "[S]\nA=1\n"},
        {"[S]\nA=1\n", "S", " A", "v", 1, "[S]\nA=1\n"},
        {"[S]\nA=1\n", "S", "A\t", "v", 1, "[S]\nA=1\n"},
        {"[a]b]\nk=1\n", "a]b", nullptr, nullptr, 1, "[a]b]\nk=1\n"},
    };
    for (const WriteCase &c : cases) {
        char *text = HeapText(c.text);
        // The address is passed because the call may replace the block or, for a null text, make
        // the first one.
        int   rc = ArcPROF_BufferWritePrivateProfileString(c.section, c.entry, c.value, &text);
        SCOPED_TRACE(testing::Message()
                     << (c.text ? c.text : "(null)") << " | " << (c.section ? c.section : "(null)")
                     << " | " << (c.entry ? c.entry : "(null)") << " | "
                     << (c.value ? c.value : "(null)"));
        EXPECT_EQ(rc, c.answer);
        if (c.result == nullptr)
            EXPECT_EQ(text, nullptr);
        else
            EXPECT_STREQ(text, c.result);
        free(text);
    }
    // Without a place to leave the new text the write is refused.
    EXPECT_EQ(ArcPROF_BufferWritePrivateProfileString("S", "K", "v", nullptr), 1);
}

TEST(ProfileLines, OnlyTheFirst32766CharactersOfALineTakePart)
{
    const std::string longv(40000, 'a');
    std::string       text = "[S]\nK=" + longv + "\n";
    // Larger than the value, so the cut measured below comes from the line limit and not from the
    // buffer.
    std::vector<char> buffer(50000);
    /* the line keeps 32,766 characters: "K=" and 32,764 of the value */
    EXPECT_EQ(ArcPROF_BufferGetPrivateProfileString("S", "K", "", buffer.data(),
                                                    static_cast<int>(buffer.size()), text.c_str()),
              32764);
    EXPECT_EQ(std::string(buffer.data()), std::string(32764, 'a'));

    /* a line of exactly 32,766 characters keeps its line feed out */
    std::string edge = "[S]\nK=" + std::string(32764, 'b') + "\nN=1\n";
    EXPECT_EQ(ArcPROF_BufferGetPrivateProfileString("S", "K", "", buffer.data(),
                                                    static_cast<int>(buffer.size()), edge.c_str()),
              32764);

    /* an '=' beyond the cut is no '=': that line is passed over whole */
    const std::string longname(32770, 'x');
    // The '=' stands behind 32,770 characters, four past the limit, so the line has no name as far
    // as a search can tell.
    std::string       skip = "[S]\n" + longname + "=1\nK=2\n";
    EXPECT_EQ(ArcPROF_BufferGetPrivateProfileString("S", "K", "d", buffer.data(), 8, skip.c_str()),
              1);
    EXPECT_STREQ(buffer.data(), "2");
    // Even its full name does not find the cut line, so the one-character default comes back.
    EXPECT_EQ(ArcPROF_BufferGetPrivateProfileString("S", longname.c_str(), "d", buffer.data(), 8,
                                                    skip.c_str()),
              1);
    EXPECT_STREQ(buffer.data(), "d");

    /* a write elsewhere moves the long line whole */
    char *heap = strdup(text.c_str());
    ASSERT_EQ(ArcPROF_BufferWritePrivateProfileString("S", "B", "x", &heap), 0);
    // The text already ends in a line feed and has no closing blanks, so the entry is simply
    // appended. All 40,000 characters are still there, though a read returns just 32,764 of them.
    EXPECT_EQ(std::string(heap), text + "B=x\n");
    free(heap);
}

/* ---- files ---------------------------------------------------------------- */

std::set<std::string> Listing(const std::string &dir)
{
    std::set<std::string> names;
    // A directory that cannot be opened gives an empty set, the same as an empty directory.
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

struct FileCase {
    const char *before; /* nullptr: no file */
    bool        crlf;   /* the CR LF form, else the ...OS form */
    const char *section;
    const char *entry;
    const char *value;
    int         answer;
    const char *after; /* "<missing>": no file */
};

TEST(ProfileFile, WriteCallsRewriteTheFile)
{
    // A successful call writes the whole file with one kind of line end, whatever mixture was
    // there: "[S]\nA=1\n;c\r\n" comes out with CR LF throughout. A refused call leaves even the
    // line ends alone, as the LF file shows when the missing entry Z is deleted.
    const FileCase cases[] = {
        {nullptr, true, "S", "K", "v", 0, "[S]\r\nK=v\r\n\r\n"},
        {nullptr, false, "S", "K", "v", 0, "[S]\nK=v\n\n"},
        {"[S]\r\nA=1\r\n", false, "S", "B", "2", 0, "[S]\nA=1\nB=2\n"},
        {"[S]\r\nA=1\r\n", true, "S", "B", "2", 0, "[S]\r\nA=1\r\nB=2\r\n"},
        {"[S]\nA=1\n;c\r\n", true, "S", "A", "x", 0, "[S]\r\nA=x\r\n;c\r\n"},
        {"[S]\nA=1", true, "S", "A", nullptr, 0, "[S]\r\n"},
        {"[S]\nA=1\nB=2", true, "S", "C", "3", 0, "[S]\r\nA=1\r\nB=2\r\nC=3\r\n"},
        {"[S]\nA=1\n", true, "S", "Z", nullptr, 1, "[S]\nA=1\n"},
        {"[S]\nA=1\n", true, "S", "A", "x\ny", 1, "[S]\nA=1\n"},
        {nullptr, true, "S", "K", "x\ny", 1, "<missing>"},
        {nullptr, true, "a]b", "K", "v", 1, "<missing>"},
        {"[S]\nA=1\n", true, "S", "k=j", "v", 1, "[S]\nA=1\n"},
        {nullptr, true, "S", "K", nullptr, 0, ""}, /* nothing to add: an empty file */
        {"[A]\r\nx=1\r\n[S]\r\ny=2\r\n", false, "S", nullptr, nullptr, 0, "[A]\nx=1\n"},
    };
    for (const FileCase &c : cases) {
        // A fresh directory for each case, so that the listing shows only what this one call made.
        TestDir     dir;
        std::string path = dir.file("t.ini");
        if (c.before != nullptr)
            dir.write("t.ini", c.before);
        int rc =
            c.crlf ? ArcPROF_WritePrivateProfileString(c.section, c.entry, c.value, path.c_str())
                   : ArcPROF_WritePrivateProfileStringOS(c.section, c.entry, c.value, path.c_str());
        SCOPED_TRACE(testing::Message()
                     << (c.before ? c.before : "(no file)") << " | "
                     << (c.entry ? c.entry : "(null)") << " | " << (c.value ? c.value : "(null)"));
        EXPECT_EQ(rc, c.answer);
        EXPECT_EQ(TestDir::read(path), c.after);
        /* no work file is left behind; the lock file stays */
        std::set<std::string> expect;
        if (std::string(c.after) != "<missing>")
            expect.insert("t.ini");
        std::set<std::string> seen = Listing(dir.path());
        // The lock file is not part of the comparison; erasing a name that is not in the set does
        // no more than leave the set as it is.
        seen.erase("t.ini.lck");
        EXPECT_EQ(seen, expect);
    }
}

TEST(ProfileFile, LongLinesSurviveTheCrLfRewrite)
{
    // Longer than the 32,766 characters a read takes from a line, so a rewrite that went through
    // the same cut would lose text from a section nobody changed.
    TestDir           dir;
    const std::string longv(40000, 'q');
    std::string       path = dir.write("t.ini", "[S]\nL=" + longv + "\n[T]\nA=1\n");
    ASSERT_EQ(ArcPROF_WritePrivateProfileString("T", "B", "2", path.c_str()), 0);
    EXPECT_EQ(TestDir::read(path), "[S]\r\nL=" + longv + "\r\n[T]\r\nA=1\r\nB=2\r\n");
}

TEST(ProfileFile, ReadsFilesAndFallsBackToTheDefault)
{
    TestDir     dir;
    // The first line's name is "K " with its blank, so a read of "k" passes it over and takes the
    // second. The quotes go and the blanks inside them stay: 1 + 6 + 1 = 8 characters.
    std::string path = dir.write("t.ini", "[S]\r\nK = no\r\nK=\" quoted \"\r\n");
    char        buffer[32];
    EXPECT_EQ(ArcPROF_GetPrivateProfileString("s", "k", "d", buffer, sizeof buffer, path.c_str()),
              8);
    EXPECT_STREQ(buffer, " quoted ");
    EXPECT_EQ(
        ArcPROF_XGetPrivateProfileString("S", nullptr, "d", buffer, sizeof buffer, path.c_str()),
        1);
    EXPECT_STREQ(buffer, "1");

    /* a missing file is the empty text */
    std::string missing = dir.file("none.ini");
    EXPECT_EQ(
        ArcPROF_GetPrivateProfileString("S", "K", "dflt", buffer, sizeof buffer, missing.c_str()),
        4);
    EXPECT_STREQ(buffer, "dflt");
    EXPECT_EQ(
        ArcPROF_GetPrivateProfileString("S", nullptr, "x", buffer, sizeof buffer, missing.c_str()),
        1);
    EXPECT_STREQ(buffer, "0");

    /* a file that exists but cannot be read: answer 0, the default in the buffer */
    memset(buffer, '#', sizeof buffer);
    // The answer tells this case from a missing file, which gives the length of the default, 4,
    // for the same buffer content.
    EXPECT_EQ(ArcPROF_GetPrivateProfileString("S", "K", "dflt", buffer, sizeof buffer,
                                              dir.path().c_str()),
              0);
    EXPECT_STREQ(buffer, "dflt");
}

TEST(ProfileFile, ReplacementKeepsModeAndWritesThroughLinks)
{
    TestDir     dir;
    std::string path = dir.write("real.ini", "[S]\nA=1\n");
    // The write puts a new file in the place of the old one, so the mode has to be carried over
    // explicitly.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    std::string link = dir.file("link.ini");
    // The target is relative and therefore resolved from the directory of the link, not from the
    // current one.
    ASSERT_EQ(symlink("real.ini", link.c_str()), 0);

    ASSERT_EQ(ArcPROF_WritePrivateProfileStringOS("S", "B", "2", link.c_str()), 0);
    struct stat st;
    // lstat looks at the link itself, stat below at the file behind it. A writer that renamed its
    // result over the link would turn it into a regular file.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(TestDir::read(path), "[S]\nA=1\nB=2\n");

    /* a directory that does not exist: its errno, nothing made */
    std::string nowhere = dir.file("no/such.ini");
    EXPECT_EQ(ArcPROF_WritePrivateProfileString("S", "A", "1", nowhere.c_str()), ENOENT);
    // The lock is named after the real file and not after the link, so writers coming by either
    // name meet at the same lock.
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"link.ini", "real.ini", "real.ini.lck"}));
}

/* Writes that no read could give back are refused, the text unchanged: a
 * header or entry line past the 32,766 characters that take part. */
TEST(ProfileLines, WritesThatCouldNotBeReadBackAreRefused)
{
    const std::string long_section(40000, 's');
    const std::string edge_value(32766 - 3, 'v'); /* "K=" + value + line feed: 32,766 */
    // One character more than the limit allows, the first value length to be refused.
    const std::string past_value = edge_value + "v";
    struct Row {
        std::string section, entry;
        const char *value;
        int         answer;
    };
    // The writer counts the line feed and the reader does not, so the longest value written for K
    // has 32,763 characters while a read can return 32,764. For a header the sum is 1 + 32,763 + 1
    // + 1 = 32,766. A section name past the limit is refused for deletes as well.
    const Row rows[] = {
        {long_section, "K", "v", 1},
        {long_section, "K", nullptr, 1},
        {long_section, "", nullptr, 1},
        {std::string(32763, 's'), "K", "v", 0}, /* "[" name "]" and its line feed fit */
        {std::string(32764, 's'), "K", "v", 1},
        {"S", std::string(40000, 'k'), "v", 1},
        {"S", "K", past_value.c_str(), 1},
        {"S", "K", edge_value.c_str(), 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.section.size() << " " << r.entry.size() << " "
                                        << (r.value ? strlen(r.value) : 0));
        // A std::string cannot be null, so an empty entry in a row stands for the null that
        // addresses a whole section.
        const char *entry = r.entry.empty() ? nullptr : r.entry.c_str();
        char       *text = strdup("[S]\nA=1\n");
        EXPECT_EQ(ArcPROF_BufferWritePrivateProfileString(r.section.c_str(), entry, r.value, &text),
                  r.answer);
        if (r.answer != 0) {
            EXPECT_STREQ(text, "[S]\nA=1\n");
        } else if (r.value != nullptr) {
            /* what was taken reads back whole, and a second write replaces it */
            std::vector<char> buf(40000);
            EXPECT_EQ(ArcPROF_BufferGetPrivateProfileString(r.section.c_str(), entry, "",
                                                            buf.data(),
                                                            static_cast<int>(buf.size()), text),
                      static_cast<int>(strlen(r.value)));
            size_t once = strlen(text);
            EXPECT_EQ(
                ArcPROF_BufferWritePrivateProfileString(r.section.c_str(), entry, r.value, &text),
                0);
            // If the second write had not found the line of the first, it would have added another
            // one and the text would be longer.
            EXPECT_EQ(strlen(text), once);
        }
        free(text);
    }

    /* The same on a file: refused before the file is touched. */
    TestDir     dir;
    std::string path = dir.write("t.ini", "[S]\nA=1\n");
    EXPECT_EQ(ArcPROF_WritePrivateProfileString(long_section.c_str(), "K", "v", path.c_str()), 1);
    EXPECT_EQ(TestDir::read(path), "[S]\nA=1\n");
}

/* Paths that name no regular INI file of this directory: every read and
 * write fails at once (nothing waits on a pipe), and what lies there is
 * left as it was. */
TEST(ProfileFile, HostilePathsAreLeftAlone)
{
    TestDir     dir;
    // A second directory, so that a link can lead to a regular file that lies outside the
    // directory of the INI name.
    TestDir     elsewhere;
    std::string outside = elsewhere.write("outside.ini", "[S]\nA=1\n");
    std::string fifo = dir.file("fifo.ini");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string big = dir.write("big.ini", "[S]\nA=1\n");
    ASSERT_EQ(truncate(big.c_str(), 100L * 1024 * 1024), 0); /* sparse: no disk used */
    std::string out_link = dir.file("out.ini");
    ASSERT_EQ(symlink(outside.c_str(), out_link.c_str()), 0);
    std::string fifo_link = dir.file("fifolink.ini");
    ASSERT_EQ(symlink("fifo.ini", fifo_link.c_str()), 0);
    std::string subdir = dir.file("sub.ini");
    ASSERT_EQ(mkdir(subdir.c_str(), 0700), 0);
    /* A device node inside the directory (a null device; only root may make
     * one), and a link to it; without that right, a link to the system's
     * null device, which such a process could not replace anyway. */
    std::string dev = dir.file("dev.ini");
    bool        have_dev = mknod(dev.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    std::string dev_link = dir.file("devlink.ini");
    ASSERT_EQ(symlink(have_dev ? "dev.ini" : "/dev/null", dev_link.c_str()), 0);

    struct Row {
        std::string path;
        int         err;
    };
    // EINVAL stands for something that is no regular file, EFBIG for one that is too large and
    // EXDEV for a link that leads out of the directory. The expected error for the device link
    // depends on whether the node could be made, because otherwise it points into /dev.
    std::vector<Row> rows = {{fifo, EINVAL},   {fifo_link, EINVAL},
                             {big, EFBIG},     {out_link, EXDEV},
                             {subdir, EINVAL}, {dev_link, have_dev ? EINVAL : EXDEV}};
    if (have_dev)
        rows.push_back({dev, EINVAL});
    for (const Row &r : rows) {
        SCOPED_TRACE(r.path);
        struct stat before;
        // stat follows links, so the comparison after the calls covers the target and not only the
        // link.
        ASSERT_EQ(stat(r.path.c_str(), &before), 0);
        for (bool crlf : {true, false})
            EXPECT_EQ(crlf ? ArcPROF_WritePrivateProfileString("S", "K", "v", r.path.c_str())
                           : ArcPROF_WritePrivateProfileStringOS("S", "K", "v", r.path.c_str()),
                      r.err);
        char buffer[8];
        EXPECT_EQ(
            ArcPROF_GetPrivateProfileString("S", "A", "d", buffer, sizeof buffer, r.path.c_str()),
            r.err == EXDEV ? 1 : 0); /* a link out is read like any file */
        struct stat after;
        ASSERT_EQ(stat(r.path.c_str(), &after), 0);
        // A replaced file would have a new inode number even with the same content, mode and size.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
    }
    EXPECT_EQ(TestDir::read(outside), "[S]\nA=1\n");
    for (const std::string &name : Listing(dir.path()))
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

/* A writer killed in the middle leaves at most its work file, which the
 * next writer removes once it holds the lock. */
TEST(ProfileFile, TheWorkFileOfAKilledWriterIsRemoved)
{
    TestDir     dir;
    std::string path = dir.file("k.ini");
    /* A large file, so that a write takes long enough to be killed inside. */
    std::string text = "[S]\nA=1\n[BIG]\n";
    // 20,000 lines of about 107 bytes come to some 2.1 MB.
    for (int i = 0; i < 20000; ++i)
        text += "E" + std::to_string(i) + "=" + std::string(100, 'x') + "\n";
    dir.write("k.ini", text);
    // Planted in advance, so the clean-up is put to the test even if no kill below falls into the
    // middle of a write.
    dir.write(".k.ini.tmp", "left by an earlier writer");
    for (int round = 0; round < 20; ++round) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The loop has no end, so the child never returns into the test code and is stopped
            // only by the kill.
            for (int i = 0;; ++i)
                ArcPROF_WritePrivateProfileString("S", "B", std::to_string(i).c_str(),
                                                  path.c_str());
        }
        // The wait grows from 2 ms in the first round to 2000 + 19 * 1500 = 30,500 microseconds in
        // the last, so that the kills fall at different points of a write.
        usleep(static_cast<useconds_t>(2000 + round * 1500));
        kill(pid, SIGKILL);
        int status = 0;
        // Waiting here keeps a killed writer from overlapping with the next round. The status is
        // not checked, since death by a signal is what is wanted.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
    }
    // The lock file is still there after the kills, and this write must succeed all the same: its
    // mere presence does not mean that someone holds the lock.
    ASSERT_EQ(ArcPROF_WritePrivateProfileString("S", "C", "done", path.c_str()), 0);
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"k.ini", "k.ini.lck"}));
    char buffer[8];
    // The entry from the start is still found, so the kills have left a complete file under the
    // name.
    EXPECT_EQ(ArcPROF_GetPrivateProfileString("S", "A", "", buffer, sizeof buffer, path.c_str()),
              1);
    EXPECT_EQ(ArcPROF_GetPrivateProfileString("S", "C", "", buffer, sizeof buffer, path.c_str()),
              4);
}

/* Two processes each write 1,000 entries of one file: a waiting writer
 * never gives up, so every write answers 0 and every entry is there. */
TEST(ProfileFile, TwoProcessesWritingAThousandTimesEachLoseNothing)
{
    TestDir            dir;
    std::string        path = dir.file("two.ini");
    const int          kWrites = 1000;
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failures = 0;
            for (int k = 0; k < kWrites; ++k)
                failures += ArcPROF_WritePrivateProfileStringOS(
                                "S", ("p" + std::to_string(p) + "_" + std::to_string(k)).c_str(),
                                "v", path.c_str()) != 0;
            // An exit status keeps only eight bits, so 256 failures would look like 0 without the
            // cap. _exit leaves out the exit handlers and buffered output that the child has
            // copied from the test program.
            _exit(failures > 255 ? 255 : failures);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "writes that did not answer 0";
    }
    char  *text = nullptr;
    size_t len = 0;
    // The file is read once and searched in memory, which spares 2,000 file reads. The text
    // belongs to the caller, who frees it.
    ASSERT_EQ(ArcPROFP_ReadFile(path.c_str(), &text, &len), 0);
    int missing = 0;
    for (int p = 0; p < 2; ++p)
        for (int k = 0; k < kWrites; ++k) {
            char        buffer[4];
            std::string key = "p" + std::to_string(p) + "_" + std::to_string(k);
            // Each process uses names of its own, so an entry that is not there means that one
            // writer overwrote the change of another. The empty default answers 0, a present "v"
            // answers 1.
            missing += ArcPROF_BufferGetPrivateProfileString("S", key.c_str(), "", buffer,
                                                             sizeof buffer, text) != 1;
        }
    free(text);
    EXPECT_EQ(missing, 0);
}

TEST(ProfileFile, ConcurrentWritersLoseNoChange)
{
    TestDir     dir;
    std::string path = dir.file("shared.ini");
    // Three processes and three threads with 15 entries each give 90 names, no two alike.
    const int   kProcs = 3, kThreads = 3, kKeys = 15;

    auto writer = [&](const std::string &who) {
        int failures = 0;
        for (int k = 0; k < kKeys; ++k)
            failures += ArcPROF_WritePrivateProfileString(
                            "S", (who + "_" + std::to_string(k)).c_str(), "v", path.c_str()) != 0;
        return failures;
    };

    std::vector<pid_t> children;
    // The processes are forked before any of the threads below starts. A child receives only the
    // forking thread, so a lock held by another one at that moment would never be released in it.
    for (int p = 0; p < kProcs; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
            _exit(writer("p" + std::to_string(p)) == 0 ? 0 : 1);
        children.push_back(pid);
    }
    // Threads of one process are tested beside the processes, as a lock that keeps processes apart
    // does not by itself keep threads apart.
    std::vector<std::thread> threads;
    // Sized before the threads start and written by each in its own slot, so the vector needs no
    // lock; it is read after the joins.
    std::vector<int>         failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] { failures[t] = writer("t" + std::to_string(t)); });
    for (std::thread &t : threads)
        t.join();
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int f : failures)
        EXPECT_EQ(f, 0);

    char buffer[8];
    for (const char *kind : {"p", "t"})
        for (int w = 0; w < 3; ++w)
            for (int k = 0; k < kKeys; ++k) {
                std::string key = kind + std::to_string(w) + "_" + std::to_string(k);
                // "lost" has 4 characters, so a missing entry cannot be mistaken for "v", which
                // answers 1.
                EXPECT_EQ(ArcPROF_GetPrivateProfileString("S", key.c_str(), "lost", buffer,
                                                          sizeof buffer, path.c_str()),
                          1)
                    << key;
            }
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"shared.ini", "shared.ini.lck"}));
}

/* ---- parsed files kept between reads ----------------------------------------------- */

/* A kept file answers every read as the text read does: the same texts
 * (duplicate sections and entries, case, quotes, comments, headers without
 * a bracket, blanks around names, long lines) through both reads. */
TEST(ProfileKept, AnswersAsTheTextRead)
{
    TestDir                        dir;
    const std::string              long_value(40000, 'v');
    const std::vector<std::string> texts = {
        "[A]\nk=1\nK=2\n[a]\nk=3\n[B]\n x = ' q '\n;c=9\nc=\"7\"\n",
        "[S\nk=1\n[S]\nk=2\nj\n=5\n[T] tail\nk = 3 \n",
        "k=0\n[Long]\nv=" + long_value + "\n[E]\n",
        "[Q]\na='\nb=\"x'\nc=''\n\r\n[R]\r\nk=1\r\n",
    };
    // The last name holds a line feed and runs over the broken header "[S" into the next line. No
    // single line can carry it, and both reads must agree on that.
    const char *sections[] = {"A", "a", "B", "S", "T", "Long", "E", "Q", "R", "none", "S\nk=1"};
    const char *entries[] = {"k", "K", " x ", "x", "c", "j", "", "v", "a", "b", nullptr};
    int         n = 0;
    for (const std::string &t : texts) {
        // Each text gets a file name of its own, so one text's kept content cannot answer for
        // another.
        std::string path = dir.write("kept" + std::to_string(n++) + ".ini", t);
        for (const char *sec : sections)
            for (const char *ent : entries)
                for (const char *def : {"d", static_cast<const char *>(nullptr)})
                    for (int len : {4, 64, 50000}) {
                        // The two buffers start with different fillers, so a missing terminator
                        // shows up as a difference. The lengths stand for a cut result, an
                        // ordinary one and one with room for the 40,000 characters.
                        std::vector<char> a(static_cast<size_t>(len), 'x'),
                            b(static_cast<size_t>(len), 'y');
                        int na = ArcPROF_BufferGetPrivateProfileString(sec, ent, def, a.data(), len,
                                                                       t.c_str());
                        int nb = ArcPROF_GetPrivateProfileString(sec, ent, def, b.data(), len,
                                                                 path.c_str());
                        ASSERT_EQ(na, nb) << t << " [" << sec << "] " << (ent ? ent : "(null)");
                        ASSERT_STREQ(a.data(), b.data());
                    }
    }
}

TEST(ProfileKept, ChangesAreSeenAtTheNextCallAndOwnWritesAtOnce)
{
    TestDir     dir;
    std::string path = dir.write("t.ini", "[S]\nk=1\n");
    char        buf[64];
    auto        get = [&] {
        ArcPROF_GetPrivateProfileString("S", "k", "", buf, sizeof buf, path.c_str());
        return std::string(buf);
    };
    // Other tests in this process may have parsed files already, so the count is compared with its
    // value at the start.
    unsigned long parsed = ArcPROFP_FilesParsed();
    // From here to the next CallBegin, a file that has been read once keeps answering from its
    // parsed form, without regard to changes made by others.
    ArcPROFP_CallBegin();
    EXPECT_EQ(get(), "1");
    EXPECT_EQ(get(), "1");
    EXPECT_EQ(ArcPROFP_FilesParsed(), parsed + 1); /* parsed once */

    /* another process replaces the file inside this call: seen at the next */
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(ArcPROF_WritePrivateProfileString("S", "k", "2", path.c_str()));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The file already holds 2, but this call goes on with the content it read first, so its
    // answers stay consistent.
    EXPECT_EQ(get(), "1");
    ArcPROFP_CallBegin();
    EXPECT_EQ(get(), "2");

    /* this process's own write is read back at once */
    ASSERT_EQ(ArcPROF_WritePrivateProfileString("S", "k", "3", path.c_str()), 0);
    EXPECT_EQ(get(), "3");
    ArcPROFP_CallEnd();

    /* outside a call every read checks: an in-place rewrite of another size
     * and a removal are seen */
    dir.write("t.ini", "[S]\nk=four\n");
    // The new text is 11 bytes instead of 8; the write happened outside the profile calls, so only
    // a check of the file can reveal it.
    EXPECT_EQ(get(), "four");
    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_EQ(get(), "");
    ArcPROFP_Forget();
}

} // namespace

TEST(ProfileFile, AWorkFileLeftByAKilledWriterIsClearedUnderTheLock)
{
    TestDir     dir;
    std::string ini = dir.file("t.ini");
    std::string work = dir.file(".t.ini.tmp");
    // Makes a complete file first, so that there is content which the clean-up must not touch.
    ASSERT_EQ(ArcPROF_WritePrivateProfileString("S", "K", "v", ini.c_str()), 0);
    // The name is that of the INI file with a dot before and ".tmp" behind, in the same directory.
    // The text breaks off without a line feed, as a killed writer might leave it.
    FILE *f = fopen(work.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("[S]\nK=half", f);
    fclose(f);
    int removed = 0;
    EXPECT_EQ(ArcPROFP_ClearWork(ini.c_str(), &removed), 0);
    EXPECT_EQ(removed, 1);
    struct stat st;
    EXPECT_NE(stat(work.c_str(), &st), 0);
    char buf[16];
    // Reads "v" and not "half": the leftover is thrown away and never taken over as the new
    // content.
    ArcPROF_GetPrivateProfileString("S", "K", "", buf, sizeof buf, ini.c_str());
    EXPECT_STREQ(buf, "v"); /* the file itself is untouched */
    // With nothing to clear the call still succeeds, and it sets the flag back to 0 instead of
    // leaving the 1 from before.
    EXPECT_EQ(ArcPROFP_ClearWork(ini.c_str(), &removed), 0);
    EXPECT_EQ(removed, 0);
}

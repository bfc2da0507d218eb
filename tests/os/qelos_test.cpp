/*
 * Exercises the operating system layer through its calls: code set and language names, option
 * scanning, library loading, directory listing, string helpers, files, process wrappers and
 * settings. Many tests loop over a table whose rows hold an input and the expected answer, so a
 * new case is usually one more row. Tests that need files make them in a TestDir, and those that
 * depend on the locale change it through a scope object that puts the earlier one back.
 * Environment variables belong to the whole process, so the tests remove those they set.
 */
#include "os/qelos.h"

#include "testdir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace
{

/* Sets a locale category for the life of the object and restores it after. */
class LocaleScope
{
  public:
    LocaleScope(int category, const char *name) : category_(category)
    {
        // A null name only asks for the current setting, so this must come before the change. The
        // answer is copied because a later setlocale call may overwrite the text it points to.
        saved_ = setlocale(category, nullptr);
        // setlocale answers null for a locale the system lacks and leaves the current one in
        // force, so the destructor then restores what is already set.
        ok_ = setlocale(category, name) != nullptr;
    }
    // The locale is shared by the whole process, so scopes on one category must end in the reverse
    // order of their making.
    ~LocaleScope() { setlocale(category_, saved_.c_str()); }
    bool ok() const { return ok_; }

  private:
    int         category_;
    std::string saved_;
    bool        ok_;
};

TEST(OsCodeSet, NamesToCcsids)
{
    struct Row {
        const char   *name;
        unsigned long ccsid;
    };
    // Neighbouring rows mark the edges of the match. "646-whatever" still answers 923, yet "850x"
    // answers 0 because something follows the digits. "UTF-8" and "utf8" are known but "utf-8" is
    // not, so letter case counts. 0 stands for an unknown name.
    const Row rows[] = {
        {"646", 923},
        {"646-whatever", 923},
        {"850", 850},
        {"1208", 1208},
        {"0", 0},
        {"850x", 0},
        {"", 0},
        {"ISO8859-1", 923},
        {"iso88591", 923},
        {"ISO8859-15", 923},
        {"iso885915", 923},
        {"iso8859-1", 0},
        {"ISO8859-2", 912},
        {"ISO8859-5", 915},
        {"iso88596", 1089},
        {"ISO8859-7", 813},
        {"iso88598", 916},
        {"iso88599", 920},
        {"ISO8859-9", 0},
        {"ZEL-eucJP", 954},
        {"ZEL-eucKR", 970},
        {"eucTW", 964},
        {"hp15CN", 1383},
        {"ZEL-850", 858},
        {"ZEL-856", 856},
        {"ZEL-932", 932},
        {"ZEL-1046", 1046},
        {"ZEL-1047", 1047},
        {"UTF-8", 1208},
        {"utf8", 1208},
        {"utf-8", 0},
        {"roman8", 1051},
        {"tis620", 1051},
        {"ZEL-273", 273},
        {"ZEL-500", 500},
        {"ZEL-937", 937},
        {"ZEL-938", 0},
        {"ANSI_X3.4-1968", 0},
        {"ISO-8859-1", 0},
    };
    for (const Row &r : rows)
        EXPECT_EQ(ArcOS_ConvertCodeSetToCodePage(r.name), r.ccsid) << '"' << r.name << '"';
    // Kept out of the rows because their failure message streams the name, and a null char pointer
    // must not be streamed.
    EXPECT_EQ(ArcOS_ConvertCodeSetToCodePage(nullptr), 0u);
}

TEST(OsCodeSet, ProcessCodePageNeverZero)
{
    {
        // The inner block ends this scope before the UTF-8 one below saves the locale it will
        // restore.
        LocaleScope c(LC_CTYPE, "C"); /* reports a name the list lacks */
        ASSERT_TRUE(c.ok());
        // The bare conversion answers 0 for an unknown name, so the 923 here is a fallback made by
        // ArcOS_GetCodePage.
        EXPECT_EQ(ArcOS_GetCodePage(), 923u);
    }
    LocaleScope utf8(LC_CTYPE, "C.UTF-8");
    if (!utf8.ok())
        GTEST_SKIP() << "no C.UTF-8 locale";
    EXPECT_EQ(ArcOS_GetCodePage(), 1208u);
}

TEST(OsLanguage, LocaleNamesAndSwitches)
{
    // Case does not matter ("FR_fr" gives FRA), and the region decides where one language has two
    // codes: zh_TW gives CHT, zh_CN gives CHS. "cz" is known at the front of a name only, so
    // "cs_CZ" falls back to ENU like other unknown names.
    const char *rows[][2] = {
        {nullptr, "ENU"},       {"", "ENU"},      {"C", "ENU"},        {"ar_EG", "ARA"},
        {"zh_TW.UTF-8", "CHT"}, {"zh_CN", "CHS"}, {"ZH_hk.tw", "CHT"}, {"cz", "CZE"},
        {"da_DK", "DAN"},       {"nl_NL", "NLD"}, {"fi", "FIN"},       {"FR_fr", "FRA"},
        {"de_DE@euro", "DEU"},  {"it", "ITA"},    {"ja_JP", "JPN"},    {"ko", "KOR"},
        {"no_NO", "NOR"},       {"pt_BR", "PTB"}, {"es", "ESP"},       {"sv_SE", "SVE"},
        {"cs_CZ", "ENU"},       {"en_US", "ENU"},
    };
    for (auto &r : rows)
        EXPECT_STREQ(ArcOSP_LanguageOfLocale(r[0]), r[1]) << (r[0] ? r[0] : "(null)");

    /* The catalog switch decides whether the code is used at all. */
    struct Env {
        // Null in either of the first two fields means that the variable is removed, which is a
        // case apart from an empty text.
        const char *use;
        const char *lang;
        const char *expect;
    };
    // An unset, empty or "0" switch keeps DEU from being used, while "1" lets it through. With the
    // switch on, an empty or unset language still ends in ENU.
    const Env envs[] = {
        {nullptr, "DEU", "ENU"}, {"", "DEU", "ENU"}, {"0", "DEU", "ENU"},
        {"1", "DEU", "DEU"},     {"2", "", "ENU"},   {"1", nullptr, "ENU"},
    };
    // The C locale maps to ENU, so the expected ENU does not depend on a message locale set
    // earlier.
    LocaleScope c(LC_MESSAGES, "C");
    for (const Env &e : envs) {
        // Both variables are set or removed on every turn, so nothing of the previous row is left
        // over.
        e.use ? setenv("QEL_USE_MSG_CATALOG", e.use, 1) : unsetenv("QEL_USE_MSG_CATALOG");
        e.lang ? setenv("QEL_MSGS_LANGUAGE", e.lang, 1) : unsetenv("QEL_MSGS_LANGUAGE");
        EXPECT_STREQ(ArcOS_GetLanguage(), e.expect)
            << (e.use ? e.use : "(unset)") << " / " << (e.lang ? e.lang : "(unset)");
    }
    unsetenv("QEL_USE_MSG_CATALOG");
    unsetenv("QEL_MSGS_LANGUAGE");
}

/* One call of the option scan and what it must leave behind. */
struct OptStep {
    // The option letter, '?' for an unknown letter, ':' for a missing argument or -1 at the end of
    // the options.
    int         answer;
    // Index of the word to read next; it stays on a word while letters of that word are still to
    // come.
    int         optind;
    const char *optarg; /* expected argument, nullptr for none */
};

struct OptCase {
    std::vector<const char *> argv;
    const char               *options;
    // 0 silences the message but not the answer: "-x" gives '?' either way.
    int                       opterr;
    // Calls made one after the other on the same scan state; a list need not go on to the final
    // -1.
    std::vector<OptStep>      steps;
    const char               *message; /* everything written to standard error */
};

TEST(OsGetopt, VectorsGiveAnswersIndexesAndMessages)
{
    // The index after -1 tells the caller where the plain words begin. "--" and "--long" are
    // stepped over, leaving 2, while a lone "-" or a file name stays at 1. In "-ab" the first call
    // leaves the index at 1 because b is still unread, and the second moves it to 2. "-e abc" uses
    // two words and ends at 3, "-eabc" one and ends at 2. Messages name the program without its
    // directory.
    const OptCase cases[] = {
        {{"prog", "-v"},
         "v:e:d:",
         1,
         {{':', 2, nullptr}},
         "prog: option requires an argument -- v\n"},
        {{"/usr/bin/prog", "-x"}, "v:e:d:", 1, {{'?', 2, nullptr}}, "prog: illegal option -- x\n"},
        {{"prog", "-x"}, "v:e:d:", 0, {{'?', 2, nullptr}}, ""},
        {{"prog", "-v"}, "v:e:d:", 0, {{':', 2, nullptr}}, ""},
        {{"prog", "--", "-v", "a"}, "v:e:d:", 1, {{-1, 2, nullptr}}, ""},
        {{"prog", "--long"}, "v:e:d:", 1, {{-1, 2, nullptr}}, ""},
        {{"prog", "-", "-v", "a"}, "v:e:d:", 1, {{-1, 1, nullptr}}, ""},
        {{"prog"}, "v:e:d:", 1, {{-1, 1, nullptr}}, ""},
        {{"prog", "file", "-v", "a"}, "v:e:d:", 1, {{-1, 1, nullptr}}, ""},
        {{"prog", "-eabc"}, "v:e:d:", 1, {{'e', 2, "abc"}, {-1, 2, nullptr}}, ""},
        {{"prog", "-e", "abc", "rest"}, "v:e:d:", 1, {{'e', 3, "abc"}, {-1, 3, nullptr}}, ""},
        {{"prog", "-ab", "-c", "x"},
         "abc",
         1,
         {{'a', 1, nullptr}, {'b', 2, nullptr}, {'c', 3, nullptr}, {-1, 3, nullptr}},
         ""},
        {{"prog", "-axb"},
         "ab",
         1,
         {{'a', 1, nullptr}, {'?', 1, nullptr}, {'b', 2, nullptr}},
         "prog: illegal option -- x\n"},
        {{"prog", "-:"}, "a:", 1, {{'?', 2, nullptr}}, "prog: illegal option -- :\n"},
        {{"prog", "-a-"}, "a", 1, {{'a', 1, nullptr}, {-1, 1, nullptr}}, ""},
    };
    for (const OptCase &c : cases) {
        std::vector<char *> argv;
        for (const char *a : c.argv)
            argv.push_back(const_cast<char *>(a));
        // Closes the vector with a null as main receives it; the count passed below comes from
        // c.argv and leaves it out.
        argv.push_back(nullptr);
        // The scan position lives in this object, so a zeroed one starts a new scan and the cases
        // cannot disturb each other.
        qelos_getopt st{};
        st.opterr = c.opterr;
        SCOPED_TRACE(std::string(c.argv.size() > 1 ? c.argv[1] : "(no words)") + " with " +
                     c.options);

        // Capture spans all steps of a case, so a message written twice or at the wrong call count
        // fails the comparison at the end.
        testing::internal::CaptureStderr();
        for (const OptStep &s : c.steps) {
            int answer = ArcOS_getopt(static_cast<int>(c.argv.size()), argv.data(), c.options, &st);
            EXPECT_EQ(answer, s.answer);
            EXPECT_EQ(st.optind, s.optind);
            // After -1, ':' or '?' the argument field is left open and not checked; after an
            // option letter without an argument it must be null.
            if (s.optarg != nullptr) {
                EXPECT_STREQ(st.optarg, s.optarg);
            } else if (answer != -1 && answer != ':' && answer != '?') {
                EXPECT_EQ(st.optarg, nullptr);
            }
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
}

TEST(OsLibrary, EmptyNameStandsForTheProgram)
{
    ArcLLIBFunc    def = reinterpret_cast<ArcLLIBFunc>(&ArcOS_GetProcessID);
    ArcLLibHandle *h = ArcOS_LoadLibrary("");
    ASSERT_NE(h, nullptr);
    // The program's handle gives the caller's default back for these names. A handle of a real
    // library answers null for an unknown name even when a default is passed, as the next test
    // shows.
    EXPECT_EQ(ArcOS_GetProcAddress(h, "anything", def), def);
    EXPECT_EQ(ArcOS_GetProcAddress(h, "qeltest_answer", nullptr), nullptr);
    EXPECT_EQ(ArcOS_FreeLibrary(h), 0);

    h = ArcOS_LoadLibrary(nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ArcOS_GetProcAddress(h, "x", def), def);
    EXPECT_EQ(ArcOS_FreeLibrary(h), 0);
}

TEST(OsLibrary, LoadsLooksUpAndReportsFailures)
{
    for (const char *flags : {static_cast<const char *>(nullptr), "2"}) { /* lazy, then RTLD_NOW */
        flags ? setenv("QEL_DLL_LOAD_FLAGS", flags, 1) : unsetenv("QEL_DLL_LOAD_FLAGS");
        ArcLLibHandle *h = ArcOS_LoadLibrary(QEL_TESTLIB_PATH);
        ASSERT_NE(h, nullptr) << QEL_TESTLIB_PATH;
        ArcLLIBFunc def = reinterpret_cast<ArcLLIBFunc>(&ArcOS_GetProcessID);
        ArcLLIBFunc f = ArcOS_GetProcAddress(h, "qeltest_answer", def);
        ASSERT_NE(f, nullptr);
        // Differing from the default proves that the address came out of the library.
        EXPECT_NE(f, def);
        // The call has to come before ArcOS_FreeLibrary, since f points into code that may be
        // unmapped then.
        EXPECT_EQ(f(), 42);
        EXPECT_EQ(ArcOS_GetProcAddress(h, "no_such_symbol", def), nullptr);
        EXPECT_EQ(ArcOS_FreeLibrary(h), 0);
    }
    unsetenv("QEL_DLL_LOAD_FLAGS");

    testing::internal::CaptureStderr();
    // A failed load is told in two ways: null for the caller, and text on standard error that
    // holds the library's name.
    EXPECT_EQ(ArcOS_LoadLibrary("/nonexistent/libnothing.so"), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("libnothing.so"), std::string::npos) << err;
    EXPECT_EQ(err.back(), '\n');
}

TEST(OsDirectory, ReadSkipsDotEntries)
{
    TestDir      dir;
    arcos_dir_t *d = ArcOS_DirOpen(dir.path().c_str());
    ASSERT_NE(d, nullptr);
    // NAME_MAX leaves out the terminator, hence the extra byte.
    char name[NAME_MAX + 1];
    EXPECT_EQ(ArcOS_DirRead(d, name, sizeof name), -1); /* only "." and ".." */
    // -1 has two meanings and errno separates them: 0 is the end of the listing, another value a
    // problem with an entry.
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(ArcOS_DirClose(d), 0);

    dir.write("a", "");
    // This name and "..x" begin with dots but must be listed, as only the exact names "." and ".."
    // are skipped.
    dir.write(".hidden", "");
    dir.write("..x", "");
    mkdir(dir.file("sub").c_str(), 0700);
    d = ArcOS_DirOpen(dir.path().c_str());
    ASSERT_NE(d, nullptr);
    // A directory gives its entries in no fixed order, so they are compared as a set.
    std::set<std::string> seen;
    while (ArcOS_DirRead(d, name, sizeof name) == 0)
        seen.insert(name);
    EXPECT_EQ(seen, (std::set<std::string>{"a", ".hidden", "..x", "sub"}));
    EXPECT_EQ(ArcOS_DirRead(d, name, sizeof name), -1);
    EXPECT_EQ(ArcOS_DirClose(d), 0);

    /* The caller's size holds: a name that does not fit is passed over with
     * ENAMETOOLONG (never cut, never written past the buffer), and the
     * listing goes on with the next entry. */
    d = ArcOS_DirOpen(dir.path().c_str());
    ASSERT_NE(d, nullptr);
    // One byte longer than the size passed below, so that the last '#' betrays a write past the
    // end.
    char small[5] = {'#', '#', '#', '#', '#'};
    seen.clear();
    int too_long = 0;
    for (;;) {
        // Four bytes hold three characters and the terminator: "sub" and "..x" just fit, ".hidden"
        // does not.
        int rc = ArcOS_DirRead(d, small, 4);
        if (rc == 0)
            seen.insert(small);
        else if (errno == ENAMETOOLONG)
            ++too_long;
        else
            break;
    }
    EXPECT_EQ(seen, (std::set<std::string>{"a", "..x", "sub"}));
    EXPECT_EQ(too_long, 1); /* ".hidden" */
    EXPECT_EQ(small[4], '#');
    EXPECT_EQ(ArcOS_DirClose(d), 0);

    EXPECT_EQ(ArcOS_DirOpen(dir.file("missing").c_str()), nullptr);
}

TEST(OsStrings, BoundedAndCaseBlindSearch)
{
    struct Row {
        const char *text;
        const char *pattern;
        size_t      count;
        int         blind; /* 0 strnstr, 1 strnistr, 2 stristr (count unused) */
        long        at;    /* offset of the answer in text, -1 for null */
    };
    // The count limits the text, and the whole pattern must lie inside it: "def" ends at byte 6 of
    // "abcdef", so 5 finds nothing and 6 finds it at offset 3. A count of 99 still stops at the
    // terminator. An empty pattern is found at 0 even with a count of 0.
    const Row rows[] = {
        {"abcdef", "def", 5, 0, -1}, {"abcdef", "def", 6, 0, 3}, {"abcdef", "DEF", 6, 0, -1},
        {"abcdef", "def", 99, 0, 3}, {"abcdef", "", 0, 0, 0},    {"", "a", 5, 0, -1},
        {"ABCdef", "cD", 6, 1, 2},   {"ABCdef", "cD", 3, 1, -1}, {"ABCdef", "cD", 4, 1, 2},
        {"xxABC", "abc", 0, 2, 2},   {"xxABC", "abd", 0, 2, -1}, {"aAaA", "AA", 0, 2, 0},
    };
    for (const Row &r : rows) {
        char *got = r.blind == 0   ? ArcOS_strnstr(r.text, r.pattern, r.count)
                    : r.blind == 1 ? ArcOS_strnistr(r.text, r.pattern, r.count)
                                   : ArcOS_stristr(r.text, r.pattern);
        long  at = got == nullptr ? -1 : static_cast<long>(got - r.text);
        EXPECT_EQ(at, r.at) << r.text << " / " << r.pattern << " / " << r.count << " / " << r.blind;
    }

    /* The count bounds the read: text without a terminator inside it. */
    const char raw[4] = {'a', 'B', 'c', 'd'};
    // "Bc" fills bytes 1 and 2, so a count of 3 is enough; "CD" reaches byte 3 and needs a count
    // of 4.
    EXPECT_EQ(ArcOS_strnstr(raw, "Bc", 3), raw + 1);
    EXPECT_EQ(ArcOS_strnistr(raw, "CD", 4), raw + 2);
    EXPECT_EQ(ArcOS_strnistr(raw, "CD", 3), nullptr);
}

TEST(OsStrings, CaseConversionKeepsLength)
{
    struct Row {
        const char *locale;
        const char *in;
        const char *upper;
        const char *lower;
    };
    // The conversion works in the caller's buffer, so the number of bytes must stay the same
    // whatever the locale says.
    const Row rows[] = {
        {"C", "abC1-z", "ABC1-Z", "abc1-z"},
        {"C", "a\xe9z", "A\xe9Z", "a\xe9z"},                   /* high bytes stay in the C locale */
        {"C.UTF-8", "h\xc3\xa9t", "H\xc3\x89T", "h\xc3\xa9t"}, /* e-acute: same length */
        /* dotless i would upper-case to one byte: byte-wise mapping instead */
        {"C.UTF-8", "a\xc4\xb1", "A\xc4\xb1", "a\xc4\xb1"},
        {"C.UTF-8", "x\xffY", "X\xffY", "x\xffy"}, /* invalid sequence: byte-wise */
        {"C", "", "", ""},
    };
    for (const Row &r : rows) {
        LocaleScope loc(LC_CTYPE, r.locale);
        // Without C.UTF-8 its rows are passed over and the C rows still count.
        if (!loc.ok())
            continue;
        std::string up(r.in), low(r.in);
        EXPECT_EQ(ArcOS_strupr(&up[0]), &up[0]);
        EXPECT_EQ(up, r.upper) << r.locale << " " << r.in;
        ArcOS_strlwr(&low[0]);
        EXPECT_EQ(low, r.lower) << r.locale << " " << r.in;
    }
    EXPECT_EQ(ArcOS_strupr(nullptr), nullptr);
}

TEST(OsStrings, MemicmpComparesInPlace)
{
    struct Row {
        const char *a;
        const char *b;
        size_t      count;
        int         sign;
    };
    const Row rows[] = {
        {"ABC", "abc", 3, 0}, {"abd", "ABC", 3, 1},     {"ABC", "abd", 3, -1},
        {"abX", "ABy", 2, 0}, {"ab\0x", "AB\0y", 4, 0}, /* ends like a string compare */
        {"", "", 0, 0},       {"a", "b", 0, 0},
    };
    for (const Row &r : rows) {
        int got = ArcOS_memicmp(r.a, r.b, r.count);
        // Only the sign of the answer is relied on, so it is reduced to -1, 0 or 1: an answer of
        // 32 becomes 1 - 0 = 1.
        EXPECT_EQ((got > 0) - (got < 0), r.sign) << r.a << " / " << r.b << " / " << r.count;
    }
}

TEST(OsFiles, TempNamesAndExclusiveCreation)
{
    TestDir dir;
    char   *name = ArcOS_tempnam(dir.path().c_str(), "prefixlong");
    ASSERT_NE(name, nullptr);
    std::string n(name);
    // The name is allocated for the caller, who releases it with free.
    free(name);
    EXPECT_EQ(n.rfind(dir.path() + "/prefi", 0), 0u) << n;
    // Directory, slash, five characters kept of "prefixlong" and six generated ones.
    EXPECT_EQ(n.size(), dir.path().size() + 1 + 5 + 6);
    struct stat st;
    EXPECT_NE(stat(n.c_str(), &st), 0); /* a name only */

    char path[4096];
    int  fd = ArcOS_CreateTempFile(dir.path().c_str(), "qel", path, sizeof path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    close(fd);
    EXPECT_EQ(std::string(path).rfind(dir.path() + "/qel", 0), 0u);

    /* The creator never opens an existing file or follows a link. */
    errno = 0;
    EXPECT_EQ(ArcOS_CreateFileExcl(path), -1);
    EXPECT_EQ(errno, EEXIST);
    std::string link = dir.file("link");
    // The link points at a name that does not exist. A creator that followed it would make
    // "target", which the stat below would find.
    ASSERT_EQ(symlink(dir.file("target").c_str(), link.c_str()), 0);
    EXPECT_EQ(ArcOS_CreateFileExcl(link.c_str()), -1);
    EXPECT_NE(stat(dir.file("target").c_str(), &st), 0);

    // Told that the buffer has only 8 bytes, the call refuses instead of cutting the path.
    EXPECT_EQ(ArcOS_CreateTempFile(dir.path().c_str(), "qel", path, 8), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);

    EXPECT_EQ(ArcOS_unlink(link.c_str()), 0);
    EXPECT_EQ(ArcOS_unlink(link.c_str()), -1);
    EXPECT_EQ(errno, ENOENT);

    qelos_statvfs sv{};
    ASSERT_EQ(ArcOS_statvfs(dir.path().c_str(), &sv), 0);
    EXPECT_GT(sv.blk_size, 0u);
    EXPECT_GE(sv.blks_total, sv.blks_free);
    EXPECT_NE(ArcOS_statvfs(dir.file("missing").c_str(), &sv), 0);
}

TEST(OsFiles, TextFilesAreRegularFilesWithinTheirCap)
{
    TestDir     dir;
    // 3 + 1 + 7 characters and a line feed make 12 bytes, the number that the read and the caps
    // below rely on.
    std::string small = dir.write("small.cfg", "850 ZEL-850\n");
    std::string big = dir.write("big.cfg", "");
    ASSERT_EQ(truncate(big.c_str(), 100L * 1024 * 1024), 0); /* sparse: no disk used */
    std::string fifo = dir.file("fifo");
    // An ordinary open for reading waits until a fifo gets a writer, so this row also shows that
    // the call does not wait.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string link = dir.file("link.cfg");
    ASSERT_EQ(symlink(small.c_str(), link.c_str()), 0);
    std::string devlink = dir.file("dev.cfg");
    ASSERT_EQ(symlink("/dev/zero", devlink.c_str()), 0);

    struct Row {
        std::string path;
        int         err; /* 0: opened */
    };
    // A link is judged by what it leads to: the one to small.cfg opens, the one to /dev/zero is
    // refused with EINVAL.
    const Row rows[] = {
        {small, 0},           {link, 0},
        {big, EFBIG},         {fifo, EINVAL},
        {devlink, EINVAL},    {"/dev/null", EINVAL},
        {dir.path(), EINVAL}, {dir.file("none"), ENOENT},
        {"", ENOENT},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.path);
        errno = 0;
        int fd = ArcOS_OpenTextFile(r.path.c_str(), 1024 * 1024);
        if (r.err == 0) {
            ASSERT_GE(fd, 0);
            char buf[16] = {};
            EXPECT_EQ(read(fd, buf, sizeof buf - 1), 12);
            close(fd);
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(errno, r.err);
        }
    }
    // The cap is inclusive: 12 bytes pass a cap of 12 and fail one of 11.
    FILE *f = ArcOS_OpenTextStream(small.c_str(), 12);
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(ArcOS_OpenTextStream(small.c_str(), 11), nullptr);
    EXPECT_EQ(errno, EFBIG);
}

TEST(OsProcess, UnsafeWrappersDoNothing)
{
    TestDir     dir;
    std::string made = dir.file("made");
    // If the command ran, it would leave a file behind, so the missing file proves more than the
    // answer does.
    std::string cmd = "touch " + made;
    errno = 0;
    EXPECT_EQ(ArcOS_system(cmd.c_str()), -1);
    EXPECT_EQ(errno, ENOSYS);
    struct stat st;
    EXPECT_NE(stat(made.c_str(), &st), 0);

    // Static because the system's putenv keeps the pointer it is given instead of copying the
    // text.
    static char env[] = "QELTEST_PUTENV=1";
    EXPECT_EQ(ArcOS_putenv(env), -1);
    EXPECT_EQ(getenv("QELTEST_PUTENV"), nullptr);

    char before[4096], after[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    EXPECT_EQ(ArcOS_chdir(dir.path().c_str()), -1);
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(before, after);
}

TEST(OsEnvironment, ImportedSettingsKeepTheirFirstValue)
{
    unsetenv("QELTEST_OS_IMPORT");
    EXPECT_EQ(ArcOS_GetEnv("QELTEST_OS_IMPORT"), nullptr);
    setenv("QELTEST_OS_REAL", "real", 1);
    EXPECT_STREQ(ArcOS_GetEnv("QELTEST_OS_REAL"), "real"); /* not imported: the environment */

    EXPECT_EQ(ArcOS_ImportEnv("QELTEST_OS_IMPORT", "1"), ARCOS_ENV_HELD);
    const char *first = ArcOS_GetEnv("QELTEST_OS_IMPORT");
    EXPECT_STREQ(first, "1");
    EXPECT_EQ(ArcOS_ImportEnv("QELTEST_OS_IMPORT", "1"), ARCOS_ENV_HELD);
    // The first differing value gets its own answer and a later one another, even with a new
    // value, so a caller can report a conflict just once.
    EXPECT_EQ(ArcOS_ImportEnv("QELTEST_OS_IMPORT", "2"), ARCOS_ENV_DIFFERS);
    EXPECT_EQ(ArcOS_ImportEnv("QELTEST_OS_IMPORT", "3"), ARCOS_ENV_DIFFERS_AGAIN);
    EXPECT_EQ(ArcOS_GetEnv("QELTEST_OS_IMPORT"), first); /* the same text, still valid */
    EXPECT_STREQ(first, "1");
    EXPECT_EQ(getenv("QELTEST_OS_IMPORT"), nullptr); /* the environment is untouched */

    /* An imported setting is read before the environment's own. */
    EXPECT_EQ(ArcOS_ImportEnv("QELTEST_OS_REAL", "imported"), ARCOS_ENV_HELD);
    EXPECT_STREQ(ArcOS_GetEnv("QELTEST_OS_REAL"), "imported");
    EXPECT_STREQ(getenv("QELTEST_OS_REAL"), "real");
    unsetenv("QELTEST_OS_REAL");

    // A name must be present, not empty and free of '=', which separates name and value in an
    // environment.
    EXPECT_EQ(ArcOS_ImportEnv("", "x"), ARCOS_ENV_FAILED);
    EXPECT_EQ(ArcOS_ImportEnv("A=B", "x"), ARCOS_ENV_FAILED);
    EXPECT_EQ(ArcOS_ImportEnv(nullptr, "x"), ARCOS_ENV_FAILED);
    EXPECT_EQ(ArcOS_GetEnv(nullptr), nullptr);
}

TEST(OsProcess, RandomTimeAndUser)
{
    std::set<int> seen;
    for (int i = 0; i < 8; ++i) {
        int v = ArcOS_RandomNumber();
        EXPECT_GE(v, 0);
        seen.insert(v);
    }
    EXPECT_GT(seen.size(), 1u); /* within one second, still different */

    /* Bounded by the same clock: time() reads a coarser one, which can
     * still show the previous second just after a second has turned. */
    auto realNow = [] {
        struct timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        return ts.tv_sec;
    };
    qelos_timeb tb{};
    time_t      before = realNow();
    ASSERT_EQ(ArcOS_ftime(&tb), 0);
    EXPECT_GE(tb.time, before);
    EXPECT_LE(tb.time, realNow());
    EXPECT_LT(tb.millitm, 1000);

    char name[256];
    EXPECT_EQ(ArcOS_GetUserName(name, 0), 1);
    name[0] = 'x';
    // One byte has room for the terminator alone: the call succeeds with an empty text, whereas a
    // size of 0 is refused.
    EXPECT_EQ(ArcOS_GetUserName(name, 1), 0);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(ArcOS_GetUserName(name, sizeof name), 0);
    // A user id may have no password entry; the name then has nothing to be compared with.
    if (struct passwd *pw = getpwuid(getuid())) {
        EXPECT_STREQ(name, pw->pw_name);
        // An arbitrary start value that the lookup has to overwrite.
        arcos_uid_t uid = 12345;
        EXPECT_EQ(ArcOS_GetUserIDFromUserName(name, &uid), 0);
        EXPECT_EQ(uid, getuid());
    }
    EXPECT_NE(ArcOS_GetUserIDFromUserName("no-such-user-qel", nullptr), 0);

    char path[8] = "x";
    EXPECT_EQ(ArcOS_GetPathName(sizeof path, path), 0);
    EXPECT_STREQ(path, "");
    EXPECT_EQ(ArcOS_OperatingSystemType(), ARCOS_TYPE_LINUX_INTEL);
}

} // namespace

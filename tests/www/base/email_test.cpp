/* The e-mail helpers: the line splitter, the link to one byte range, the
 * attachment answer, the image types and the e-mail program's run through
 * its stand-in. */
#include "wwwtest.h"

#include "qelbuild.h"
#include "testdir.h"
#include "www/base/qelout.h"
#include "www/base/qelutlcv.h"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{

TEST(GetLine, Table)
{
    // The first separator splits, so "k=v=w" gives "k" and "v=w". A carriage return goes only when
    // it stands before the line feed. With '\0' as separator the line is not split.
    struct Case {
        const char *text;
        char        sep;
        // rest tells two ends apart: it is empty after a final line feed and null when the line
        // had none, as with "last".
        const char *line, *name, *value, *rest; /* null: none */
    } cases[] = {
        {"a:b\nnext", ':', "a", "a", "b", "next"},
        {"a:b\r\nnext", ':', "a", "a", "b", "next"},
        {"no colon\n", ':', "no colon", nullptr, nullptr, ""},
        {"last", ':', "last", nullptr, nullptr, nullptr},
        {"k=v=w\r\n", '=', "k", "k", "v=w", ""},
        {"plain\rx\n", '\0', "plain\rx", nullptr, nullptr, ""},
        {"", ':', "", nullptr, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        std::string t = c.text;
        char       *name = reinterpret_cast<char *>(1), *value = reinterpret_cast<char *>(1),
             *next = reinterpret_cast<char *>(1);
        char *line = getLine(&t[0], c.sep, &name, &value, &next);
        ASSERT_NE(line, nullptr) << c.text;
        EXPECT_STREQ(line, c.line) << c.text;
        EXPECT_EQ(name != nullptr ? std::string(name) : "<none>", c.name ? c.name : "<none>");
        EXPECT_EQ(value != nullptr ? std::string(value) : "<none>", c.value ? c.value : "<none>");
        EXPECT_EQ(next != nullptr ? std::string(next) : "<none>", c.rest ? c.rest : "<none>");
    }
    char *next = nullptr;
    // A null text has no line, while the empty text in the table gives an empty one.
    EXPECT_EQ(getLine(nullptr, ':', nullptr, nullptr, &next), nullptr);
}

TEST(DocLink, EscapesEveryValue)
{
    WwwEnv env;
    // In the script's path a blank becomes '+' and the slashes stay; in the name and the values a
    // blank becomes "%20", and characters such as '&' or '<' are escaped too. The last row has the
    // largest 64-bit offset, which must appear with all its digits.
    struct Case {
        int         ie;
        const char *page, *folder, *id, *script, *name, *ext;
        int64_t     off, len;
        const char *want;
    } cases[] = {
        {0, "", "My Folder", "1-2-x", "/cgi bin/qel", "report", "---", 5, 7,
         "/cgi+bin/qel/report?_a=r&_eoff=5&_elen=7&_f=My%20Folder&_d=1-2-x&_ext=---"},
        {1, "p.html", "My Folder", "a b&c", "/s", nullptr, nullptr, 0, 0,
         "/s?_a=r&_h=p.html&_eoff=0&_elen=0&_d=a%20b%26c"},
        {0, "", "F", "id\x01v", "/s", "\"><img src=x>.txt", "txt", INT64_MAX, 1,
         "/s/%22%3E%3Cimg%20src%3Dx%3E.txt?_a=r&_eoff=9223372036854775807&_elen=1&_f=F&_d=id%01v"
         "&_ext=txt"},
    };
    for (const Case &c : cases) {
        // The browser and the page are not arguments: the link builder reads them from the
        // session, so they are set before each call.
        env.session->browser.iType = c.ie ? QELWWW_BROWSER_IE : QELWWW_BROWSER_NETSCAPE;
        snprintf(env.session->szHtmlPage, sizeof env.session->szHtmlPage, "%s", c.page);
        Owned link;
        link.p = Util_BuildDocLink(env.config.get(), env.session.get(), c.folder, c.id, c.script,
                                   c.name, c.ext, c.off, c.len, "r");
        EXPECT_EQ(link.str(), c.want);
    }
    /* Too long for a link, or nothing to link to: none. */
    std::string big(5000, 'x');
    // An id of 5000 characters gives no link at all, not a shortened one that would lead
    // elsewhere.
    EXPECT_EQ(Util_BuildDocLink(env.config.get(), env.session.get(), "F", big.c_str(), "/s",
                                nullptr, nullptr, 0, 0, "r"),
              nullptr);
    EXPECT_EQ(Util_BuildDocLink(env.config.get(), env.session.get(), "F", nullptr, "/s", nullptr,
                                nullptr, 0, 0, "r"),
              nullptr);
}

TEST(EmailAttachment, RangeInsideTheDocumentOnly)
{
    // The document has 10 bytes. Offset 10 with length 0 is the empty range at its end and is
    // allowed; 8 with 3 would end at 11 and is refused. In the rows with INT64_MAX a plain sum of
    // offset and length would overflow, so they check that the limit test does not rest on it.
    struct Case {
        int64_t     off, len;
        int         rc;
        const char *want;
    } cases[] = {
        {0, 10, 0, "0123456789"}, {7, 3, 0, "789"}, {10, 0, 0, ""}, {8, 3, 1, ""},
        {11, 0, 1, ""},           {-1, 2, 1, ""},   {2, -1, 1, ""}, {INT64_MAX - 1, 10, 1, ""},
        {5, INT64_MAX, 1, ""},
    };
    for (const Case &c : cases) {
        WwwEnv       env;
        OutputDriver out(env.config.get(), env.session.get());
        // The answer goes to the session's output driver, not back to the caller, so the session
        // needs one before the call.
        env.session->pOutDrv = &out;
        char doc[] = "0123456789";
        env.session->pDocData = doc;
        env.session->DocDataSize = 10;
        EXPECT_EQ(Util_GetEmailAttachment(env.config.get(), env.session.get(), c.off, c.len), c.rc)
            << c.off << " " << c.len;
        char  *bytes = nullptr;
        size_t n = 0;
        out.getData(&bytes, &n);
        EXPECT_EQ(std::string(bytes != nullptr ? bytes : "", n), c.want) << c.off;
        // getData hands over a buffer that the caller frees.
        free(bytes);
        // The output page is expected to be UTF-8 for the refused ranges as well.
        EXPECT_EQ(out.getOutputCP(), 1208u);
        // The document is a local array, so the session must let go of it before env ends.
        env.session->pDocData = nullptr;
    }
}

TEST(ImageTypes, TableAndConfiguredTypes)
{
    WwwEnv env;
    // The configuration renames the MIME types of two formats only; their extensions, and both
    // values of the other rows, stay as built in.
    char   ini[] = "[mimetypes]\nGIF=image/x-gif\nTIFF=image/ZEL_Kestrova\n";
    struct Case {
        char        type;
        const char *ext, *mime;
    } cases[] = {
        {'B', "bmp", "image/bmp"},           {'F', "jpg", "image/jpeg"},
        {'G', "gif", "image/x-gif"},         {'Q', "png", "image/png"},
        {'T', "tif", "image/ZEL_Kestrova"},  {'X', "pcx", "image/pcx"},
        {'A', "unk", "application/unknown"},
    };
    env.config->pIniFileBuf = ini;
    for (const Case &c : cases) {
        Owned ext, mime;
        Util_GetImageExtAndMimeType(env.config.get(), env.session.get(), c.type, &ext.p, &mime.p);
        EXPECT_EQ(ext.str(), c.ext) << c.type;
        EXPECT_EQ(mime.str(), c.mime) << c.type;
    }
    // ini is a local array too, so the configuration gives it up before env ends.
    env.config->pIniFileBuf = nullptr;
}

// Counts what a directory holds apart from "." and "..". A directory that cannot be opened also
// counts as 0, so the caller makes sure that it exists.
int Entries(const std::string &dir)
{
    int  n = 0;
    DIR *d = opendir(dir.c_str());
    for (struct dirent *e; d != nullptr && (e = readdir(d)) != nullptr;)
        n += strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0;
    if (d != nullptr)
        closedir(d);
    return n;
}

/* The stand-in e-mail program with fixed output and index files: on
 * success the document becomes its output and the index is answered; on
 * failure (or without an index) the message stays; the work files are
 * always removed. */
TEST(RunQelemail, OutputIndexAndFailure)
{
    TestDir     dir;
    WwwEnv      env;
    // The work files get a directory of their own, while the log and the fixed files lie beside
    // it; so any entry found there after a run is a left-over.
    std::string tmp = dir.file("tmp");
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    snprintf(env.config->szTempDir, sizeof env.config->szTempDir, "%s", tmp.c_str());
    std::string runs = dir.file("runs.txt");
    setenv("QEL_STANDIN_CONV_LOG", runs.c_str(), 1);
    setenv("QEL_STANDIN_EMAIL_OUTPUT", dir.write("out", "CONVERTED MAIL").c_str(), 1);
    setenv("QEL_STANDIN_EMAIL_INDEX",
           dir.write("idx", "CODEPAGE:819\nGROUP_OFFSET:0\nGROUP_LENGTH:9\n").c_str(), 1);

    // Success needs both an exit status of 0 and an index file; the second and third rows each
    // take away one of them.
    struct Case {
        const char *exit_code;
        int         no_index;
        bool        ok;
    } cases[] = {{"0", 0, true}, {"2", 0, false}, {"0", 1, false}};
    for (const Case &c : cases) {
        setenv("QEL_STANDIN_CONV_EXIT", c.exit_code, 1);
        if (c.no_index)
            setenv("QEL_STANDIN_EMAIL_NOINDEX", "1", 1);
        // The document must be on the heap, because a successful run puts another buffer in its
        // place and the loop frees whichever one is there at the end.
        env.session->pDocData = strdup("From: x\n\nhello");
        env.session->DocDataSize = 14;
        long  len = -1;
        Owned index;
        index.p = Util_RunQelemail(env.config.get(), env.session.get(), &len);
        // Cleared at once, so that the setting cannot reach a later row.
        unsetenv("QEL_STANDIN_EMAIL_NOINDEX");
        if (c.ok) {
            EXPECT_EQ(index.str(), "CODEPAGE:819\nGROUP_OFFSET:0\nGROUP_LENGTH:9\n");
            // The index's length: lines of 13, 15 and 15 bytes with their line feeds.
            EXPECT_EQ(len, 43);
            // The message and the converted mail are both 14 bytes long, so only the content shows
            // that the document was replaced.
            EXPECT_EQ(std::string(env.session->pDocData, env.session->DocDataSize),
                      "CONVERTED MAIL");
        } else {
            EXPECT_EQ(index.p, nullptr) << c.exit_code;
            EXPECT_EQ(std::string(env.session->pDocData, env.session->DocDataSize),
                      "From: x\n\nhello");
        }
        EXPECT_EQ(Entries(tmp), 0) << c.exit_code;
        free(env.session->pDocData);
        env.session->pDocData = nullptr;
    }
    // The environment belongs to the whole test program, so later tests must not find these
    // settings.
    for (const char *v : {"QEL_STANDIN_CONV_LOG", "QEL_STANDIN_CONV_EXIT",
                          "QEL_STANDIN_EMAIL_OUTPUT", "QEL_STANDIN_EMAIL_INDEX"})
        unsetenv(v);

    /* The command line: -m message, -o output, -i index, in the work
     * directory; standard streams on the null device. */
    std::ifstream in(runs);
    std::string   name, count, m, mv, o, ov, i, iv, streams;
    // Only the first run in the log is read: the program's name, the argument count, one line for
    // each of the six arguments, and the state of the streams.
    std::getline(in, name);
    std::getline(in, count);
    for (std::string *s : {&m, &mv, &o, &ov, &i, &iv}) {
        // Cuts the label up to the first colon, so a colon in the value stays. A line without one
        // is kept whole, because npos + 1 is 0.
        std::getline(in, *s);
        *s = s->substr(s->find(':') + 1);
    }
    std::getline(in, streams);
    EXPECT_EQ(name, "qelemail");
    EXPECT_EQ(count, "6");
    EXPECT_EQ(m + o + i, "-m-o-i");
    // The work file's name is not known beforehand, so only its directory is compared.
    EXPECT_EQ(mv.compare(0, tmp.size(), tmp), 0) << mv;
    EXPECT_EQ(streams, "null");
}

} // namespace

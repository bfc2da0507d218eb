/* AFP to HTML and PDF and the Xenos run, through the stand-in converter
 * libraries and programs, installed in a directory whose name holds
 * blanks, quotes and shell characters. */
#include "engtest.h"

#include "qelbuild.h"
#include "www/eng/qelcomm.h"
#include "www/eng/qelconv.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{

/* One run of a stand-in program as it recorded it. */
struct ConvRun {
    std::string              name;
    // Arguments in command-line order, without the program name. They are logged with their
    // lengths, so blanks and line breaks inside one survive.
    std::vector<std::string> args;
    std::string              parm, res; /* js.exe only */
    // Last line of the record. The tests expect "null" here for the converter programs.
    std::string              streams;
};

std::vector<ConvRun> ReadRuns(const std::string &path)
{
    std::vector<ConvRun> runs;
    std::ifstream        in(path, std::ios::binary);
    for (std::string name; std::getline(in, name);) {
        ConvRun     r;
        std::string line;
        r.name = name;
        std::getline(in, line);
        int n = atoi(line.c_str());
        for (int i = 0; i < n; ++i) {
            std::string len;
            std::getline(in, len, ':');
            // The length decides where the argument ends, not its content: "5:a b\nc" yields the
            // five bytes "a b\nc".
            std::string arg(static_cast<size_t>(atoi(len.c_str())), '\0');
            in.read(&arg[0], static_cast<std::streamsize>(arg.size()));
            // Skips the byte that closes the argument, so that the next read starts at the
            // following length or, after the last argument, at the PARM or streams line.
            in.get();
            r.args.push_back(arg);
        }
        std::getline(in, line);
        if (line.compare(0, 5, "PARM:") == 0) {
            r.parm = line.substr(5);
            std::getline(in, line);
            // Drops a four-character tag. The line must be at least that long, since substr throws
            // when its start lies past the end.
            r.res = line.substr(4);
            std::getline(in, line);
        }
        r.streams = line;
        runs.push_back(r);
    }
    return runs;
}

void CopyFile(const std::string &from, const std::string &to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    out.close();
    // A file created by ofstream has no execute permission, and without it the converter programs
    // could not be started.
    chmod(to.c_str(), 0755);
}

// Counts the entries other than "." and "..". A directory that cannot be opened gives -1, so a
// check for 0 also fails when the directory itself has gone.
int CountEntries(const std::string &dir)
{
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return -1;
    int n = 0;
    for (struct dirent *e; (e = readdir(d)) != nullptr;)
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            ++n;
    closedir(d);
    return n;
}

/* A malloc() copy of text: the conversions take the document over. */
char *Doc(const std::string &text)
{
    // The extra byte holds the terminating null. The lengths the tests pass leave it out:
    // Doc("AFPDOC") goes with 6.
    char *p = static_cast<char *>(malloc(text.size() + 1));
    memcpy(p, text.c_str(), text.size() + 1);
    return p;
}

/* The applet records of a response's data: name, bytes (HTML records
 * inflated). */
std::vector<std::pair<std::string, std::string>> Records(const std::string &data)
{
    std::vector<std::pair<std::string, std::string>> out;
    // Offset of the current record's header. With "a=3\nxyz\n" the line end is at 3, the bytes
    // start at 4, and the next record is at 3 + 1 + 3 + 1 = 8.
    size_t                                           at = 0;
    while (at < data.size()) {
        size_t eol = data.find('\n', at);
        // Searches backwards from the line end, so the last '=' of the header separates name and
        // length. A hit before the record's start belongs to earlier data and ends the walk, as
        // does a header without a line end.
        size_t eq = data.rfind('=', eol);
        if (eol == std::string::npos || eq == std::string::npos || eq < at)
            break;
        std::string name = data.substr(at, eq - at);
        size_t      len = static_cast<size_t>(atol(data.c_str() + eq + 1));
        // substr stops at the end of the data, so a cut last record comes back shorter than its
        // header says, and the content checks then show it.
        std::string bytes = data.substr(eol + 1, len);
        // Page records alone are inflated; image records such as "GIF89a1" are compared as they
        // were sent. If inflating does not succeed the raw bytes stay, and a search for page text
        // in them fails the test.
        if (name.compare(0, 7, "YbA2HP_") == 0) {
            char  *plain = nullptr;
            size_t plain_len = 0;
            if (CS_CompressData(bytes.data(), bytes.size(), 'O', 'N', &plain, &plain_len))
                bytes.assign(plain, plain_len);
            free(plain);
        }
        out.emplace_back(name, bytes);
        at = eol + 1 + len + 1;
    }
    return out;
}

class Conv : public ::testing::Test
{
  protected:
    TestDir     dir;
    Request     r;
    // Owned by the fixture; the session just points to it. Tests that call nextSession() and need
    // the document's settings attach it again.
    CsvDoc      doc{};
    // inst ends with a slash, so file names are appended directly; tmp does not. runs is the log
    // of the programs, liblog that of the libraries.
    std::string inst, tmp, runs, liblog;

    void SetUp() override
    {
        // A shell given this path unquoted would split it at the blanks, end the command at the
        // semicolon and run the touch. The conversions succeed only if the path reaches the system
        // as one piece.
        inst = dir.path() + "/in stall; $(touch pwned) 'q\"&/";
        ASSERT_EQ(mkdir(inst.c_str(), 0700), 0);
        std::string from = std::string(QEL_BIN_DIR) + "conv/";
        for (const char *f : {"afp2web", "afp2pdf", "js.exe", "afp2web_shr", "afp2pdf_shr"})
            CopyFile(from + f, inst + f);
        tmp = dir.path() + "/tmp";
        ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
        CONFIG *c = r.config.get();
        snprintf(c->szTempDir, sizeof c->szTempDir, "%s", tmp.c_str());
        // The size is given by the constant because d is a plain pointer here, and sizeof would
        // yield the pointer's size.
        for (char *d : {c->szAfp2HtmlDir, c->szAfp2PdfDir, c->szXenosDir})
            snprintf(d, QELWWW_PATH_SIZE, "%s", inst.c_str());
        snprintf(c->szAfp2HtmlConfig, sizeof c->szAfp2HtmlConfig, "%s",
                 dir.file("afp2html.ini").c_str());
        snprintf(c->szAfp2PdfConfig, sizeof c->szAfp2PdfConfig, "%s",
                 dir.file("afp2pdf.ini").c_str());
        snprintf(c->szXenosConfig, sizeof c->szXenosConfig, "%s", dir.file("xenos.ini").c_str());
        // Logging must be on, since several tests search qelwww.log for the command line or the
        // converter's report.
        c->bLog = 1;
        snprintf(c->szLogFile, sizeof c->szLogFile, "%s", dir.file("qelwww.log").c_str());
        c->OutputDelims = {'[', ']', '^'};
        r.session->bNoHTML = 1;
        doc.Type = 'A';
        doc.Rotation = '0';
        // Fixes the numbering used below: segment s starts at page s * 10 + 1, so segment 2 starts
        // at 21.
        doc.NumPagesInSegment = 10;
        r.session->csv.pDoc = &doc;
        runs = dir.file("runs.txt");
        liblog = dir.file("lib.txt");
        setenv("QEL_STANDIN_CONV_LOG", runs.c_str(), 1);
        setenv("QEL_STANDIN_AFPLIB_LOG", liblog.c_str(), 1);
    }
    void TearDown() override
    {
        // doc is declared after r and is therefore destroyed before it, so the session must not
        // keep the pointer.
        r.session->csv.pDoc = nullptr;
        // The environment belongs to the whole process. Clearing it here also covers a test that
        // an ASSERT left early, whose failure switches would otherwise act on the next test.
        for (const char *v :
             {"QEL_STANDIN_CONV_LOG", "QEL_STANDIN_AFPLIB_LOG", "QEL_STANDIN_CONV_EXIT",
              "QEL_STANDIN_CONV_SIGNAL", "QEL_STANDIN_CONV_PAGES", "QEL_STANDIN_AFPLIB_PAGES",
              "QEL_STANDIN_AFPLIB_FAIL"})
            unsetenv(v);
        /* Every conversion removes its work directory. */
        EXPECT_EQ(CountEntries(tmp), 0);
    }
    std::string data() { return r.body(); }
    std::string type() { return r.session->pOutDrv->getContentType(); }
};

/* Each road (library, program) with and without the applet, over
 * rotations, scales and segments: the page numbers, the options the
 * converter saw and the records of the answer. */
TEST_F(Conv, Afp2HtmlTable)
{
    struct Case {
        int         use_exe, applet;
        // Rotation code of the document. The rows fix the mapping to degrees: '0' is 0, '2' is 90,
        // '1' is 180, '9' is 270, and an unknown code such as 'x' falls back to 0.
        char        rotation;
        const char *scale; /* "" leaves the default */
        int         segment;
        // The library gets resources and document as one block, hence 9 bytes for "RES" plus
        // "AFPDOC". The program gets them as separate files, hence "doc 6" and "res 3".
        const char *want_first; /* first record, or the whole page */
        const char *want_rot;
    } cases[] = {
        {0, 1, '2', "1.5", 2, "YbA2HP_21", "90"},
        {0, 1, '0', "", 0, "YbA2HP_1", "0"},
        {0, 0, '9', "", 0, "<html>doc of 9 bytes rot 270 scale 1.0</html>", "270"},
        {1, 1, '2', "2.0", 2, "YbA2HP_21", "90"},
        {1, 1, '1', "", 0, "YbA2HP_1", "180"},
        {1, 0, 'x', "0.5", 0, "<html>doc 6 rot 0 scale 0.5 res 3</html>", "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.use_exe) + c.rotation + std::to_string(c.segment));
        r.nextSession();
        r.session->csv.pDoc = &doc;
        unlink(runs.c_str());
        doc.Rotation = static_cast<CsvRotation>(c.rotation);
        r.config->bA2HUseExe = c.use_exe;
        // "z" stands for a key without a value, so these rows exercise the built-in scale of 1.0
        // although the key is present.
        dir.write("afp2html.ini", std::string("[default]\n") +
                                      (c.scale[0] != '\0' ? "ScaleFactor=" + std::string(c.scale)
                                                          : std::string("ScaleFactor=z")) +
                                      "\n");
        int rc = Util_ConvertAfp2Html(r.config.get(), r.session.get(), nullptr, "RES", 3,
                                      Doc("AFPDOC"), 6, c.segment, c.applet);
        // On failure the body holds the error message, so it is printed with the return code.
        ASSERT_EQ(rc, 0) << data();
        std::string scale = c.scale[0] != '\0' ? c.scale : "1.0";
        if (!c.applet) {
            EXPECT_EQ(type(), "text/html");
            EXPECT_EQ(data(), c.want_first);
        } else {
            auto rec = Records(data());
            ASSERT_GE(rec.size(), 2u) << data().size() << " " << data();
            EXPECT_EQ(rec[0].first, c.want_first);
            // First page of the segment: 2 * 10 + 1 = 21, or 1 for segment 0.
            int first = c.segment * 10 + 1;
            // The converter counts its own pages from 1 whatever the segment is. Just the record
            // name carries the document's page number, so record YbA2HP_21 contains "page 1".
            EXPECT_NE(
                rec[0].second.find(std::string("page 1 rot ") + c.want_rot + " scale " + scale),
                std::string::npos)
                << rec[0].second;
            /* Library: each page has its image, named as the page's HTML
             * refers to it; program: the odd pages' GIF files. */
            if (!c.use_exe) {
                ASSERT_EQ(rec.size(), 4u);
                std::string img = rec[1].first;
                EXPECT_EQ(img.compare(0, 6, "YbA2HI"), 0) << img;
                // The image name ends in the document's page number, "_21" for the first page of
                // segment 2, so images of different segments do not collide.
                std::string tail = "_" + std::to_string(first);
                EXPECT_EQ(img.substr(img.size() - tail.size()), tail) << img;
                EXPECT_NE(rec[0].second.find("img " + img), std::string::npos);
                EXPECT_EQ(rec[1].second, "GIF89a1");
                EXPECT_EQ(rec[2].first, "YbA2HP_" + std::to_string(first + 1));
            } else {
                // Two pages and one image: page 1 is odd and has a GIF, page 2 has none. The file
                // keeps the converter's own number, so it ends in "_1.gif" even in segment 2.
                ASSERT_EQ(rec.size(), 3u);
                EXPECT_EQ(rec[1].first.substr(rec[1].first.size() - 6), "_1.gif");
                EXPECT_EQ(rec[1].second, "GIF89a1");
                EXPECT_EQ(rec[2].first, "YbA2HP_" + std::to_string(first + 1));
            }
        }
        if (c.use_exe) {
            std::vector<ConvRun> rs = ReadRuns(runs);
            ASSERT_EQ(rs.size(), 1u);
            const std::vector<std::string> &a = rs[0].args;
            ASSERT_EQ(a.size(), 11u);
            EXPECT_EQ(a[0], "-a");
            // The applet asks for separate pages with -g; without it -h yields one complete HTML
            // page.
            EXPECT_EQ(a[1], c.applet ? "-g" : "-h");
            EXPECT_EQ(a[2], "-t");
            EXPECT_EQ(a[3], c.want_rot);
            EXPECT_EQ(a[4], "-s");
            EXPECT_EQ(a[5], scale);
            EXPECT_EQ(a[6], "-o");
            EXPECT_EQ(a[8], "-r");
            // Just the start of the path is compared, because the work directory below tmp has a
            // name the test does not know.
            EXPECT_EQ(a[7].compare(0, tmp.size(), tmp), 0) << a[7];
            EXPECT_EQ(rs[0].streams, "null");
        }
    }
    /* The program ran from the configured directory, its name intact. */
    std::string log = TestDir::read(dir.file("qelwww.log"));
    EXPECT_NE(log.find("CallExe: Running command '" + inst + "afp2web -a"), std::string::npos);
}

/* The library's options: the switches, the image map, and the shade
 * colour of the logical view, which 'N' turns off with the images. */
TEST_F(Conv, Afp2HtmlLibraryOptionsAndShade)
{
    struct Case {
        CsvColor    color;
        const char *shade;
        const char *want;
    } cases[] = {
        {'R', "TRUE", "gif=1 shade=1 color=red fonts=1 fontmap=/fm imagemap=/im"},
        {'N', "true", "gif=0 shade=0 color= fonts=1 fontmap=/fm imagemap="},
        {'R', "FALSE", "gif=1 shade=0 color= fonts=1 fontmap=/fm imagemap=/im"},
        {'B', "TRUE", "gif=1 shade=1 color= fonts=1 fontmap=/fm imagemap=/im"},
    };
    for (const Case &c : cases) {
        r.nextSession();
        r.session->csv.pDoc = &doc;
        // Without this, the search could find the options of an earlier case.
        unlink(liblog.c_str());
        doc.LogView.ImageColor = c.color;
        dir.write("afp2html.ini", std::string("[default]\nShadeFlag=") + c.shade +
                                      "\nSuppressFonts=True\nFontMapFile=/fm\nImageMapFile=/im\n");
        ASSERT_EQ(Util_ConvertAfp2Html(r.config.get(), r.session.get(), nullptr, nullptr, 0,
                                       Doc("D"), 1, 0, 0),
                  0);
        std::string log = TestDir::read(liblog);
        EXPECT_NE(log.find(c.want), std::string::npos) << c.color << log;
        /* Every buffer was still the library's at its DocEnd. */
        EXPECT_NE(log.find("DocStart len=1 dir=" + inst), std::string::npos) << log;
        EXPECT_NE(log.find("DocEnd live=1"), std::string::npos) << log;
    }
}

/* 21 pages of segment 2 at 10 pages a segment: pages 21 to 41. */
TEST_F(Conv, Afp2HtmlManyPagesNumbered)
{
    // More pages than a segment holds: the numbers run on past 30 and are not cut at the segment's
    // end. The last one is 21 + 21 - 1 = 41.
    setenv("QEL_STANDIN_AFPLIB_PAGES", "21", 1);
    ASSERT_EQ(Util_ConvertAfp2Html(r.config.get(), r.session.get(), nullptr, nullptr, 0, Doc("D"),
                                   1, 2, 1),
              0);
    std::vector<std::string> pages;
    // Image records lie between the pages and are skipped; cutting the seven characters of the
    // prefix leaves the page number.
    for (auto &rec : Records(data()))
        if (rec.first.compare(0, 7, "YbA2HP_") == 0)
            pages.push_back(rec.first.substr(7));
    ASSERT_EQ(pages.size(), 21u);
    EXPECT_EQ(pages.front(), "21");
    EXPECT_EQ(pages.back(), "41");
}

/* Failures: the missing library or entry point names the library
 * (row 422); a library that converts nothing, a failing program and a
 * program without output are reported, never an empty answer. */
TEST_F(Conv, AfpFailuresAreReported)
{
    struct Case {
        const char *what;
        int         use_exe, pdf;
        // A library failure returns 1, while a program's own exit code comes back unchanged, so
        // exit 3 gives 3. Util_XenosConvert differs: it returns the status, which is the exit code
        // times 256.
        int         want_rc, want_msg;
        const char *insert;
    } cases[] = {
        {"missing", 0, 0, 1, 2087, "afp2web_shr"}, {"noend", 0, 0, 1, 2087, "afp2web_shr"},
        {"fail", 0, 0, 1, 2162, nullptr},          {"exit", 1, 0, 3, 2209, "afp2web"},
        {"nopages", 1, 0, 1, 2162, nullptr},       {"missing", 0, 1, 1, 2087, "afp2pdf_shr"},
        {"exit", 1, 1, 3, 2209, "afp2pdf"},        {"nodir", 0, 0, 1, 2087, "afp2web_shr"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.pdf ? " pdf" : " html"));
        r.nextSession();
        r.session->csv.pDoc = &doc;
        r.session->bNoHTML = 1;
        // A new, empty directory for each case. Used as the converter directory it makes the
        // library unavailable, and it is removed at the end of the pass.
        TestDir     other;
        std::string d = other.path() + "/";
        // Here the library file exists under the right name but lacks an entry point, so loading
        // works and the symbol lookup fails.
        if (std::string(c.what) == "noend")
            CopyFile(std::string(QEL_BIN_DIR) + "conv/noend/afp2web_shr", d + "afp2web_shr");
        // "missing" and "noend" use the new directory, "nodir" a relative path, which is expected
        // to give the same message as a missing library. The other cases use the proper
        // installation and fail through the switches below.
        const char *set = std::string(c.what) == "missing" || std::string(c.what) == "noend"
                              ? d.c_str()
                          : std::string(c.what) == "nodir" ? "relative/"
                                                           : inst.c_str();
        snprintf(r.config->szAfp2HtmlDir, QELWWW_PATH_SIZE, "%s", set);
        snprintf(r.config->szAfp2PdfDir, QELWWW_PATH_SIZE, "%s", set);
        r.config->bA2HUseExe = r.config->bA2PUseExe = c.use_exe;
        if (std::string(c.what) == "fail")
            setenv("QEL_STANDIN_AFPLIB_FAIL", "1", 1);
        if (std::string(c.what) == "exit")
            setenv("QEL_STANDIN_CONV_EXIT", "3", 1);
        if (std::string(c.what) == "nopages")
            setenv("QEL_STANDIN_CONV_PAGES", "0", 1);
        int rc = c.pdf ? Util_ConvertAfp2Pdf(r.config.get(), r.session.get(), nullptr, "R", 1,
                                             Doc("DOC"), 3)
                       : Util_ConvertAfp2Html(r.config.get(), r.session.get(), nullptr, "R", 1,
                                              Doc("DOC"), 3, 0, 1);
        // Cleared before the checks and inside the loop, because TearDown runs too late to keep a
        // switch from reaching the next case.
        unsetenv("QEL_STANDIN_AFPLIB_FAIL");
        unsetenv("QEL_STANDIN_CONV_EXIT");
        unsetenv("QEL_STANDIN_CONV_PAGES");
        EXPECT_EQ(rc, c.want_rc);
        EXPECT_EQ(r.messageId(), c.want_msg) << r.body();
        if (c.insert != nullptr) {
            EXPECT_NE(r.body().find(c.insert), std::string::npos) << r.body();
        }
    }
    /* A document without data is no success either. */
    r.nextSession();
    r.session->bNoHTML = 1;
    r.config->bA2HUseExe = 1;
    // No document and length 0: the call must return 1 with a message and not pass an empty page
    // off as a result.
    EXPECT_EQ(Util_ConvertAfp2Html(r.config.get(), r.session.get(), nullptr, nullptr, 0, nullptr, 0,
                                   0, 0),
              1);
    EXPECT_EQ(r.messageId(), 2162);
}

TEST_F(Conv, Afp2PdfLibraryAndProgram)
{
    // The blank in the options path shows that it arrives as one value, both in the library's
    // structure and on the command line. "z" leaves the image map unset.
    dir.write("afp2pdf.ini", "[default]\nOptionsFile=/opt/o p.txt\nImageMapFile=z\n");
    doc.Rotation = '9';
    ASSERT_EQ(
        Util_ConvertAfp2Pdf(r.config.get(), r.session.get(), nullptr, "RES", 3, Doc("PDFDOC"), 6),
        0);
    EXPECT_EQ(type(), "application/pdf");
    EXPECT_EQ(data(), "%PDF-standin 9 bytes rot 270");
    std::string log = TestDir::read(liblog);
    // The line end in the pattern matters: it proves that nothing follows "imagemap=".
    EXPECT_NE(log.find("A2PXFormDoc rot=270 page=0 last=0 options=/opt/o p.txt imagemap=\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("DocEnd live=1"), std::string::npos);

    /* The program, with and without resources. */
    r.config->bA2PUseExe = 1;
    for (int with_res = 1; with_res >= 0; --with_res) {
        r.nextSession();
        unlink(runs.c_str());
        ASSERT_EQ(Util_ConvertAfp2Pdf(r.config.get(), r.session.get(), nullptr,
                                      with_res ? "RES" : nullptr, with_res ? 3 : 0, Doc("PDFDOC"),
                                      6),
                  0);
        EXPECT_EQ(type(), "application/pdf");
        EXPECT_EQ(data(), std::string("%PDF-standin 6 res ") + (with_res ? "3" : "none") +
                              " options /opt/o p.txt");
        std::vector<ConvRun> rs = ReadRuns(runs);
        ASSERT_EQ(rs.size(), 1u);
        EXPECT_EQ(rs[0].name, "afp2pdf");
        const std::vector<std::string> &a = rs[0].args;
        // Leaving out the resources removes two arguments, -r and its file, so 7 become 5.
        ASSERT_EQ(a.size(), with_res ? 7u : 5u);
        EXPECT_EQ(a[0], "-o");
        // Position 2 follows -o and its file in both forms. It holds -r when there are resources
        // and otherwise already -i.
        EXPECT_EQ(a[with_res ? 2 : 2], with_res ? "-r" : "-i");
        // Counted from the end, because the optional -r pair shifts the positions from the front.
        EXPECT_EQ(a[a.size() - 2], "/opt/o p.txt");
        EXPECT_EQ(rs[0].streams, "null");
    }
}

/* The converter keys: "z" or no value falls back to "default", then to
 * the built-in default. */
TEST_F(Conv, ConverterKeysFallBack)
{
    std::string ini = dir.write("k.ini", "[default]\nA=from default\nB=z\n");
    char        buf[64];
    Util_GetConverterKey(ini.c_str(), nullptr, "A", "dflt", buf, sizeof buf);
    EXPECT_STREQ(buf, "from default");
    Util_GetConverterKey(ini.c_str(), nullptr, "B", "dflt", buf, sizeof buf);
    EXPECT_STREQ(buf, "dflt");
    // An empty default is a valid result: the buffer must be overwritten with an empty string and
    // not keep "dflt" from the call before.
    Util_GetConverterKey(ini.c_str(), nullptr, "C", "", buf, sizeof buf);
    EXPECT_STREQ(buf, "");
    // An ini file that does not exist is treated like a missing key.
    Util_GetConverterKey(dir.file("none.ini").c_str(), nullptr, "A", "d", buf, sizeof buf);
    EXPECT_STREQ(buf, "d");
}

/* Exit codes 0, 1 and 2 against WarningLevel 0, the default (256) and
 * 511, and a run ended by a signal: the status is exit code x 256. */
TEST_F(Conv, XenosWarningLevel)
{
    struct Case {
        int         exit_code;
        // A status up to and including the level counts as success. Exit 1 gives 256, which passes
        // at 256 and 511 but not at 0; exit 2 gives 512 and exceeds all three. A signal is
        // reported as its negated number, -9, and no level excuses it.
        const char *level; /* null: not configured */
        int         want_rc;
    } cases[] = {
        {0, "0", 0},     {1, "0", 256},     {2, "0", 512},     {0, nullptr, 0},
        {1, nullptr, 0}, {2, nullptr, 512}, {0, "511", 0},     {1, "511", 0},
        {2, "511", 512}, {-1, "511", -9},   {-1, nullptr, -9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.exit_code) + " " + (c.level != nullptr ? c.level : "-"));
        r.nextSession();
        r.session->csv.pDoc = &doc;
        r.session->bNoHTML = 1;
        dir.write("xenos.ini",
                  std::string("[default]\nParmFile=/p f.jpf\nScriptFile=/s.dms\n"
                              "OutputType=PDF\n") +
                      (c.level != nullptr ? "WarningLevel=" + std::string(c.level) + "\n"
                                          : std::string()));
        if (c.exit_code < 0)
            setenv("QEL_STANDIN_CONV_SIGNAL", "1", 1);
        else
            setenv("QEL_STANDIN_CONV_EXIT", std::to_string(c.exit_code).c_str(), 1);
        int rc =
            Util_XenosConvert(r.config.get(), r.session.get(), nullptr, "RS", 2, Doc("XDOC"), 4);
        unsetenv("QEL_STANDIN_CONV_SIGNAL");
        unsetenv("QEL_STANDIN_CONV_EXIT");
        EXPECT_EQ(rc, c.want_rc);
        if (c.want_rc == 0) {
            EXPECT_EQ(type(), "application/pdf");
            EXPECT_EQ(data(), "XENOS 6 bytes"); /* resources and document */
        } else {
            EXPECT_EQ(r.messageId(), 2209) << r.body();
            EXPECT_NE(r.body().find(inst + "js.exe"), std::string::npos);
        }
    }
    /* The command line and the parameter file of an AFP document; the
     * report was copied into the log. */
    std::vector<ConvRun> rs = ReadRuns(runs);
    ASSERT_FALSE(rs.empty());
    const ConvRun &a = rs.back();
    EXPECT_EQ(a.name, "js.exe");
    ASSERT_EQ(a.args.size(), 4u);
    // The 6 is the length of "-parm=", so the comparison covers the option and the temporary
    // directory but not the unknown rest.
    EXPECT_EQ(a.args[0].compare(0, 6 + tmp.size(), "-parm=" + tmp), 0) << a.args[0];
    EXPECT_EQ(a.args[1].compare(0, 8, "-report="), 0);
    EXPECT_EQ(a.args[2].compare(0, 21, "-scriptvar=inputfile="), 0);
    EXPECT_EQ(a.args[3].compare(0, 22, "-scriptvar=outputfile="), 0);
    // The doubled backslashes are meant: the log holds a backslash and an n for each line end,
    // which keeps the parameter file on the single line ReadRuns expects.
    EXPECT_EQ(a.parm, "fdJobParm = /p f.jpf\\nfdDmScript = /s.dms\\n");
    EXPECT_EQ(a.streams, "null");
    EXPECT_NE(TestDir::read(dir.file("qelwww.log")).find("js report line"), std::string::npos);
}

/* Metacode: the resource records unpacked (20 bytes of 2 records), the
 * resource file named, and no console output on standard output; without
 * resources the file is named but missing. Type 'C' has no command line. */
TEST_F(Conv, XenosMetacodeAndTypes)
{
    dir.write("xenos.ini", "[default]\nOutputType=xml\n");
    // Each record is a two-byte length, high byte first, and its data: 0x0010 is 16 and 0x0004 is
    // 4. The explicit size 2 is needed because the first byte is zero and would end a C string.
    std::string block =
        std::string("\x00\x10", 2) + "0123456789abcdef" + std::string("\x00\x04", 2) + "WXYZ";
    std::string unpacked;
    Util_XenosUnpackResources(block.data(), static_cast<long>(block.size()), &unpacked);
    EXPECT_EQ(unpacked, "0123456789abcdefWXYZ");
    // A leading length of 0 is not taken as a record, and the block comes back unchanged with all
    // 4 bytes.
    Util_XenosUnpackResources("\x00\x00zz", 4, &unpacked);
    EXPECT_EQ(unpacked, std::string("\x00\x00zz", 4));
    // The length claims 9 bytes but 3 follow, and those 3 are kept. The literal is split because
    // a, b and c are hexadecimal digits and would otherwise be read as part of the \x09 escape.
    Util_XenosUnpackResources("\x00\x09"
                              "abc",
                              5, &unpacked); /* cut record */
    EXPECT_EQ(unpacked, "abc");

    doc.Type = 'M';
    // Text still buffered would otherwise be written into the capture file after the switch and
    // fail the check for empty output.
    fflush(stdout);
    std::string out = dir.file("stdout.txt");
    int         saved = dup(1);
    int         fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Redirecting the descriptor, not just the stdio stream, also captures what a child process
    // writes to its inherited standard output.
    dup2(fd, 1);
    close(fd);
    int rc1 = Util_XenosConvert(r.config.get(), r.session.get(), nullptr, block.data(),
                                static_cast<long>(block.size()), Doc("META"), 4);
    fflush(stdout);
    // Restored before the checks, so that their failure messages reach the real output. This is
    // why the return code is kept in rc1 first.
    dup2(saved, 1);
    close(saved);
    EXPECT_EQ(rc1, 0);
    EXPECT_EQ(type(), "text/xml");
    EXPECT_EQ(data(), "XENOS 4 bytes"); /* the document alone */
    EXPECT_EQ(TestDir::read(out), "");

    r.nextSession();
    r.session->csv.pDoc = &doc;
    EXPECT_EQ(
        Util_XenosConvert(r.config.get(), r.session.get(), nullptr, nullptr, 0, Doc("META"), 4), 0);
    std::vector<ConvRun> rs = ReadRuns(runs);
    ASSERT_EQ(rs.size(), 2u);
    ASSERT_EQ(rs[0].args.size(), 5u);
    EXPECT_EQ(rs[0].args[4].compare(0, 24, "-scriptvar=resourcefile="), 0);
    // The size of the unpacked file: 16 + 4 = 20, without the two length fields of the 24-byte
    // block.
    EXPECT_EQ(rs[0].res, "20");
    EXPECT_EQ(rs[0].streams, "null");
    ASSERT_EQ(rs[1].args.size(), 5u);
    EXPECT_EQ(rs[1].res, "missing");

    r.nextSession();
    r.session->csv.pDoc = &doc;
    r.session->bNoHTML = 1;
    doc.Type = 'C';
    EXPECT_EQ(Util_XenosConvert(r.config.get(), r.session.get(), nullptr, nullptr, 0, Doc("C"), 1),
              1);
    EXPECT_EQ(r.messageId(), 2168);
    // Still the two earlier runs, so the type was rejected before any program was started.
    EXPECT_EQ(ReadRuns(runs).size(), 2u);

    /* A work directory that cannot be made: row 169, not success. */
    r.nextSession();
    r.session->csv.pDoc = &doc;
    r.session->bNoHTML = 1;
    doc.Type = 'A';
    // The parent directory does not exist, so no work directory can be created below it.
    snprintf(r.config->szTempDir, sizeof r.config->szTempDir, "%s/missing/dir", tmp.c_str());
    EXPECT_EQ(Util_XenosConvert(r.config.get(), r.session.get(), nullptr, nullptr, 0, Doc("A"), 1),
              1);
    EXPECT_EQ(r.messageId(), 192);
}

} // namespace

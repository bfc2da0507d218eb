/* The web configuration read from fixture ini files. */
#include "engtest.h"

#include "www/eng/qelhtml.h"
#include "www/eng/qelutilcfg.h"

#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

/* A configuration read in no-HTML mode, so a refusal shows its number. */
struct Cfg : Request {
    // Keeps the directory alive as long as the configuration, whose paths point into it.
    TestDir dir;
    // Stays at a value that is neither accepted (0) nor refused (1) until configure has run.
    int     rc = -1;

    explicit Cfg(const std::string &ini, const std::vector<std::string> &dirs = {})
    {
        // Directories named in the ini text must exist before it is read, because a missing one is
        // refused with message 194.
        for (const std::string &d : dirs)
            mkdir(dir.file(d).c_str(), 0700);
        // Must be set before configure, which may already write the refusal.
        session->bNoHTML = 1;
        rc = configure(dir, ini);
    }
    std::string d() const { return dir.path(); }
};

TEST(Config, MissingFileIsRow512WithTheErrorNumber)
{
    Request r;
    TestDir dir;
    r.session->bNoHTML = 1;
    // The directory exists but holds no ini file. The rc=2 in the message is ENOENT, the system's
    // number for a missing file.
    EXPECT_EQ(QelWWW_InitConfig(r.config.get(), r.session.get(), nullptr, nullptr,
                                dir.path().c_str(), QELWWW_INI_NAME),
              1);
    EXPECT_EQ(r.body(), "[ERROR]\nID=2177\nMSG=Unable to initialize environment.  rc=2\n");
    // A refused start leaves neither the mutex nor the Base64 object behind.
    EXPECT_EQ(r.config->thread_mutex, nullptr);
    EXPECT_EQ(r.config->pBase64, nullptr);
}

TEST(Config, EmptyFileGivesEveryDefault)
{
    // The file is there but has no text, which is accepted, unlike a file that is missing.
    Cfg     c("");
    CONFIG *k = c.config.get();
    ASSERT_EQ(c.rc, 0) << c.body();
    // Directories that default to the ini file's place keep a slash at the end, while those set by
    // a key lose it.
    std::string d = c.d() + "/";
    EXPECT_EQ(k->iAfpViewOpt, 8);
    EXPECT_EQ(k->iLineViewOpt, 16);
    EXPECT_EQ(k->iEmailViewOpt, 2);
    EXPECT_EQ(k->iMetaViewOpt, 64);
    EXPECT_EQ(k->iFolderDesc, 0);
    EXPECT_EQ(k->iActions, 0);
    EXPECT_STREQ(k->szServerPrinters, "P");
    EXPECT_EQ(k->bAutoDocRetrieval, 0);
    EXPECT_EQ(k->bShowSearchString, 0);
    // bNoLinks and bAddFieldsToDocid are on by default, whereas the other switches checked here
    // start off.
    EXPECT_EQ(k->bNoLinks, 1);
    EXPECT_EQ(k->ulMaxHits, 200UL);
    EXPECT_EQ(k->bAddExtension, 0);
    EXPECT_EQ(k->bAddFieldsToDocid, 1);
    EXPECT_EQ(k->bShowDocLocation, 0);
    EXPECT_EQ(k->bEncryptCookies, 0);
    EXPECT_EQ(k->bEncryptURL, 0);
    EXPECT_EQ(k->iAppletVersion, 1);
    EXPECT_STREQ(k->szAppletJREVersion, "1.4");
    // "0" stands for a key that is absent; a key present without a value gives an empty string
    // instead.
    EXPECT_STREQ(k->szJreDownloadPathforIE, "0");
    EXPECT_STREQ(k->szJreDownloadPathforNN, "0");
    EXPECT_EQ(k->iPort, 0);
    EXPECT_EQ(k->cConnectType, 'T');
    EXPECT_STREQ(k->pszVersion, CsvGetProductVersionString());
    EXPECT_EQ(k->ulFileMemSize, 1048576UL);
    // 10 MB held in bytes, although the CacheSize key itself counts megabytes.
    EXPECT_EQ(k->ulCacheSize, 10485760UL);
    EXPECT_EQ(k->iCacheMin, 40);
    EXPECT_EQ(k->iCacheMax, 80);
    EXPECT_EQ(k->bDocCaching, 0);
    EXPECT_EQ(k->bLog, 0);
    // Depends on the machine, so the expected value is asked for at run time.
    EXPECT_EQ(k->iCodepage, static_cast<int>(ArcOS_GetCodePage()));
    EXPECT_EQ(std::string(k->szCgiDir), d);
    EXPECT_EQ(std::string(k->szCgiConfig), d + "qelwww.ini");
    EXPECT_EQ(std::string(k->szCacheDir), d);
    // Two slashes in a row: the default directory ends in one and the lock file name is added with
    // another. The system treats them as one.
    EXPECT_EQ(std::string(k->szCgiLockFile), d + "/qelwww.lck");
    EXPECT_EQ(std::string(k->szTempDir), d);
    EXPECT_EQ(std::string(k->szTemplateDir), d);
    char base[4096];
    QelYb_GetBaseDir(base, sizeof base);
    // The base directory comes with its own slash at the end, so www is added directly.
    EXPECT_EQ(std::string(k->szInstallDir), std::string(base) + "www");
    EXPECT_EQ(std::string(k->szLocaleDir), std::string(base) + "www/locale");
    EXPECT_STREQ(k->szImageDir, "/");
    EXPECT_STREQ(k->szAppletDir, "/");
    EXPECT_STREQ(k->szAppletCacheDir, "");
    EXPECT_STREQ(k->szAfp2HtmlDir, "./");
    EXPECT_EQ(std::string(k->szAfp2HtmlConfig), d);
    EXPECT_STREQ(k->szAfp2PdfDir, "./");
    EXPECT_EQ(std::string(k->szXenosConfig), d);
    EXPECT_EQ(k->bA2HUseExe, 0);
    EXPECT_STREQ(k->szLanguage, "ENU");
    EXPECT_STREQ(k->szServerAccessList, "");
    EXPECT_EQ(k->bReportServerTimeout, 0);
    EXPECT_STREQ(k->szUserIDCacheList, "");
    EXPECT_STREQ(k->szKeyFile, "");
    EXPECT_NE(k->pIniFileBuf, nullptr);
    EXPECT_EQ(k->OutputDelims.cBegin, '[');
    EXPECT_EQ(k->OutputDelims.cEnd, ']');
    EXPECT_EQ(k->OutputDelims.cSeparator, '^');
    EXPECT_NE(k->pBase64, nullptr);
    EXPECT_NE(k->thread_mutex, nullptr);
    EXPECT_NE(k->resource_mutex, nullptr);
    // Stays null after a successful start with the default settings.
    EXPECT_EQ(k->pIconvHandleFrom1208, nullptr);
}

/* One key or a few keys and what they give: a field check, or a refusal
 * with its message number and the text that must be in it. */
struct Case {
    // Printed when a row fails, as the rows share the same checks.
    const char                                              *name;
    std::string                                              ini;
    int                                                      msg; /* 0: accepted */
    // Null for accepted rows, where it is not looked at.
    const char                                              *says;
    // Gets the filled configuration and the directory of the ini file. Refused rows leave it
    // empty, and calling an empty std::function throws, so the loop must not call it for them.
    std::function<void(const CONFIG &, const std::string &)> check;
    // Created next to the ini file before it is read.
    std::vector<std::string>                                 dirs = {};
};

TEST(Config, KeysAndTheirFieldsOrRefusals)
{
    // One character over the longest accepted value. Whole, it makes CacheDir and ServerAccess too
    // long; with one taken off, CacheUserIDs is accepted.
    std::string longer(4095, 'x');
    const Case  cases[] = {
         {"CacheSize not a number", "[configuration]\nCacheSize=abc\n", 2169, "'CacheSize'", {}},
         {"DocSize not a number", "[configuration]\nDocSize=abc\n", 2169, "'DocSize'", {}},
         {"CacheMinThreshold empty",
          "[configuration]\nCacheMinThreshold=\n",
          2169,
          "'CacheMinThreshold'",
          {}},
         {"Codepage not a number", "[configuration]\nCodepage=12a\n", 2169, "'Codepage'", {}},
         {"MaxHits not a number", "[default browser]\nMaxHits=-1\n", 2169, "'MaxHits'", {}},
         {"CacheSize overflowing the byte count",
          "[configuration]\nCacheSize=99999999999999\n",
          2169,
          "'CacheSize'",
          {}},
         {"CacheSize of 4096 megabytes", "[configuration]\nCacheSize=4096\nDocSize=5\nCacheDocs=1\n",
          0, nullptr,
          [](const CONFIG &k, const std::string &) {
             // 4096 MB are 4,294,967,296 bytes, the first value that 32 bits cannot hold.
             EXPECT_EQ(k.ulCacheSize, 4096UL * 1048576UL);
             // DocSize is taken as it stands, without the factor of 1048576 that CacheSize gets.
             EXPECT_EQ(k.ulFileMemSize, 5UL);
             EXPECT_EQ(k.bDocCaching, 1);
         }},
         {"thresholds 90 and 20", "[configuration]\nCacheMinThreshold=90\nCacheMaxThreshold=20\n", 0,
          nullptr,
          [](const CONFIG &k, const std::string &) {
             // A minimum above the maximum is no refusal: both fall back to 40 and 80, not just
             // one of them.
             EXPECT_EQ(k.iCacheMin, 40);
             EXPECT_EQ(k.iCacheMax, 80);
         }},
         {"maximum threshold 120", "[configuration]\nCacheMaxThreshold=120\n", 0, nullptr,
          [](const CONFIG &k, const std::string &) {
             // 120 is no percentage, so the pair falls back to its defaults in the same way.
             EXPECT_EQ(k.iCacheMin, 40);
             EXPECT_EQ(k.iCacheMax, 80);
         }},
         {"thresholds 10 and 95", "[configuration]\nCacheMinThreshold=10\nCacheMaxThreshold=95\n", 0,
          nullptr,
          [](const CONFIG &k, const std::string &) {
             // In range and in order, so both values are taken.
             EXPECT_EQ(k.iCacheMin, 10);
             EXPECT_EQ(k.iCacheMax, 95);
         }},
         {"CacheDir relative",
          "[configuration]\nCacheDir=cache\nTempDir=/tmp/\n",
          0,
          nullptr,
          [](const CONFIG &k, const std::string &d) {
             // A relative path is joined to the ini file's directory, and the result has no slash
             // at the end.
             EXPECT_EQ(std::string(k.szCacheDir), d + "/cache");
             // The lock file follows the cache directory, so moving the cache moves the lock with
             // it.
             EXPECT_EQ(std::string(k.szCgiLockFile), d + "/cache/qelwww.lck");
             EXPECT_STREQ(k.szTempDir, "/tmp");
             // TemplateDir has no key here and keeps its default with the slash, untouched by
             // CacheDir.
             EXPECT_EQ(std::string(k.szTemplateDir), d + "/");
         },
          {"cache"}},
         {"CacheDir root", "[configuration]\nCacheDir=/\n", 0, nullptr,
          [](const CONFIG &k, const std::string &) {
             // The root is the one path whose closing slash must stay, as taking it off would
             // leave an empty string.
             EXPECT_STREQ(k.szCacheDir, "/");
             EXPECT_STREQ(k.szCgiLockFile, "//qelwww.lck");
             // Without a key of its own TempDir takes the value of CacheDir.
             EXPECT_STREQ(k.szTempDir, "/");
         }},
         {"CacheDir missing directory",
          "[configuration]\nCacheDir=nothere\n",
          194,
          "/nothere<.  errno=2",
          {}},
         {"TemplateDir missing directory",
          "[configuration]\nTemplateDir=/no/such/dir/\n",
          194,
          ">/no/such/dir<.  errno=2",
          {}},
         {"CacheDir too long", "[configuration]\nCacheDir=" + longer + "\n", 2171, "'CacheDir'", {}},
         {"AfpViewing words",
          "[default browser]\nAfpViewing=afp2pdf\nLineViewing=ASCII\nEmailViewing=Native\n"
           "MetaViewing=whatever\n",
          0, nullptr,
          [](const CONFIG &k, const std::string &) {
             // The words match in either case: afp2pdf, ASCII and Native are found alike. An
             // unknown word, as for MetaViewing, leaves the default 64 and is not refused.
             EXPECT_EQ(k.iAfpViewOpt, 32);
             EXPECT_EQ(k.iLineViewOpt, 1);
             EXPECT_EQ(k.iEmailViewOpt, 4);
             EXPECT_EQ(k.iMetaViewOpt, 64);
         }},
         {"AfpViewing without a word", "[default browser]\nAfpViewing=plugin please\n", 0, nullptr,
          [](const CONFIG &k, const std::string &) { EXPECT_EQ(k.iAfpViewOpt, 8); }},
         {"PROTOCOL 1", "[@SRV@_default]\nPROTOCOL=1\nPORT=1445\n", 0, nullptr,
          [](const CONFIG &k, const std::string &) {
             // PROTOCOL 1 turns the type to L; 2 gives T, which is also the default.
             EXPECT_EQ(k.cConnectType, 'L');
             EXPECT_EQ(k.iPort, 1445);
         }},
         {"PROTOCOL 2", "[@SRV@_default]\nPROTOCOL=2\n", 0, nullptr,
          [](const CONFIG &k, const std::string &) { EXPECT_EQ(k.cConnectType, 'T'); }},
         {"browser switches and actions",
          "[default browser]\nServerPrinters=abcdefghijklmnopqrstuvwxyz\nServerPrint=1\n"
           "ViewNotes=yes\nAddNotes=0\nNoLinks=0\nAddFieldsToDocid=0\nEncryptURL=1\n"
           "EncryptCookies=1\nAutoDocRetrieval=1\nFolderDesc=1\nMaxHits=50\n"
           "YbApplet.version=3\nYbApplet.jre.version=1.8.0_401\nYbApplet.jre.path.IE=\n",
          0, nullptr,
          [](const CONFIG &k, const std::string &) {
             // 26 letters go in and 20 come out, a to t, in capitals. A list that is too long is
             // cut here and not refused.
             EXPECT_STREQ(k.szServerPrinters, "ABCDEFGHIJKLMNOPQRST");
             // iActions packs several switches into one number: 5 is 4 + 1, the result of
             // ServerPrint=1, ViewNotes=yes and AddNotes=0 together.
             EXPECT_EQ(k.iActions, 5);
             EXPECT_EQ(k.bNoLinks, 0);
             EXPECT_EQ(k.bAddFieldsToDocid, 0);
             EXPECT_EQ(k.bEncryptURL, 1);
             EXPECT_EQ(k.bEncryptCookies, 1);
             EXPECT_EQ(k.bAutoDocRetrieval, 1);
             EXPECT_EQ(k.iFolderDesc, 1);
             EXPECT_EQ(k.ulMaxHits, 50UL);
             EXPECT_EQ(k.iAppletVersion, 3);
             EXPECT_STREQ(k.szAppletJREVersion, "1.8.0_401");
             // The IE key is present but empty and overrides the default; the NN key is absent and
             // keeps "0".
             EXPECT_STREQ(k.szJreDownloadPathforIE, "");
             EXPECT_STREQ(k.szJreDownloadPathforNN, "0");
         }},
         {"FolderDesc other than 1", "[default browser]\nFolderDesc=7\n", 0, nullptr,
          [](const CONFIG &k, const std::string &) { EXPECT_EQ(k.iFolderDesc, 0); }},
         {"YbApplet.jre.version too long",
          "[default browser]\nYbApplet.jre.version=1.8.0_401-b10-xy\n",
          2171,
          "'YbApplet.jre.version'",
          {}},
         {"ServerAccess too long",
          "[security]\nServerAccess=" + longer + "\n",
          2171,
          "'ServerAccess'",
          {}},
         {"CacheUserIDs at its limit", "[configuration]\nCacheUserIDs=" + longer.substr(1) + "\n", 0,
          nullptr,
          [](const CONFIG &k, const std::string &) {
             // 4094 characters pass whole, which fixes the limit together with the refused 4095 of
             // ServerAccess.
             EXPECT_EQ(strlen(k.szUserIDCacheList), 4094U);
         }},
         {"converters",
          "[afp2html]\nInstallDir=/opt/a2h\nConfigFile=a2h.ini\nUseExecutable=1\n"
           "[afp2pdf]\nConfigFile=/etc/a2p.ini\n[xenos]\nInstallDir=/opt/x/\n",
          0, nullptr,
          [](const CONFIG &k, const std::string &d) {
             // Converter directories get a slash added when they lack one, so that a file name can
             // follow directly.
             EXPECT_STREQ(k.szAfp2HtmlDir, "/opt/a2h/");
             // Relative converter files are joined to the ini file's directory; the absolute one
             // for afp2pdf stays as written.
             EXPECT_EQ(std::string(k.szAfp2HtmlConfig), d + "/a2h.ini");
             EXPECT_EQ(k.bA2HUseExe, 1);
             EXPECT_STREQ(k.szAfp2PdfConfig, "/etc/a2p.ini");
             EXPECT_EQ(k.bA2PUseExe, 0);
             // Already ends in a slash, so no second one is added.
             EXPECT_STREQ(k.szXenosDir, "/opt/x/");
         }},
         {"language, delimiters, directories",
          "[configuration]\nLanguage=deutsch\nImageDir=/img\nAppletDir=/app/\n"
           "AppletCacheDir=/ac\nShowSearchString=1\nCodepage=1208\n[no html]\nBegin={\nEnd=}}\n"
           "Separator=\n[security]\nServerAccess=A,B\nReportServerTimeout=1\nKeyFile=k.key\n",
          0, nullptr,
          [](const CONFIG &k, const std::string &d) {
             // The longer word comes out as three letters, the same length as the default ENU.
             EXPECT_STREQ(k.szLanguage, "deu");
             EXPECT_STREQ(k.szImageDir, "/img/");
             EXPECT_STREQ(k.szAppletDir, "/app/");
             // Unlike the image and applet directories beside it, this one gets no slash added.
             EXPECT_STREQ(k.szAppletCacheDir, "/ac");
             EXPECT_EQ(k.bShowSearchString, 1);
             EXPECT_EQ(k.iCodepage, 1208);
             EXPECT_EQ(k.OutputDelims.cBegin, '{');
             // A delimiter is a single character, so just the first of the two braces counts.
             EXPECT_EQ(k.OutputDelims.cEnd, '}');
             // An empty Separator keeps the default and does not set a NUL.
             EXPECT_EQ(k.OutputDelims.cSeparator, '^');
             EXPECT_STREQ(k.szServerAccessList, "A,B");
             EXPECT_EQ(k.bReportServerTimeout, 1);
             EXPECT_EQ(std::string(k.szKeyFile), d + "/k.key");
         }},
    };
    for (const Case &c : cases) {
        // A fresh configuration and directory for each row, so no value carries over from the row
        // before.
        Cfg cfg(c.ini, c.dirs);
        if (c.msg == 0) {
            // Stops the test here, because the field check would otherwise run on a configuration
            // that was refused halfway.
            ASSERT_EQ(cfg.rc, 0) << c.name << ": " << cfg.body();
            c.check(*cfg.config, cfg.d());
        } else {
            EXPECT_EQ(cfg.rc, 1) << c.name;
            EXPECT_EQ(cfg.messageId(), c.msg) << c.name;
            // The text names the key or path at fault, so a refusal for some other reason does not
            // pass.
            EXPECT_NE(cfg.body().find(c.says), std::string::npos) << c.name << ": " << cfg.body();
            // The refusal comes before the Base64 object exists or takes it away again; either way
            // none is left.
            EXPECT_EQ(cfg.config->pBase64, nullptr) << c.name;
        }
    }
}

TEST(Config, VersionLineOnEveryRefusalButTheCodepage)
{
    // The flag says whether the version heading is expected: the Codepage refusal comes without
    // it, the CacheSize and CacheDir refusals with it.
    for (auto c : {std::make_pair("[configuration]\nCodepage=x\n", false),
                   std::make_pair("[configuration]\nCacheSize=x\n", true),
                   std::make_pair("[configuration]\nCacheDir=/no/such\n", true)}) {
        // A plain Request without bNoHTML, since the heading is looked for as HTML.
        Request r;
        TestDir dir;
        EXPECT_EQ(r.configure(dir, c.first), 1);
        EXPECT_EQ(r.body().find("<h3>Virelle Version") != std::string::npos, c.second) << c.first;
    }
}

TEST(Config, QelcfgIsTheBaseOfRelativePathsAndTheDirectoryStays)
{
    TestDir base;
    base.write(QELWWW_INI_NAME, "[debug]\nLog=1\nLogDir=logs\n[configuration]\nCacheDir=c\n");
    // Both directories are named relatively in the ini text and must exist when it is read.
    mkdir(base.file("logs").c_str(), 0700);
    mkdir(base.file("c").c_str(), 0700);
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    // The variable holds for the whole process. It is taken back right after the call and before
    // the first assertion, since a failed one would leave the test with it still set.
    setenv("QELCFG", base.path().c_str(), 1);
    Request r;
    // The directory argument is null, which leaves QELCFG to say where the ini file is.
    int     rc = QelWWW_InitConfig(r.config.get(), r.session.get(), nullptr, nullptr, nullptr,
                                   QELWWW_INI_NAME);
    unsetenv("QELCFG");
    ASSERT_EQ(rc, 0) << r.body();
    char after[4096];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    // Relative paths are resolved by joining text, or the directory is put back; the caller finds
    // itself where it was.
    EXPECT_STREQ(before, after);
    // The same place in two forms: szDemoExePath has no slash at the end, szCgiDir has one.
    EXPECT_EQ(std::string(r.config->szDemoExePath), base.path());
    EXPECT_EQ(std::string(r.config->szCgiDir), base.path() + "/");
    EXPECT_EQ(std::string(r.config->szCacheDir), base.path() + "/c");
    EXPECT_EQ(std::string(r.config->szLogFile), base.path() + "/logs/qelwww.log");
    // Log=1 turns the log on during the same call, early enough that the paths found are written
    // to it.
    std::string log = TestDir::read(r.config->szLogFile);
    EXPECT_NE(log.find("QelWWW_InitConfig: cache directory = '" + base.path() + "/c'"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("QelWWW_InitConfig: cgi lock file = '" + base.path() + "/c/qelwww.lck'"),
              std::string::npos);

    /* Without QELCFG and without a directory: the current one. */
    Request plain;
    // Relies on the unsetenv above. The load fails, yet both paths are filled in and show where it
    // looked.
    EXPECT_EQ(QelWWWP_LoadIni(plain.config.get(), nullptr, "no-such.ini"), ENOENT);
    EXPECT_STREQ(plain.config->szCgiDir, "./");
    EXPECT_STREQ(plain.config->szCgiConfig, "./no-such.ini");
}

TEST(Config, LoadIniRefusesWhatIsNotAnIniFile)
{
    TestDir dir;
    // A directory carrying the name of an ini file: it exists, so the answer is EINVAL and not
    // ENOENT.
    mkdir(dir.file("sub.ini").c_str(), 0700);
    Request r;
    EXPECT_EQ(QelWWWP_LoadIni(r.config.get(), dir.path().c_str(), "sub.ini"), EINVAL);
    dir.write("ok.ini", "[a]\nb=c\n");
    // The directory is given with its slash, and the check of szCgiDir below shows that no second
    // one is added. The failed load before does not spoil this one.
    EXPECT_EQ(QelWWWP_LoadIni(r.config.get(), (dir.path() + "/").c_str(), "ok.ini"), 0);
    EXPECT_STREQ(r.config->pIniFileBuf, "[a]\nb=c\n");
    EXPECT_EQ(std::string(r.config->szCgiDir), dir.path() + "/");
}

TEST(Config, PathVariables)
{
    // cgi is the base for relative paths and ini the text to search. An empty value counts as
    // found and gives the base without its slash; an absent key gives the base unchanged.
    struct {
        const char *cgi;
        const char *ini;
        const char *out;
        // Whether the call returns non-null. The path is filled in both cases, so callers can use
        // it without looking at the result.
        bool        found;
    } cases[] = {
        {"/srv/cgi/", "[configuration]\nCacheDir=cache\n", "/srv/cgi/cache", true},
        {"/srv/cgi/", "[configuration]\nCacheDir=/var/c/\n", "/var/c", true},
        {"/srv/cgi/", "[configuration]\nCacheDir=/\n", "/", true},
        {"/srv/cgi/", "[configuration]\nCacheDir=\n", "/srv/cgi", true},
        {"/srv/cgi/", "[configuration]\n", "/srv/cgi/", false},
    };
    for (auto &c : cases) {
        CONFIG k{};
        snprintf(k.szCgiDir, sizeof k.szCgiDir, "%s", c.cgi);
        // The field is a plain char pointer, but the text is a literal: the lookup must only read
        // it, as writing there is undefined.
        k.pIniFileBuf = const_cast<char *>(c.ini);
        char out[QELWWW_PATH_SIZE];
        EXPECT_EQ(Util_GetPathVarFromEnv(&k, "configuration", "CacheDir", out) != nullptr, c.found)
            << c.ini;
        EXPECT_STREQ(out, c.out) << c.ini;
    }
}

TEST(Config, DateConversion)
{
    char out[ARCDATE_STRING_SIZE];
    // Reads the first text with the first format and writes it with the second: 2024-03-05 becomes
    // 03/05/2024.
    EXPECT_EQ(Util_ConvertDateTime("2024-03-05", "%Y-%m-%d", "%m/%d/%Y", 'Z', out), 0);
    EXPECT_STREQ(out, "03/05/2024");
    /* A year alone stands for the whole year: its first day. */
    EXPECT_EQ(Util_ConvertDateTime("2071", "%Y", "%Y-%m-%d", 'Z', out), 0);
    EXPECT_STREQ(out, "2071-01-01");
    // Text that does not fit the format gives -1, and so does a null date, which is checked before
    // it is read.
    EXPECT_EQ(Util_ConvertDateTime("not a date", "%Y-%m-%d", "%Y", 'Z', out), -1);
    EXPECT_EQ(Util_ConvertDateTime(nullptr, "%Y", "%Y", 'Z', out), -1);
}

} // namespace

/*
 * qelwww.cpp - the web configuration and the set-up of one request.
 *
 * Both walk "qelwww.ini" through Util_GetIniValue, which tells an absent key
 * from an empty one and gives the whole value, so that every length is
 * checked against its field before anything is copied. The settings that a
 * browser section may change are read by one table (www_BrowserKeys), for
 * the configuration's [default browser] and for a request's browser section
 * alike.
 */
#include "qelwwweng.h"

#include "qelhtml.h"
#include "qelutilcfg.h"

#include "config/qelyb.h"
#include "profile/qelprof.h"
#include "www/base/qelbas64.h"
#include "www/base/qelparse.h"
#include "www/base/qelutil.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

/* ---- small helpers --------------------------------------------------------------- */

struct FreeText {
    // These strings come from malloc (strdup, for example), so they are released with free and not
    // with delete. The owner lets the many early returns below release their texts by themselves.
    void operator()(char *p) const { free(p); }
};
using Text = std::unique_ptr<char, FreeText>;

/* A switch: on when the value does not begin with the digit 0. */
int www_Switch(const std::string &v)
{
    // The first character alone decides: "0" and "0x" are off, while "1", "no" and an empty value
    // are on.
    return v.empty() || v[0] != '0';
}

/* A decimal number of one or more digits that is at most max. */
bool www_Number(const char *text, unsigned long max, unsigned long *out)
{
    // Nineteen digits are at most 9999999999999999999, which fits a 64-bit unsigned long; the
    // errno check covers a narrower one. *out is written on success alone, so a caller may put its
    // default there first.
    if (text == nullptr || *text == '\0' || !numeric(text) || strlen(text) > 19)
        return false;
    errno = 0;
    unsigned long v = strtoul(text, nullptr, 10);
    if (errno != 0 || v > max)
        return false;
    *out = v;
    return true;
}

// A null a equals nothing, so callers can pass the content of an empty Text without a test.
bool www_Equal(const char *a, const char *b)
{
    return a != nullptr && strcmp(a, b) == 0;
}

/* Copies text into a field of size bytes; false when it does not fit. */
bool www_Fits(const std::string &text, char *field, size_t size)
{
    // The size includes the terminating zero: a field of 8 bytes takes 7 characters. When the text
    // does not fit, the field keeps its old content.
    if (text.size() >= size)
        return false;
    memcpy(field, text.c_str(), text.size() + 1);
    return true;
}

/* Whether name is one of the comma-separated entries of list (exact). */
bool www_InList(const char *list, const char *name)
{
    const char *p = list;
    size_t      n = strlen(name);
    while (p != nullptr && *p != '\0') {
        // The lengths are compared before the text, so "ab" does not match the entry "abc". Blanks
        // belong to an entry: the second one of "a, b" is " b" and does not match "b".
        const char *comma = strchr(p, ',');
        size_t      len = comma != nullptr ? static_cast<size_t>(comma - p) : strlen(p);
        if (len == n && strncmp(p, name, n) == 0)
            return true;
        p = comma != nullptr ? comma + 1 : nullptr;
    }
    return false;
}

/* A path the configuration names, made absolute against QELCFG when it is
 * relative and QELCFG is set (the current directory is never changed). */
std::string www_Based(const CONFIG *c, const std::string &path)
{
    // szDemoExePath holds the value of QELCFG, stored by QelWWW_InitConfig before the first call.
    // With "/q" the path "logs" becomes "/q/logs", while "/var/logs" stays as it is.
    if (c->szDemoExePath[0] == '\0' || (!path.empty() && path[0] == '/'))
        return path;
    std::string base = c->szDemoExePath;
    if (base.back() != '/')
        base += '/';
    return base + path;
}

// Gives directories the final slash that lets other code append a file name directly. An empty
// text becomes "/".
std::string www_WithSlash(std::string s)
{
    if (s.empty() || s.back() != '/')
        s += '/';
    return s;
}

/* Messages: one string insert, or a string and an integer. */
void www_Issue(CONFIG *c, SESSION *s, int version, int row, const char *insert)
{
    CsvMsgData d[1] = {{const_cast<char *>(insert), CSV_STRING}};
    CmGuiIssueMessage(c, s, version, row, 0, d);
}

/* ---- view options ------------------------------------------------------------------- */

struct ViewWord {
    const char *word;
    int         value;
};

/* The first word of the list that the value holds (case-blind), else
 * otherwise. */
int www_ViewOption(const char *value, const ViewWord *words, size_t count, int otherwise)
{
    // The order of the table decides, not the order in the value: "native,ascii" gives the ASCII
    // option from www_CfgAfp, because "ascii" stands first there.
    for (size_t i = 0; i < count; ++i)
        if (ArcOS_stristr(value, words[i].word) != nullptr)
            return words[i].value;
    return otherwise;
}

/* The configuration's words: each setting's words and the value of a
 * setting that holds none of them. */
const ViewWord www_CfgAfp[] = {{"ascii", QELWWW_VIEW_ASCII},
                               {"html", QELWWW_VIEW_HTML},
                               {"native", QELWWW_VIEW_NATIVE},
                               {"pdf", QELWWW_VIEW_PDF},
                               {"xenos", QELWWW_VIEW_XENOS}};
const ViewWord www_CfgLine[] = {
    {"ascii", QELWWW_VIEW_ASCII}, {"native", QELWWW_VIEW_NATIVE}, {"plugin", QELWWW_VIEW_PLUGIN}};
const ViewWord www_CfgNative[] = {{"native", QELWWW_VIEW_NATIVE}};

/* The request parameters' words; a value with none leaves the option. */
const ViewWord www_ReqAfp[] = {{"ascii", QELWWW_VIEW_ASCII},   {"html", QELWWW_VIEW_HTML},
                               {"native", QELWWW_VIEW_NATIVE}, {"pdf", QELWWW_VIEW_PDF},
                               {"plugin", QELWWW_VIEW_PLUGIN}, {"xenos", QELWWW_VIEW_XENOS}};
const ViewWord www_ReqLine[] = {{"ascii", QELWWW_VIEW_ASCII},
                                {"applet", QELWWW_VIEW_APPLET},
                                {"native", QELWWW_VIEW_NATIVE},
                                {"plugin", QELWWW_VIEW_PLUGIN}};
const ViewWord www_ReqEmail[] = {{"native", QELWWW_VIEW_NATIVE}, {"html", QELWWW_VIEW_HTML}};
const ViewWord www_ReqMeta[] = {{"native", QELWWW_VIEW_NATIVE}, {"xenos", QELWWW_VIEW_XENOS}};

#define WWW_N(a) (sizeof(a) / sizeof((a)[0]))

/* ---- browser settings ----------------------------------------------------------------- */

/* What a browser section may set: the configuration's [default browser]
 * gives the defaults, a request's browser section replaces them key by key. */
struct BrowserSet {
    int           iAfpViewOpt;
    int           iLineViewOpt;
    int           iEmailViewOpt;
    int           iMetaViewOpt;
    int           iActions;
    char          szServerPrinters[QELWWW_PRINTERS_SIZE];
    int           bAutoDocRetrieval;
    int           bNoLinks;
    // This field and szAppletCacheDir have no row in www_BrowserKeys; the code that fills a
    // section reads those settings itself.
    unsigned long ulMaxHits;
    int           bAddExtension;
    int           bAddFieldsToDocid;
    int           bShowDocLocation;
    int           bEncryptCookies;
    int           bEncryptURL;
    char          szAppletCacheDir[QELWWW_PATH_SIZE];
};

// The kind decides how a value changes its field: a switch replaces it with 0 or 1, an action sets
// or clears one bit and leaves the others, and a view option stores the value of the word found.
enum BrowserKind { BK_SWITCH, BK_ACTION, BK_VIEW };

/* One key of a browser section: a switch (member), an action bit (bit),
 * or a view option (member, its words and the value of none). */
struct BrowserKey {
    const char *key;
    BrowserKind kind;
    // A pointer to member lets one loop write different fields. The action rows share iActions and
    // differ in their bit.
    int BrowserSet::*member;
    int              bit;
    const ViewWord  *words;
    size_t           nwords;
    // Stored when the key is present but its value holds none of the words.
    int              otherwise;
};

// A view key without a known word gets the last column, not the value inherited from [default
// browser]. This is how "plugin" works for AfpViewing and "applet" for LineViewing, which are not
// in their word lists. A new setting needs a field in BrowserSet and a row here, and also has to
// be copied in www_CfgBrowser, www_SessBrowser and QelWWW_InitSession.
const BrowserKey www_BrowserKeys[] = {
    {"ServerPrint", BK_ACTION, &BrowserSet::iActions, QELWWW_ACTION_SERVERPRINT, nullptr, 0, 0},
    {"ViewNotes", BK_ACTION, &BrowserSet::iActions, QELWWW_ACTION_VIEWNOTES, nullptr, 0, 0},
    {"AddNotes", BK_ACTION, &BrowserSet::iActions, QELWWW_ACTION_ADDNOTES, nullptr, 0, 0},
    {"AfpViewing", BK_VIEW, &BrowserSet::iAfpViewOpt, 0, www_CfgAfp, WWW_N(www_CfgAfp),
     QELWWW_VIEW_PLUGIN},
    {"LineViewing", BK_VIEW, &BrowserSet::iLineViewOpt, 0, www_CfgLine, WWW_N(www_CfgLine),
     QELWWW_VIEW_APPLET},
    {"EmailViewing", BK_VIEW, &BrowserSet::iEmailViewOpt, 0, www_CfgNative, WWW_N(www_CfgNative),
     QELWWW_VIEW_HTML},
    {"MetaViewing", BK_VIEW, &BrowserSet::iMetaViewOpt, 0, www_CfgNative, WWW_N(www_CfgNative),
     QELWWW_VIEW_XENOS},
    {"AutoDocRetrieval", BK_SWITCH, &BrowserSet::bAutoDocRetrieval, 0, nullptr, 0, 0},
    {"NoLinks", BK_SWITCH, &BrowserSet::bNoLinks, 0, nullptr, 0, 0},
    {"AddExtension", BK_SWITCH, &BrowserSet::bAddExtension, 0, nullptr, 0, 0},
    {"AddFieldsToDocid", BK_SWITCH, &BrowserSet::bAddFieldsToDocid, 0, nullptr, 0, 0},
    {"ShowDocLocation", BK_SWITCH, &BrowserSet::bShowDocLocation, 0, nullptr, 0, 0},
    {"EncryptCookies", BK_SWITCH, &BrowserSet::bEncryptCookies, 0, nullptr, 0, 0},
    {"EncryptURL", BK_SWITCH, &BrowserSet::bEncryptURL, 0, nullptr, 0, 0},
};

/* The defaults of [default browser] before it is read. */
void www_BrowserDefaults(BrowserSet *b)
{
    // Zeroing first leaves the action bits clear and turns off the switches that are not named
    // below.
    memset(b, 0, sizeof *b);
    b->iAfpViewOpt = QELWWW_VIEW_PLUGIN;
    b->iLineViewOpt = QELWWW_VIEW_APPLET;
    b->iEmailViewOpt = QELWWW_VIEW_HTML;
    b->iMetaViewOpt = QELWWW_VIEW_XENOS;
    snprintf(b->szServerPrinters, sizeof b->szServerPrinters, "P");
    b->bNoLinks = 1;
    b->ulMaxHits = 200;
    b->bAddFieldsToDocid = 1;
}

/* ServerPrinters: upper-cased, its first 20 characters. */
void www_Printers(const std::string &v, char *field)
{
    snprintf(field, QELWWW_PRINTERS_SIZE, "%s", v.c_str());
    ArcOS_strupr(field);
}

/* Replaces in b every table key that section holds. */
void www_ReadBrowserKeys(const CONFIG *c, const char *section, BrowserSet *b)
{
    std::string v;
    if (Util_GetIniValue(c, section, "ServerPrinters", &v))
        www_Printers(v, b->szServerPrinters);
    for (const BrowserKey &k : www_BrowserKeys) {
        // An absent key leaves its field as the caller filled it, which is what makes a section an
        // overlay: b comes in with the defaults or with the session's present values.
        if (!Util_GetIniValue(c, section, k.key, &v))
            continue;
        switch (k.kind) {
        case BK_SWITCH:
            b->*k.member = www_Switch(v);
            break;
        case BK_ACTION:
            if (www_Switch(v))
                b->*k.member |= k.bit;
            else
                b->*k.member &= ~k.bit;
            break;
        case BK_VIEW:
            b->*k.member = www_ViewOption(v.c_str(), k.words, k.nwords, k.otherwise);
            break;
        }
    }
}

/* ---- the steps of the configuration ----------------------------------------------------- */

/* One start: the records and the message form of its failures. */
struct CfgRun {
    // Both pointers are borrowed. The methods are const because they change what c points to, not
    // the CfgRun itself.
    CONFIG  *c;
    SESSION *s;

    bool get(const char *section, const char *key, std::string *v) const
    {
        return Util_GetIniValue(c, section, key, v);
    }
    std::string get(const char *section, const char *key, const char *def) const
    {
        // The default stands in for an absent key alone; a key that is present with an empty value
        // gives an empty string.
        std::string v;
        return get(section, key, &v) ? v : std::string(def);
    }
    int flag(const char *section, const char *key, const char *def) const
    {
        // An absent key takes def, but a key with an empty value reaches www_Switch as an empty
        // text and counts as on.
        return www_Switch(get(section, key, def));
    }
    /* A value too long for its field: refused, naming the key. */
    bool tooLong(const char *key) const
    {
        // The fixed false lets a caller issue the message and fail in one return statement, as
        // text() does behind its "||".
        www_Issue(c, s, 1, QELHTML_ROW_NOT_SPECIFIED, key);
        return false;
    }
    bool text(const std::string &v, const char *key, char *field, size_t size) const
    {
        return www_Fits(v, field, size) || tooLong(key);
    }
    /* A number key: absent keeps *out; present must be digits and at most
     * max, else row 504 naming the key. */
    bool number(const char *section, const char *key, unsigned long max, unsigned long *out,
                int version = 1, bool *present = nullptr) const
    {
        std::string v;
        bool        has = get(section, key, &v);
        if (present != nullptr)
            *present = has;
        if (!has)
            return true;
        // www_Number leaves *out alone when it fails, so a refused value does not disturb the
        // default either.
        if (www_Number(v.c_str(), max, out))
            return true;
        www_Issue(c, s, version, QELHTML_ROW_NOT_DECIMAL, key);
        return false;
    }
    bool number(const char *section, const char *key, int *out, int version = 1) const
    {
        // v starts as the present value so that an absent key keeps it, and the INT_MAX bound lets
        // the result go back into an int without loss.
        unsigned long v = static_cast<unsigned long>(*out);
        if (!number(section, key, INT_MAX, &v, version))
            return false;
        *out = static_cast<int>(v);
        return true;
    }
    /* A directory that must exist: row 171 with its path and errno. */
    bool exists(const char *path) const
    {
        if (access(path, F_OK) == 0)
            return true;
        // errno is copied before the message call can change it, and the message data needs the
        // address of a variable.
        int        e = errno;
        CsvMsgData d[2] = {{const_cast<char *>(path), CSV_STRING}, {&e, CSV_INT}};
        CmGuiIssueMessage(c, s, 1, QELHTML_ROW_OPEN_DIR, 0, d);
        return false;
    }
    /* A directory setting resolved below the configuration directory. */
    bool dir(const char *key, char *field, const char *def) const
    {
        // A null result has two meanings, told apart by the field: left empty, the value is
        // reported as too long; otherwise the setting counts as not given, and def, if there is
        // one, is copied in.
        if (Util_GetPathVarFromEnv(c, "configuration", key, field) == nullptr) {
            if (field[0] == '\0')
                return tooLong(key);
            if (def != nullptr)
                snprintf(field, QELWWW_PATH_SIZE, "%s", def);
        }
        return true;
    }
    /* InstallDir of a converter: a '/' added, relative ones below QELCFG. */
    bool installDir(const char *section, char *field) const
    {
        // With QELCFG "/q" an InstallDir of "a2p" becomes "/q/a2p/". Without the key the default
        // gives "/q/./", the QELCFG directory itself.
        return text(www_WithSlash(www_Based(c, get(section, "InstallDir", "./"))), "InstallDir",
                    field, QELWWW_PATH_SIZE);
    }
    /* ConfigFile of a converter: taken whole when absolute, else below the
     * configuration directory. */
    bool configFile(const char *section, const char *key, char *field) const
    {
        std::string v = get(section, key, "");
        // The final slash of szCgiDir is dropped so that the join does not double it: "/c/" and
        // "x.ini" give "/c/x.ini". A lone "/" is kept.
        std::string d = c->szCgiDir;
        if (d.size() > 1 && d.back() == '/')
            d.pop_back();
        return text(!v.empty() && v[0] == '/' ? v : d + "/" + v, key, field, QELWWW_PATH_SIZE);
    }
};

// The do-while makes the macro a single statement, so it can stand unbraced between if and else,
// as it does in www_CfgCache. The arguments are not evaluated while logging is off.
#define WWW_LOG(c, ...)                                                                            \
    do {                                                                                           \
        if ((c)->bLog)                                                                             \
            log_message((c), __VA_ARGS__);                                                         \
    } while (0)

/* Steps 5 to 9: the log, the fixed directories, language, code page and
 * the no-HTML delimiters. */
bool www_CfgBasics(const CfgRun &r)
{
    CONFIG *c = r.c;
    // The log is set up before the other settings, because the WWW_LOG calls of the later steps
    // depend on bLog and szLogFile.
    c->bLog = r.flag("debug", "Log", "0");
    if (c->bLog) {
        std::string dir = www_Based(c, r.get("debug", "LogDir", "."));
        if (!www_Fits(dir + "/" + QELWWW_LOG_NAME, c->szLogFile, sizeof c->szLogFile)) {
            // Logging is turned off again before the refusal is issued, since there is no log file
            // name to write to.
            c->bLog = 0;
            return r.tooLong("LogDir");
        }
    }
    char base[QELWWW_PATH_SIZE];
    QelYb_GetBaseDir(base, sizeof base);
    std::string b = www_WithSlash(base);
    snprintf(c->szInstallDir, sizeof c->szInstallDir, "%swww", b.c_str());
    snprintf(c->szLocaleDir, sizeof c->szLocaleDir, "%swww/locale", b.c_str());
    WWW_LOG(c, "QelWWW_InitConfig: install directory = '%s'", c->szInstallDir);
    WWW_LOG(c, "QelWWW_InitConfig: locale directory = '%s'", c->szLocaleDir);

    snprintf(c->szLanguage, sizeof c->szLanguage, "%s",
             r.get("configuration", "Language", "ENU").c_str());

    // iCodepage already holds the system's code page from QelWWW_InitConfig, so an absent key
    // keeps that value.
    if (!r.number("configuration", "Codepage", &c->iCodepage, 0))
        return false;

    struct {
        const char *key;
        char       *field;
        char        def;
    } delims[] = {{"Begin", &c->OutputDelims.cBegin, '['},
                  {"End", &c->OutputDelims.cEnd, ']'},
                  {"Separator", &c->OutputDelims.cSeparator, '^'}};
    for (auto &d : delims) {
        // One character is used from each value: "{{" gives '{'. An absent key and an empty value
        // both give the default, so a delimiter cannot be switched off here.
        std::string v = r.get("no html", d.key, "");
        *d.field = v.empty() ? d.def : v[0];
    }
    WWW_LOG(c, "QelWWW_InitConfig: nohtml begin     char = '%c'", c->OutputDelims.cBegin);
    WWW_LOG(c, "QelWWW_InitConfig: nohtml end       char = '%c'", c->OutputDelims.cEnd);
    WWW_LOG(c, "QelWWW_InitConfig: nohtml separator char = '%c'", c->OutputDelims.cSeparator);
    return true;
}

/* Steps 10 to 16: the cache, temporary and template directories, the lock
 * file and the cache sizes. */
bool www_CfgCache(const CfgRun &r)
{
    CONFIG *c = r.c;
    // CacheDir has to be settled first: it is the default of TempDir and the directory of the lock
    // file.
    if (!r.dir("CacheDir", c->szCacheDir, nullptr) || !r.exists(c->szCacheDir))
        return false;
    WWW_LOG(c, "QelWWW_InitConfig: cache directory = '%s'", c->szCacheDir);
    if (!r.dir("TempDir", c->szTempDir, c->szCacheDir) || !r.exists(c->szTempDir))
        return false;
    WWW_LOG(c, "QelWWW_InitConfig: temp directory = '%s'", c->szTempDir);
    if (!r.text(std::string(c->szCacheDir) + "/" + QELWWW_LOCK_NAME, "CacheDir", c->szCgiLockFile,
                sizeof c->szCgiLockFile))
        return false;
    WWW_LOG(c, "QelWWW_InitConfig: cgi lock file = '%s'", c->szCgiLockFile);
    if (!r.dir("TemplateDir", c->szTemplateDir, nullptr) || !r.exists(c->szTemplateDir))
        return false;
    WWW_LOG(c, "QelWWW_InitConfig: template directory = '%s'", c->szTemplateDir);

    c->bDocCaching = r.flag("configuration", "CacheDocs", "0");
    WWW_LOG(c, "QelWWW_InitConfig: doc caching = '%s'", c->bDocCaching ? "1" : "0");
    /* The cache size is kept in bytes: megabytes that overflow the count
     * are refused like any other bad number. */
    unsigned long mb = 10;
    // The bound is the largest count whose product still fits, 17592186044415 with a 64-bit
    // unsigned long. The default of 10 megabytes is stored as 10485760 bytes.
    if (!r.number("configuration", "CacheSize", ULONG_MAX / 1048576UL, &mb))
        return false;
    c->ulCacheSize = mb * 1048576UL;
    WWW_LOG(c, "QelWWW_InitConfig: cache size = '%lu'", mb);
    c->iCacheMin = 40;
    c->iCacheMax = 80;
    if (!r.number("configuration", "CacheMinThreshold", &c->iCacheMin))
        return false;
    WWW_LOG(c, "QelWWW_InitConfig: cache min = '%d'", c->iCacheMin);
    if (!r.number("configuration", "CacheMaxThreshold", &c->iCacheMax))
        return false;
    WWW_LOG(c, "QelWWW_InitConfig: cache max = '%d'", c->iCacheMax);
    // Both thresholds go back together: a minimum of 60 with a maximum of 50 becomes 40 and 80,
    // not a mixture of given and default values.
    if (c->iCacheMax < c->iCacheMin) {
        c->iCacheMin = 40;
        c->iCacheMax = 80;
        WWW_LOG(c, "QelWWW_InitConfig: cache max less than cache min");
    }
    if (c->iCacheMax > 100) {
        c->iCacheMax = 80;
        WWW_LOG(c, "QelWWW_InitConfig: cache max greater than 100");
    }

    bool present = false;
    // DocSize is taken in bytes, with no conversion as for CacheSize; without the key one mebibyte
    // stays. The present flag merely selects the wording of the log line.
    c->ulFileMemSize = 1048576UL;
    if (!r.number("configuration", "DocSize", ULONG_MAX, &c->ulFileMemSize, 1, &present))
        return false;
    if (present)
        WWW_LOG(c, "QelWWW_InitConfig mem file size [%lu]", c->ulFileMemSize);
    else
        WWW_LOG(c, "QelWWW_InitConfig: default mem file size [%lu]", c->ulFileMemSize);
    return true;
}

/* Steps 17 to 19: image and applet directories, the converters, the
 * security settings and the user-id cache list. */
bool www_CfgDirs(const CfgRun &r)
{
    CONFIG *c = r.c;
    // The chain stops at the first value that does not fit, which has then been reported by its
    // key. ImageDir gets its final slash here, and pg_AttachmentTable relies on it when it appends
    // an icon name.
    if (!r.text(www_WithSlash(r.get("configuration", "ImageDir", "/")), "ImageDir", c->szImageDir,
                sizeof c->szImageDir) ||
        !r.text(www_WithSlash(r.get("configuration", "AppletDir", "/")), "AppletDir",
                c->szAppletDir, sizeof c->szAppletDir) ||
        !r.text(r.get("configuration", "AppletCacheDir", ""), "AppletCacheDir", c->szAppletCacheDir,
                sizeof c->szAppletCacheDir))
        return false;
    WWW_LOG(c, "QelWWW_InitConfig: image directory = '%s'", c->szImageDir);
    WWW_LOG(c, "QelWWW_InitConfig: applet directory = '%s'", c->szAppletDir);

    // Ties the section of a converter to its fields in CONFIG; the name column serves the log
    // lines. The Xenos row has no UseExecutable field, hence its null pointer, which the loop
    // tests before it writes.
    struct {
        const char *section;
        const char *name;
        char       *dir;
        char       *config;
        int        *useExe;
    } conv[] = {{"afp2html", "afptohtml", c->szAfp2HtmlDir, c->szAfp2HtmlConfig, &c->bA2HUseExe},
                {"afp2pdf", "afptopdf", c->szAfp2PdfDir, c->szAfp2PdfConfig, &c->bA2PUseExe},
                {"xenos", "xenos", c->szXenosDir, c->szXenosConfig, nullptr}};
    for (auto &v : conv) {
        if (!r.installDir(v.section, v.dir) || !r.configFile(v.section, "ConfigFile", v.config))
            return false;
        WWW_LOG(c, "QelWWW_InitConfig: %s directory = '%s'", v.name, v.dir);
        WWW_LOG(c, "QelWWW_InitConfig: %s config = '%s'", v.name, v.config);
        if (v.useExe != nullptr)
            *v.useExe = r.flag(v.section, "UseExecutable", "0");
    }

    /* An empty access list keeps its meaning: every server may be named. */
    if (!r.text(r.get("security", "ServerAccess", ""), "ServerAccess", c->szServerAccessList,
                sizeof c->szServerAccessList))
        return false;
    c->bReportServerTimeout = r.flag("security", "ReportServerTimeout", "0");
    WWW_LOG(c, "QelWWW_InitConfig: server timeout = '%d'", c->bReportServerTimeout);
    /* The installation key's file; empty: the configuration directory's. */
    std::string key;
    // When the key is absent or empty, szKeyFile stays empty from the memset in QelWWW_InitConfig.
    if (r.get("security", "KeyFile", &key) && !key.empty() &&
        !r.configFile("security", "KeyFile", c->szKeyFile))
        return false;
    if (!r.text(r.get("configuration", "CacheUserIDs", ""), "CacheUserIDs", c->szUserIDCacheList,
                sizeof c->szUserIDCacheList))
        return false;
    c->bShowSearchString = r.flag("configuration", "ShowSearchString", "0");
    return true;
}

/* Step 20: [default browser]. */
bool www_CfgBrowser(const CfgRun &r)
{
    CONFIG    *c = r.c;
    // The set is filled completely, defaults first and the section over them, and copied into the
    // configuration when the checks below have passed.
    BrowserSet b;
    www_BrowserDefaults(&b);
    www_ReadBrowserKeys(c, "default browser", &b);
    if (!r.number("default browser", "FolderDesc", &c->iFolderDesc))
        return false;
    // Just the number 1 switches the descriptions on; 2 is accepted as a number but counts as 0.
    c->iFolderDesc = c->iFolderDesc == 1 ? 1 : 0;
    WWW_LOG(c, "QelWWW_InitConfig: Show Folder Description: %d", c->iFolderDesc);
    // MaxHits is read apart from the table because a bad number has to stop the start here. In a
    // request's browser section a bad one falls back to 200 instead (www_SessBrowser).
    if (!r.number("default browser", "MaxHits", ULONG_MAX, &b.ulMaxHits))
        return false;
    c->iAppletVersion = 1;
    if (!r.number("default browser", "YbApplet.version", &c->iAppletVersion) ||
        !r.text(r.get("default browser", "YbApplet.jre.version", "1.4"), "YbApplet.jre.version",
                c->szAppletJREVersion, sizeof c->szAppletJREVersion) ||
        !r.text(r.get("default browser", "YbApplet.jre.path.NN", "0"), "YbApplet.jre.path.NN",
                c->szJreDownloadPathforNN, sizeof c->szJreDownloadPathforNN) ||
        !r.text(r.get("default browser", "YbApplet.jre.path.IE", "0"), "YbApplet.jre.path.IE",
                c->szJreDownloadPathforIE, sizeof c->szJreDownloadPathforIE))
        return false;
    WWW_LOG(c,
            "QelWWW_InitConfig: Applet Settings:\n +-- Applet Version = [%i], JRE version = [%s]\n "
            "+-- JRE Download Path - Netscape - [%s]\n +-- JRE Download Path - IE - [%s]",
            c->iAppletVersion, c->szAppletJREVersion, c->szJreDownloadPathforNN,
            c->szJreDownloadPathforIE);

    // These are the starting values of a session; QelWWW_InitSession copies them before it looks
    // at the browser or the request.
    c->iAfpViewOpt = b.iAfpViewOpt;
    c->iLineViewOpt = b.iLineViewOpt;
    c->iEmailViewOpt = b.iEmailViewOpt;
    c->iMetaViewOpt = b.iMetaViewOpt;
    c->iActions = b.iActions;
    memcpy(c->szServerPrinters, b.szServerPrinters, sizeof c->szServerPrinters);
    c->bAutoDocRetrieval = b.bAutoDocRetrieval;
    c->bNoLinks = b.bNoLinks;
    c->ulMaxHits = b.ulMaxHits;
    c->bAddExtension = b.bAddExtension;
    c->bAddFieldsToDocid = b.bAddFieldsToDocid;
    c->bShowDocLocation = b.bShowDocLocation;
    c->bEncryptCookies = b.bEncryptCookies;
    c->bEncryptURL = b.bEncryptURL;
    return true;
}

/* Step 21: the default server section. */
bool www_CfgServer(const CfgRun &r)
{
    CONFIG     *c = r.c;
    char        section[64];
    std::string v;
    // This gives the section "@SRV@_default". Its port and connection type apply where the section
    // of the named server, or the request, gives none (www_SessServer).
    snprintf(section, sizeof section, "@SRV@_%s", "default");
    c->iPort = 0;
    if (!r.number(section, "PORT", &c->iPort))
        return false;
    c->cConnectType = r.get(section, "PROTOCOL", &v) && v == "1" ? 'L' : 'T';
    return true;
}

} // namespace

/* ---- configuration ---------------------------------------------------------------------- */

int QelWWWP_LoadIni(CONFIG *config, const char *config_dir, const char *file_name)
{
    // The directory is config_dir when given, taken below QELCFG if relative, else QELCFG itself,
    // else the current directory. The function issues no message: it returns 0 or an error number,
    // which QelWWW_InitConfig reports.
    std::string dir;
    if (config_dir != nullptr && *config_dir != '\0')
        dir = www_WithSlash(www_Based(config, config_dir));
    else if (config->szDemoExePath[0] != '\0')
        dir = www_WithSlash(config->szDemoExePath);
    else
        dir = "./";
    std::string path = dir + (file_name != nullptr ? file_name : "");
    // Both lengths are checked before either field is written, so a path that is too long leaves
    // the old directory and file name in place together.
    if (dir.size() >= sizeof config->szCgiDir || path.size() >= sizeof config->szCgiConfig)
        return ENAMETOOLONG;
    memcpy(config->szCgiDir, dir.c_str(), dir.size() + 1);
    memcpy(config->szCgiConfig, path.c_str(), path.size() + 1);

    // O_NONBLOCK keeps the open from waiting when the path is a FIFO; the S_ISREG test below then
    // refuses what is not a regular file.
    int fd = open(config->szCgiConfig, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno != 0 ? errno : ENOENT;
    struct stat st;
    int         rc = 0;
    char       *buf = nullptr;
    // fstat asks the open descriptor, so type and size belong to the very file that is read. The
    // chain stops at the first failure and leaves buf null or owned here, which lets one exit
    // below close the descriptor and free the buffer.
    if (fstat(fd, &st) != 0)
        rc = errno;
    else if (!S_ISREG(st.st_mode))
        rc = EINVAL;
    else if (st.st_size > ARCPROF_MAX_FILE)
        rc = EFBIG;
    else if ((buf = static_cast<char *>(malloc(static_cast<size_t>(st.st_size) + 1))) == nullptr)
        rc = 1;
    else if (QelWWWP_ReadFile(fd, buf, static_cast<size_t>(st.st_size)) != 0)
        rc = errno != 0 ? errno : EIO;
    close(fd);
    if (rc != 0) {
        free(buf);
        return rc;
    }
    // The added zero makes the file content a C string. The old text is freed after the new one
    // has been read completely, so a failed load keeps the old text.
    buf[st.st_size] = '\0';
    free(config->pIniFileBuf);
    config->pIniFileBuf = buf;
    return 0;
}

// Builds the configuration from nothing: QELCFG, the ini text, the groups of settings, then the
// mutexes and the Base64 object. Returns 0, or 1 after a message. On failure, what was already
// acquired stays in config for QelWWW_TermConfig to release.
int QelWWW_InitConfig(CONFIG *config, SESSION *session, const char *, const char *,
                      const char *config_dir, const char *file_name)
{
    // This overwrites the pointers without freeing them, so a configuration in use has to go
    // through QelWWW_TermConfig first. The zeros also serve as the defaults of fields that are set
    // later or not at all, and as the null pointers QelWWW_TermConfig expects.
    memset(config, 0, sizeof *config);
    config->pszVersion = CsvGetProductVersionString();
    config->osLevel = ArcOS_OperatingSystemType();
    CfgRun r{config, session};

    const char *qelcfg = getenv("QELCFG");
    // snprintf returns the length it would have needed; a result of the field size or more means
    // the path was cut, and a cut path is refused rather than used. This has to precede the
    // loading of the ini file, because www_Based resolves relative paths against this field.
    if (qelcfg != nullptr && snprintf(config->szDemoExePath, sizeof config->szDemoExePath, "%s",
                                      qelcfg) >= static_cast<int>(sizeof config->szDemoExePath)) {
        config->szDemoExePath[0] = '\0';
        int        rc = ENAMETOOLONG;
        CsvMsgData d[1] = {{&rc, CSV_INT}};
        CmGuiIssueMessage(config, session, 1, QELHTML_ROW_INIT_ENVIRONMENT, 0, d);
        return 1;
    }
    // Set before www_CfgBasics, which treats the value as the default of the Codepage key.
    config->iCodepage = static_cast<int>(ArcOS_GetCodePage());

    int rc = QelWWWP_LoadIni(config, config_dir, file_name);
    if (rc != 0) {
        CsvMsgData d[1] = {{&rc, CSV_INT}};
        CmGuiIssueMessage(config, session, 1, QELHTML_ROW_INIT_ENVIRONMENT, 0, d);
        return 1;
    }
    // The order counts: www_CfgBasics switches the log on for the others. The first step that
    // fails has issued its own message, and the later ones are not run.
    if (!www_CfgBasics(r) || !www_CfgCache(r) || !www_CfgDirs(r) || !www_CfgBrowser(r) ||
        !www_CfgServer(r))
        return 1;

    // Both mutexes are requested before either is tested; if one is missing, the other stays in
    // config and is destroyed by QelWWW_TermConfig.
    config->thread_mutex = ArcOS_CreateMutex();
    config->resource_mutex = ArcOS_CreateMutex();
    if (config->thread_mutex == nullptr || config->resource_mutex == nullptr) {
        char       file[] = "qelwww.cpp";
        int        line = __LINE__;
        CsvMsgData d[2] = {{file, CSV_STRING}, {&line, CSV_INT}};
        CmGuiIssueMessage(config, session, 1, QELHTML_ROW_NO_MEMORY, 0, d);
        return 1;
    }
    config->pBase64 = new Base64();
    return 0;
}

// Releases what QelWWW_InitConfig acquired. It also suits a configuration whose set-up stopped
// halfway, because pointers not reached yet are null. Each pointer is cleared after its release,
// so a second call does nothing.
void QelWWW_TermConfig(CONFIG *config)
{
    if (config == nullptr)
        return;
    free(config->pIniFileBuf);
    config->pIniFileBuf = nullptr;
    delete config->pBase64;
    config->pBase64 = nullptr;
    // The loop runs over the addresses of the fields, so that the fields themselves are cleared
    // and not copies of them.
    for (void **m : {&config->thread_mutex, &config->resource_mutex}) {
        if (*m != nullptr)
            ArcOS_DestroyMutex(*m);
        *m = nullptr;
    }
}

/* ---- the browser ---------------------------------------------------------------------------- */

const char *QelWWW_BrowserName(int type)
{
    // The type is tested as a set of bits, with IE first if both should be set. The names returned
    // are parts of the browser section names that www_SessBrowser looks up, so changing one
    // changes which ini sections are found.
    if (type & QELWWW_BROWSER_IE)
        return "IE";
    if (type & QELWWW_BROWSER_NETSCAPE)
        return "Netscape";
    return "Unknown";
}

const char *QelWWW_PlatformName(int platform)
{
    switch (platform) {
    case QELWWW_PLATFORM_WIN95:
        return "Win95";
    case QELWWW_PLATFORM_WIN98:
        return "Win98";
    case QELWWW_PLATFORM_WINNT:
        return "WinNT";
    // Unix is also what QelWWWP_ParseUserAgent reports when no Windows mark is found, so this name
    // covers unknown platforms too.
    default:
        return "Unix";
    }
}

void QelWWWP_ParseUserAgent(const char *user_agent, int *type, int *version, char *level,
                            int *platform)
{
    const char *ua = user_agent != nullptr ? user_agent : "";
    const char *vers = nullptr;
    struct Platform {
        const char *mark;
        int         value;
    };
    const Platform       *marks;
    static const Platform ie_marks[] = {{"Windows 95", QELWWW_PLATFORM_WIN95},
                                        {"Windows 98", QELWWW_PLATFORM_WIN98},
                                        {"Windows NT", QELWWW_PLATFORM_WINNT}};
    static const Platform nn_marks[] = {{"Win95", QELWWW_PLATFORM_WIN95},
                                        {"Win98", QELWWW_PLATFORM_WIN98},
                                        {"WinNT", QELWWW_PLATFORM_WINNT}};
    // MSIE is looked for first, because Internet Explorer's user agents begin with "Mozilla/" as
    // well and would otherwise be taken for Netscape.
    const char           *msie = strstr(ua, "MSIE");
    // A user agent that holds "contype" but no MSIE counts as IE without a version, so the "3.0"
    // below applies.
    if (msie != nullptr || strstr(ua, "contype") != nullptr) {
        *type = QELWWW_BROWSER_IE;
        marks = ie_marks;
        /* The version stands behind "MSIE" and its blank; a text that ends
         * before it has none. */
        if (msie != nullptr && strnlen(msie, 5) == 5)
            vers = msie + 5;
    } else {
        *type = QELWWW_BROWSER_NETSCAPE;
        marks = nn_marks;
        const char *moz = strstr(ua, "Mozilla/");
        if (moz != nullptr)
            vers = moz + 8;
    }
    *platform = QELWWW_PLATFORM_UNIX;
    // The bound of 3 is the row count of both mark tables; a row added to either needs the loop
    // changed and the other table kept at the same length.
    for (size_t i = 0; i < 3; ++i)
        if (strstr(ua, marks[i].mark) != nullptr) {
            *platform = marks[i].value;
            break;
        }
    if (vers == nullptr)
        vers = "3.0";
    long v = 0;
    // A further digit is taken while v is below 100000000, so v ends at 999999999 at most and fits
    // an int; digits beyond that are skipped.
    for (const char *p = vers; *p >= '0' && *p <= '9'; ++p)
        v = v < 100000000 ? v * 10 + (*p - '0') : v;
    *version = static_cast<int>(v);
    level[0] = '\0';
    const char *dot = strchr(vers, '.');
    if (dot != nullptr) {
        size_t n = 0;
        // The level stays text so that leading zeros survive: "5.01" gives version 5 and level
        // "01". Digits that do not fit the field are cut off, with room kept for the terminating
        // zero.
        for (const char *p = dot + 1; n < QELWWW_LEVEL_SIZE - 1 && *p >= '0' && *p <= '9'; ++p)
            level[n++] = *p;
        level[n] = '\0';
    }
}

/* ---- request set-up ---------------------------------------------------------------------------
 */

namespace
{

/* Action names (long and short) whose page is appended to an "_html"
 * value ending in '*'. */
struct ActionPage {
    // www_SessPage compares the request's function with both name and shortName, so a page is
    // found whichever form the request uses.
    const char *name;
    const char *shortName;
    const char *page;
};
const ActionPage www_ActionPages[] = {
    {"logon", "l", "logon.html"},
    {"logoff", "f", "logoff.html"},
    {"chgpassword", "c", "chgpassword.html"},
    {"searchcrit", "s", "searchcrit.html"},
    {"dochitlist", "d", "dochitlist.html"},
    {"retrieve", "r", "retrieve.html"},
    {"getsegment", "g", "getsegment.html"},
    {"updatedoc", "u", "updatedoc.html"},
    {"printdocs", "p", "printdocs.html"},
    {"getnotes", "n", "getnotes.html"},
    {"addnote", "a", "addnote.html"},
};

/* The request's refusals: row 506 (missing or bad argument), 504 (not a
 * number), 122 (server refused). */
struct Req {
    CONFIG  *c;
    SESSION *s;

    // The refusals return 1, the failure value of the set-up steps, so that a step can issue its
    // message and end in one statement.
    int missing(const char *name) const
    {
        www_Issue(c, s, 1, QELHTML_ROW_NOT_SPECIFIED, name);
        return 1;
    }
    int notNumber(const char *name, int version) const
    {
        www_Issue(c, s, version, QELHTML_ROW_NOT_DECIMAL, name);
        return 1;
    }
    int refused(const char *server) const
    {
        www_Issue(c, s, 0, QELHTML_ROW_NO_CONNECTION, server);
        return 1;
    }
    // The result owns its text, and without a query list it is empty, just as for an item that is
    // absent. Callers therefore need a single null test.
    Text item(const char *shortName, const char *longName, int decode = 0) const
    {
        return Text(s->pQueryList != nullptr ? s->pQueryList->getItemN(shortName, longName, decode)
                                             : nullptr);
    }
    // Asks whether the request names the item at all, apart from its value. www_SessServer uses it
    // to tell a request that chooses a server from one that leaves the choice to the cookie.
    bool has(const char *shortName, const char *longName) const
    {
        return s->pQueryList != nullptr &&
               (s->pQueryList->itemExists(shortName) || s->pQueryList->itemExists(longName));
    }
    // Reads the list made from the UXAQS cookie. www_SessServer may already have deleted that
    // list, and the result is then empty.
    Text cookie(const char *shortName, const char *longName, int decode = 0) const
    {
        return Text(s->pUxaCookieQueryList != nullptr
                        ? s->pUxaCookieQueryList->getItemN(shortName, longName, decode)
                        : nullptr);
    }
    /* "1" switches on. */
    bool on(const char *name) const
    {
        Text v = item(name, nullptr);
        return www_Equal(v.get(), "1");
    }
};

// Frees the old text of a session field and passes ownership of the new one to the session, where
// QelWWW_TermSession frees it. An empty value sets the field to null, so nothing of an earlier
// request remains.
void www_Replace(char **field, Text value)
{
    free(*field);
    *field = value.release();
}

/* Step 6: the browser and its section. */
int www_SessBrowser(const Req &r, const char *user_agent)
{
    CONFIG  *c = r.c;
    SESSION *s = r.s;
    BROWSER &br = s->browser;
    QelWWWP_ParseUserAgent(user_agent, &br.iType, &br.iVersion, br.szLevel, &br.iPlatform);
    const char *name = QelWWW_BrowserName(br.iType);
    char        cand[4][128];
    // The section names run from the most exact to the most general, for example "IE 6.0/WinNT",
    // "IE 6.0", "IE 6" and "IE". The first section that exists is used alone; sections are not
    // merged.
    snprintf(cand[0], sizeof cand[0], "%s %d.%s/%s", name, br.iVersion, br.szLevel,
             QelWWW_PlatformName(br.iPlatform));
    snprintf(cand[1], sizeof cand[1], "%s %d.%s", name, br.iVersion, br.szLevel);
    snprintf(cand[2], sizeof cand[2], "%s %d", name, br.iVersion);
    snprintf(cand[3], sizeof cand[3], "%s", name);
    const char *section = nullptr;
    // A section named by the complete user agent text goes before the composed names. A null key
    // asks whether the section exists.
    if (Util_GetIniValue(c, user_agent, nullptr, nullptr))
        section = user_agent;
    for (size_t i = 0; section == nullptr && i < 4; ++i)
        if (Util_GetIniValue(c, cand[i], nullptr, nullptr))
            section = cand[i];
    // Without a section the values copied from the configuration stay in force, including its
    // MaxHits.
    if (section == nullptr)
        return 0;

    BrowserSet b;
    // The set starts with the session's present values, so that keys missing from the section keep
    // them. The hit limit and the applet cache directory of b are not filled, because both go
    // straight into s below.
    b.iAfpViewOpt = s->iAfpViewOpt;
    b.iLineViewOpt = s->iLineViewOpt;
    b.iEmailViewOpt = s->iEmailViewOpt;
    b.iMetaViewOpt = s->iMetaViewOpt;
    b.iActions = s->iActions;
    memcpy(b.szServerPrinters, s->szServerPrinters, sizeof b.szServerPrinters);
    b.bAutoDocRetrieval = s->bAutoDocRetrieval;
    b.bNoLinks = s->bNoLinks;
    b.bAddExtension = s->bAddExtension;
    b.bAddFieldsToDocid = s->bAddFieldsToDocid;
    b.bShowDocLocation = s->bShowDocLocation;
    b.bEncryptCookies = s->bEncryptCookies;
    b.bEncryptURL = s->bEncryptURL;
    www_ReadBrowserKeys(c, section, &b);
    std::string v;
    if (Util_GetIniValue(c, section, "AppletCacheDir", &v) &&
        !www_Fits(v, s->szAppletCacheDir, sizeof s->szAppletCacheDir))
        return r.missing("AppletCacheDir");
    /* A browser section without a usable MaxHits lists 200. */
    unsigned long hits = 200;
    if (!Util_GetIniValue(c, section, "MaxHits", &v) || !www_Number(v.c_str(), ULONG_MAX, &hits))
        hits = 200;

    s->iAfpViewOpt = b.iAfpViewOpt;
    s->iLineViewOpt = b.iLineViewOpt;
    s->iEmailViewOpt = b.iEmailViewOpt;
    s->iMetaViewOpt = b.iMetaViewOpt;
    s->iActions = b.iActions;
    memcpy(s->szServerPrinters, b.szServerPrinters, sizeof s->szServerPrinters);
    s->bAutoDocRetrieval = b.bAutoDocRetrieval;
    s->bNoLinks = b.bNoLinks;
    s->ulMaxHits = hits;
    s->bAddExtension = b.bAddExtension;
    s->bAddFieldsToDocid = b.bAddFieldsToDocid;
    s->bShowDocLocation = b.bShowDocLocation;
    s->bEncryptCookies = b.bEncryptCookies;
    s->bEncryptURL = b.bEncryptURL;
    return 0;
}

/* Step 8: the cookies. */
void www_SessCookies(const Req &r, const char *cookie)
{
    CONFIG  *c = r.c;
    SESSION *s = r.s;
    // -1 stands for no log id. The old cookie lists are deleted before the test for a missing
    // cookie, so a session that is used again does not keep the lists of its former request.
    s->lLogID = -1;
    delete s->pUxaCookieQueryList;
    s->pUxaCookieQueryList = nullptr;
    delete s->pIECookieQueryList;
    s->pIECookieQueryList = nullptr;
    if (cookie == nullptr)
        return;
    if (c->bLog) {
        // The masking works on a copy, because the cookie itself has to stay whole for the lookups
        // below.
        std::string masked = cookie;
        Util_MaskVarInQueryString(&masked[0], "_password");
        Util_MaskVarInQueryString(&masked[0], "_p");
        log_message(c, "QelWWW_InitSession: HTTP_COOKIE = '%s'", masked.c_str());
    }
    char *v = nullptr;
    Util_GetCookie(cookie, "UXAQS", &v);
    if (v != nullptr)
        s->pUxaCookieQueryList = new Parse(c, s, v);
    free(v);
    // v is set to null again before each lookup, so that a null afterwards means the cookie is
    // absent and no freed pointer is tested.
    v = nullptr;
    Util_GetCookie(cookie, "UXALOGID", &v);
    if (v != nullptr) {
        /* The log id names state files: only a whole decimal number counts. */
        const char   *digits = v[0] == '-' ? v + 1 : v;
        unsigned long id = 0;
        // The LONG_MAX bound lets the number be negated without overflow: "-12" is checked as "12"
        // and stored as -12. For "12x" the id stays -1 and bSendLogidCookie stays 1.
        if (www_Number(digits, LONG_MAX, &id)) {
            s->lLogID = v[0] == '-' ? -static_cast<long>(id) : static_cast<long>(id);
            s->bSendLogidCookie = 0;
        }
    }
    free(v);
    v = nullptr;
    Util_GetCookie(cookie, "UXATO", &v);
    if (v != nullptr)
        s->lLastUsed = ArcOS_atol64(v);
    free(v);
    v = nullptr;
    Util_GetCookie(cookie, "UXAIE", &v);
    if (v != nullptr)
        s->pIECookieQueryList = new Parse(c, s, v);
    free(v);
}

/* Step 10: the page template. */
int www_SessPage(const Req &r)
{
    SESSION *s = r.s;
    s->szHtmlPage[0] = '\0';
    // The tag is kept in the session as the request gave it, while szHtmlPage receives the checked
    // and completed file name. Without the parameter szHtmlPage stays empty.
    www_Replace(&s->pszHtmlTag, r.item("_h", "_html"));
    if (s->pszHtmlTag == nullptr)
        return 0;
    WWW_LOG(r.c, "QelWWW_InitSession: html_page = '%s'", s->pszHtmlTag);
    /* The page is opened below the template directory: it must be one plain
     * file name. */
    std::string page = s->pszHtmlTag;
    // The bound of 200 leaves room for what is added below: the star is removed and the longest
    // page name has 16 characters, so the result has at most 215. szHtmlPage has to hold that,
    // because it is filled by memcpy.
    if (page.find('/') != std::string::npos || page.find("..") != std::string::npos ||
        page.size() > 200)
        return r.missing("_html");
    if (!page.empty() && page.back() == '*') {
        page.pop_back();
        // "my_*" with the function "l" or "logon" becomes "my_logon.html"; a function without a
        // row merely loses the star. pszFunction must therefore be set before this step runs.
        for (const ActionPage &a : www_ActionPages)
            if (www_Equal(s->pszFunction, a.name) || www_Equal(s->pszFunction, a.shortName)) {
                page += a.page;
                break;
            }
    }
    memcpy(s->szHtmlPage, page.c_str(), page.size() + 1);
    return 0;
}

/* Steps 12 to 15: server, access list, connection and code page. */
int www_SessServer(const Req &r)
{
    CONFIG  *c = r.c;
    SESSION *s = r.s;
    // A log-on request is read without decoding even when bEncryptURL is on; other functions have
    // the server name decoded. www_SessUser uses the same rule for user and password, so change
    // both together.
    int      decodeURL =
        s->bEncryptURL && !www_Equal(s->pszFunction, "logon") && !www_Equal(s->pszFunction, "l");
    Text server;
    if (r.has("_s", "_server")) {
        server = r.item("_s", "_server", decodeURL);
        /* The request names its server: nothing of the cookie's is used. */
        delete s->pUxaCookieQueryList;
        // With the list gone, the port, local directory, code page, user and password can no
        // longer come from the cookie either. A user and password kept for one server are thus not
        // used for another, and the request has to bring its own.
        s->pUxaCookieQueryList = nullptr;
    } else {
        server = r.cookie("_s", "_server", s->bEncryptCookies);
    }
    if (server == nullptr || server.get()[0] == '\0') {
        WWW_LOG(c, "QelWWW_InitSession: Unable to determine server");
        return r.missing("_server");
    }
    // This check is what lets the memcpy further down copy the name into szServer without a test
    // of its own.
    if (strlen(server.get()) >= QELWWW_SERVER_SIZE)
        return r.missing("_server");
    WWW_LOG(c, "QelWWW_InitSession: server = '%s'", server.get());
    // The list is compared with the name the request or cookie gave, before HOST replaces it, so
    // its entries are server names as used in the sections and not host names.
    if (c->szServerAccessList[0] != '\0' && !www_InList(c->szServerAccessList, server.get())) {
        WWW_LOG(c, "QelWWW_InitSession: server >%s< access denied", server.get());
        return r.refused(server.get());
    }

    s->iPort = c->iPort;
    s->cConnectType = c->cConnectType;
    std::string section = std::string("@SRV@_") + server.get();
    std::string dir;
    bool        hasDir = false;
    std::string v;
    if (Util_GetIniValue(c, section.c_str(), nullptr, nullptr)) {
        // The host starts as the server name, for a section without a HOST key.
        std::string host = server.get();
        Util_GetIniValue(c, section.c_str(), "HOST", &host);
        if (!www_Fits(host, s->szServer, sizeof s->szServer))
            return r.missing("HOST");
        if (Util_GetIniValue(c, section.c_str(), "PROTOCOL", &v))
            s->cConnectType = v == "1" ? 'L' : 'T';
        if (Util_GetIniValue(c, section.c_str(), "PORT", &v)) {
            unsigned long port = 0;
            if (!www_Number(v.c_str(), INT_MAX, &port))
                return r.notNumber("PORT", 1);
            s->iPort = static_cast<int>(port);
        }
        hasDir = Util_GetIniValue(c, section.c_str(), "DIRECTORY", &dir) && !dir.empty();
        if (hasDir && !www_Fits(dir, s->szLocalDir, sizeof s->szLocalDir))
            return r.missing("DIRECTORY");
    } else {
        memcpy(s->szServer, server.get(), strlen(server.get()) + 1);
    }

    // The port is settled in rising order of precedence: the default section, the server's own
    // section, then the cookie or, before it, the request. A port from request or cookie may be
    // 65535 at most, and a bad one is refused, not ignored.
    Text port = r.item("_pt", "_port");
    if (port == nullptr)
        port = r.cookie("_pt", "_port");
    if (port != nullptr) {
        unsigned long p = 0;
        if (!www_Number(port.get(), 65535, &p))
            return r.notNumber("_port", 1);
        s->iPort = static_cast<int>(p);
    }
    WWW_LOG(c, "QelWWW_InitSession: port = '%d'", s->iPort);

    /* A local archive only through the directory the server's section
     * lists: a request or cookie may pick it, never name another. */
    Text ct = r.item("_connect_type", nullptr);
    // The first character of the value is stored as the connection type. 'L' needs a DIRECTORY in
    // the server's section.
    if (ct != nullptr) {
        if (ct.get()[0] == 'L' && !hasDir) {
            WWW_LOG(c, "QelWWW_InitSession: server >%s< has no local directory", server.get());
            return r.refused(server.get());
        }
        s->cConnectType = ct.get()[0];
    }
    Text local = r.item("_local", nullptr);
    if (local == nullptr)
        local = r.cookie("_local", nullptr);
    if (local != nullptr) {
        // With DIRECTORY "/a/,/b" a request may name the whole value, or "/a" with or without
        // final slashes; "/b" alone is refused. The path used remains szLocalDir from the section,
        // so the request's text merely confirms it.
        std::string first = dir.substr(0, dir.find(','));
        std::string asked = local.get();
        auto        same = [](std::string a, std::string b) {
            while (a.size() > 1 && a.back() == '/')
                a.pop_back();
            while (b.size() > 1 && b.back() == '/')
                b.pop_back();
            return a == b;
        };
        if (!hasDir || !(asked == dir || same(asked, first))) {
            WWW_LOG(c, "QelWWW_InitSession: local directory >%s< of server >%s< refused",
                    local.get(), server.get());
            return r.refused(server.get());
        }
        // An accepted _local overrides a different type given by _connect_type, since it is
        // handled later.
        s->cConnectType = 'L';
    }
    // The type is logged as a number: 76 stands for 'L' and 84 for 'T'.
    WWW_LOG(c, "QelWWW_InitSession: connect_type = '%d'", s->cConnectType);

    Text cp = r.item("_cp", "_codepage");
    if (cp == nullptr)
        cp = r.cookie("_cp", "_codepage");
    // When neither request nor cookie names a code page, iCodepage keeps the 0 that
    // QelWWW_InitSession stored.
    if (cp != nullptr) {
        unsigned long page = 0;
        if (!www_Number(cp.get(), 65535, &page))
            return r.notNumber("_codepage", 1);
        s->iCodepage = static_cast<int>(page);
    }
    WWW_LOG(c, "QelWWW_InitSession: codepage = '%d'", QelWWW_Codepage(c, s));
    return 0;
}

/* Steps 16 and 17: user and password. */
int www_SessUser(const Req &r)
{
    CONFIG  *c = r.c;
    SESSION *s = r.s;
    int      decodeURL =
        s->bEncryptURL && !www_Equal(s->pszFunction, "logon") && !www_Equal(s->pszFunction, "l");
    Text user = r.item("_u", "_user", decodeURL);
    if (user == nullptr)
        user = r.cookie("_u", "_user", s->bEncryptCookies);
    if (user == nullptr || user.get()[0] == '\0' ||
        !www_Fits(user.get(), s->szUser, sizeof s->szUser))
        return r.missing("_user");
    WWW_LOG(c, "QelWWW_InitSession: user = '%s'", s->szUser);
    // A list that is exactly "*" covers every user; otherwise the name has to be an entry of the
    // list, letter for letter.
    s->bCacheUserID =
        strcmp(c->szUserIDCacheList, "*") == 0 || www_InList(c->szUserIDCacheList, s->szUser);

    Text password = r.item("_p", "_password", decodeURL);
    if (password == nullptr) {
        if (s->pUxaCookieQueryList == nullptr)
            return r.missing("_password");
        // The cookie's password is read through getSealedItemN with the cookie's own name, unlike
        // its other items, which go through getItemN.
        password = Text(
            s->pUxaCookieQueryList->getSealedItemN("_p", "_password", s->bEncryptCookies, "UXAQS"));
        if (password == nullptr)
            return r.missing("_password");
        // The password came from the client's cookie, so the flag that QelWWW_InitSession set to 1
        // is cleared.
        s->bSendPWCookie = 0;
    }
    if (!www_Fits(password.get(), s->szPassword, sizeof s->szPassword))
        return r.missing("_password");
    return 0;
}

/* Steps 18 and 19: hit limit, view options and log-off value. */
int www_SessOptions(const Req &r)
{
    CONFIG  *c = r.c;
    SESSION *s = r.s;
    // A _max_hits that is named but has no usable value is refused, because www_Number also fails
    // on a null text. Without the parameter the limit of the configuration or browser section
    // stays.
    if (r.has("_mh", "_max_hits")) {
        Text          mh = r.item("_mh", "_max_hits");
        unsigned long hits = 0;
        if (!www_Number(mh.get(), ULONG_MAX, &hits))
            return r.notNumber("_max_hits", 0);
        s->ulMaxHits = hits;
    }
    WWW_LOG(c, "QelWWW_InitSession: MaxHits = '%d'", static_cast<int>(s->ulMaxHits));
    struct {
        const char     *name;
        int            *field;
        const ViewWord *words;
        size_t          n;
        const char     *log;
    } views[] = {
        {"_afp", &s->iAfpViewOpt, www_ReqAfp, WWW_N(www_ReqAfp), "ViewAfp"},
        {"_line", &s->iLineViewOpt, www_ReqLine, WWW_N(www_ReqLine), "ViewLine"},
        {"_email", &s->iEmailViewOpt, www_ReqEmail, WWW_N(www_ReqEmail), "ViewEmail"},
        {"_meta", &s->iMetaViewOpt, www_ReqMeta, WWW_N(www_ReqMeta), "ViewMeta"},
    };
    for (auto &v : views) {
        Text t = r.item(v.name, nullptr);
        // The present value is passed as the fallback, so a word that is not in the table changes
        // nothing, unlike a key in a browser section.
        if (t != nullptr)
            *v.field = www_ViewOption(t.get(), v.words, v.n, *v.field);
        WWW_LOG(c, "QelWWW_InitSession: %s = '%d'", v.log, *v.field);
    }
    // A log-off value that is no number gives 0 without a refusal, unlike _max_hits.
    Text logoff = r.item("_log", "_logoff", s->bEncryptURL);
    s->iLogoff = 0;
    unsigned long lo = 0;
    if (logoff != nullptr && www_Number(logoff.get(), INT_MAX, &lo))
        s->iLogoff = static_cast<int>(lo);
    WWW_LOG(c, "QelWWW_InitSession: iLogoff = '%d'", s->iLogoff);
    return 0;
}

} // namespace

// Sets up one request in layers: the configuration's values, then the browser's section, then the
// request's own parameters, with cookies filling in what the request leaves out. Returns 0, or 1
// after a message. A failure can leave the session partly filled, so QelWWW_TermSession is still
// needed to release it.
int QelWWW_InitSession(CONFIG *config, SESSION *session, const char *request,
                       const char *script_name, const char *user_agent, const char *cookie)
{
    CONFIG  *c = config;
    SESSION *s = session;
    Req      r{c, s};

    s->bSendLogidCookie = 1;
    s->bSendPWCookie = 1;
    s->pDocData = nullptr;
    s->DocDataSize = 0;
    s->pSegData = nullptr;
    s->SegDataSize = 0;
    s->csv.pDoc = nullptr;
    s->iCodepage = 0;
    // Process and thread id together keep the temporary names of requests that run at the same
    // time apart.
    snprintf(s->szTempPrefix, sizeof s->szTempPrefix, "%lld-%lld",
             static_cast<long long>(ArcOS_GetProcessID()),
             static_cast<long long>(ArcOS_GetThreadID()));

    // The list of an earlier request is deleted first. With a null request there is no list, so
    // the items read as absent and the set-up ends at the missing _function.
    delete s->pQueryList;
    s->pQueryList = request != nullptr ? new Parse(c, s, request) : nullptr;

    // The two variants below switch bNoHTML on as well, so code that tests bNoHTML covers all
    // three forms.
    if (r.on("_nohtml"))
        s->bNoHTML = 1;
    if (r.on("_nohtmloldfmt"))
        s->bNoHTML = s->bNoHTMLOldFmt = 1;
    if (r.on("_extnohtml"))
        s->bExtNoHTML = s->bNoHTML = 1;
    WWW_LOG(c, "QelWWW_InitSession: nohtml = '%s'", s->bNoHTML ? "1" : "0");
    WWW_LOG(c, "QelWWW_InitSession: nohtmloldfmt = '%s'", s->bNoHTMLOldFmt ? "1" : "0");
    WWW_LOG(c, "QelWWW_InitSession: extnohtml = '%s'", s->bExtNoHTML ? "1" : "0");
    Text script = r.item("_c", "_cgibin");
    if (script == nullptr && script_name != nullptr)
        script = Text(strdup(script_name));
    // A SCRIPT_NAME that the session already holds wins; otherwise the _cgibin parameter goes
    // before the script_name argument. The session takes over the text, and a text that is not
    // needed is freed by its owner.
    if (script == nullptr && s->cgi.SCRIPT_NAME == nullptr) {
        www_Issue(c, s, 1, QELHTML_ROW_NO_ENV_VAR, "SCRIPT_NAME");
        return 1;
    }
    if (s->cgi.SCRIPT_NAME == nullptr)
        s->cgi.SCRIPT_NAME = script.release();
    WWW_LOG(c, "QelWWW_InitSession: SCRIPT_NAME = '%s'", s->cgi.SCRIPT_NAME);

    s->bDebugSpecified = 0;
    if (r.on("_or"))
        s->bOrSearchCriteria = 1;
    s->iLogoff = 0;

    // The defaults have to be in place before www_SessBrowser, which starts from these fields and
    // replaces the ones its section names.
    s->iAfpViewOpt = c->iAfpViewOpt;
    s->iLineViewOpt = c->iLineViewOpt;
    s->iEmailViewOpt = c->iEmailViewOpt;
    s->iMetaViewOpt = c->iMetaViewOpt;
    s->iActions = c->iActions;
    memcpy(s->szServerPrinters, c->szServerPrinters, sizeof s->szServerPrinters);
    s->bAutoDocRetrieval = c->bAutoDocRetrieval;
    s->bNoLinks = c->bNoLinks;
    s->ulMaxHits = c->ulMaxHits;
    s->bAddExtension = c->bAddExtension;
    s->bAddFieldsToDocid = c->bAddFieldsToDocid;
    s->bShowDocLocation = c->bShowDocLocation;
    s->bEncryptCookies = c->bEncryptCookies;
    s->bEncryptURL = c->bEncryptURL;
    memcpy(s->szAppletCacheDir, c->szAppletCacheDir, sizeof s->szAppletCacheDir);

    if (user_agent != nullptr) {
        WWW_LOG(c, "QelWWW_InitSession: HTTP_USER_AGENT = '%s'", user_agent);
        if (www_SessBrowser(r, user_agent) != 0)
            return 1;
    }

    // These switches come after the browser section so that the request wins, and before the
    // server and user steps, which read the two flags to decide about decoding. A value other than
    // "1" or "0" changes nothing.
    for (auto sw :
         {std::make_pair("_encU", &s->bEncryptURL), std::make_pair("_encC", &s->bEncryptCookies)}) {
        Text v = r.item(sw.first, nullptr);
        if (www_Equal(v.get(), "1"))
            *sw.second = 1;
        else if (www_Equal(v.get(), "0"))
            *sw.second = 0;
    }
    WWW_LOG(c, "QelWWW_InitSession: EncryptURL = '%d'", s->bEncryptURL);
    WWW_LOG(c, "QelWWW_InitSession: EncryptCookies = '%d'", s->bEncryptCookies);

    www_SessCookies(r, cookie);

    // The function has to be known before the steps below: www_SessPage picks the page by it, and
    // www_SessServer and www_SessUser test it for a log-on.
    www_Replace(&s->pszFunction, r.item("_a", "_function"));
    if (s->pszFunction == nullptr)
        return r.missing("_function");
    WWW_LOG(c, "QelWWW_InitSession: function = '%s'", s->pszFunction);

    if (www_SessPage(r) != 0)
        return 1;

    www_Replace(&s->pszFrame, r.item("_frm", "_frame"));
    if (s->pszFrame != nullptr)
        WWW_LOG(c, "QelWWW_InitSession: frame = '%s'", s->pszFrame);
    www_Replace(&s->pszDateFmt, r.item("_dfmt", "_dateformat"));
    if (s->pszDateFmt != nullptr)
        WWW_LOG(c, "QelWWW_InitSession: datefmt = '%s'", s->pszDateFmt);
    if (r.on("_ascii")) {
        s->bAscii = 1;
        WWW_LOG(c, "QelWWW_InitSession: output in ascii format");
    }
    // The folder comes from the request, else from the UXAIE cookie. When neither names one,
    // szFolder is left as it was.
    Text folder = r.item("_f", "_folder");
    if (folder == nullptr && s->pIECookieQueryList != nullptr)
        folder = Text(s->pIECookieQueryList->getItemN("_f", "_folder"));
    if (folder != nullptr) {
        if (!www_Fits(folder.get(), s->szFolder, sizeof s->szFolder))
            return r.missing("_folder");
        WWW_LOG(c, "QelWWW_InitSession: folder = '%s'", s->szFolder);
    }

    // The server step must run before the user step, because it decides whether the cookie with
    // the saved user and password may still be used. The first failure ends the chain with its
    // message already issued.
    if (www_SessServer(r) != 0 || www_SessUser(r) != 0 || www_SessOptions(r) != 0)
        return 1;
    return 0;
}

// Frees the texts and lists that QelWWW_InitSession stored in the session, but not the session
// itself. The pointers are cleared, so a second call does nothing and the session can be set up
// again.
void QelWWW_TermSession(SESSION *session)
{
    if (session == nullptr)
        return;
    for (char **t : {&session->pszFunction, &session->pszFrame, &session->pszDateFmt,
                     &session->pszHtmlTag, &session->cgi.SCRIPT_NAME}) {
        free(*t);
        *t = nullptr;
    }
    for (Parse **p :
         {&session->pQueryList, &session->pUxaCookieQueryList, &session->pIECookieQueryList}) {
        delete *p;
        *p = nullptr;
    }
    // The password is held in the session as plain text, so the whole field is overwritten, not
    // just its first byte.
    memset(session->szPassword, 0, sizeof session->szPassword);
}

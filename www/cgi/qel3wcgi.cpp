/*
 * qel3wcgi.cpp - the CGI program: the command-line road, the start-up of
 * the engine's layers, the request read from the CGI environment, and the
 * response written to standard output (see qel3wcgi.h).
 */
#include "qel3wcgi.h"

#include "com/lg/qelcsv.h"
#include "config/qelyb.h"
#include "msgs/qelmsgs.h"
#include "os/qelos.h"
#include "www/base/qelbas64.h"
#include "www/base/qelout.h"
#include "www/base/qelutil.h"
#include "www/base/qelwww.h"
#include "www/eng/qelcomm.h"
#include "www/eng/qelhtml.h"
#include "www/eng/qelwwweng.h"
#include "www/eng/qelwwwreq.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <strings.h>
#include <unistd.h>

namespace
{

#define CGI_LOG(...)                                                                               \
    do {                                                                                           \
        if (Config.bLog)                                                                           \
            log_message(&Config, __VA_ARGS__);                                                     \
    } while (0)

/* Rows of the message table that the program names. */
enum {
    CGI_ROW_ICONV = 302,         /* "ICONV Conversion failed.  rc=%1$s" */
    CGI_ROW_COMMON_SERVER = 413, /* "Could not initialize Common Server.  Locale path is '%1$s'" */
    CGI_ROW_NO_ARGUMENTS = 505   /* "No arguments specified" */
};

/* The configured locale directory of the late code-page start-up. */
enum { CGI_LOCALE_SIZE = 1024 };

/* The configuration of the process: one request per process. */
CONFIG Config;

void cgi_IssueInt(SESSION *s, int row, int value)
{
    CsvMsgData d[1] = {{&value, CSV_INT}};
    CmGuiIssueMessage(&Config, s, 1, row, 0, d);
}

void cgi_NoMemory(SESSION *s, int line)
{
    char       file[] = "qel3wcgi.cpp";
    CsvMsgData d[2] = {{file, CSV_STRING}, {&line, CSV_INT}};
    CmGuiIssueMessage(&Config, s, 1, QELHTML_ROW_NO_MEMORY, 0, d);
}

/* The command-line road: acts on the first option and answers the exit
 * code; the usage text ends the process itself. */
int cgi_CommandLine(int opt, const char *arg, const char *program)
{
    Base64 b64;
    CGI_LOG("main: command line invoked");
    Config.bCommandLine = 1;
    switch (opt) {
    case 'e':
    case 'd': {
        if (arg == nullptr || arg[0] == '\0')
            return -1;
        char *text = opt == 'e' ? b64.encode(arg) : b64.decode(arg);
        if (text == nullptr) {
            /* A decoding that holds a zero byte is no text: nothing to print. */
            fprintf(stderr, "%s: '%s' does not decode to a text\n", program, arg);
            return 1;
        }
        printf("%s\n", text);
        free(text);
        return 0;
    }
    case 'v':
        printf("Virelle Version ");
        printf("%s, AFP Plugin Release %d.\n", CsvGetProductVersionString(), 2000);
        return 1;
    default:
        return -1;
    }
}

/* The request body of a POST: reads up to length bytes (EINTR retried)
 * into a zeroed buffer of length + 1 bytes; fewer when standard input ends
 * first. Null when memory runs out. */
char *cgi_ReadBody(unsigned long long length)
{
    char *body = static_cast<char *>(calloc(static_cast<size_t>(length) + 1, 1));
    if (body == nullptr)
        return nullptr;
    size_t got = 0;
    while (got < length) {
        ssize_t n = read(STDIN_FILENO, body + got, static_cast<size_t>(length) - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    return body;
}

/* Step 10: the request text (caller frees), or null after row 505 or 232. */
char *cgi_RequestText(SESSION *s)
{
    const char *method = getenv("REQUEST_METHOD");
    CGI_LOG("main: REQUEST_METHOD = '%s'", method != nullptr ? method : "");
    if (method != nullptr && strcmp(method, "POST") == 0) {
        const char *cl = getenv("CONTENT_LENGTH");
        if (cl != nullptr) {
            CGI_LOG("main: CONTENT_LENGTH = '%s'", cl);
            unsigned long long length = 0;
            QelCgiLength       how = QelCGI_ContentLength(cl, QELCGI_MAX_BODY, &length);
            if (how != QELCGI_LENGTH_OK) {
                /* The body is not read: the answer says why. */
                CGI_LOG("main: CONTENT_LENGTH refused");
                CmGuiIssueMessage(&Config, s, 1, CGI_ROW_NO_ARGUMENTS, 0, nullptr);
                s->pOutDrv->addHTTPHeader("Status", "%s",
                                          how == QELCGI_LENGTH_TOO_LARGE ? "413 Content Too Large"
                                                                         : "400 Bad Request");
                return nullptr;
            }
            char *body = cgi_ReadBody(length);
            if (body == nullptr)
                cgi_NoMemory(s, __LINE__);
            return body;
        }
    } else if (method != nullptr && strcmp(method, "GET") == 0) {
        const char *qs = getenv("QUERY_STRING");
        if (qs != nullptr) {
            char *text = strdup(qs);
            if (text == nullptr)
                cgi_NoMemory(s, __LINE__);
            return text;
        }
    }
    CmGuiIssueMessage(&Config, s, 1, CGI_ROW_NO_ARGUMENTS, 0, nullptr);
    return nullptr;
}

/* Step 11: the request text in the log, its passwords blanked. */
void cgi_LogRequest(const char *text)
{
    if (!Config.bLog)
        return;
    std::string masked = text;
    for (const char *name : {"_password", "_p", "_new_password", "_np"})
        Util_MaskVarInQueryString(&masked[0], name);
    log_message(&Config, "main: QUERY_STRING = '%s'", masked.c_str());
}

char *cgi_Copy(const char *name)
{
    const char *v = getenv(name);
    return v != nullptr ? strdup(v) : nullptr;
}

/* Steps 4 to 12: the web road. Answers the exit code so far. */
int cgi_Serve(SESSION *s, const char *dir)
{
    int rc = 0;
    if (QelWWW_InitConfig(&Config, s, nullptr, nullptr, dir, QELWWW_INI_NAME) != 0)
        return rc;
    s->pOutDrv->setInputCP(static_cast<unsigned long>(Config.iCodepage));

    rc = ArcMSGS_Init(Config.szLocaleDir, Config.szLanguage);
    if (rc != 0) {
        cgi_IssueInt(s, CGI_ROW_ICONV, rc);
        CGI_LOG("Error initializing messages: %d", rc);
        return rc;
    }
    rc = static_cast<int>(ArcICONV_Startup(&pWWWIconvStartupHandle, Config.szLocaleDir));
    if (rc != 0) {
        pWWWIconvStartupHandle = nullptr;
        cgi_IssueInt(s, CGI_ROW_ICONV, rc);
        CGI_LOG("Error initializing iconv: %d", rc);
        return rc;
    }
    if (!CS_Init(&Config, s, 0)) {
        CsvMsgData d[1] = {{Config.szLocaleDir, CSV_STRING}};
        CmGuiIssueMessage(&Config, s, 1, CGI_ROW_COMMON_SERVER, 0, d);
        CGI_LOG("Error initializing common srv");
        return rc;
    }
    CGI_LOG("main: entering, version '%s'", Config.pszVersion);
    CGI_LOG("main: called from webserver");

    char *request = cgi_RequestText(s);
    if (request != nullptr) {
        cgi_LogRequest(request);
        char       *script = cgi_Copy("SCRIPT_NAME");
        char       *agent = cgi_Copy("HTTP_USER_AGENT");
        char       *cookie = cgi_Copy("HTTP_COOKIE");
        const char *https = getenv("HTTPS");
        s->bHttps = https != nullptr && strcasecmp(https, "on") == 0;
        s->cgi.pszFetchSite = getenv("HTTP_SEC_FETCH_SITE");
        s->cgi.pszOrigin = getenv("HTTP_ORIGIN");
        s->cgi.pszHost = getenv("HTTP_HOST");
        if (QelWWW_InitSession(&Config, s, request, script, agent, cookie) == 0)
            QelWWW_ProcessRequest(&Config, s);
        free(script);
        free(agent);
        free(cookie);
        free(request);
    }
    CsvTerm();
    return rc;
}

} // namespace

QelCgiLength QelCGI_ContentLength(const char *text, unsigned long long cap,
                                  unsigned long long *length)
{
    *length = 0;
    const char *p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == '-')
        return QELCGI_LENGTH_BAD;
    /* A text that holds no number reads nothing. */
    if (!((*p >= '0' && *p <= '9') || (*p == '+' && p[1] >= '0' && p[1] <= '9')))
        return QELCGI_LENGTH_OK;
    errno = 0;
    char              *end = nullptr;
    unsigned long long v = strtoull(p, &end, 10);
    bool               overflow = errno == ERANGE;
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end != '\0')
        return QELCGI_LENGTH_BAD;
    if (overflow || v > cap)
        return QELCGI_LENGTH_TOO_LARGE;
    *length = v;
    return QELCGI_LENGTH_OK;
}

void QelWWW_Usage(const char *program)
{
    fprintf(stderr, "\nUsage: %s [-e] [-d] [-v]\n", program != nullptr ? program : "qel3wcgi");
    fprintf(stderr, "   -e <string>   A string to encrypt\n");
    fprintf(stderr, "   -d <string>   A string to decrypt\n");
    fprintf(stderr, "   -v            Version string\n");
    exit(1);
}

int QelWWW_CgiMain(int argc, char **argv)
{
    pWWWIconvStartupHandle = nullptr;
    memset(&Config, 0, sizeof Config);
    const char *program = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    SESSION    *s = static_cast<SESSION *>(calloc(1, sizeof(SESSION)));
    if (s != nullptr)
        s->pOutDrv = new (std::nothrow) OutputDriver(&Config, s);
    if (s == nullptr || s->pOutDrv == nullptr) {
        /* Nothing can be answered: the web server reports the failure. */
        fprintf(stderr, "%s: not enough memory to start\n", program);
        free(s);
        return 1;
    }
    s->process_lock = -1;

    /* The program directory: the path up to its last '/' ("" without one). */
    char        dir[QELWWW_PATH_SIZE] = "";
    const char *slash = strrchr(program, '/');
    bool        dirOk = true;
    if (slash != nullptr) {
        size_t n = static_cast<size_t>(slash - program);
        if (n < sizeof dir) {
            memcpy(dir, program, n);
            dir[n] = '\0';
        } else {
            dirOk = false;
        }
    }

    qelos_getopt opts;
    memset(&opts, 0, sizeof opts);
    int opt = ArcOS_getopt(argc, argv, QELCGI_OPTIONS, &opts);
    if (opt != -1) {
        int rc = cgi_CommandLine(opt, opts.optarg, program);
        delete s->pOutDrv;
        free(s);
        if (rc < 0)
            QelWWW_Usage(program);
        fflush(stdout);
        return rc;
    }

    int rc = 0;
    if (dirOk) {
        rc = cgi_Serve(s, dir);
    } else {
        /* A program path longer than the directory buffer: no configuration
         * can be named, and none is guessed. */
        int e = ENAMETOOLONG;
        cgi_IssueInt(s, QELHTML_ROW_INIT_ENVIRONMENT, e);
    }
    for (void **m : {&Config.thread_mutex, &Config.resource_mutex}) {
        if (*m != nullptr)
            ArcOS_DestroyMutex(*m);
        *m = nullptr;
    }
    if (pWWWIconvStartupHandle == nullptr) {
        char locale[CGI_LOCALE_SIZE];
        QelYb_GetLocaleDir(locale, sizeof locale);
        rc = static_cast<int>(ArcICONV_Startup(&pWWWIconvStartupHandle, locale));
        if (rc != 0)
            pWWWIconvStartupHandle = nullptr;
    }
    s->pOutDrv->outputToStdOut();

    for (ArcIconvHandle **h : {&Config.pIconvHandleFrom1200, &Config.pIconvHandleTo1200,
                               &Config.pIconvHandleFrom1208, &Config.pIconvHandleTo1208}) {
        if (*h != nullptr)
            ArcICONV_Term(*h);
        *h = nullptr;
    }
    QelWWW_FreeIconvHandles(s);
    if (pWWWIconvStartupHandle != nullptr)
        ArcICONV_Shutdown(pWWWIconvStartupHandle);
    pWWWIconvStartupHandle = nullptr;

    QelWWW_TermSession(s);
    delete s->pOutDrv;
    free(s);
    CGI_LOG("main: exiting");
    QelWWW_TermConfig(&Config);
    ArcMSGS_Term();
    return rc;
}

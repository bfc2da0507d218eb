/*
 * qelwww.h - the shared records of the web request engine.
 *
 * CONFIG is the process's web configuration (one instance, filled once per
 * process from "qelwww.ini" and read by every request); SESSION is one
 * request, or one Java handle, with its parse lists, its response and its
 * cached conversion handles. Both are plain records: whoever makes one
 * zeroes it first, and whoever frees a SESSION closes its conversion
 * handles (QelWWW_FreeIconvHandles, qelutil.h) and deletes the objects it
 * owns (the three parse lists and the response).
 *
 * Included by every module of the web engine (www/base and www/eng) and by
 * the two entry points. The client-services handles of SESSION.csv are kept
 * as opaque pointers at this layer; the engine above gives them their types.
 */
#ifndef QELWWW_H
#define QELWWW_H

#include "com/lg/qelcsv.h"
#include "iconv/qeliconv.h"
#include "os/qelos.h"

#include <stdint.h>

class Base64;
class OutputDriver;
class Parse;

/* Sizes of the text fields of CONFIG and SESSION (with the terminator). */
enum {
    QELWWW_PATH_SIZE = 4096,    /* every path and page name */
    QELWWW_LIST_SIZE = 4095,    /* server access and user-id cache lists */
    QELWWW_PRINTERS_SIZE = 21,  /* printer kinds: 20 characters */
    QELWWW_FOLDER_SIZE = 321,   /* folder name */
    QELWWW_SERVER_SIZE = 255,   /* server host name */
    QELWWW_USER_SIZE = 129,     /* user id and password */
    QELWWW_AUTOFIND_SIZE = 812, /* the viewer's search text */
    QELWWW_LEVEL_SIZE = 10,     /* browser level */
    QELWWW_LANGUAGE_SIZE = 4,   /* three-letter language */
    QELWWW_JREVERSION_SIZE = 16 /* applet JRE version */
};

/* The three characters of the no-HTML record form: a block opens with
 * cBegin "BEGIN" cEnd, values are bracketed by cBegin and cEnd, fields are
 * joined by cSeparator. */
typedef struct _OUTPUT_DELIMITERS {
    char cBegin;
    char cEnd;
    char cSeparator;
} OUTPUT_DELIMITERS;

/* The web configuration of the process. Switches are int 0 or 1. */
typedef struct _CONFIG {
    int           iAfpViewOpt;
    int           iLineViewOpt;
    int           iEmailViewOpt;
    int           iMetaViewOpt;
    int           iFolderDesc;
    int           iActions; /* 1 view notes, 2 add notes, 4 server printing */
    char          szServerPrinters[QELWWW_PRINTERS_SIZE];
    int           bAutoDocRetrieval;
    int           bShowSearchString;
    int           bNoLinks;
    unsigned long ulMaxHits;
    int           bAddExtension;
    int           bAddFieldsToDocid;
    int           bShowDocLocation;
    int           bEncryptCookies;
    int           bEncryptURL;
    int           iAppletVersion;
    char          szAppletJREVersion[QELWWW_JREVERSION_SIZE];
    char          szJreDownloadPathforIE[QELWWW_PATH_SIZE];
    char          szJreDownloadPathforNN[QELWWW_PATH_SIZE];
    int           iPort;
    char          cConnectType; /* 'T' TCP/IP, 'L' local */
    const char   *pszVersion;
    unsigned long ulFileMemSize;
    unsigned long ulCacheSize;
    int           iCacheMin;
    int           iCacheMax;
    int           bDocCaching;
    int           bCommandLine;
    int           bLog;
    char          szLogFile[QELWWW_PATH_SIZE];
    int           iCodepage;
    char          szDemoExePath[QELWWW_PATH_SIZE];
    char          szInstallDir[QELWWW_PATH_SIZE];
    char          szCgiDir[QELWWW_PATH_SIZE];
    char          szCgiConfig[QELWWW_PATH_SIZE];
    char          szCgiLockFile[QELWWW_PATH_SIZE];
    char          szCacheDir[QELWWW_PATH_SIZE];
    char          szTempDir[QELWWW_PATH_SIZE];
    char          szTemplateDir[QELWWW_PATH_SIZE];
    char          szLocaleDir[QELWWW_PATH_SIZE];
    char          szImageDir[QELWWW_PATH_SIZE];
    char          szAppletDir[QELWWW_PATH_SIZE];
    char          szAppletCacheDir[QELWWW_PATH_SIZE];
    char          szAfp2HtmlDir[QELWWW_PATH_SIZE];
    char          szAfp2HtmlConfig[QELWWW_PATH_SIZE];
    int           bA2HUseExe;
    char          szAfp2PdfDir[QELWWW_PATH_SIZE];
    char          szAfp2PdfConfig[QELWWW_PATH_SIZE];
    int           bA2PUseExe;
    char          szXenosDir[QELWWW_PATH_SIZE];
    char          szXenosConfig[QELWWW_PATH_SIZE];
    char          szLanguage[QELWWW_LANGUAGE_SIZE];
    char          szServerAccessList[QELWWW_LIST_SIZE];
    int           bReportServerTimeout;
    char          szUserIDCacheList[QELWWW_LIST_SIZE];
    char          szKeyFile[QELWWW_PATH_SIZE]; /* the installation key's file; empty: the
                                                  configuration directory's (qelckey.h) */
    char             *pIniFileBuf;             /* owned */
    OUTPUT_DELIMITERS OutputDelims;
    ArcOSType         osLevel;
    Base64           *pBase64; /* owned */
    ArcIconvHandle   *pIconvHandleFrom1208;
    ArcIconvHandle   *pIconvHandleTo1208;
    ArcIconvHandle   *pIconvHandleFrom1200;
    ArcIconvHandle   *pIconvHandleTo1200;
    void             *thread_mutex;
    void             *resource_mutex;
} CONFIG;

/* One cached conversion handle of a SESSION: at most one per (in, out)
 * pair, newest first. Closed with the SESSION (QelWWW_FreeIconvHandles). */
typedef struct _ICONV_HANDLE_INFO {
    uint32_t                   in;
    uint32_t                   out;
    ArcIconvHandle            *pHandle;
    struct _ICONV_HANDLE_INFO *pNext;
} ICONV_HANDLE_INFO;

/* Browser types (bits) and platforms of BROWSER. */
enum {
    QELWWW_BROWSER_IE = 1,       /* named "IE" */
    QELWWW_BROWSER_NETSCAPE = 2, /* every other browser, named "Netscape" */
    QELWWW_PLATFORM_WIN95 = 1,
    QELWWW_PLATFORM_WIN98 = 2,
    QELWWW_PLATFORM_WINNT = 4,
    QELWWW_PLATFORM_UNIX = 16
};

typedef struct _BROWSER {
    int  iType;
    int  iVersion;
    char szLevel[QELWWW_LEVEL_SIZE];
    int  iPlatform;
} BROWSER;

/* The request's CGI values. The three headers that tell a cross-site
 * request (Sec-Fetch-Site, Origin, Host) are borrowed from the process
 * environment by the CGI program; null when not sent (programs and the
 * Java bridge send none). */
typedef struct _CGI {
    char       *SCRIPT_NAME; /* owned */
    const char *pszFetchSite;
    const char *pszOrigin;
    const char *pszHost;
} CGI;

/* The client-services handles of a request. */
typedef struct _CSV {
    CsvServer *pServer;
    CsvFolder *pFolder;
    CsvDoc    *pDoc;
} CSV;

/* One request, or one Java handle. */
typedef struct _SESSION {
    int                iAfpViewOpt;
    int                iLineViewOpt;
    int                iEmailViewOpt;
    int                iMetaViewOpt;
    int                iActions;
    int                iAllocSize;
    int                iLogoff;
    char               szServerPrinters[QELWWW_PRINTERS_SIZE];
    int                bAutoDocRetrieval;
    int                bNoLinks;
    unsigned long      ulMaxHits;
    int                bAddExtension;
    int                bAddFieldsToDocid;
    int                bShowDocLocation;
    int                bEncryptCookies;
    int                bEncryptURL;
    int                bNoHTML;
    int                bNoHTMLOldFmt;
    int                bExtNoHTML;
    int                bAscii;
    int                bSendLogidCookie;
    int                bSendPWCookie;
    int                bDebugSpecified;
    int                bOrSearchCriteria;
    int                bCacheUserID;
    int                bHttps;    /* the request came over HTTPS: cookies carry Secure */
    int                iCodepage; /* this request's code page ("_codepage"); 0: CONFIG's */
    int                iPort;
    long               lLogID;
    int64_t            lLastUsed;
    char               cConnectType;
    char              *pszFunction;
    char              *pszFrame;
    char              *pszDateFmt;
    char              *pszHtmlTag;
    char               szHtmlPage[QELWWW_PATH_SIZE];
    char               szFolder[QELWWW_FOLDER_SIZE];
    char               szServer[QELWWW_SERVER_SIZE];
    char               szUser[QELWWW_USER_SIZE];
    char               szPassword[QELWWW_USER_SIZE];
    char               szLocalDir[QELWWW_PATH_SIZE];
    char               szTempPrefix[QELWWW_PATH_SIZE];
    char               szAppletCacheDir[QELWWW_PATH_SIZE];
    char               szAutofindString[QELWWW_AUTOFIND_SIZE];
    unsigned char      RestoreState;
    Parse             *pQueryList;
    Parse             *pUxaCookieQueryList;
    Parse             *pIECookieQueryList;
    OutputDriver      *pOutDrv;
    char              *pSegData;
    long               SegDataSize;
    char              *pTmpFile;
    char              *pDocData;
    long               DocDataSize;
    FILE              *pOutputFile;
    int                FileError;
    int                DataWrittenToFile;
    BROWSER            browser;
    CGI                cgi;
    CSV                csv;
    ICONV_HANDLE_INFO *pIconvHandleInfo;
    int                process_lock;
} SESSION;

/* The code page of the request: the one it named ("_codepage", kept in its
 * SESSION, never written into the shared CONFIG), else the configured one,
 * else the process locale's. Every reader of the configured page during a
 * request goes through this, so one request's page never reaches another. */
static inline int QelWWW_Codepage(const CONFIG *config, const SESSION *session)
{
    if (session != nullptr && session->iCodepage != 0)
        return session->iCodepage;
    if (config != nullptr && config->iCodepage != 0)
        return config->iCodepage;
    return static_cast<int>(ArcOS_GetCodePage());
}

/* Whether documents are kept in cache files. The Java session API switches
 * it off while other threads run requests, so it is read and written
 * atomically. */
static inline int QelWWW_DocCaching(const CONFIG *config)
{
    return __atomic_load_n(&config->bDocCaching, __ATOMIC_SEQ_CST);
}

/* The process's code-page start-up handle, set by the program's start-up;
 * while it is null every conversion of the web engine fails. */
extern ArcIconvStartupHandle pWWWIconvStartupHandle;

#endif /* QELWWW_H */

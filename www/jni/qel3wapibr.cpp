/*
 * qel3wapibr.cpp - the session API's bulk retrieval, printers and one
 * engine action: apiBulkRetrieval streams the documents of the open
 * folder's hits (or of the signed document ids Java gives) to the folder
 * object's HitHandleCallback and DataCallback; apiGetServerPrinters lists
 * the server's printers; api runs one action of the web engine on the
 * handle's logon and open folder.
 *
 * api works on a SESSION of its own for each call, filled from the
 * handle's logon values, server session, open folder, script name and
 * converters, and hands back only the server session, the open folder and
 * the converters: no request parameter of one call reaches the next. Its
 * "UXAQS" cookie is written by the engine's own cookie writer (URL-escaped
 * values, the password sealed), and the handle's logon values are put back
 * after the set-up, so that nothing in a request or its cookie changes
 * whose session the action runs on. An action whose handler is not built
 * into this program answers row 507 as an unknown one does.
 */
#include "qel3wapii.h"

#include "com/lg/qelcsv.h"
#include "www/base/qelout.h"
#include "www/base/qelparse.h"
#include "www/base/qelutil.h"
#include "www/eng/qelcomm.h"
#include "www/eng/qelhtml.h"
#include "www/eng/qelwwweng.h"
#include "www/eng/qelwwwreq.h"
#include "www/eng/qelwwwrt.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

using qeljni::api_Server;
using qeljni::CALLBACKDATA;
using qeljni::check_for_jni_exception;
using qeljni::config;

namespace
{

void JNIHitHandleCallback(CsvServer *server, CsvHit *hit, unsigned long offset,
                          unsigned long length)
{
    CALLBACKDATA *cb = static_cast<CALLBACKDATA *>(server->pUserData);
    if (cb == nullptr || cb->hitHandleCallback == nullptr || hit == nullptr)
        return;
    jint number = static_cast<jint>(reinterpret_cast<intptr_t>(hit->pUserData));
    cb->env->CallVoidMethod(cb->jobjFolder, cb->hitHandleCallback, number,
                            static_cast<jint>(offset), static_cast<jint>(length));
    check_for_jni_exception(cb->env, "JNIHitHandleCallback");
}

CsvBool JNIBulkDataCallback(CsvServer *server, char *data, unsigned long length)
{
    CALLBACKDATA *cb = static_cast<CALLBACKDATA *>(server->pUserData);
    if (cb == nullptr || cb->dataCallback == nullptr ||
        length > static_cast<unsigned long>(INT_MAX))
        return 1;
    JNIEnv    *env = cb->env;
    jbyteArray arr = env->NewByteArray(static_cast<jsize>(length));
    check_for_jni_exception(env, "JNIBulkDataCallBack");
    if (arr == nullptr)
        return 1;
    env->SetByteArrayRegion(arr, 0, static_cast<jsize>(length), reinterpret_cast<jbyte *>(data));
    jboolean go = env->CallBooleanMethod(cb->jobjFolder, cb->dataCallback, arr);
    if (check_for_jni_exception(env, "JNIBulkDataCallBack"))
        go = JNI_FALSE;
    env->DeleteLocalRef(arr);
    if (go != JNI_TRUE)
        CsvCancelOperation(server);
    return 1;
}

jint br_BulkRetrieval(JNIEnv *env, SESSION *s, jobject jobjFolder, jobjectArray ids,
                      jobject jobjResult)
{
    if (qeljni::api_OpenFolderOrSay(env, s, jobjFolder, jobjResult))
        return 1;
    CsvServer   *srv = api_Server(s);
    CsvFolder   *folder = s->csv.pFolder;
    CALLBACKDATA cb{};
    cb.env = env;
    cb.session = s;
    cb.jobjFolder = jobjFolder;
    cb.hitHandleCallback = qeljni::api_MethodOf(env, jobjFolder, "HitHandleCallback", "(III)V",
                                                "QelWWWInterface_apiBulkRetrieval");
    cb.dataCallback = qeljni::api_MethodOf(env, jobjFolder, "DataCallback", "([B)Z",
                                           "QelWWWInterface_apiBulkRetrieval");
    if (cb.hitHandleCallback == nullptr || cb.dataCallback == nullptr) {
        QELJNI_LOG("apiBulkRetrieval: the folder object lacks HitHandleCallback or DataCallback");
        return -1;
    }
    jsize n = ids != nullptr ? env->GetArrayLength(ids) : 0;
    long  count = 0;
    if (n < 1) {
        count = CsvGetNumHits(srv, folder);
    } else {
        CsvDestroyAllHits(srv, folder);
        for (jsize i = 0; i < n; ++i) {
            jstring e = static_cast<jstring>(env->GetObjectArrayElement(ids, i));
            check_for_jni_exception(env, "QelWWWInterface_apiBulkRetrieval");
            if (e == nullptr)
                continue;
            std::string id;
            bool        ok = false;
            {
                qeljni::JavaChars chars(env, e, "QelWWWInterface_apiBulkRetrieval");
                if (chars.chars() != nullptr)
                    ok = qeljni::api_DocIdFromJava(&config, s, chars.chars(),
                                                   "Util_Convert failure apiBulkRetrieval()", &id);
                /* A forged id: nothing is fetched for any of them. */
                if (chars.chars() != nullptr && !ok)
                    qeljni::api_RefuseDocId(env, s, jobjResult, chars.chars());
            }
            env->DeleteLocalRef(e);
            if (!ok) {
                CsvDestroyAllHits(srv, folder);
                return 1;
            }
            CsvHit *hit = CsvRestoreHitFromBuffer(
                srv, folder, &id[0], config.bAddFieldsToDocid != 0, static_cast<CsvNum>(i));
            if (hit != nullptr)
                hit->pUserData = reinterpret_cast<void *>(static_cast<intptr_t>(count++));
        }
    }
    if (count <= 0)
        return 0;
    srv->pUserData = &cb;
    CsvRtn rtn = CsvDocRetrieve(srv, CsvGetFirstHit(srv, folder), nullptr, JNIHitHandleCallback,
                                JNIBulkDataCallback);
    srv->pUserData = nullptr;
    if (rtn.RC == CSV_RC_OKAY)
        return 0;
    qeljni::setReturnCodeAndMessage(env, &config, s, jobjResult, rtn);
    return 1;
}

jint br_GetServerPrinters(JNIEnv *env, SESSION *s, jobject jobjServer, jobject jobjResult)
{
    if (jobjServer == nullptr)
        return -1;
    CsvServer *srv = api_Server(s);
    if (srv == nullptr) {
        CsvMsgData d[1] = {{s->szServer, CSV_STRING}};
        qeljni::setReturnCodeAndMessage(env, &config, s, jobjResult, QELHTML_ROW_NO_CONNECTION, 2,
                                        d);
        return 1;
    }
    jmethodID addPrinter =
        qeljni::api_MethodOf(env, jobjServer, "addPrinter", "(Ljava/lang/String;)V",
                             "QelWWWInterface_apiGetServerPrinters");
    if (addPrinter == nullptr)
        return -1;
    CsvRtn rtn = CsvRetrievePrinters(srv);
    if (rtn.RC != CSV_RC_OKAY) {
        qeljni::setReturnCodeAndMessage(env, &config, s, jobjResult, rtn);
        return 1;
    }
    for (CsvPrinter *p = CsvGetFirstPrinter(srv); p != nullptr; p = CsvGetNextPrinter(p)) {
        jstring name =
            qeljni::api_PageToJava(env, s, p->pName, "QelWWWInterface_apiGetServerPrinters",
                                   "Util_Convert failure apiGetServerPrinters()");
        if (name == nullptr)
            continue;
        env->CallVoidMethod(jobjServer, addPrinter, name);
        check_for_jni_exception(env, "QelWWWInterface_apiGetServerPrinters");
        env->DeleteLocalRef(name);
    }
    return 0;
}

/* ---- api ------------------------------------------------------------------------------ */

/* The actions of api: the engine handler of the same name runs, after the
 * folder of "_folder" is opened where the row says. */
struct ApiAction {
    const char *name;
    const char *shortname; /* null: none */
    bool        open_folder;
    bool        destroy_hits; /* the hit comes from the request's document id */
};

const ApiAction kApiActions[] = {
    {"retrieve", "r", true, true},    {"getsegment", "g", true, false},
    {"updatedoc", "u", true, false},  {"printdocs", "p", true, false},
    {"getnotes", "n", true, false},   {"addnote", "a", true, false},
    {"YbA2H", nullptr, false, false},
};

const ApiAction *api_FindAction(const char *name)
{
    if (name == nullptr)
        return nullptr;
    for (const ApiAction &a : kApiActions)
        if (strcmp(name, a.name) == 0 || (a.shortname != nullptr && strcmp(name, a.shortname) == 0))
            return &a;
    return nullptr;
}

/* The "UXAQS" cookie of the handle's logon, as the engine's cookie writer
 * makes it (its attributes cut off); empty when it makes none. */
std::string api_Cookie(SESSION *rs)
{
    OutputDriver writer(&config, rs);
    rs->bSendPWCookie = 1;
    rs->bSendLogidCookie = 0;
    rs->bEncryptCookies = config.bEncryptCookies;
    std::string cookie;
    if (!writer.setCookies())
        return cookie;
    for (unsigned i = 0; i < writer.getNumHttpHeaders(); ++i) {
        const char *name = nullptr, *value = nullptr;
        writer.getHttpHeader(i, &name, &value);
        if (name != nullptr && value != nullptr && strcmp(name, "Set-Cookie") == 0 &&
            strncmp(value, "UXAQS=", 6) == 0) {
            cookie.assign(value, strcspn(value, ";"));
            break;
        }
    }
    return cookie;
}

/* The logon values that a request may not change. */
void api_CopyLogon(SESSION *to, const SESSION *from)
{
    memcpy(to->szServer, from->szServer, sizeof to->szServer);
    memcpy(to->szUser, from->szUser, sizeof to->szUser);
    memcpy(to->szPassword, from->szPassword, sizeof to->szPassword);
    memcpy(to->szLocalDir, from->szLocalDir, sizeof to->szLocalDir);
    to->cConnectType = from->cConnectType;
    to->iPort = from->iPort;
}

/* Every document id of the request's "_d" (several are separated by 0x03)
 * carries this server's signature; false after row 501 for the first that
 * does not. The actions check their ids again where they use them. */
bool api_IdsSigned(SESSION *s)
{
    char *given = s->pQueryList != nullptr ? s->pQueryList->getItemN("_d", "_docid", s->bEncryptURL)
                                           : nullptr;
    if (given == nullptr)
        return true;
    std::string all = given;
    free(given);
    for (size_t at = 0; at <= all.size();) {
        size_t      end = all.find('\x03', at);
        std::string one = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
        std::vector<char> buf(one.begin(), one.end());
        buf.push_back('\0');
        if (!QelWWW_CheckDocId(&config, s, buf.data())) {
            QelWWW_RefuseDocId(&config, s, one.c_str());
            return false;
        }
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return true;
}

void api_Run(JNIEnv *env, SESSION *h, jstring query_string, jobject jobjResult)
{
    if (jobjResult == nullptr)
        return;
    jclass cls = env->GetObjectClass(jobjResult);
    check_for_jni_exception(env, "QelWWWInterface_api 001");
    if (cls == nullptr)
        return;
    jmethodID set =
        env->GetMethodID(cls, "setHttpHeader", "(Ljava/lang/String;Ljava/lang/String;)V");
    check_for_jni_exception(env, "QelWWWInterface_api 001");
    if (set == nullptr) {
        env->DeleteLocalRef(cls);
        return;
    }
    qeljni::JavaChars query(env, query_string, "QelWWWInterface_api 001");
    if (query.failed()) {
        env->DeleteLocalRef(cls);
        return;
    }
    qeljni::OwnedSession rs;
    rs.s = static_cast<SESSION *>(calloc(1, sizeof(SESSION)));
    if (rs.s == nullptr) {
        env->DeleteLocalRef(cls);
        return;
    }
    SESSION *s = rs.s;
    /* A handle that is not logged on answers nothing: no header, no body. */
    if (api_Server(h) == nullptr) {
        env->DeleteLocalRef(cls);
        return;
    }
    s->process_lock = -1;
    api_CopyLogon(s, h);
    s->csv.pServer = api_Server(h);
    s->csv.pFolder = h->csv.pFolder;
    s->pIconvHandleInfo = h->pIconvHandleInfo;
    h->pIconvHandleInfo = nullptr;
    if (h->cgi.SCRIPT_NAME != nullptr)
        s->cgi.SCRIPT_NAME = strdup(h->cgi.SCRIPT_NAME);
    s->pOutDrv = new (std::nothrow) OutputDriver(&config, s);

    if (s->pOutDrv != nullptr) {
        std::string cookie = api_Cookie(s);
        int init = QelWWW_InitSession(&config, s, query.chars(), s->cgi.SCRIPT_NAME, nullptr,
                                      cookie.empty() ? nullptr : cookie.c_str());
        api_CopyLogon(s, h);
        if (init == 0) {
            const ApiAction     *a = api_FindAction(s->pszFunction);
            const QELWWW_ACTION *row = a != nullptr ? QelWWW_FindAction(a->name) : nullptr;
            if (a != nullptr && !a->open_folder) {
                ArcWWW_ShowApplet(&config, s, "YbAfp2Html");
            } else if (row == nullptr || row->handler == nullptr) {
                CsvMsgData d[1] = {{s->pszFunction, CSV_STRING}};
                CmGuiIssueMessage(&config, s, 1, QELHTML_ROW_NO_FUNCTION, 2, d);
            } else if (api_IdsSigned(s) && CS_OpenFolder(&config, s)) {
                if (a->destroy_hits)
                    CsvDestroyAllHits(s->csv.pServer, s->csv.pFolder);
                row->handler(&config, s);
            }
        }
        /* The action's open document is not kept: no later call reads it. */
        if (s->csv.pDoc != nullptr)
            CsvCloseDoc(s->csv.pDoc);
        s->csv.pDoc = nullptr;
        if (qeljni::HandOverResponse(env, s->pOutDrv, cls, jobjResult, set))
            QELJNI_LOG("QelWWWInterface_api: response handed over");
    }
    /* What the action changed of the server session stays with the handle. */
    if (s->csv.pServer != api_Server(h))
        __atomic_store_n(&h->csv.pServer, s->csv.pServer, __ATOMIC_SEQ_CST);
    h->csv.pFolder = s->csv.pFolder;
    h->pIconvHandleInfo = s->pIconvHandleInfo;
    s->pIconvHandleInfo = nullptr;
    memset(s->szPassword, 0, sizeof s->szPassword);
    env->DeleteLocalRef(cls);
}

} // namespace

/* The document buffer of the SESSION that the folder's pUserData names: a
 * data callback of the shape CsvOpenDoc takes. */
CsvBool JNIDataCallback(CsvFolder *folder, void *data, long length)
{
    SESSION *s = folder != nullptr ? static_cast<SESSION *>(folder->pUserData) : nullptr;
    if (s == nullptr || length < 0 || s->DocDataSize > LONG_MAX - length)
        return 0;
    char *grown =
        static_cast<char *>(realloc(s->pDocData, static_cast<size_t>(s->DocDataSize + length)));
    if (grown == nullptr && s->DocDataSize + length > 0)
        return 0;
    if (length > 0)
        memcpy(grown + s->DocDataSize, data, static_cast<size_t>(length));
    s->pDocData = grown;
    s->DocDataSize += length;
    return 1;
}

/* ---- the exports ---------------------------------------------------------------------- */

jint Java_com_zel_vamo_yb_QelWWWInterface_apiBulkRetrieval(JNIEnv *env, jobject, jint session_int,
                                                           jobject      jobjFolder,
                                                           jobjectArray jobjaIds,
                                                           jobject      jobjResult)
{
    if (jobjFolder == nullptr)
        return -1;
    return qeljni::api_IntOnHandle(session_int, "apiBulkRetrieval", [&](SESSION *s) {
        return br_BulkRetrieval(env, s, jobjFolder, jobjaIds, jobjResult);
    });
}

jint Java_com_zel_vamo_yb_QelWWWInterface_apiGetServerPrinters(JNIEnv *env, jobject,
                                                               jint session_int, jobject jobjServer,
                                                               jobject jobjResult)
{
    return qeljni::api_IntOnHandle(session_int, "apiGetServerPrinters", [&](SESSION *s) {
        return br_GetServerPrinters(env, s, jobjServer, jobjResult);
    });
}

void Java_com_zel_vamo_yb_QelWWWInterface_api(JNIEnv *env, jobject, jint session_int,
                                              jstring query_string, jobject jobjResult)
{
    qeljni::api_OnHandleVoid(session_int, "api", [&](SESSION *s) {
        api_Run(env, s, query_string, jobjResult);
        return true;
    });
}

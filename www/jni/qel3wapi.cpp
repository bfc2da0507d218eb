/*
 * qel3wapi.cpp - the session API of the Java bridge, first part: handles,
 * logon, logoff, password change, single-node mode, cancel, and the
 * return-code object that every session-API method fills on a failure.
 *
 * Results of the int methods: 0 success; 1 failure, described in the
 * return-code object (setRc gets the message number users see, setMsg its
 * text in UTF-8); -1 when the handle names no SESSION (zero, stale or
 * forged), a required string argument is null, or the VM could not give a
 * string's characters: nothing is done and the return-code object is left
 * untouched. The void methods do nothing for such a handle.
 *
 * apiLogon answers 1 for every result other than 0, the password-change
 * result CSV_RC_PASSWORD_CHANGE included, because callers test for 0: the
 * handle is then logged on nonetheless and the return-code object names the
 * message, so Java can change the password on that handle with apiChgPwd.
 *
 * A local_dir given to apiLogon is taken only when it is the directory that
 * the server's section "@SRV@_<server>" of the configuration lists
 * (DIRECTORY, or its first entry); any other is refused with row 122 before
 * a logon is tried, so a Java caller cannot open an archive of its own
 * choosing. Client services check it once more against the instance
 * configuration.
 *
 * Process-wide effects: apiInitialize switches document caching off
 * (CONFIG.bDocCaching, stored atomically); apiLogon sets disconnect mode
 * and compression (1, 0, 0) for every later logon, and
 * apiSetSingleNodeLogin on a handle without a server the single-node mode
 * of every later logon (client services keep these flags atomically).
 *
 * One handle serves one call at a time, except cancel, which comes from
 * another thread while an operation of the handle runs: it reads the
 * handle's server session atomically and pins the SESSION (qeljni.h), and
 * client services check that the session is still listed before they touch
 * it.
 */
#include "qel3wapii.h"
#include "qelwwwsl.h"

#include "com/lg/qelcsv.h"
#include "www/base/qelutil.h"
#include "www/eng/qelhtml.h"
#include "www/eng/qelutilcfg.h"

#include <cstdlib>
#include <cstring>
#include <string>

using qeljni::api_Server;
using qeljni::check_for_jni_exception;
using qeljni::config;
using qeljni::JavaChars;
using qeljni::Pin;

namespace
{

void api_SetServer(SESSION *s, CsvServer *srv)
{
    __atomic_store_n(&s->csv.pServer, srv, __ATOMIC_SEQ_CST);
}

/* Fills the return-code object with row and one text insert. */
void api_Refuse(JNIEnv *env, SESSION *s, jobject jobjResult, int row, const char *insert)
{
    CsvMsgData d[1] = {{const_cast<char *>(insert != nullptr ? insert : ""), CSV_STRING}};
    qeljni::setReturnCodeAndMessage(env, &config, s, jobjResult, row, 2, d);
}

/* Converts a Java text (UTF-8) to the configured page into field (size
 * bytes). A failed conversion logs failure_text and keeps the text as it
 * came. False when the result does not fit. */
bool api_ToPage(SESSION *s, const char *text, char *field, size_t size, const char *failure_text)
{
    size_t length = strlen(text);
    char  *converted = nullptr;
    size_t converted_len = 0;
    int    page = QelWWW_Codepage(&config, s);
    if (Util_Convert(s, 1208, static_cast<uint32_t>(page), text, length + 1, &converted,
                     &converted_len) != ARCICONV_OKAY ||
        converted == nullptr) {
        QELJNI_LOG("%s", failure_text);
        free(converted);
        converted = nullptr;
    }
    const char *use = converted != nullptr ? converted : text;
    size_t      use_len = strnlen(use, converted != nullptr ? converted_len : length + 1);
    bool        fits = use_len < size;
    if (fits) {
        memcpy(field, use, use_len);
        field[use_len] = '\0';
    }
    if (converted != nullptr) {
        memset(converted, 0, converted_len);
        free(converted);
    }
    return fits;
}

/* Whether dir is the local directory that the configuration lists for
 * server: the whole DIRECTORY value of its section, or the first of its
 * comma-separated directories, trailing '/' aside. */
bool api_LocalDirListed(const char *server, const char *dir)
{
    std::string listed;
    std::string section = std::string("@SRV@_") + server;
    if (!Util_GetIniValue(&config, section.c_str(), "DIRECTORY", &listed) || listed.empty())
        return false;
    auto trim = [](std::string p) {
        while (p.size() > 1 && p.back() == '/')
            p.pop_back();
        return p;
    };
    return listed == dir || trim(listed.substr(0, listed.find(','))) == trim(dir);
}

jint api_Logon(JNIEnv *env, SESSION *s, jstring server, jstring user, jstring password,
               jint connect_type, jint port, jstring local_dir, jobject jobjResult)
{
    JavaChars jserver(env, server, "apiLogon");
    JavaChars juser(env, user, "apiLogon");
    JavaChars jpassword(env, password, "apiLogon");
    JavaChars jdir(env, local_dir, "apiLogon");
    if (jserver.failed() || juser.failed() || jpassword.failed() || jdir.failed())
        return -1;
    struct {
        const char *text;
        char       *field;
        size_t      size;
        const char *failure;
        const char *name;
    } values[] = {
        {jserver.chars(), s->szServer, sizeof s->szServer, "Util_Convert failure apiLogon() 001",
         "server"},
        {juser.chars(), s->szUser, sizeof s->szUser, "Util_Convert failure apiLogon() 002", "user"},
        {jpassword.chars(), s->szPassword, sizeof s->szPassword,
         "Util_Convert failure apiLogon() 003", "password"},
    };
    for (auto &v : values)
        if (!api_ToPage(s, v.text, v.field, v.size, v.failure)) {
            /* A value longer than its field is refused, never cut. */
            api_Refuse(env, s, jobjResult, QELHTML_ROW_NOT_SPECIFIED, v.name);
            return 1;
        }
    if (jdir.chars() != nullptr) {
        if (!api_LocalDirListed(s->szServer, jdir.chars())) {
            QELJNI_LOG("apiLogon: local directory >%s< of server >%s< refused", jdir.chars(),
                       s->szServer);
            api_Refuse(env, s, jobjResult, QELHTML_ROW_NO_CONNECTION, s->szServer);
            return 1;
        }
        snprintf(s->szLocalDir, sizeof s->szLocalDir, "%s", jdir.chars());
    }
    s->cConnectType = static_cast<char>(connect_type & 0xFF);
    s->iPort = port;

    CsvSetServerDisconnectMode(nullptr, 1);
    CsvSetServerCompressionMode(nullptr, 1, 0, 0);
    CsvServer *srv = nullptr;
    CsvRtn     rtn = CsvLogon(s->szServer, s->szServer, s->szUser, s->szPassword, s->cConnectType,
                              s->iPort, s->szLocalDir, &srv);
    if (srv != nullptr)
        api_SetServer(s, srv);
    if (rtn.RC == CSV_RC_OKAY)
        return 0;
    qeljni::setReturnCodeAndMessage(env, &config, s, jobjResult, rtn);
    return 1;
}

jint api_Logoff(JNIEnv *env, SESSION *s, jobject jobjResult)
{
    CsvServer *srv = api_Server(s);
    if (srv == nullptr || !CsvLoggedOn(srv)) {
        /* Nothing to end: a failure, not a silent success. */
        api_Refuse(env, s, jobjResult, QELHTML_ROW_NO_CONNECTION, s->szServer);
        return 1;
    }
    CsvLogoff(srv, 0);
    api_SetServer(s, nullptr);
    /* The open folder belonged to the server session and went with it. */
    s->csv.pFolder = nullptr;
    return 0;
}

jint api_ChgPwd(JNIEnv *env, SESSION *s, jstring new_password, jobject jobjResult)
{
    JavaChars jnew(env, new_password, "apiChgPwd");
    if (jnew.failed())
        return -1;
    char fresh[QELWWW_USER_SIZE];
    if (!api_ToPage(s, jnew.chars(), fresh, sizeof fresh, "Util_Convert failure apiChgPwd()")) {
        api_Refuse(env, s, jobjResult, QELHTML_ROW_NOT_SPECIFIED, "new_password");
        return 1;
    }
    CsvServer *srv = api_Server(s);
    if (srv == nullptr || !CsvLoggedOn(srv)) {
        memset(fresh, 0, sizeof fresh);
        api_Refuse(env, s, jobjResult, QELHTML_ROW_NO_CONNECTION, s->szServer);
        return 1;
    }
    CsvRtn rtn = CsvChangePassword(srv, s->szPassword, fresh, fresh);
    if (rtn.RC == CSV_RC_OKAY) {
        memcpy(s->szPassword, fresh, sizeof s->szPassword);
        memset(fresh, 0, sizeof fresh);
        return 0;
    }
    memset(fresh, 0, sizeof fresh);
    qeljni::setReturnCodeAndMessage(env, &config, s, jobjResult, rtn);
    return 1;
}

/* Both forms of setReturnCodeAndMessage: text and number come from get;
 * tags[0..6] name the places of the exception checks. */
template <typename Get>
void api_SetRc(JNIEnv *env, SESSION *session, jobject jobjResult, const char *const tags[7],
               const char *failure_text, Get get)
{
    if (jobjResult == nullptr)
        return;
    jclass cls = env->GetObjectClass(jobjResult);
    check_for_jni_exception(env, tags[0]);
    if (cls == nullptr)
        return;
    jmethodID setRc = env->GetMethodID(cls, "setRc", "(I)V");
    check_for_jni_exception(env, tags[1]);
    jmethodID setMsg = env->GetMethodID(cls, "setMsg", "(Ljava/lang/String;)V");
    check_for_jni_exception(env, tags[2]);

    int   number = 0;
    char *text = get(&number);
    if (setRc != nullptr) {
        env->CallVoidMethod(jobjResult, setRc, static_cast<jint>(number));
        check_for_jni_exception(env, tags[3]);
    }
    if (text != nullptr) {
        char  *utf8 = nullptr;
        size_t utf8_len = 0;
        int    page = QelWWW_Codepage(&config, session);
        if (session == nullptr ||
            Util_Convert(session, static_cast<uint32_t>(page), 1208, text, strlen(text) + 1, &utf8,
                         &utf8_len) != ARCICONV_OKAY ||
            utf8 == nullptr || memchr(utf8, '\0', utf8_len) == nullptr) {
            QELJNI_LOG("%s", failure_text);
            free(utf8);
            utf8 = nullptr;
        }
        jstring jtext = qeljni::NewJavaString(env, utf8 != nullptr ? utf8 : text, tags[4]);
        if (jtext != nullptr) {
            if (setMsg != nullptr) {
                env->CallVoidMethod(jobjResult, setMsg, jtext);
                check_for_jni_exception(env, tags[5]);
            }
            env->DeleteLocalRef(jtext);
            check_for_jni_exception(env, tags[6]);
        }
        free(utf8);
        free(text);
    }
    env->DeleteLocalRef(cls);
}

const char *const api_RtnTags[7] = {"setReturnCodeAndMessage 001", "setReturnCodeAndMessage 002",
                                    "setReturnCodeAndMessage 003", "setReturnCodeAndMessage 004",
                                    "setReturnCodeAndMessage 005", "setReturnCodeAndMessage 006",
                                    "setReturnCodeAndMessage 007"};
const char *const api_RowTags[7] = {"setReturnCodeAndMessage A001", "setReturnCodeAndMessage A002",
                                    "setReturnCodeAndMessage A003", "setReturnCodeAndMessage A004",
                                    "setReturnCodeAndMessage A005", "setReturnCodeAndMessage A006",
                                    "setReturnCodeAndMessage A007"};

} // namespace

namespace qeljni
{

void setReturnCodeAndMessage(JNIEnv *env, CONFIG *cfg, SESSION *session, jobject jobjResult,
                             CsvRtn rtn)
{
    api_SetRc(env, session, jobjResult, api_RtnTags, "Util_Convert failure setReturnCodeMessage()",
              [&](int *number) { return GetMsg(cfg, session, rtn, number); });
}

void setReturnCodeAndMessage(JNIEnv *env, CONFIG *cfg, SESSION *session, jobject jobjResult,
                             int row, int num_dec_points, const void *inserts)
{
    api_SetRc(env, session, jobjResult, api_RowTags, "Util_Convert failure setReturnCode1Message()",
              [&](int *number) {
                  return CmGuiGetMessage(cfg, session, row, num_dec_points, inserts, number);
              });
}

} // namespace qeljni

/* ---- the exports ------------------------------------------------------------------------
 * No C++ exception may cross into the VM: each export ends one that the
 * engine or client services let out (memory running out) with a log line
 * and its failure result. */

jint Java_com_zel_vamo_yb_QelWWWInterface_apiInitialize(JNIEnv *, jobject)
{
    try {
        API_ENTER("apiInitialize");
        __atomic_store_n(&config.bDocCaching, 0, __ATOMIC_SEQ_CST);
        SESSION *s = static_cast<SESSION *>(calloc(1, sizeof(SESSION)));
        jint     handle = 0;
        if (s != nullptr) {
            s->process_lock = -1;
            handle = qeljni::HandleNew(s);
            if (handle == 0)
                free(s);
        }
        API_LEAVE("apiInitialize", handle != 0);
        return handle;
    } catch (...) {
        QELJNI_LOG("apiInitialize: out of memory");
        return 0;
    }
}

void Java_com_zel_vamo_yb_QelWWWInterface_apiTerminate(JNIEnv *, jobject, jint session_int)
{
    SESSION *s = qeljni::HandleFree(session_int);
    if (s == nullptr)
        return;
    API_ENTER("apiTerminate");
    qeljni::FreeSession(s);
    API_LEAVE("apiTerminate", true);
}

void Java_com_zel_vamo_yb_QelWWWInterface_apiSetAppName(JNIEnv *env, jobject, jint session_int,
                                                        jstring appName)
{
    qeljni::api_OnHandleVoid(session_int, "apiSetAppName", [&](SESSION *s) {
        JavaChars name(env, appName, "apiSetAppName");
        if (name.failed())
            return false;
        char *copy = name.chars() != nullptr ? strdup(name.chars()) : nullptr;
        if (name.chars() != nullptr && copy == nullptr)
            return false;
        free(s->cgi.SCRIPT_NAME);
        s->cgi.SCRIPT_NAME = copy;
        return true;
    });
}

jint Java_com_zel_vamo_yb_QelWWWInterface_apiLogon(JNIEnv *env, jobject, jint session_int,
                                                   jstring server, jstring user, jstring password,
                                                   jint connect_type, jint port, jstring local_dir,
                                                   jobject jobjResult)
{
    if (server == nullptr || user == nullptr || password == nullptr)
        return -1;
    return qeljni::api_IntOnHandle(session_int, "apiLogon", [&](SESSION *s) {
        return api_Logon(env, s, server, user, password, connect_type, port, local_dir, jobjResult);
    });
}

jint Java_com_zel_vamo_yb_QelWWWInterface_apiLogoff(JNIEnv *env, jobject, jint session_int,
                                                    jobject jobjResult)
{
    return qeljni::api_IntOnHandle(session_int, "apiLogoff",
                                   [&](SESSION *s) { return api_Logoff(env, s, jobjResult); });
}

jint Java_com_zel_vamo_yb_QelWWWInterface_apiChgPwd(JNIEnv *env, jobject, jint session_int,
                                                    jstring new_password, jobject jobjResult)
{
    if (new_password == nullptr)
        return -1;
    return qeljni::api_IntOnHandle(session_int, "apiChgPwd", [&](SESSION *s) {
        return api_ChgPwd(env, s, new_password, jobjResult);
    });
}

void Java_com_zel_vamo_yb_QelWWWInterface_apiSetSingleNodeLogin(JNIEnv *, jobject, jint session_int,
                                                                jint snl)
{
    Pin      pin(session_int);
    SESSION *s = pin.session();
    if (s == nullptr)
        return;
    QELJNI_LOG("setMode: single node logon = %d", static_cast<int>(snl));
    CsvSetServerSingleNodeLogin(api_Server(s), static_cast<CsvBool>(snl & 0xFF));
}

void Java_com_zel_vamo_yb_QelWWWInterface_cancel(JNIEnv *, jobject, jint session_int)
{
    Pin      pin(session_int);
    SESSION *s = pin.session();
    if (s == nullptr)
        return;
    CsvCancelOperation(api_Server(s));
}

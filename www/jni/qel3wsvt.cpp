/*
 * qel3wsvt.cpp - request mode of the Java bridge: the native methods through
 * which a servlet runs the web request engine in its own process.
 *
 * initialize sets the process up once (the one CONFIG, the message catalog,
 * the code-page layer, client services), terminate ends it; main runs one
 * HTTP request on a fresh SESSION and hands the response's headers and body
 * to a Java response object (any object with setHttpHeader
 * "(Ljava/lang/String;Ljava/lang/String;)V" and a field data "[B");
 * encodeString and decodeString expose the engine's Base64 coder.
 *
 * main receives the request text, the script name, the user agent and the
 * Cookie header, and no other request header: the dispatcher's cross-site
 * refusal of changing actions (Sec-Fetch-Site, Origin against Host) cannot
 * run here. The servlet must refuse cross-site requests itself before it
 * calls main.
 *
 * Each main call works on its own SESSION, so a "_codepage" of one call
 * stays in that call's SESSION and concurrent calls each see their own
 * page; CONFIG is only read between initialize and terminate.
 */
#include "qel3wapii.h"
#include "qeljni.h"
#include "qelwwwsl.h"

#include "com/lg/qelcsv.h"
#include "iconv/qeliconv.h"
#include "msgs/qelmsgs.h"
#include "www/base/qelbas64.h"
#include "www/base/qelout.h"
#include "www/base/qelutil.h"
#include "www/eng/qelcomm.h"
#include "www/eng/qelwwweng.h"
#include "www/eng/qelwwwreq.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace qeljni
{

bool check_for_jni_exception(JNIEnv *env, const char *tag)
{
    jthrowable pending = env->ExceptionOccurred();
    if (pending == nullptr)
        return false;
    QELJNI_LOG("Java JNI Exception! [%s]", tag);
    env->ExceptionDescribe();
    env->ExceptionClear();
    env->DeleteLocalRef(pending);
    return true;
}

void api_DropSession(SESSION *s)
{
    QelWWW_FreeIconvHandles(s);
    QelWWW_TermSession(s);
    delete s->pOutDrv;
    free(s);
}

} // namespace qeljni

using qeljni::check_for_jni_exception;
using qeljni::config;
using qeljni::JavaChars;

namespace
{

/* A header text as a Java string: its bytes as UTF-8 when they are, else
 * byte for byte as ISO 8859-1 characters, the form in which a servlet
 * writes header values back, so the bytes on the wire stay the engine's. */
jstring svt_HeaderString(JNIEnv *env, const char *text)
{
    size_t length = strlen(text);
    if (qeljni::IsModifiedUtf8(text, length))
        return qeljni::NewJavaString(env, text, "QelWWWInterface_main 001");
    std::string latin;
    try {
        for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p)
            if (*p < 0x80) {
                latin += static_cast<char>(*p);
            } else {
                latin += static_cast<char>(0xC0 | (*p >> 6));
                latin += static_cast<char>(0x80 | (*p & 0x3F));
            }
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    return qeljni::NewJavaString(env, latin.c_str(), "QelWWWInterface_main 001");
}

/* Hands the response's headers to jobjResult with set (its setHttpHeader).
 * False when a string could not be made: the JNI work stops there. */
bool svt_Headers(JNIEnv *env, OutputDriver *out, jobject jobjResult, jmethodID set)
{
    for (unsigned i = 0; i < out->getNumHttpHeaders(); i++) {
        const char *name = nullptr;
        const char *value = nullptr;
        out->getHttpHeader(i, &name, &value);
        if (name == nullptr || value == nullptr)
            continue;
        jstring jname = svt_HeaderString(env, name);
        jstring jvalue = jname != nullptr ? svt_HeaderString(env, value) : nullptr;
        if (jname == nullptr || jvalue == nullptr) {
            QELJNI_LOG("QelWWWInterface_main: header %u could not be handed over", i);
            if (jname != nullptr)
                env->DeleteLocalRef(jname);
            return false;
        }
        env->CallVoidMethod(jobjResult, set, jname, jvalue);
        env->DeleteLocalRef(jname);
        env->DeleteLocalRef(jvalue);
        check_for_jni_exception(env, "QelWWWInterface_main 001");
    }
    return true;
}

/* Stores the body in the field data of jobjResult; a class without the
 * field gets no body. */
void svt_Body(JNIEnv *env, OutputDriver *out, jclass cls, jobject jobjResult)
{
    char  *body = nullptr;
    size_t size = 0;
    out->getData(&body, &size);
    if (body == nullptr)
        return;
    jfieldID data = env->GetFieldID(cls, "data", "[B");
    if (data == nullptr) {
        check_for_jni_exception(env, "QelWWWInterface_main 002");
        QELJNI_LOG("QelWWWInterface_main: the response has no field data");
    } else if (size > static_cast<size_t>(INT_MAX)) {
        QELJNI_LOG("QelWWWInterface_main: a body of %zu bytes does not fit a Java array", size);
    } else {
        jbyteArray array = env->NewByteArray(static_cast<jsize>(size));
        if (array == nullptr) {
            check_for_jni_exception(env, "QelWWWInterface_main 003");
            QELJNI_LOG("QelWWWInterface_main: NewByteArray of %zu bytes failed", size);
        } else {
            env->SetByteArrayRegion(array, 0, static_cast<jsize>(size),
                                    reinterpret_cast<const jbyte *>(body));
            if (!check_for_jni_exception(env, "QelWWWInterface_main 003")) {
                env->SetObjectField(jobjResult, data, array);
                check_for_jni_exception(env, "QelWWWInterface_main 004");
            }
            env->DeleteLocalRef(array);
            check_for_jni_exception(env, "QelWWWInterface_main 005");
        }
        check_for_jni_exception(env, "QelWWWInterface_main 002");
    }
    free(body);
}

void svt_Main(JNIEnv *env, jstring query_string, jstring script_name, jstring http_user_agent,
              jstring http_cookie, jobject jobjResult)
{
    if (jobjResult == nullptr) {
        QELJNI_LOG("QelWWWInterface_main: no response object");
        return;
    }
    jclass cls = env->GetObjectClass(jobjResult);
    if (cls == nullptr) {
        check_for_jni_exception(env, "QelWWWInterface_main 006");
        QELJNI_LOG("QelWWWInterface_main: GetObjectClass failed");
        return;
    }
    jmethodID set =
        env->GetMethodID(cls, "setHttpHeader", "(Ljava/lang/String;Ljava/lang/String;)V");
    if (set == nullptr) {
        check_for_jni_exception(env, "QelWWWInterface_main 001");
        QELJNI_LOG("QelWWWInterface_main: the response has no setHttpHeader");
        env->DeleteLocalRef(cls);
        return;
    }
    {
        JavaChars query(env, query_string, "QelWWWInterface_main 007");
        JavaChars script(env, script_name, "QelWWWInterface_main 007");
        JavaChars agent(env, http_user_agent, "QelWWWInterface_main 007");
        JavaChars cookie(env, http_cookie, "QelWWWInterface_main 007");
        if (query.failed() || script.failed() || agent.failed() || cookie.failed()) {
            env->DeleteLocalRef(cls);
            return;
        }
        qeljni::OwnedSession rs;
        rs.s = static_cast<SESSION *>(calloc(1, sizeof(SESSION)));
        if (rs.s == nullptr) {
            QELJNI_LOG("QelWWWInterface_main: pSession qel_calloc() failed!");
            env->DeleteLocalRef(cls);
            return;
        }
        rs.s->process_lock = -1;
        rs.s->pOutDrv = new (std::nothrow) OutputDriver(&config, rs.s);
        if (rs.s->pOutDrv == nullptr) {
            QELJNI_LOG("QelWWWInterface_main: new OutputDriver failed!");
            env->DeleteLocalRef(cls);
            return;
        }
        /* No Sec-Fetch-Site, Origin or Host reach the bridge: the SESSION's
         * cgi values stay null, and the servlet refuses cross-site requests. */
        if (QelWWW_InitSession(&config, rs.s, query.chars(), script.chars(), agent.chars(),
                               cookie.chars()) == 0)
            QelWWW_ProcessRequest(&config, rs.s);
        else
            QELJNI_LOG("QelWWWInterface_main: InitSession: failed!");

        if (svt_Headers(env, rs.s->pOutDrv, jobjResult, set))
            svt_Body(env, rs.s->pOutDrv, cls, jobjResult);
    }
    env->DeleteLocalRef(cls);
    check_for_jni_exception(env, "QelWWWInterface_main 006");
}

/* The Base64 coder of one encodeString or decodeString call. */
jstring svt_Code(JNIEnv *env, jstring str, bool encode, const char *tag)
{
    JavaChars text(env, str, tag);
    if (text.chars() == nullptr)
        return nullptr;
    Base64 *coder = new (std::nothrow) Base64();
    if (coder == nullptr)
        return nullptr;
    char *result = encode ? coder->encode(text.chars()) : coder->decode(text.chars());
    delete coder;
    jstring out = result != nullptr ? qeljni::NewJavaString(env, result, tag) : nullptr;
    free(result);
    return out;
}

/* Closes one of CONFIG's four conversion handles. */
void svt_CloseHandle(ArcIconvHandle **h)
{
    if (*h != nullptr)
        ArcICONV_Term(*h);
    *h = nullptr;
}

int svt_Initialize(JNIEnv *env, jstring config_dir, jint code_page)
{
    SESSION *s = static_cast<SESSION *>(calloc(1, sizeof(SESSION)));
    if (s == nullptr)
        return 6;
    s->process_lock = -1;
    s->pOutDrv = new (std::nothrow) OutputDriver(&config, s);
    if (s->pOutDrv == nullptr) {
        free(s);
        return 5;
    }
    int rc = 0;
    {
        JavaChars dir(env, config_dir, "initialize");
        /* A second initialize after a failed one starts from nothing. */
        QelWWW_TermConfig(&config);
        if (dir.failed() ||
            QelWWW_InitConfig(&config, s, nullptr, nullptr, dir.chars(), QELWWW_INI_NAME) != 0) {
            QELJNI_LOG("initialize: QelWWW_InitConfig failed!");
            rc = 3;
        }
        if (rc == 0) {
            QELJNI_LOG("initialize: Completed QelWWW_InitConfig()");
            s->pOutDrv->setInputCP(static_cast<unsigned long>(config.iCodepage));
            QELJNI_LOG("QelWWWInterface() Locale dir = %s", config.szLocaleDir);
            QELJNI_LOG("QelWWWInterface() Language   = %s", config.szLanguage);
            if (ArcMSGS_Init(config.szLocaleDir, config.szLanguage) != 0) {
                QELJNI_LOG("initialize: ArcMSGS_Init failed!");
                rc = 2;
            }
        }
        if (rc == 0) {
            QELJNI_LOG("initialize: Completed ArcMSGS_Init()");
            if (ArcICONV_Startup(&pWWWIconvStartupHandle, config.szLocaleDir) != ARCICONV_OKAY) {
                QELJNI_LOG("initialize: ArcICONV_Startup failed!");
                rc = 1;
            }
        }
        if (rc == 0) {
            QELJNI_LOG("initialize: Completed ArcICONV_Startup()");
            ArcIconvCP page = static_cast<ArcIconvCP>(config.iCodepage);
            /* The results are not looked at: a page without a converter
             * leaves its handle null, and its users go without. */
            ArcICONV_Init(pWWWIconvStartupHandle, 1208, page, &config.pIconvHandleFrom1208);
            ArcICONV_Init(pWWWIconvStartupHandle, page, 1208, &config.pIconvHandleTo1208);
            ArcICONV_Init(pWWWIconvStartupHandle, 1200, 1208, &config.pIconvHandleFrom1200);
            ArcICONV_Init(pWWWIconvStartupHandle, 1208, 1200, &config.pIconvHandleTo1200);
            if (!CS_Init(&config, s, code_page)) {
                QELJNI_LOG("initialize: CS_Init failed!");
                rc = 1;
            }
        }
        if (rc == 0) {
            QELJNI_LOG("initialize: Completed CS_Init()");
            CsvSetResGrpDestructExit(CS_ResGrpDestructExit);
            QELJNI_LOG("initialize: entering, version '%s'",
                       config.pszVersion != nullptr ? config.pszVersion : "");
        }
    }
    /* What a failing step wrote into the response is dropped with it. */
    qeljni::api_DropSession(s);
    return rc;
}

} // namespace

/* ---- the exports ---------------------------------------------------------------------
 * No C++ exception may cross into the VM: each export ends one that the
 * engine lets out (memory running out) with a log line. */

jint Java_com_zel_vamo_yb_QelWWWInterface_initialize(JNIEnv *env, jobject, jstring config_dir,
                                                     jint code_page)
{
    try {
        return svt_Initialize(env, config_dir, code_page);
    } catch (...) {
        QELJNI_LOG("initialize: out of memory");
        return 6;
    }
}

jint Java_com_zel_vamo_yb_QelWWWInterface_terminate(JNIEnv *, jobject)
{
    try {
        CsvTerm();
        /* Handles the session API left behind: their server sessions went
         * with CsvTerm; the SESSIONs go now and their ints name nothing. */
        qeljni::HandleFreeAll(qeljni::FreeSession);
        svt_CloseHandle(&config.pIconvHandleFrom1208);
        svt_CloseHandle(&config.pIconvHandleTo1208);
        svt_CloseHandle(&config.pIconvHandleFrom1200);
        svt_CloseHandle(&config.pIconvHandleTo1200);
        QelWWW_TermConfig(&config);
        if (pWWWIconvStartupHandle != nullptr)
            ArcICONV_Shutdown(pWWWIconvStartupHandle);
        pWWWIconvStartupHandle = nullptr;
    } catch (...) {
    }
    return 0;
}

void Java_com_zel_vamo_yb_QelWWWInterface_main(JNIEnv *env, jobject, jstring query_string,
                                               jstring script_name, jstring http_user_agent,
                                               jstring http_cookie, jobject jobjResult)
{
    try {
        svt_Main(env, query_string, script_name, http_user_agent, http_cookie, jobjResult);
    } catch (...) {
        QELJNI_LOG("QelWWWInterface_main: out of memory");
    }
}

jstring Java_com_zel_vamo_yb_QelWWWInterface_encodeString(JNIEnv *env, jobject, jstring str)
{
    try {
        return svt_Code(env, str, true, "QelWWWInterface_encodeString");
    } catch (...) {
        return nullptr;
    }
}

jstring Java_com_zel_vamo_yb_QelWWWInterface_decodeString(JNIEnv *env, jobject, jstring str)
{
    try {
        return svt_Code(env, str, false, "QelWWWInterface_decodeString");
    } catch (...) {
        return nullptr;
    }
}

namespace qeljni
{

/* The response of one request (headers, then the body into the field
 * data), as main hands it over; the session API's api hands over its own
 * this way. */
bool HandOverResponse(JNIEnv *env, OutputDriver *out, jclass cls, jobject jobjResult, jmethodID set)
{
    if (!svt_Headers(env, out, jobjResult, set))
        return false;
    svt_Body(env, out, cls, jobjResult);
    return true;
}

} // namespace qeljni

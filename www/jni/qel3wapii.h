/*
 * qel3wapii.h - what the modules of the session API share (qel3wapi:
 * handles and logon; qel3wapifo: folders and criteria; qel3wapisr: search,
 * document ids and note status; qel3wapibr: bulk retrieval, printers and
 * the one engine action; qel3wsvt, request mode, takes the SESSION of one
 * call): the run of a method on a pinned handle, the method and String
 * array look-ups, the callback record that a search or a bulk retrieval
 * hangs on the open folder or the server session, the opening of the
 * folder that a Java folder object names, the texts that cross the bridge,
 * and the signed document ids.
 *
 * Included only by www/jni. Texts for Java are always valid UTF-8: a text
 * that cannot be converted from the configured page is dropped with a log
 * line, never handed over as raw bytes. Document ids that Java receives
 * carry the installation key's signature (qelwwwrt.h); an id that comes
 * back is checked before any server call.
 */
#ifndef QEL3WAPII_H
#define QEL3WAPII_H

#include "qeljni.h"

#include "www/base/qelutil.h"

#include <jni.h>

#include <string>

#define API_ENTER(name) QELJNI_LOG("%s  <----------------------", name)
#define API_LEAVE(name, ok) QELJNI_LOG("%s  %s ---------------------->", name, (ok) ? "001" : "002")

namespace qeljni
{

/* Runs one session-API method on the SESSION of a handle, pinned while it
 * runs, between the method's enter and leave log lines (ok(result) picks
 * the leave line). No SESSION for the handle answers no_session with
 * nothing logged; memory running out answers out_of_memory with a log
 * line, so no C++ exception reaches the VM. */
template <typename R, typename Run, typename Ok>
R api_OnHandle(jint session_int, const char *name, R no_session, R out_of_memory, Run run, Ok ok)
{
    try {
        Pin      pin(session_int);
        SESSION *s = pin.session();
        if (s == nullptr)
            return no_session;
        API_ENTER(name);
        R result = run(s);
        API_LEAVE(name, ok(result));
        return result;
    } catch (...) {
        QELJNI_LOG("%s: out of memory", name);
        return out_of_memory;
    }
}

/* The same for an int method: -1 without a SESSION or memory, 0 success. */
template <typename Run>
jint api_IntOnHandle(jint session_int, const char *name, Run run)
{
    return api_OnHandle(session_int, name, -1, -1, run, [](jint rc) { return rc == 0; });
}

/* The same for a void method: run answers what the leave line says. */
template <typename Run>
void api_OnHandleVoid(jint session_int, const char *name, Run run)
{
    try {
        Pin      pin(session_int);
        SESSION *s = pin.session();
        if (s == nullptr)
            return;
        API_ENTER(name);
        bool ok = run(s);
        API_LEAVE(name, ok);
    } catch (...) {
        QELJNI_LOG("%s: out of memory", name);
    }
}

/* The id of the method name (signature sig) of obj's class, every JNI
 * call checked with tag; null when the class or the method is missing. */
jmethodID api_MethodOf(JNIEnv *env, jobject obj, const char *name, const char *sig,
                       const char *tag);

/* A new String array of n null elements (n below 0: none); null, the
 * exception checked with tag, when it cannot be made. */
jobjectArray api_NewStringArray(JNIEnv *env, jsize n, const char *tag);

/* Frees a SESSION that one call made for itself, and all it owns:
 * converters, parse lists and texts, output driver, the record. */
void api_DropSession(SESSION *s);

/* A SESSION of one call, dropped on every way out of the call. */
struct OwnedSession {
    SESSION *s = nullptr;
    OwnedSession() = default;
    OwnedSession(const OwnedSession &) = delete;
    OwnedSession &operator=(const OwnedSession &) = delete;
    ~OwnedSession()
    {
        if (s != nullptr)
            api_DropSession(s);
    }
};

/* The Java objects and method ids of one search or bulk retrieval, valid
 * only while it runs, on the calling thread. values is a String array
 * reused for every hit; maxhits is CONFIG.ulMaxHits (0: no limit). */
struct CALLBACKDATA {
    JNIEnv       *env;
    SESSION      *session;
    jobject       jobjFolder;
    jmethodID     hitCallback;       /* HitCallback, searches */
    jmethodID     hitHandleCallback; /* HitHandleCallback, bulk retrieval */
    jmethodID     dataCallback;      /* DataCallback, bulk retrieval */
    jobjectArray  values;
    unsigned long maxhits;
    bool          stopped; /* HitCallback answered false */
};

/* Makes the folder that jobjFolder's getName names the handle's open
 * folder (csv.pFolder). True when it failed: *rtn then holds the result of
 * CsvOpenFolder, or CSV_RC_MISC_ERROR with CSV_MSG_INVALID_FOLDER_NAME for
 * a null name or a handle that is not logged on. */
bool apiP_OpenFolder(CONFIG *config, SESSION *session, jobject jobjFolder, JNIEnv *env,
                     CsvRtn *rtn);
/* apiP_OpenFolder, its failure put into the return-code object. True when
 * it failed. */
bool api_OpenFolderOrSay(JNIEnv *env, SESSION *s, jobject jobjFolder, jobject jobjResult);

/* The server session of a handle (read atomically: cancel reads it from
 * another thread). */
CsvServer *api_Server(SESSION *s);

/* A Java string of a text in the configured page, converted to UTF-8; null
 * (with failure_text logged) when it cannot be converted or made. */
jstring api_PageToJava(JNIEnv *env, SESSION *s, const char *text, const char *tag,
                       const char *failure_text);
/* A Java text (UTF-8) in the configured page; a failed conversion logs
 * failure_text and keeps the text as it came. */
std::string api_JavaToPage(SESSION *s, const char *text, const char *failure_text);

/* The signed document id of a hit as a Java string (UTF-8), index values
 * included as with_fields says; null when no id can be made. */
jstring api_DocIdToJava(JNIEnv *env, CONFIG *config, SESSION *s, CsvHit *hit, bool with_fields,
                        const char *tag, const char *failure_text);
/* A document id from Java: URL escapes decoded, converted to the page, its
 * signature checked and cut off. False for an id that fails the check. */
bool api_DocIdFromJava(CONFIG *config, SESSION *s, const char *text, const char *failure_text,
                       std::string *id);
/* Row 501 into the return-code object for an id from Java that failed the
 * check: the id's text up to its first 0x01, at most 200 bytes. */
void api_RefuseDocId(JNIEnv *env, SESSION *s, jobject jobjResult, const char *text);

/* Hands one hit to HitCallback (values, id, type, location); false when
 * Java answered false or the id could not be made. */
bool api_HandHit(CALLBACKDATA *cb, CsvFolder *folder, CsvHit *hit, const char *tag_value,
                 const char *tag_id);

/* Hands a request's response to a Java response object: each header to
 * set (its setHttpHeader), then the body into its field data (qel3wsvt). */
bool HandOverResponse(JNIEnv *env, OutputDriver *out, jclass cls, jobject jobjResult,
                      jmethodID set);

} // namespace qeljni

/* A data callback of the shape CsvOpenDoc takes: appends the data to the
 * document buffer of the SESSION that the folder's pUserData names. No
 * method of the bridge passes it. */
CsvBool JNIDataCallback(CsvFolder *folder, void *data, long length);

/* The native methods of the second part, exported beside those of
 * qelwwwsl.h (qeljni.map). */
extern "C" {
JNIEXPORT jint JNICALL Java_com_zel_vamo_yb_QelWWWInterface_apiGetFolders(JNIEnv *env, jobject self,
                                                                          jint    session_int,
                                                                          jobject jobjServer,
                                                                          jstring criteria,
                                                                          jobject jobjResult);
JNIEXPORT jint JNICALL Java_com_zel_vamo_yb_QelWWWInterface_apiOpenFolder(JNIEnv *env, jobject self,
                                                                          jint    session_int,
                                                                          jobject jobjFolder,
                                                                          jobject jobjResult);
JNIEXPORT void JNICALL Java_com_zel_vamo_yb_QelWWWInterface_apiCloseFolder(JNIEnv *env,
                                                                           jobject self,
                                                                           jint    session_int,
                                                                           jobject jobjFolder);
JNIEXPORT jint JNICALL Java_com_zel_vamo_yb_QelWWWInterface_apiSearchWithSQL(
    JNIEnv *env, jobject self, jint session_int, jobject jobjFolder, jstring sql, jstring date1,
    jstring date2, jstring dateFmt, jobject jobjResult);
JNIEXPORT jint JNICALL Java_com_zel_vamo_yb_QelWWWInterface_apiSearchWithCriteria(
    JNIEnv *env, jobject self, jint session_int, jobject jobjFolder, jobject jobjResult);
JNIEXPORT jstring JNICALL Java_com_zel_vamo_yb_QelWWWInterface_apiGetDocId(
    JNIEnv *env, jobject self, jint session_int, jobject jobjFolder, jint id, jobject jobjResult);
JNIEXPORT jint JNICALL Java_com_zel_vamo_yb_QelWWWInterface_apiGetNoteStatus(
    JNIEnv *env, jobject self, jint session_int, jobject jobjFolder, jstring doc_id,
    jint allow_unknown, jobject jobjResult);
JNIEXPORT jint JNICALL Java_com_zel_vamo_yb_QelWWWInterface_apiBulkRetrieval(
    JNIEnv *env, jobject self, jint session_int, jobject jobjFolder, jobjectArray jobjaIds,
    jobject jobjResult);
JNIEXPORT jint JNICALL Java_com_zel_vamo_yb_QelWWWInterface_apiGetServerPrinters(
    JNIEnv *env, jobject self, jint session_int, jobject jobjServer, jobject jobjResult);
JNIEXPORT void JNICALL Java_com_zel_vamo_yb_QelWWWInterface_api(JNIEnv *env, jobject self,
                                                                jint    session_int,
                                                                jstring query_string,
                                                                jobject jobjResult);
}

#endif /* QEL3WAPII_H */

/*
 * qelwwwsl.h - the native methods of the Java class
 * com.zel.vamo.yb.QelWWWInterface that libqelwwwsl exports, under their JNI
 * short names. Every one is an instance method: the second argument is the
 * interface object, which no method uses.
 *
 * Request mode (qel3wsvt.cpp): initialize, terminate, main, encodeString,
 * decodeString. Session API, first part (qel3wapi.cpp): apiInitialize,
 * apiTerminate, apiSetAppName, apiLogon, apiLogoff, apiChgPwd,
 * apiSetSingleNodeLogin, cancel. Object parameters (the response and
 * return-code objects) are of any class that offers the members the
 * methods name.
 *
 * These names are the library's only exports (qeljni.map).
 */
#ifndef QELWWWSL_H
#define QELWWWSL_H

#include <jni.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- request mode ---------------------------------------------------------------- */

/* 0 set up; 1 code-page layer or client services not started; 2 message
 * catalog not opened; 3 configuration not read; 5 no OutputDriver; 6 no
 * SESSION. */
JNIEXPORT jint JNICALL Java_com_zel_vamo_yb_QelWWWInterface_initialize(JNIEnv *env, jobject self,
                                                                       jstring config_dir,
                                                                       jint    code_page);
/* Always 0. */
JNIEXPORT jint JNICALL Java_com_zel_vamo_yb_QelWWWInterface_terminate(JNIEnv *env, jobject self);
JNIEXPORT void JNICALL Java_com_zel_vamo_yb_QelWWWInterface_main(
    JNIEnv *env, jobject self, jstring query_string, jstring script_name, jstring http_user_agent,
    jstring http_cookie, jobject jobjResult);
/* Base64 of the text; null for a null text. */
JNIEXPORT jstring JNICALL Java_com_zel_vamo_yb_QelWWWInterface_encodeString(JNIEnv *env,
                                                                            jobject self,
                                                                            jstring str);
/* The decoded text; null for a null text and for a result that holds a
 * zero byte or is not UTF-8. */
JNIEXPORT jstring JNICALL Java_com_zel_vamo_yb_QelWWWInterface_decodeString(JNIEnv *env,
                                                                            jobject self,
                                                                            jstring str);

/* ---- session API: handles, logon and return codes ------------------------------------ */

/* A new handle, 0 when none can be made. */
JNIEXPORT jint JNICALL Java_com_zel_vamo_yb_QelWWWInterface_apiInitialize(JNIEnv *env,
                                                                          jobject self);
JNIEXPORT void JNICALL Java_com_zel_vamo_yb_QelWWWInterface_apiTerminate(JNIEnv *env, jobject self,
                                                                         jint session_int);
JNIEXPORT void JNICALL Java_com_zel_vamo_yb_QelWWWInterface_apiSetAppName(JNIEnv *env, jobject self,
                                                                          jint    session_int,
                                                                          jstring appName);
JNIEXPORT jint JNICALL Java_com_zel_vamo_yb_QelWWWInterface_apiLogon(
    JNIEnv *env, jobject self, jint session_int, jstring server, jstring user, jstring password,
    jint connect_type, jint port, jstring local_dir, jobject jobjResult);
JNIEXPORT jint JNICALL Java_com_zel_vamo_yb_QelWWWInterface_apiLogoff(JNIEnv *env, jobject self,
                                                                      jint    session_int,
                                                                      jobject jobjResult);
JNIEXPORT jint JNICALL Java_com_zel_vamo_yb_QelWWWInterface_apiChgPwd(JNIEnv *env, jobject self,
                                                                      jint    session_int,
                                                                      jstring new_password,
                                                                      jobject jobjResult);
JNIEXPORT void JNICALL Java_com_zel_vamo_yb_QelWWWInterface_apiSetSingleNodeLogin(JNIEnv *env,
                                                                                  jobject self,
                                                                                  jint session_int,
                                                                                  jint snl);
JNIEXPORT void JNICALL Java_com_zel_vamo_yb_QelWWWInterface_cancel(JNIEnv *env, jobject self,
                                                                   jint session_int);

#ifdef __cplusplus
}
#endif

#endif /* QELWWWSL_H */

/*
 * qeljni.h - what the two halves of the Java bridge share: the process's
 * one CONFIG, the pending-exception check, the Java string helpers, the
 * handle table of the session API and the return-code object.
 *
 * Included only by the modules of www/jni (qel3wsvt, request mode; qel3wapi,
 * the session API). Nothing here is exported from libqelwwwsl: the library
 * exports the Java_com_zel_vamo_yb_QelWWWInterface_* methods and nothing
 * else (qeljni.map).
 *
 * JNI rules every method of the bridge keeps:
 *   - The result of every JNI call that can fail (FindClass, GetMethodID,
 *     GetFieldID, GetStringUTFChars, NewStringUTF, NewByteArray, ...) is
 *     tested before it is used. On a failure the method stops its JNI work,
 *     releases what it took, logs, and leaves the Java object as it was.
 *   - After the JNI calls that can raise, check_for_jni_exception logs a
 *     pending exception ("Java JNI Exception! [tag]"), has the VM describe
 *     it and clears it, so no later JNI call runs with one pending.
 *   - Every local reference made is deleted before the method returns.
 *   - Texts handed to NewStringUTF are valid modified UTF-8 (NewJavaString
 *     checks; a text that is not gives no string).
 */
#ifndef QELJNI_H
#define QELJNI_H

#include "www/base/qelwww.h"

#include <jni.h>

#include <stddef.h>

#include <string>

namespace qeljni
{

/* The process's web configuration: filled by initialize, released by
 * terminate, read by every other call. */
extern CONFIG config;

/* Appends a line to the web log when logging is on. */
#define QELJNI_LOG(...)                                                                            \
    do {                                                                                           \
        if (qeljni::config.bLog)                                                                   \
            log_message(&qeljni::config, __VA_ARGS__);                                             \
    } while (0)

/* A pending Java exception: logged with the tag, described and cleared.
 * True when there was one. */
bool check_for_jni_exception(JNIEnv *env, const char *tag);

/* ---- Java strings ------------------------------------------------------------------ */

/* The characters of a Java string in the VM's modified UTF-8, released
 * when the holder goes. A null string is absent (chars() null, failed()
 * false); a string whose characters the VM could not give has failed()
 * true (its exception already checked with the tag). */
class JavaChars
{
  public:
    JavaChars(JNIEnv *env, jstring str, const char *tag);
    ~JavaChars();
    JavaChars(const JavaChars &) = delete;
    JavaChars  &operator=(const JavaChars &) = delete;
    const char *chars() const { return chars_; }
    bool        failed() const { return failed_; }

  private:
    JNIEnv     *env_;
    jstring     str_;
    const char *chars_;
    bool        failed_;
};

/* True when text[0..length) is valid modified UTF-8 as NewStringUTF takes
 * it: no zero byte, only shortest forms of one to three bytes (surrogates
 * included, as modified UTF-8 writes characters beyond U+FFFF). */
bool IsModifiedUtf8(const char *text, size_t length);

/* The text[0..length) as modified UTF-8 into *out: the text itself when it
 * is modified UTF-8 already, else standard UTF-8 with its four-byte forms
 * rewritten as surrogate pairs. False (and *out unspecified) for a text
 * that is neither: a zero byte, a stray or missing continuation byte, an
 * overlong form, a value beyond U+10FFFF. */
bool ToModifiedUtf8(const char *text, size_t length, std::string *out);

/* A new Java string (a local reference) of the text. Standard UTF-8 is
 * taken too: its four-byte forms are rewritten as the surrogate pairs of
 * modified UTF-8. Null, with nothing raised, for a null text or one that is
 * not UTF-8; null with the exception checked when the VM could not make it. */
jstring NewJavaString(JNIEnv *env, const char *text, const char *tag);

/* ---- handles of the session API --------------------------------------------------------
 * A handle names one slot of the process's handle table: its low 16 bits
 * are the slot's index plus 1, bits 16 to 30 the slot's generation, which
 * changes every time the slot is freed. So the int Java holds is never an
 * address, 0 is never a handle, and a handle that was given back, or never
 * given out, names no SESSION. Lookups and frees take the table's lock; a
 * looked-up SESSION is pinned until the Pin goes, and HandleFree waits for
 * every pin to go before it hands the SESSION back to be freed, so a call
 * that races the free (cancel from another thread) either finds the handle
 * gone or works on a live SESSION. */

/* A new handle for session (the table owns it from now on); 0 when the
 * table is full or memory runs out. */
jint HandleNew(SESSION *session);

/* Takes the handle out of the table: later lookups fail. Waits until no
 * call holds it pinned, then answers its SESSION for the caller to free;
 * null for a handle that names none. */
SESSION *HandleFree(jint handle);

/* Frees a SESSION of the session API: its cached converters, texts,
 * parse lists and script name, and the record. */
void FreeSession(SESSION *session);

/* Takes every handle out (terminate), freeing each SESSION with
 * free_session; answers how many were freed. */
int HandleFreeAll(void (*free_session)(SESSION *));

/* The SESSION of a handle, pinned while the Pin lives; session() is null
 * for a stale, forged or zero handle. */
class Pin
{
  public:
    explicit Pin(jint handle);
    ~Pin();
    Pin(const Pin &) = delete;
    Pin     &operator=(const Pin &) = delete;
    SESSION *session() const { return session_; }

  private:
    jint     handle_;
    SESSION *session_;
};

/* ---- the return-code object ------------------------------------------------------------ */

/* Fills the return-code object (setRc "(I)V" with the message number,
 * setMsg "(Ljava/lang/String;)V" with the text in UTF-8) from a
 * client-services result, or from a message-table row with its inserts.
 * A method the object lacks is not called; a null object is left alone. */
void setReturnCodeAndMessage(JNIEnv *env, CONFIG *config, SESSION *session, jobject jobjResult,
                             CsvRtn rtn);
void setReturnCodeAndMessage(JNIEnv *env, CONFIG *config, SESSION *session, jobject jobjResult,
                             int row, int num_dec_points, const void *inserts);

} // namespace qeljni

#endif /* QELJNI_H */

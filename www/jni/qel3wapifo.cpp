/*
 * qel3wapifo.cpp - the session API's folders and criteria: the folder list
 * into a Java server object (apiGetFolders), the description of a folder
 * into a Java folder object with one YbCriteria per search criterion
 * (apiOpenFolder), apiCloseFolder, and apiP_OpenFolder, which every method
 * that takes a folder object calls first. Also the text and document-id
 * helpers of qel3wapii.h.
 *
 * Every text handed to Java goes through api_PageToJava: converted from
 * the configured page to UTF-8, or dropped with a log line (an array
 * element then stays null, a folder or criterion is left out). Local
 * references are deleted as soon as each call that takes them returns.
 */
#include "qel3wapii.h"
#include "qelwwwsl.h"

#include "com/lg/qelcsv.h"
#include "www/base/qelparse.h"
#include "www/base/qelutil.h"
#include "www/eng/qelhtml.h"
#include "www/eng/qelwwwrt.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using qeljni::check_for_jni_exception;
using qeljni::config;

namespace qeljni
{

// May be null. apiP_OpenFolder and fo_GetFolders test for that before their first server call, and
// other callers rely on a folder having been opened through this session already.
CsvServer *api_Server(SESSION *s)
{
    return __atomic_load_n(&s->csv.pServer, __ATOMIC_SEQ_CST);
}

// A null text gives null without a log line; a text that fails to convert gives null with one. The
// caller owns the local reference it gets and must delete it, which matters most in loops over
// folders or criteria.
jstring api_PageToJava(JNIEnv *env, SESSION *s, const char *text, const char *tag,
                       const char *failure_text)
{
    if (text == nullptr)
        return nullptr;
    char  *utf8 = nullptr;
    size_t utf8_len = 0;
    int    page = QelWWW_Codepage(&config, s);
    // 1208 is the code page number of UTF-8. The length includes the terminator, so the terminator
    // is converted too; the memchr then proves that the result ends within utf8_len before
    // NewJavaString reads it as a C string.
    if (Util_Convert(s, static_cast<uint32_t>(page), 1208, text, strlen(text) + 1, &utf8,
                     &utf8_len) != ARCICONV_OKAY ||
        utf8 == nullptr || memchr(utf8, '\0', utf8_len) == nullptr) {
        QELJNI_LOG("%s", failure_text);
        // Runs also when the conversion succeeded but left no terminator, so utf8 may hold a
        // buffer here; free accepts null in the other case.
        free(utf8);
        return nullptr;
    }
    jstring js = NewJavaString(env, utf8, tag);
    if (js == nullptr)
        QELJNI_LOG("%s", failure_text);
    free(utf8);
    return js;
}

// Falls back the other way from api_PageToJava: a failed conversion returns the input bytes
// instead of dropping them, so a caller can't tell from the result that it failed. Null becomes an
// empty string.
std::string api_JavaToPage(SESSION *s, const char *text, const char *failure_text)
{
    if (text == nullptr)
        return "";
    char  *converted = nullptr;
    size_t converted_len = 0;
    int    page = QelWWW_Codepage(&config, s);
    if (Util_Convert(s, 1208, static_cast<uint32_t>(page), text, strlen(text) + 1, &converted,
                     &converted_len) != ARCICONV_OKAY ||
        converted == nullptr) {
        QELJNI_LOG("%s", failure_text);
        free(converted);
        return text;
    }
    // The terminator was converted with the text, so strnlen normally stops there; without one it
    // stops at converted_len and never reads past the buffer.
    std::string out(converted, strnlen(converted, converted_len));
    free(converted);
    return out;
}

// Calls CsvSaveHitInBuffer twice, first with a null buffer to learn the length, then to write.
// Both calls must pass the same with_fields value, or the buffer would be sized for another text.
// The id is signed in the configured page and only then converted to UTF-8; api_DocIdFromJava
// undoes these steps in reverse order, so the check sees the bytes that were signed.
jstring api_DocIdToJava(JNIEnv *env, CONFIG *cfg, SESSION *s, CsvHit *hit, bool with_fields,
                        const char *tag, const char *failure_text)
{
    CsvServer *srv = api_Server(s);
    CsvFolder *folder = s->csv.pFolder;
    int        len =
        CsvSaveHitInBuffer(srv, folder, hit, nullptr, 0, 0, 0, 0, nullptr, with_fields ? 1 : 0);
    if (len <= 0)
        return nullptr;
    // One byte more than the reported length, all zero, keeps the text terminated even if the
    // length doesn't count a terminator.
    std::vector<char> buf(static_cast<size_t>(len) + 1, '\0');
    CsvSaveHitInBuffer(srv, folder, hit, nullptr, 0, 0, 0, 0, buf.data(), with_fields ? 1 : 0);
    std::string signed_id = QelWWW_SignDocId(cfg, s, buf.data());
    // Without a signature no id leaves at all; the unsigned text is never handed to Java in its
    // place.
    if (signed_id.empty()) {
        QELJNI_LOG("%s: the document id cannot be signed", tag);
        return nullptr;
    }
    return api_PageToJava(env, s, signed_id.c_str(), tag, failure_text);
}

// The order matters: escapes are decoded first, then the text is converted to the page, and only
// then is the signature checked, because it was made over page bytes. *id is written only on
// success, and text must not be null.
bool api_DocIdFromJava(CONFIG *cfg, SESSION *s, const char *text, const char *failure_text,
                       std::string *id)
{
    // remove_escape changes the text in place, so it gets a private copy, terminator included.
    std::vector<char> copy(text, text + strlen(text) + 1);
    remove_escape(copy.data());
    std::string       page = api_JavaToPage(s, copy.data(), failure_text);
    // QelWWW_CheckDocId gets a writable buffer because it cuts the signature off. The id is
    // therefore read back from check after the call and not from page, which still carries the
    // signature.
    std::vector<char> check(page.begin(), page.end());
    check.push_back('\0');
    if (!QelWWW_CheckDocId(cfg, s, check.data()))
        return false;
    *id = check.data();
    return true;
}

// Asks the Java object for its name, converts it to the page, stores it in szFolder and opens that
// folder, leaving it in csv.pFolder. True means failure, the opposite of what the name may
// suggest. szFolder stays as it was on each failure before the copy.
bool apiP_OpenFolder(CONFIG *cfg, SESSION *s, jobject jobjFolder, JNIEnv *env, CsvRtn *rtn)
{
    (void)cfg;
    // The failure result goes into *rtn before anything is tried, so each early return below
    // already carries a code and a message; only CsvOpenFolder replaces it.
    CsvRtn bad{};
    bad.RC = CSV_RC_MISC_ERROR;
    bad.Msg.ID = CSV_MSG_INVALID_FOLDER_NAME;
    *rtn = bad;
    CsvServer *srv = api_Server(s);
    if (jobjFolder == nullptr || srv == nullptr)
        return true;
    jmethodID getName =
        api_MethodOf(env, jobjFolder, "getName", "()Ljava/lang/String;", "apiP_OpenFolder");
    if (getName == nullptr)
        return true;
    jstring name = static_cast<jstring>(env->CallObjectMethod(jobjFolder, getName));
    check_for_jni_exception(env, "apiP_OpenFolder");
    if (name == nullptr)
        return true;
    // page is declared outside the block so that the text outlives chars, which ends before the
    // name's local reference is deleted.
    std::string page;
    {
        JavaChars chars(env, name, "apiP_OpenFolder");
        if (chars.failed() || chars.chars() == nullptr) {
            env->DeleteLocalRef(name);
            return true;
        }
        page = api_JavaToPage(s, chars.chars(), "Util_Convert failure apiP_OpenFolder()");
    }
    env->DeleteLocalRef(name);
    /* A name longer than the field is refused, never cut to another name. */
    if (page.size() >= sizeof s->szFolder)
        return true;
    // Copies the terminator as well. The test above leaves room for it: a field of N bytes takes a
    // name of at most N - 1 bytes.
    memcpy(s->szFolder, page.c_str(), page.size() + 1);
    *rtn = CsvOpenFolder(srv, s->szFolder, &s->csv.pFolder);
    return rtn->RC != CSV_RC_OKAY;
}

// On success jobjResult isn't touched, so the caller still has to report the outcome of its own
// work.
bool api_OpenFolderOrSay(JNIEnv *env, SESSION *s, jobject jobjFolder, jobject jobjResult)
{
    // Needs no initial value, since apiP_OpenFolder writes it on every path before it returns.
    CsvRtn rtn;
    if (!apiP_OpenFolder(&config, s, jobjFolder, env, &rtn))
        return false;
    setReturnCodeAndMessage(env, &config, s, jobjResult, rtn);
    return true;
}

void api_RefuseDocId(JNIEnv *env, SESSION *s, jobject jobjResult, const char *text)
{
    std::string shown(text);
    // find gives npos when there is no 0x01, and min turns that into 200; substr stops at the end
    // of a shorter text. So a 0x01 at index 35 leaves 35 bytes, and without one a text of 500
    // bytes leaves 200 and one of 50 leaves 50.
    shown = shown.substr(0, std::min<size_t>(shown.find('\x01'), 200));
    // The message data points into shown, so shown must stay alive and unchanged until
    // setReturnCodeAndMessage has returned. An empty text is fine: &shown[0] is then its
    // terminator.
    CsvMsgData d[1] = {{&shown[0], CSV_STRING}};
    setReturnCodeAndMessage(env, &config, s, jobjResult, QELWWW_ROW_NOT_PERMITTED, 2, d);
}

// Looks the method up on the object's actual class. The exception check comes before the next JNI
// call because most JNI functions must not be called while an exception is pending. The id stays
// usable after cls is deleted, since obj itself keeps its class loaded.
jmethodID api_MethodOf(JNIEnv *env, jobject obj, const char *name, const char *sig, const char *tag)
{
    jclass cls = env->GetObjectClass(obj);
    check_for_jni_exception(env, tag);
    if (cls == nullptr)
        return nullptr;
    jmethodID m = env->GetMethodID(cls, name, sig);
    check_for_jni_exception(env, tag);
    env->DeleteLocalRef(cls);
    return m;
}

jobjectArray api_NewStringArray(JNIEnv *env, jsize n, const char *tag)
{
    jclass string_cls = env->FindClass("java/lang/String");
    check_for_jni_exception(env, tag);
    if (string_cls == nullptr)
        return nullptr;
    // The null initial element is what lets fo_FilledArray simply skip an element that can't be
    // made.
    jobjectArray arr = env->NewObjectArray(n > 0 ? n : 0, string_cls, nullptr);
    check_for_jni_exception(env, tag);
    env->DeleteLocalRef(string_cls);
    return arr;
}

} // namespace qeljni

namespace
{

using qeljni::api_PageToJava;
using qeljni::api_Server;

/* A String array of n elements, element i the string that make(i) gives
 * (a null one leaves its element null). */
template <typename Make>
jobjectArray fo_FilledArray(JNIEnv *env, size_t n, const char *tag, Make make)
{
    jobjectArray arr = qeljni::api_NewStringArray(env, static_cast<jsize>(n), tag);
    if (arr == nullptr)
        return nullptr;
    // Each element's reference is deleted in its own round, so the number of live local references
    // stays the same however long the list is; the array holds its own reference to the string.
    for (size_t i = 0; i < n; ++i) {
        jstring js = make(i);
        if (js == nullptr)
            continue;
        env->SetObjectArrayElement(arr, static_cast<jsize>(i), js);
        check_for_jni_exception(env, tag);
        env->DeleteLocalRef(js);
    }
    return arr;
}

/* A String array of n elements, texts[i] converted (a text that cannot be
 * converted leaves its element null). */
jobjectArray fo_StringArray(JNIEnv *env, SESSION *s, const std::vector<const char *> &texts,
                            const char *tag, const char *failure_text)
{
    // texts holds bare pointers, which must stay valid until this call returns. A null pointer
    // among them leaves its element null as well.
    return fo_FilledArray(env, texts.size(), tag, [&](size_t i) {
        return api_PageToJava(env, s, texts[i], tag, failure_text);
    });
}

/* A String array of plain ASCII texts (numbers, "true"/"false"). */
jobjectArray fo_AsciiArray(JNIEnv *env, const std::vector<std::string> &texts, const char *tag)
{
    // ASCII bytes are the same in UTF-8, so these texts go to NewJavaString without a conversion.
    return fo_FilledArray(env, texts.size(), tag, [&](size_t i) {
        return qeljni::NewJavaString(env, texts[i].c_str(), tag);
    });
}

// Calls addFolder on the server object once for each folder. Returns 1 with a message in
// jobjResult when there is no connection or no folder, and 0 otherwise, even when single folders
// were left out because a text could not be converted.
jint fo_GetFolders(JNIEnv *env, SESSION *s, jobject jobjServer, jstring criteria,
                   jobject jobjResult)
{
    CsvServer *srv = api_Server(s);
    if (srv == nullptr || jobjServer == nullptr) {
        CsvMsgData d[1] = {{s->szServer, CSV_STRING}};
        qeljni::setReturnCodeAndMessage(env, &config, s, jobjResult, QELHTML_ROW_NO_CONNECTION, 2,
                                        d);
        return 1;
    }
    jmethodID addFolder = qeljni::api_MethodOf(env, jobjServer, "addFolder",
                                               "(Ljava/lang/String;Ljava/lang/String;)V",
                                               "QelWWWInterface_apiGetFolders");
    if (criteria != nullptr) {
        qeljni::JavaChars chars(env, criteria, "QelWWWInterface_apiGetFolders");
        if (chars.chars() != nullptr) {
            std::string page = qeljni::api_JavaToPage(s, chars.chars(),
                                                      "Util_Convert failure apiGetFolders() 001");
            // Nothing is read from this call directly; whether the name matched shows in the count
            // taken below.
            CsvFolderQueryByName(srv, page.c_str());
        }
    }
    /* After a query by name the list holds what it found: counting it must
     * not read the whole list again, or a name that matches nothing would
     * list every folder. */
    CsvNum n = criteria != nullptr ? CsvGetNumFoldersNoQuery(srv) : CsvGetNumFolders(srv);
    // Covers a negative count too, so the vector below always gets a positive size.
    if (n <= 0) {
        qeljni::setReturnCodeAndMessage(env, &config, s, jobjResult, 511, 2, nullptr);
        return 1;
    }
    std::vector<CsvFolderName> names(static_cast<size_t>(n));
    // The loop runs to got, the number this call reports, and not to the earlier count n, so
    // entries that weren't filled are not read.
    CsvNum                     got = CsvGetAllFolderNames(srv, names.data(), n);
    for (CsvNum i = 0; i < got && addFolder != nullptr; ++i) {
        jstring name = api_PageToJava(env, s, names[i].pName, "QelWWWInterface_apiGetFolders",
                                      "Util_Convert failure apiGetFolders() 003");
        // A missing description becomes an empty string on purpose: api_PageToJava would turn null
        // into null, and the test below would then drop a folder that has a good name.
        jstring desc = api_PageToJava(env, s, names[i].pDesc != nullptr ? names[i].pDesc : "",
                                      "QelWWWInterface_apiGetFolders",
                                      "Util_Convert failure apiGetFolders() 002");
        if (name != nullptr && desc != nullptr) {
            env->CallVoidMethod(jobjServer, addFolder, name, desc);
            check_for_jni_exception(env, "QelWWWInterface_apiGetFolders");
        }
        if (name != nullptr)
            env->DeleteLocalRef(name);
        if (desc != nullptr)
            env->DeleteLocalRef(desc);
    }
    return 0;
}

/* The method ids of YbCriteria that apiOpenFolder calls. */
struct CritMethods {
    // Looked up once for each apiOpenFolder call and shared by all its criteria, so fo_Criterion
    // needs no look-ups of its own.
    jmethodID ctor, setValidOperands, setOperand, setType, setSubType, setFieldQualifier,
        setFieldIdMask, setMaxEntryChars, setMaxDisplayChars, setSearchValue, setSearchValues,
        setValidValues, setDefaultFmt, setDisplayFmt, setDefaultFmtQual, setDisplayFmtQual,
        addDBFieldMapping;
};

// Fills *m from a table and stops at the first method that is missing; the ids after it keep what
// the caller put there, so *m must not be used after a false.
bool fo_CritMethods(JNIEnv *env, jclass crit, CritMethods *m)
{
    // Each signature must agree with the arguments fo_Criterion passes. The JNI call reads them by
    // signature alone, so a changed signature needs a changed call; a constructor is looked up as
    // <init> with a void result.
    struct Row {
        jmethodID  *id;
        const char *name;
        const char *sig;
    } rows[] = {
        {&m->ctor, "<init>", "(Ljava/lang/String;)V"},
        {&m->setValidOperands, "setValidOperands", "([I)V"},
        {&m->setOperand, "setOperand", "(I)V"},
        {&m->setType, "setType", "(C)V"},
        {&m->setSubType, "setSubType", "(C)V"},
        {&m->setFieldQualifier, "setFieldQualifier", "(C)V"},
        {&m->setFieldIdMask, "setFieldIdMask", "(III)V"},
        {&m->setMaxEntryChars, "setMaxEntryChars", "(I)V"},
        {&m->setMaxDisplayChars, "setMaxDisplayChars", "(I)V"},
        {&m->setSearchValue, "setSearchValue", "(Ljava/lang/String;)V"},
        {&m->setSearchValues, "setSearchValues", "(Ljava/lang/String;Ljava/lang/String;)V"},
        {&m->setValidValues, "setValidValues", "([Ljava/lang/String;)V"},
        {&m->setDefaultFmt, "setDefaultFmt", "(Ljava/lang/String;)V"},
        {&m->setDisplayFmt, "setDisplayFmt", "(Ljava/lang/String;)V"},
        {&m->setDefaultFmtQual, "setDefaultFmtQual", "(C)V"},
        {&m->setDisplayFmtQual, "setDisplayFmtQual", "(C)V"},
        {&m->addDBFieldMapping, "addDBFieldMapping",
         "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"},
    };
    for (const Row &r : rows) {
        *r.id = env->GetMethodID(crit, r.name, r.sig);
        // The exception check stands first so that it runs even when the id is null, as a failed
        // GetMethodID leaves an exception pending.
        if (check_for_jni_exception(env, "QelWWWInterface_apiOpenFolder 004") || *r.id == nullptr)
            return false;
    }
    return true;
}

/* One call of a void method, its exception checked. */
template <typename... Args>
void fo_Call(JNIEnv *env, jobject obj, jmethodID m, const char *tag, Args... args)
{
    env->CallVoidMethod(obj, m, args...);
    check_for_jni_exception(env, tag);
}

/* One string argument: converted, the call made, the reference deleted. */
void fo_CallText(JNIEnv *env, SESSION *s, jobject obj, jmethodID m, const char *text,
                 const char *tag, const char *failure_text)
{
    // When the text is null or can't be converted the setter isn't called at all, and the Java
    // object keeps the value it had.
    jstring js = api_PageToJava(env, s, text, tag, failure_text);
    if (js == nullptr)
        return;
    env->CallVoidMethod(obj, m, js);
    check_for_jni_exception(env, tag);
    env->DeleteLocalRef(js);
}

// Builds one YbCriteria, fills it and adds it to the folder object as the last step. c is an index
// into folder->Crit, not a position in the query order. Apart from the name and the object itself,
// a part that can't be made is skipped and the criterion is still added.
void fo_Criterion(JNIEnv *env, SESSION *s, CsvFolder *folder, CsvNum c, jobject jobjFolder,
                  jclass crit_cls, const CritMethods &m, jmethodID addCriteria)
{
    CsvServer     *srv = api_Server(s);
    const CsvCrit &cr = folder->Crit[c];
    jstring        name =
        api_PageToJava(env, s, CsvGetCritName(folder, c), "QelWWWInterface_apiOpenFolder 005",
                       "Util_Convert failure apiOpenFolder() 005");
    if (name == nullptr)
        return;
    // yb is deleted only at the end of this function, so a return added below this point has to
    // delete it first.
    jobject yb = env->NewObject(crit_cls, m.ctor, name);
    check_for_jni_exception(env, "QelWWWInterface_apiOpenFolder 006");
    env->DeleteLocalRef(name);
    if (yb == nullptr)
        return;

    /* The permitted operators, lowest of the twelve bits first; the array
     * has NumPermittedSearchOperators elements whatever the bits say. */
    jsize n_ops = cr.NumPermittedSearchOperators > 0 ? cr.NumPermittedSearchOperators : 0;
    // Zero-filled because the count and the bits may disagree. A count of 3 with bits 0x5 gives 1,
    // 4, 0; a count of 1 with the same bits gives just 1.
    std::vector<jint> ops(static_cast<size_t>(n_ops), 0);
    jsize             k = 0;
    for (unsigned bit = 0; bit < 12 && k < n_ops; ++bit)
        if (cr.PermittedSearchOperators & (1u << bit))
            ops[static_cast<size_t>(k++)] = static_cast<jint>(1u << bit);
    jintArray jops = env->NewIntArray(n_ops);
    check_for_jni_exception(env, "QelWWWInterface_apiOpenFolder 007");
    if (jops != nullptr) {
        // With no operators the region copy is skipped, but setValidOperands still gets an array,
        // of length 0 and not null.
        if (n_ops > 0)
            env->SetIntArrayRegion(jops, 0, n_ops, ops.data());
        env->CallVoidMethod(yb, m.setValidOperands, jops);
        check_for_jni_exception(env, "QelWWWInterface_apiOpenFolder 008");
        env->DeleteLocalRef(jops);
    }
    // Kept in a variable because it's used twice: as the field qualifier for Java, and below to
    // decide whether a numeric criterion gets formats.
    char        qual = CsvGetFolderFieldQual(folder, c);
    CsvNum      mask = CsvGetFolderFieldMask(folder, nullptr, c);
    // Goes through unsigned char so that a byte above 0x7F isn't sign-extended where char is
    // signed: 0xE9 becomes 0x00E9 and not 0xFFE9.
    auto        ch = [](char c) { return static_cast<jchar>(static_cast<unsigned char>(c)); };
    const char *tag = "QelWWWInterface_apiOpenFolder 009";
    fo_Call(env, yb, m.setOperand, tag, static_cast<jint>(cr.DefSearchOperator));
    fo_Call(env, yb, m.setType, tag, ch(static_cast<char>(cr.Type)));
    fo_Call(env, yb, m.setSubType, tag, ch(CsvGetFolderFieldType(folder, c)));
    fo_Call(env, yb, m.setFieldQualifier, tag, ch(qual));
    // Passes the bits themselves, not 0 or 1: a mask of 6 arrives in Java as 0, 2, 4.
    fo_Call(env, yb, m.setFieldIdMask, tag, static_cast<jint>(mask & 1),
            static_cast<jint>(mask & 2), static_cast<jint>(mask & 4));
    fo_Call(env, yb, m.setMaxEntryChars, tag, static_cast<jint>(cr.MaxEntryChars));
    fo_Call(env, yb, m.setMaxDisplayChars, tag, static_cast<jint>(cr.MaxDisplayChars));

    // The type decides which value setters are called: default values for N, T, A and Z, a list of
    // valid values for C and S. Any other type gets neither and still goes on to the field
    // mapping.
    switch (cr.Type) {
    case 'N': {
        /* The scratch text of the first default is overwritten by the
         * second call: copy it first. */
        std::string v0 = CsvGetCritDefaultValue(srv, folder, c, 0);
        // These are the two highest of the twelve operator bits, 1 << 10 and 1 << 11. For them the
        // criterion has two defaults, which go over in a single call.
        if (cr.DefSearchOperator == 0x400 || cr.DefSearchOperator == 0x800) {
            std::string v1 = CsvGetCritDefaultValue(srv, folder, c, 1);
            jstring     j0 = api_PageToJava(env, s, v0.c_str(), "QelWWWInterface_apiOpenFolder 010",
                                            "Util_Convert failure apiOpenFolder() 009");
            jstring     j1 = api_PageToJava(env, s, v1.c_str(), "QelWWWInterface_apiOpenFolder 011",
                                            "Util_Convert failure apiOpenFolder() 011");
            // Both values or none: if one can't be converted, setSearchValues isn't called with
            // half a pair.
            if (j0 != nullptr && j1 != nullptr) {
                env->CallVoidMethod(yb, m.setSearchValues, j0, j1);
                check_for_jni_exception(env, "QelWWWInterface_apiOpenFolder 012");
            }
            if (j0 != nullptr)
                env->DeleteLocalRef(j0);
            if (j1 != nullptr)
                env->DeleteLocalRef(j1);
        } else {
            fo_CallText(env, s, yb, m.setSearchValue, v0.c_str(),
                        "QelWWWInterface_apiOpenFolder 010",
                        "Util_Convert failure apiOpenFolder() 009");
        }
        if (qual == 'C' || qual == 'D' || qual == 'T' || qual == 'Z') {
            // Both formats start empty, and format() skips an empty one together with its
            // qualifier, so Java never gets a qualifier without a format having been there for it.
            char          dfmt[CSV_FORMAT_SIZE] = "", sfmt[CSV_FORMAT_SIZE] = "";
            unsigned char dq = 0, sq = 0;
            /* A format and its qualifier, each with the tags of its place. */
            auto format = [&](const char *fmt, jmethodID set_fmt, jmethodID set_qual,
                              unsigned char q, const char *tag_fmt, const char *failure_text,
                              const char *tag_qual) {
                if (fmt[0] == '\0')
                    return;
                fo_CallText(env, s, yb, set_fmt, fmt, tag_fmt, failure_text);
                fo_Call(env, yb, set_qual, tag_qual, static_cast<jchar>(q));
            };
            // 0 means the formats were delivered; with any other result none of the format setters
            // is called.
            if (CsvGetCritDefaultAndDisplayFormats(folder, c, dfmt, &dq, sfmt, &sq) == 0) {
                format(dfmt, m.setDefaultFmt, m.setDefaultFmtQual, dq,
                       "QelWWWInterface_apiOpenFolder 013",
                       "Util_Convert failure apiOpenFolder() 013",
                       "QelWWWInterface_apiOpenFolder 014");
                format(sfmt, m.setDisplayFmt, m.setDisplayFmtQual, sq,
                       "QelWWWInterface_apiOpenFolder 015",
                       "Util_Convert failure apiOpenFolder() 015",
                       "QelWWWInterface_apiOpenFolder 016");
            }
        }
        break;
    }
    // These letters are values of cr.Type; the T and Z tested above are qualifiers of an N
    // criterion. Only the first default is used here, whatever the operator.
    case 'T':
    case 'A':
    case 'Z':
        fo_CallText(env, s, yb, m.setSearchValue, CsvGetCritDefaultValue(srv, folder, c, 0),
                    "QelWWWInterface_apiOpenFolder 017", "Util_Convert failure apiOpenFolder 015");
        break;
    case 'C':
    case 'S': {
        // Copies of the texts, so that a later call into the client library can't change one
        // already collected. A null choice or segment text becomes an empty string, which keeps
        // every entry at its own index in the Java array.
        std::vector<std::string> keep;
        if (cr.Type == 'C') {
            for (CsvNum j = 0; j < cr.NumChoices; ++j)
                keep.emplace_back(cr.ppChoices[j] != nullptr ? cr.ppChoices[j] : "");
        } else {
            for (CsvNum j = 0; j < cr.NumSegments; ++j) {
                const char *t = CsvGetSegmentSelectionLineText(srv, &cr.pSegments[j], 0);
                keep.emplace_back(t != nullptr ? t : "");
            }
        }
        // Built only after keep is complete: adding to keep can move its strings, and pointers
        // taken from c_str() before that could go stale.
        std::vector<const char *> texts;
        for (const std::string &t : keep)
            texts.push_back(t.c_str());
        jobjectArray arr =
            fo_StringArray(env, s, texts, "QelWWWInterface_apiOpenFolder 018",
                           cr.Type == 'C' ? "Util_Convert failure apiOpenFolder() 018"
                                          : "Util_Convert failure apiOpenFolder() 021");
        if (arr != nullptr) {
            env->CallVoidMethod(yb, m.setValidValues, arr);
            check_for_jni_exception(env, "QelWWWInterface_apiOpenFolder 019");
            env->DeleteLocalRef(arr);
        }
        break;
    }
    default:
        break;
    }

    /* Field mapping per application group. */
    CsvNum groups = CsvGetNumApplGroupsInFolder(folder);
    for (CsvNum g = 0; g < groups; ++g) {
        // A place without a mapped field stays an empty string and not null, because a null text
        // would make the test below drop the whole mapping. A criterion mapped only at index 0
        // thus gives its field name and "".
        const char *db[2] = {"", ""};
        for (CsvNum idx = 0; idx < 2; ++idx)
            if (CsvFolderApplGrpFieldsMapped(folder, g, c, idx)) {
                const char *n = CsvGetFolderFldDBName(folder, g, c, idx);
                db[idx] = n != nullptr ? n : "";
            }
        const char *agname = CsvGetApplGroupNameFromFolder(folder, g);
        jstring     ja = api_PageToJava(env, s, agname != nullptr ? agname : "",
                                        "QelWWWInterface_apiOpenFolder 020",
                                        "Util_Convert failure apiOpenFolder() 020");
        jstring     j0 = api_PageToJava(env, s, db[0], "QelWWWInterface_apiOpenFolder 020",
                                        "Util_Convert failure apiOpenFolder() 020");
        jstring     j1 = api_PageToJava(env, s, db[1], "QelWWWInterface_apiOpenFolder 020",
                                        "Util_Convert failure apiOpenFolder() 020");
        // The group name and both field names go over together; if one of them can't be converted,
        // this group's mapping is left out and the loop goes on with the next.
        if (ja != nullptr && j0 != nullptr && j1 != nullptr) {
            env->CallVoidMethod(yb, m.addDBFieldMapping, ja, j0, j1);
            check_for_jni_exception(env, "QelWWWInterface_apiOpenFolder 021");
        }
        for (jstring j : {ja, j0, j1})
            if (j != nullptr)
                env->DeleteLocalRef(j);
    }
    // Added last, so the folder object's addCriteria receives a criterion on which all setters
    // have already run.
    env->CallVoidMethod(jobjFolder, addCriteria, yb);
    check_for_jni_exception(env, "QelWWWInterface_apiOpenFolder 022");
    env->DeleteLocalRef(yb);
}

// Finds every Java method first, then opens the folder, then fills the object with group names,
// display order, criteria and sort order. Returns -1 when the object or a method is missing, with
// jobjResult untouched; 1 when the folder can't be opened, with the reason in jobjResult; and 0
// otherwise.
jint fo_OpenFolder(JNIEnv *env, SESSION *s, jobject jobjFolder, jobject jobjResult)
{
    if (jobjFolder == nullptr)
        return -1;
    jclass cls = env->GetObjectClass(jobjFolder);
    check_for_jni_exception(env, "QelWWWInterface_apiOpenFolder 001");
    if (cls == nullptr)
        return -1;
    jmethodID setSort = env->GetMethodID(
        cls, "setFolderSortOrder", "([Ljava/lang/String;[Ljava/lang/String;[Ljava/lang/String;)V");
    check_for_jni_exception(env, "QelWWWInterface_apiOpenFolder 001");
    jmethodID setDisplay = env->GetMethodID(cls, "setDisplayOrder", "([Ljava/lang/String;)V");
    check_for_jni_exception(env, "QelWWWInterface_apiOpenFolder 002");
    jmethodID addAG = env->GetMethodID(cls, "addApplGroup", "(Ljava/lang/String;)V");
    check_for_jni_exception(env, "QelWWWInterface_apiOpenFolder 002");
    jmethodID addCriteria = env->GetMethodID(cls, "addCriteria", "(Lcom/zel/vamo/yb/YbCriteria;)V");
    check_for_jni_exception(env, "QelWWWInterface_apiOpenFolder 002");
    // The method ids outlive this reference because jobjFolder keeps its class loaded.
    env->DeleteLocalRef(cls);
    // Needed for each NewObject in fo_Criterion, so it lives until the criteria loop is done, and
    // each return before that has to delete it.
    jclass crit_cls = env->FindClass("com/zel/vamo/yb/YbCriteria");
    check_for_jni_exception(env, "QelWWWInterface_apiOpenFolder 002");
    CritMethods m{};
    // fo_CritMethods stands last so that it's reached only with a class to search. Failing here
    // comes before any server call.
    if (setSort == nullptr || setDisplay == nullptr || addAG == nullptr || addCriteria == nullptr ||
        crit_cls == nullptr || !fo_CritMethods(env, crit_cls, &m)) {
        QELJNI_LOG("apiOpenFolder: the folder object or YbCriteria lacks a method");
        if (crit_cls != nullptr)
            env->DeleteLocalRef(crit_cls);
        return -1;
    }

    if (qeljni::api_OpenFolderOrSay(env, s, jobjFolder, jobjResult)) {
        env->DeleteLocalRef(crit_cls);
        return 1;
    }
    // Valid from here on because the call above succeeded; before it, pFolder may name another
    // folder or none.
    CsvFolder *folder = s->csv.pFolder;

    /* Application group names, as the server names them. */
    CsvNum groups = CsvGetNumApplGroupsInFolder(folder);
    for (CsvNum g = 0; g < groups; ++g)
        fo_CallText(env, s, jobjFolder, addAG, CsvGetApplGroupNameFromFolder(folder, g),
                    "QelWWWInterface_apiOpenFolder 003",
                    "Util_Convert failure apiOpenFolder() 003");

    // DisplayOrder holds indexes into the criteria: 2, 0 lists the name of criterion 2 and then
    // that of criterion 0. Only pointers are kept, so the names must last until the array is
    // built.
    std::vector<const char *> display;
    for (CsvNum i = 0; i < folder->NumDisplayCrit; ++i)
        display.push_back(CsvGetCritName(folder, folder->DisplayOrder[i]));
    jobjectArray jdisplay = fo_StringArray(env, s, display, "QelWWWInterface_apiOpenFolder 003",
                                           "Util_Convert failure apiOpenFolder() 003");
    if (jdisplay != nullptr) {
        env->CallVoidMethod(jobjFolder, setDisplay, jdisplay);
        check_for_jni_exception(env, "QelWWWInterface_apiOpenFolder 003");
        env->DeleteLocalRef(jdisplay);
    }

    // The criteria reach Java in query order, not in the order in which the folder stores them.
    for (CsvNum i = 0; i < folder->NumQueryCrit; ++i)
        fo_Criterion(env, s, folder, folder->QueryOrder[i], jobjFolder, crit_cls, m, addCriteria);
    env->DeleteLocalRef(crit_cls);

    // Three lists in step: element i of each describes the same sort criterion. Places count from
    // 1, so two criteria give "1" and "2", and only an Ascending of exactly 1 gives "true".
    std::vector<const char *> names;
    std::vector<std::string>  places, ascending;
    for (CsvNum i = 0; i < folder->NumSortCrit; ++i) {
        names.push_back(CsvGetCritName(folder, folder->SortOrder[i].CritNum));
        places.push_back(std::to_string(i + 1));
        ascending.push_back(folder->SortOrder[i].Ascending == 1 ? "true" : "false");
    }
    jobjectArray jn = fo_StringArray(env, s, names, "QelWWWInterface_apiOpenFolder 022",
                                     "Util_Convert failure apiOpenFolder() 022");
    jobjectArray jp = fo_AsciiArray(env, places, "QelWWWInterface_apiOpenFolder 022");
    jobjectArray ja = fo_AsciiArray(env, ascending, "QelWWWInterface_apiOpenFolder 022");
    // The sort order is set only when all three arrays exist, since one without the others has no
    // meaning.
    if (jn != nullptr && jp != nullptr && ja != nullptr) {
        env->CallVoidMethod(jobjFolder, setSort, jn, jp, ja);
        check_for_jni_exception(env, "QelWWWInterface_apiOpenFolder 022");
    }
    for (jobjectArray a : {jn, jp, ja})
        if (a != nullptr)
            env->DeleteLocalRef(a);
    return 0;
}

} // namespace

/* ---- the exports ---------------------------------------------------------------------- */

jint Java_com_zel_vamo_yb_QelWWWInterface_apiGetFolders(JNIEnv *env, jobject, jint session_int,
                                                        jobject jobjServer, jstring criteria,
                                                        jobject jobjResult)
{
    // A handle without a session answers -1, which keeps it apart from the 1 that fo_GetFolders
    // returns with a message in jobjResult. The lambda may capture by reference because it runs
    // before this call returns.
    return qeljni::api_IntOnHandle(session_int, "apiGetFolders", [&](SESSION *s) {
        return fo_GetFolders(env, s, jobjServer, criteria, jobjResult);
    });
}

jint Java_com_zel_vamo_yb_QelWWWInterface_apiOpenFolder(JNIEnv *env, jobject, jint session_int,
                                                        jobject jobjFolder, jobject jobjResult)
{
    return qeljni::api_IntOnHandle(session_int, "apiOpenFolder", [&](SESSION *s) {
        return fo_OpenFolder(env, s, jobjFolder, jobjResult);
    });
}

// Opens the folder by name first, so that csv.pFolder is the folder the Java object names and not
// whichever was open before, and then closes it. There is no result object, so a failure shows
// only in the leave line of the log.
void Java_com_zel_vamo_yb_QelWWWInterface_apiCloseFolder(JNIEnv *env, jobject, jint session_int,
                                                         jobject jobjFolder)
{
    qeljni::api_OnHandleVoid(session_int, "apiCloseFolder", [&](SESSION *s) {
        CsvRtn rtn;
        bool   failed = qeljni::apiP_OpenFolder(&config, s, jobjFolder, env, &rtn);
        if (!failed) {
            CsvCloseFolder(api_Server(s), s->csv.pFolder, 1);
            // Cleared so that nothing later on this handle uses the closed folder through the old
            // pointer.
            s->csv.pFolder = nullptr;
        }
        return !failed;
    });
}

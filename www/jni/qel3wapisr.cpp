/*
 * qel3wapisr.cpp - the session API's search, document ids and note status:
 * apiSearchWithSQL and apiSearchWithCriteria hand each hit to the folder
 * object's HitCallback, either while the search runs
 * (JNISearchFolderCallback, with the CALLBACKDATA record on the folder's
 * pUserData) or after it; apiGetDocId gives the signed id of a hit,
 * apiGetNoteStatus tells whether the document of a signed id has notes.
 *
 * Rules kept here:
 *   - A hit's values and its document id reach Java in UTF-8; the id
 *     carries the installation key's signature, and an id that comes back
 *     is checked before the server is asked (a forged one: 9 and row 501).
 *   - The condition text of apiSearchWithSQL is searched as "(text)": its
 *     parentheses must balance outside quotes, so that the server's "AND
 *     (restriction)" binds to the whole of it and no OR escapes.
 *   - Per hit the local references made for it are deleted before the next,
 *     so a search of any number of hits stays within the VM's limit.
 *   - The sort order of a criteria search is made of the criteria that Java
 *     gave a sort place, in the order of their places; a criterion without
 *     one never erases another's entry, and without any the folder's own
 *     sort order stays.
 *   - The hit number that a hit carries in its pUserData (for bulk
 *     retrieval) is its place in the hit list, counted from 0.
 */
#include "qel3wapii.h"

#include "com/lg/qelcsv.h"
#include "www/base/qelutil.h"
#include "www/eng/qelhtml.h"
#include "www/eng/qelwwwrt.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using qeljni::api_Server;
using qeljni::CALLBACKDATA;
using qeljni::check_for_jni_exception;
using qeljni::config;

namespace qeljni
{

// Hands one hit to Java: fills cb->values in display order, makes the document id, then calls
// HitCallback. True means go on; false means that Java asked to stop, that the call threw, or that
// no id could be made. Both ways of searching end here: JNISearchFolderCallback calls it during
// the search, sr_SearchWithCriteria from its own walk over the hit list.
bool api_HandHit(CALLBACKDATA *cb, CsvFolder *folder, CsvHit *hit, const char *tag_value,
                 const char *tag_id)
{
    JNIEnv    *env = cb->env;
    SESSION   *s = cb->session;
    CsvServer *srv = api_Server(s);
    // Element i holds the value of the criterion DisplayOrder[i], so Java sees the folder's
    // display order and not the order of Crit. The same array serves the whole search and the next
    // hit overwrites its elements, so a HitCallback that wants to keep the values has to copy them
    // out.
    for (CsvNum i = 0; i < folder->NumDisplayCrit; ++i) {
        const char *v = CsvGetHitValue(srv, folder, hit, folder->DisplayOrder[i]);
        jstring     js = api_PageToJava(env, s, v != nullptr ? v : "", tag_value,
                                        "Util_Convert failure JNISearchFolderCallback() 001");
        /* An element that cannot be converted is null, never a stale value
         * of the hit before. */
        env->SetObjectArrayElement(cb->values, static_cast<jsize>(i), js);
        check_for_jni_exception(env, tag_value);
        if (js != nullptr)
            env->DeleteLocalRef(js);
    }
    jstring id = api_DocIdToJava(env, &config, s, hit, config.bAddFieldsToDocid != 0, tag_id,
                                 "Util_Convert failure JNISearchFolderCallback() 002");
    // Without an id Java could not name the document later, so HitCallback is not called for such
    // a hit and the caller ends its work.
    if (id == nullptr)
        return false;
    CsvDocLocation loc = CsvGetHitDocLocation(hit);
    QELJNI_LOG("Document Location = %d", static_cast<int>(loc));
    // The step through unsigned char keeps a type byte above 0x7F from being sign-extended where
    // char is signed: 0xE4 becomes the Java char 0x00E4, not 0xFFE4.
    jchar    type = static_cast<jchar>(static_cast<unsigned char>(CsvGetDocTypeForHit(hit)));
    jboolean go = env->CallBooleanMethod(cb->jobjFolder, cb->hitCallback, id, type,
                                         static_cast<jint>(loc), cb->values);
    // After an exception the value returned by CallBooleanMethod means nothing, so a throwing
    // HitCallback is taken as a wish to stop.
    if (check_for_jni_exception(env, tag_id))
        go = JNI_FALSE;
    env->DeleteLocalRef(id);
    return go == JNI_TRUE;
}

} // namespace qeljni

namespace
{

// HitCallback takes id, document type, location and values, and returns whether to go on. The
// arguments of CallBooleanMethod in api_HandHit must keep this order and these types: they pass as
// varargs, which the compiler does not check against the signature.
const char *const kHitCallbackSig = "(Ljava/lang/String;CI[Ljava/lang/String;)Z";

// Called by the search for a hit while it is still running; 1 lets the search continue and 0 ends
// it. It gets its JNI state from the CALLBACKDATA that the search functions hang on the folder,
// and without that record it does nothing and lets the search go on.
CsvBool JNISearchFolderCallback(CsvFolder *folder, CsvHit *hit, long num_hits, long, long position)
{
    CALLBACKDATA *cb = static_cast<CALLBACKDATA *>(folder->pUserData);
    if (cb == nullptr)
        return 1;
    // The number itself is stored in the pointer, not the address of anything: it must be cast
    // back to an integer, and never dereferenced or freed.
    hit->pUserData = reinterpret_cast<void *>(static_cast<intptr_t>(position));
    if (!qeljni::api_HandHit(cb, folder, hit, "JNISearchFolderCallback 001",
                             "JNISearchFolderCallback 002")) {
        cb->stopped = true;
        return 0;
    }
    // The limit is tested after the hand-over, so the hit that reaches it still gets to Java: with
    // maxhits 200, the call with num_hits 200 delivers its hit and then ends the search. A maxhits
    // of 0 means no limit.
    if (cb->maxhits != 0 && static_cast<unsigned long>(num_hits) >= cb->maxhits)
        return 0;
    return 1;
}

/* Parentheses of a condition text balance outside quoted texts. */
bool sr_Balanced(const char *text)
{
    // depth counts the open parentheses and quote holds the quote character now open, or 0. Inside
    // a quoted text nothing but the same quote character counts, so the parenthesis in A = ')' is
    // skipped. A doubled quote, as in 'it''s', closes and opens again at once, which leaves the
    // result right.
    long depth = 0;
    char quote = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        if (quote != 0) {
            if (*p == quote)
                quote = 0;
        } else if (*p == '\'' || *p == '"') {
            quote = *p;
        } else if (*p == '(') {
            // Falling below zero fails at once, because equal numbers are not enough: ")(" has one
            // of each, yet its first character would close the parenthesis that sr_SearchWithSQL
            // puts in front.
            ++depth;
        } else if (*p == ')' && --depth < 0) {
            return false;
        }
    }
    // A quote still open at the end also fails; it would swallow the closing parenthesis added
    // later.
    return depth == 0 && quote == 0;
}

/* Row 459 with the number of hits, when the limit ended the search. */
void sr_TooMany(JNIEnv *env, SESSION *s, jobject jobjResult, CsvRtn rtn, unsigned long maxhits)
{
    // A cancelled search has two causes, the limit or a HitCallback that returned false, and the
    // hit count tells them apart. With a limit of 200, a search that Java stopped after 50 hits
    // gets no row unless the server's own message reports too many hits; one that ended with
    // exactly 200 gets it.
    unsigned long hits = static_cast<unsigned long>(CsvGetNumHits(api_Server(s), s->csv.pFolder));
    if (rtn.Msg.ID == CSV_MSG_TOO_MANY_HITS || (maxhits != 0 && hits == maxhits)) {
        CsvMsgData d[1] = {{&hits, CSV_ULONG}};
        qeljni::setReturnCodeAndMessage(env, &config, s, jobjResult, QELWWW_ROW_TOO_MANY, 2, d);
    }
}

// Returns 0 when the search ran, also when it was cancelled by the limit or by Java; 1 when the
// folder could not be opened, the condition was refused or the search failed; -1 when the call
// cannot be carried out, as with a null sql or a folder object without HitCallback.
jint sr_SearchWithSQL(JNIEnv *env, SESSION *s, jobject jobjFolder, jstring sql, jstring date1,
                      jstring date2, jstring dateFmt, jobject jobjResult)
{
    if (sql == nullptr)
        return -1;
    if (qeljni::api_OpenFolderOrSay(env, s, jobjFolder, jobjResult))
        return 1;
    CsvRtn       rtn{};
    CsvServer   *srv = api_Server(s);
    CsvFolder   *folder = s->csv.pFolder;
    // This record lives on the stack and is valid for this one call only. A JNIEnv belongs to its
    // thread, so the search has to call JNISearchFolderCallback on the thread that entered here.
    CALLBACKDATA cb{};
    cb.env = env;
    cb.session = s;
    cb.jobjFolder = jobjFolder;
    cb.hitCallback = qeljni::api_MethodOf(env, jobjFolder, "HitCallback", kHitCallbackSig,
                                          "QelWWWInterface_apiSearchWithSQL 001");
    cb.values =
        qeljni::api_NewStringArray(env, folder->NumCrit, "QelWWWInterface_apiSearchWithSQL");
    cb.maxhits = config.ulMaxHits;
    if (cb.hitCallback == nullptr || cb.values == nullptr) {
        QELJNI_LOG("apiSearchWithSQL: the folder object has no HitCallback");
        if (cb.values != nullptr)
            env->DeleteLocalRef(cb.values);
        return -1;
    }
    qeljni::JavaChars jsql(env, sql, "QelWWWInterface_apiSearchWithSQL");
    qeljni::JavaChars jd1(env, date1, "QelWWWInterface_apiSearchWithSQL");
    qeljni::JavaChars jd2(env, date2, "QelWWWInterface_apiSearchWithSQL");
    qeljni::JavaChars jfmt(env, dateFmt, "QelWWWInterface_apiSearchWithSQL");
    // The condition alone is required. Missing dates go to the search as empty texts, and a
    // missing date format goes as null.
    if (jsql.chars() == nullptr) {
        env->DeleteLocalRef(cb.values);
        return -1;
    }
    if (!sr_Balanced(jsql.chars())) {
        /* Refused as the server refuses a condition it cannot read. */
        QELJNI_LOG("apiSearchWithSQL: the parentheses of the condition do not balance");
        qeljni::setReturnCodeAndMessage(env, &config, s, jobjResult, 425, 2, nullptr);
        env->DeleteLocalRef(cb.values);
        return 1;
    }
    // With a restriction R, the text A = 1 OR B = 2 becomes (A = 1 OR B = 2) AND (R). Without the
    // added pair, AND would bind to B = 2 first, and rows with A = 1 would come back whatever R
    // says. The balance check above has to come first, since a text such as A = 1) OR (B = 2 would
    // undo the pair.
    std::string condition = std::string("(") + jsql.chars() + ")";
    // The hits of an earlier search go first, so that the folder's hit list, through which
    // apiGetDocId counts, holds this search alone.
    CsvDestroyAllHits(srv, folder);
    // The callback finds cb through the folder, so the pointer is set just before the search and
    // cleared right after it; left in place, it would point into a stack frame that is gone.
    folder->pUserData = &cb;
    rtn = CsvSearchFolderWithSQL(srv, folder, condition.c_str(),
                                 jd1.chars() != nullptr ? jd1.chars() : "",
                                 jd2.chars() != nullptr ? jd2.chars() : "", jfmt.chars(), nullptr,
                                 0, JNISearchFolderCallback, nullptr);
    folder->pUserData = nullptr;
    env->DeleteLocalRef(cb.values);
    if (rtn.RC == CSV_RC_OKAY)
        return 0;
    // Cancelling is how JNISearchFolderCallback ends a search, so it counts as success: the hits
    // handed over so far stand.
    if (rtn.RC == CSV_RC_CANCEL) {
        sr_TooMany(env, s, jobjResult, rtn, cb.maxhits);
        return 0;
    }
    qeljni::setReturnCodeAndMessage(env, &config, s, jobjResult, rtn);
    return 1;
}

/* The segment of a criterion whose selection line is value, else the
 * last one (null when it has none). */
CsvSegment *sr_Segment(CsvServer *srv, CsvCrit &cr, const std::string &value)
{
    // With the segments 2019, 2020 and 2021, the value 2020 gives the second one, while 1990
    // matches none and gives 2021, the last.
    if (cr.NumSegments <= 0)
        return nullptr;
    for (CsvNum j = 0; j < cr.NumSegments; ++j) {
        const char *t = CsvGetSegmentSelectionLineText(srv, &cr.pSegments[j], 0);
        if (t != nullptr && value == t)
            return &cr.pSegments[j];
    }
    return &cr.pSegments[cr.NumSegments - 1];
}

/* The criteria methods of the folder and YbCriteria objects. */
struct CritReaders {
    // Method ids are looked up once per search and used for every criterion. They are not
    // references and need no release; they stay valid while their class is loaded.
    jmethodID getCriteria, isSortEnabled, hasYbCallback, getOperand, getAscending, getSortOrder,
        getSearchValues;
};

/* The text of element i of a String array, in the page (empty when
 * absent); *present says whether the element was there. */
std::string sr_Element(JNIEnv *env, SESSION *s, jobjectArray arr, jsize i, bool *present,
                       const char *failure_text)
{
    *present = false;
    // An array that is null or too short counts as an absent element. This is not the same as an
    // empty string, which sets *present and so reaches the search as a value given by Java.
    if (arr == nullptr || env->GetArrayLength(arr) <= i)
        return "";
    jstring e = static_cast<jstring>(env->GetObjectArrayElement(arr, i));
    check_for_jni_exception(env, "apiSearchWithCriteria 009");
    if (e == nullptr)
        return "";
    std::string out;
    {
        // The inner block ends chars before the reference to its string e is deleted; the order
        // must stay so, as chars works on e.
        qeljni::JavaChars chars(env, e, "apiSearchWithCriteria 009");
        if (chars.chars() != nullptr) {
            *present = true;
            out = qeljni::api_JavaToPage(s, chars.chars(), failure_text);
        }
    }
    env->DeleteLocalRef(e);
    return out;
}

/* A sort place that Java gave a criterion (1-based). */
struct SortPlace {
    // Wanted position in the sort order. Gaps and equal numbers are allowed, because the places
    // serve only to rank the entries.
    CsvNum place;
    // Index into folder->Crit, not a position in QueryOrder.
    CsvNum crit;
    bool   ascending;
};

/* Puts the YbCriteria values of one criterion into the folder; the value
 * texts are kept in keep until the search is over. */
void sr_TakeCriterion(JNIEnv *env, SESSION *s, jobject jobjFolder, CsvFolder *folder, CsvNum i,
                      std::vector<SortPlace> *sorts, const CritReaders &r,
                      std::vector<std::string> &keep)
{
    // i is the position in QueryOrder and c the criterion's index in Crit. Whatever path is taken,
    // exactly two texts must be added to keep, since the caller finds the pair of criterion i at
    // 2i and 2i + 1.
    CsvServer *srv = api_Server(s);
    CsvNum     c = folder->QueryOrder[i];
    CsvCrit   &cr = folder->Crit[c];
    jstring    name =
        qeljni::api_PageToJava(env, s, CsvGetCritName(folder, c), "apiSearchWithCriteria 010",
                               "Util_Convert failure apiSearchWithCritera() 001");
    jobject yb = nullptr;
    if (name != nullptr) {
        yb = env->CallObjectMethod(jobjFolder, r.getCriteria, name);
        check_for_jni_exception(env, "apiSearchWithCriteria 010");
        env->DeleteLocalRef(name);
    }
    // These defaults hold when Java has no YbCriteria for the name: the criterion's own operator,
    // no sort place and no values, which leads to the default values below.
    jint         op = cr.DefSearchOperator;
    jint         sort = 0;
    jboolean     asc = JNI_FALSE;
    jobjectArray values = nullptr;
    if (yb != nullptr) {
        op = env->CallIntMethod(yb, r.getOperand);
        check_for_jni_exception(env, "apiSearchWithCriteria 011");
        values = static_cast<jobjectArray>(env->CallObjectMethod(yb, r.getSearchValues));
        check_for_jni_exception(env, "apiSearchWithCriteria 012");
        sort = env->CallIntMethod(yb, r.getSortOrder);
        check_for_jni_exception(env, "apiSearchWithCriteria 013");
        asc = env->CallBooleanMethod(yb, r.getAscending);
        check_for_jni_exception(env, "apiSearchWithCriteria 014");
    }
    jboolean sort_on = env->CallBooleanMethod(jobjFolder, r.isSortEnabled);
    check_for_jni_exception(env, "apiSearchWithCriteria 015");

    // Place 0 means that the criterion does not sort. A place above NumQueryCrit is ignored too,
    // and with sorting disabled no criterion adds an entry. Each criterion adds at most one, so
    // the sort order never grows beyond NumQueryCrit entries.
    if (sort >= 1 && sort <= folder->NumQueryCrit && sort_on == JNI_TRUE) {
        // Several criteria may share a name; the sort entry then names the first of them. If
        // Crit[2] and Crit[5] are both called Date, a place given to 5 is recorded for 2.
        CsvNum first = c;
        for (CsvNum n = 0; n < folder->NumCrit; ++n)
            if (strcmp(CsvGetCritName(folder, n), CsvGetCritName(folder, c)) == 0) {
                first = n;
                break;
            }
        sorts->push_back(SortPlace{static_cast<CsvNum>(sort), first, asc == JNI_TRUE});
        QELJNI_LOG("Name [%s] Num = [%d] Ascending[%d]", CsvGetCritName(folder, c),
                   static_cast<int>(first), asc == JNI_TRUE ? 1 : 0);
    } else {
        QELJNI_LOG("apiSearchNoCallback [%s]->CritNum = 0", CsvGetCritName(folder, c));
    }

    bool        present = false;
    std::string v0 =
        sr_Element(env, s, values, 0, &present, "Util_Convert failure apiSearchWithCriteria()");
    std::string v1;
    bool        between = false;
    // Java's operator counts only together with a first value. The operators 0x400 and 0x800 are
    // the ones that take a second value; for others v1 stays empty.
    if (present) {
        cr.SearchOperator = static_cast<CsvOp>(op);
        between = op == 0x400 || op == 0x800;
        // A segment criterion is searched by its segment and not by a second value. An empty text
        // selects no segment; another text goes through sr_Segment, which falls back to the last
        // one.
        if (cr.Type == 'S') {
            cr.pSearchSegment = v0.empty() ? nullptr : sr_Segment(srv, cr, v0);
        } else if (between) {
            bool p1 = false;
            v1 = sr_Element(env, s, values, 1, &p1, "Util_Convert Criteria() 002");
        }
    } else {
        // Without a first value from Java the folder's defaults apply, operator included, so an
        // operand set in a YbCriteria that has no values is dropped. For a segment criterion the
        // default "all", in any case of letters, selects no segment.
        std::string def = CsvGetCritDefaultValue(srv, folder, c, 0);
        cr.SearchOperator = cr.DefSearchOperator;
        between = cr.DefSearchOperator == 0x400 || cr.DefSearchOperator == 0x800;
        if (!def.empty()) {
            v0 = def;
            if (between)
                v1 = CsvGetCritDefaultValue(srv, folder, c, 1);
            if (cr.Type == 'S')
                cr.pSearchSegment =
                    strcasecmp(def.c_str(), "all") == 0 ? nullptr : sr_Segment(srv, cr, def);
        }
    }
    // Both are added even when empty, to keep the pairs in step with QueryOrder. The folder gets
    // no pointer yet: the caller sets them when keep has its final size.
    keep.push_back(v0);
    keep.push_back(v1);
    // Local references are released per criterion, so that a folder with many criteria does not
    // pile them up until the native call returns.
    if (values != nullptr)
        env->DeleteLocalRef(values);
    if (yb != nullptr)
        env->DeleteLocalRef(yb);
}

// Collects the criteria from Java, sets sort order and value pointers in the folder, searches, and
// takes the pointers out again. The return codes are those of sr_SearchWithSQL. Hits reach Java
// during the search if hasYbCallback is true, otherwise in a walk over the hit list afterwards.
jint sr_SearchWithCriteria(JNIEnv *env, SESSION *s, jobject jobjFolder, jobject jobjResult)
{
    if (qeljni::api_OpenFolderOrSay(env, s, jobjFolder, jobjResult))
        return 1;
    CsvRtn      rtn{};
    CsvServer  *srv = api_Server(s);
    CsvFolder  *folder = s->csv.pFolder;
    CritReaders r{};
    r.getCriteria = qeljni::api_MethodOf(env, jobjFolder, "getCriteria",
                                         "(Ljava/lang/String;)Lcom/zel/vamo/yb/YbCriteria;",
                                         "apiSearchWithCriteria 001");
    r.isSortEnabled =
        qeljni::api_MethodOf(env, jobjFolder, "isSortEnabled", "()Z", "apiSearchWithCriteria 002");
    r.hasYbCallback =
        qeljni::api_MethodOf(env, jobjFolder, "hasYbCallback", "()Z", "apiSearchWithCriteria 003");
    // Each lookup is followed by an exception check, because a failed one leaves a Java exception
    // pending, and most JNI functions must not be called in that state. Ids not found stay null
    // and are caught together below.
    jclass crit_cls = env->FindClass("com/zel/vamo/yb/YbCriteria");
    check_for_jni_exception(env, "apiSearchWithCriteria 004");
    if (crit_cls != nullptr) {
        r.getOperand = env->GetMethodID(crit_cls, "getOperand", "()I");
        check_for_jni_exception(env, "apiSearchWithCriteria 005");
        r.getAscending = env->GetMethodID(crit_cls, "getAscending", "()Z");
        check_for_jni_exception(env, "apiSearchWithCriteria 006");
        r.getSortOrder = env->GetMethodID(crit_cls, "getSortOrder", "()I");
        check_for_jni_exception(env, "apiSearchWithCriteria 007");
        r.getSearchValues = env->GetMethodID(crit_cls, "getSearchValues", "()[Ljava/lang/String;");
        check_for_jni_exception(env, "apiSearchWithCriteria 008");
        env->DeleteLocalRef(crit_cls);
    }
    jmethodID hit_cb = qeljni::api_MethodOf(env, jobjFolder, "HitCallback", kHitCallbackSig,
                                            "apiSearchWithCriteria 0017");
    if (r.getCriteria == nullptr || r.isSortEnabled == nullptr || r.hasYbCallback == nullptr ||
        r.getOperand == nullptr || r.getAscending == nullptr || r.getSortOrder == nullptr ||
        r.getSearchValues == nullptr || hit_cb == nullptr) {
        QELJNI_LOG("apiSearchWithCriteria: the folder object or YbCriteria lacks a method");
        return -1;
    }

    std::vector<std::string> keep;
    // Room for two texts per criterion, the number that sr_TakeCriterion adds.
    keep.reserve(static_cast<size_t>(folder->NumQueryCrit) * 2);
    std::vector<SortPlace> sorts;
    for (CsvNum i = 0; i < folder->NumQueryCrit; ++i)
        sr_TakeCriterion(env, s, jobjFolder, folder, i, &sorts, r, keep);
    /* The sort order is the criteria that Java gave a place, by their
     * places; without any the folder's own order stays. */
    if (!sorts.empty()) {
        // Places 3 and 1 become entries 1 and 0 of SortOrder, so a gap closes up. The stable sort
        // keeps criteria with the same place in query order.
        std::stable_sort(sorts.begin(), sorts.end(),
                         [](const SortPlace &a, const SortPlace &b) { return a.place < b.place; });
        for (size_t n = 0; n < sorts.size(); ++n) {
            folder->SortOrder[n].CritNum = sorts[n].crit;
            folder->SortOrder[n].Ascending = sorts[n].ascending ? 1 : 0;
        }
        folder->NumSortCrit = static_cast<CsvNum>(sorts.size());
    }
    /* The value texts point into keep, which outlives the search. */
    for (CsvNum i = 0; i < folder->NumQueryCrit; ++i) {
        CsvCrit &cr = folder->Crit[folder->QueryOrder[i]];
        cr.pSearchValue[0] = &keep[static_cast<size_t>(i) * 2][0];
        cr.pSearchValue[1] = &keep[static_cast<size_t>(i) * 2 + 1][0];
    }
    jboolean with_cb = env->CallBooleanMethod(jobjFolder, r.hasYbCallback);
    check_for_jni_exception(env, "apiSearchWithCriteria 016");

    CALLBACKDATA cb{};
    cb.env = env;
    cb.session = s;
    cb.jobjFolder = jobjFolder;
    cb.hitCallback = hit_cb;
    cb.maxhits = config.ulMaxHits;
    cb.values =
        qeljni::api_NewStringArray(env, folder->NumDisplayCrit, "apiSearchWithCriteria 0018");
    // From here failures are kept in result instead of returning at once, because the loop at the
    // end must always run to take the value pointers out of the folder before keep is destroyed.
    jint result = 0;
    if (cb.values == nullptr) {
        result = -1;
    } else {
        CsvDestroyAllHits(srv, folder);
        // The record and the callback go together: without hasYbCallback both are null and the
        // search only builds the hit list.
        folder->pUserData = with_cb == JNI_TRUE ? &cb : nullptr;
        CsvInvlSearchInfo invalid{};
        rtn = CsvSearchFolder(srv, folder, 0, 0, nullptr,
                              with_cb == JNI_TRUE ? JNISearchFolderCallback : nullptr, nullptr,
                              &invalid);
        folder->pUserData = nullptr;
        if (rtn.RC == CSV_RC_CANCEL)
            sr_TooMany(env, s, jobjResult, rtn, cb.maxhits);
        if (rtn.RC == CSV_RC_OKAY || rtn.RC == CSV_RC_CANCEL) {
            // The walk needs its own limit, since no callback counted during the search. With
            // maxhits 200 it hands over the places 0 to 199 and stops at the next hit.
            if (with_cb != JNI_TRUE) {
                unsigned long handed = 0;
                intptr_t      place = 0;
                for (CsvHit *hit = CsvGetFirstHit(srv, folder); hit != nullptr;
                     hit = CsvGetNextHit(hit), ++place) {
                    if (cb.maxhits != 0 && handed >= cb.maxhits)
                        break;
                    hit->pUserData = reinterpret_cast<void *>(place);
                    ++handed;
                    // A false result ends the walk but not the call's success: result stays 0, and
                    // the result object receives the outcome of the search.
                    if (!qeljni::api_HandHit(&cb, folder, hit, "001->apiSearchWithCriteria 0019",
                                             "002->apiSearchWithCriteria 0020")) {
                        qeljni::setReturnCodeAndMessage(env, &config, s, jobjResult, rtn);
                        break;
                    }
                }
            }
        } else {
            qeljni::setReturnCodeAndMessage(env, &config, s, jobjResult, rtn);
            result = 1;
        }
        env->DeleteLocalRef(cb.values);
    }
    /* The folder keeps no pointer into keep. */
    for (CsvNum i = 0; i < folder->NumQueryCrit; ++i) {
        CsvCrit &cr = folder->Crit[folder->QueryOrder[i]];
        cr.pSearchValue[0] = nullptr;
        cr.pSearchValue[1] = nullptr;
    }
    return result;
}

// Returns null when the folder cannot be opened, when id is below 1 or beyond the last hit, or
// when the id text cannot be made.
jstring sr_GetDocId(JNIEnv *env, SESSION *s, jobject jobjFolder, jint id, jobject jobjResult)
{
    if (qeljni::api_OpenFolderOrSay(env, s, jobjFolder, jobjResult))
        return nullptr;
    // Needed because the loop below starts at 1: an id of 0 or less would otherwise silently give
    // the first hit.
    if (id < 1)
        return nullptr;
    CsvServer *srv = api_Server(s);
    // id counts from 1, unlike the hit number in pUserData: id 3 follows CsvGetNextHit twice and
    // gives the hit at place 2. The list is linked, so the cost grows with id.
    CsvHit    *hit = CsvGetFirstHit(srv, s->csv.pFolder);
    for (jint n = 1; hit != nullptr && n < id; ++n)
        hit = CsvGetNextHit(hit);
    if (hit == nullptr)
        return nullptr;
    return qeljni::api_DocIdToJava(env, &config, s, hit, true, "QelWWWInterface_apiGetDocId",
                                   "Util_Convert failure apiGetDocId()");
}

jint sr_GetNoteStatus(JNIEnv *env, SESSION *s, jobject jobjFolder, jstring doc_id,
                      jint allow_unknown, jobject jobjResult)
{
    if (doc_id == nullptr)
        return -1;
    CsvRtn rtn{};
    if (qeljni::apiP_OpenFolder(&config, s, jobjFolder, env, &rtn))
        return 0;
    std::string id;
    // The signature verdict is kept past the block because the refusal needs the text as Java sent
    // it, which exists only while chars does. Only the checked id is used to restore the hit.
    bool        signed_ok = false;
    {
        qeljni::JavaChars chars(env, doc_id, "QelWWWInterface_apiGetNoteStatus");
        if (chars.chars() == nullptr)
            return 9;
        signed_ok = qeljni::api_DocIdFromJava(&config, s, chars.chars(),
                                              "Util_Convert failure apiGetNoteStatus()", &id);
        if (!signed_ok)
            qeljni::api_RefuseDocId(env, s, jobjResult, chars.chars());
    }
    if (!signed_ok)
        return 9;
    CsvServer *srv = api_Server(s);
    CsvHit    *hit =
        CsvRestoreHitFromBuffer(srv, s->csv.pFolder, &id[0], config.bAddFieldsToDocid != 0, 0);
    if (hit == nullptr) {
        QELJNI_LOG("pCsvHit is NULL");
        return 9;
    }
    // allow_unknown picks the call: nonzero accepts whatever status the hit gives, 'U' included;
    // zero uses the call that can fail and reports its error through jobjResult.
    char exist = 'U';
    if (allow_unknown != 0) {
        exist = CsvGetHitNoteStatus(srv, hit);
    } else {
        rtn = CsvGetHitNoteStatusNoUnknown(srv, hit, &exist);
        if (rtn.RC != CSV_RC_OKAY) {
            QELJNI_LOG("CsvGetHitNoteStatusNoUnknown failed with %d", static_cast<int>(rtn.Msg.ID));
            qeljni::setReturnCodeAndMessage(env, &config, s, jobjResult, rtn);
            return 9;
        }
    }
    QELJNI_LOG("exist=%s(%c)", exist == 'Y' ? "YES" : exist == 'N' ? "NO" : "UNKNOWN", exist);
    // Java gets 1 for notes, 2 for none, 0 for unknown; 9 stands for a failure or a status outside
    // these three.
    switch (exist) {
    case 'Y':
        return 1;
    case 'N':
        return 2;
    case 'U':
        return 0;
    default:
        return 9;
    }
}

} // namespace

/* ---- the exports ---------------------------------------------------------------------- */

jint Java_com_zel_vamo_yb_QelWWWInterface_apiSearchWithSQL(JNIEnv *env, jobject, jint session_int,
                                                           jobject jobjFolder, jstring sql,
                                                           jstring date1, jstring date2,
                                                           jstring dateFmt, jobject jobjResult)
{
    // The lambda captures the arguments by reference, so it must run before this export returns
    // and must not be stored.
    return qeljni::api_IntOnHandle(session_int, "apiSearchWithSQL", [&](SESSION *s) {
        return sr_SearchWithSQL(env, s, jobjFolder, sql, date1, date2, dateFmt, jobjResult);
    });
}

jint Java_com_zel_vamo_yb_QelWWWInterface_apiSearchWithCriteria(JNIEnv *env, jobject,
                                                                jint    session_int,
                                                                jobject jobjFolder,
                                                                jobject jobjResult)
{
    // JNI needs a real object for the instance calls made on the folder, so null is turned away
    // before the session is looked up.
    if (jobjFolder == nullptr)
        return -1;
    return qeljni::api_IntOnHandle(session_int, "apiSearchWithCriteria", [&](SESSION *s) {
        return sr_SearchWithCriteria(env, s, jobjFolder, jobjResult);
    });
}

jstring Java_com_zel_vamo_yb_QelWWWInterface_apiGetDocId(JNIEnv *env, jobject, jint session_int,
                                                         jobject jobjFolder, jint id,
                                                         jobject jobjResult)
{
    // The last lambda tells a good result from a bad one: here that is any non-null id.
    return qeljni::api_OnHandle(
        session_int, "apiGetDocId", static_cast<jstring>(nullptr), static_cast<jstring>(nullptr),
        [&](SESSION *s) { return sr_GetDocId(env, s, jobjFolder, id, jobjResult); },
        [](jstring r) { return r != nullptr; });
}

jint Java_com_zel_vamo_yb_QelWWWInterface_apiGetNoteStatus(JNIEnv *env, jobject, jint session_int,
                                                           jobject jobjFolder, jstring doc_id,
                                                           jint allow_unknown, jobject jobjResult)
{
    // Only the definite answers 1 and 2 pass the last test; unknown (0) falls on the same side as
    // the failure code 9.
    return qeljni::api_OnHandle(
        session_int, "apiGetNoteStatus", -1, 9,
        [&](SESSION *s) {
            return sr_GetNoteStatus(env, s, jobjFolder, doc_id, allow_unknown, jobjResult);
        },
        [](jint rc) { return rc == 1 || rc == 2; });
}

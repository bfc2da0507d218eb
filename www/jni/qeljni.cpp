/*
 * qeljni.cpp - the Java string helpers and the handle table of the bridge
 * (qeljni.h).
 */
#include "qeljni.h"

#include "www/base/qelutil.h"
#include "www/eng/qelwwweng.h"

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace qeljni
{

// Moves text between Java and C strings and maps the integer handles that Java holds to SESSION
// records. Text bound for the VM is checked as modified UTF-8 first and rewritten only if that
// check fails. Handles live in one process-wide table under one mutex: HandleNew fills a slot, a
// Pin holds it while a call works, and HandleFree or HandleFreeAll marks it dying, waits for its
// pins to go and then gives up the SESSION. A thread must not free a handle that it still has
// pinned, as that wait would never end.
CONFIG config;

/* ---- Java strings ------------------------------------------------------------------ */

JavaChars::JavaChars(JNIEnv *env, jstring str, const char *tag)
    : env_(env), str_(str), chars_(nullptr), failed_(false)
{
    if (str == nullptr)
        return;
    chars_ = env->GetStringUTFChars(str, nullptr);
    if (chars_ == nullptr) {
        failed_ = true;
        QELJNI_LOG("%s: GetStringUTFChars failed", tag);
        check_for_jni_exception(env, tag);
    }
}

JavaChars::~JavaChars()
{
    // Only characters the VM really gave are released; a null string and a failed fetch both leave
    // chars_ null.
    if (chars_ != nullptr)
        env_->ReleaseStringUTFChars(str_, chars_);
}

namespace
{

bool jni_Cont(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

/* The length of the shortest-form sequence of one to three bytes at p
 * (modified UTF-8, surrogates allowed), 0 when there is none. */
size_t jni_Seq3(const unsigned char *p, size_t left)
{
    unsigned char b = p[0];
    if (b >= 0x01 && b < 0x80)
        return 1;
    // C0 and C1 are refused because they could only start overlong forms, among them C0 80 for a
    // zero character.
    if (b >= 0xC2 && b <= 0xDF)
        return left >= 2 && jni_Cont(p[1]) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        if (left < 3 || !jni_Cont(p[1]) || !jni_Cont(p[2]))
            return 0;
        // After E0 a second byte below A0 would encode a value under U+0800, which has a shorter
        // form.
        return b == 0xE0 && p[1] < 0xA0 ? 0 : 3;
    }
    return 0;
}

/* The code point of the shortest-form four-byte sequence at p (U+10000 to
 * U+10FFFF), 0 when there is none. */
uint32_t jni_Seq4(const unsigned char *p, size_t left)
{
    if (left < 4 || p[0] < 0xF0 || p[0] > 0xF4 || !jni_Cont(p[1]) || !jni_Cont(p[2]) ||
        !jni_Cont(p[3]))
        return 0;
    uint32_t cp = (static_cast<uint32_t>(p[0] & 0x07) << 18) |
                  (static_cast<uint32_t>(p[1] & 0x3F) << 12) |
                  (static_cast<uint32_t>(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    // The range test refuses overlong forms and values past U+10FFFF. F0 9F 98 80 gives 0x1F600.
    return cp >= 0x10000 && cp <= 0x10FFFF ? cp : 0;
}

void jni_PutUnit(std::string &out, uint32_t unit)
{
    // Surrogates lie in D800 to DFFF, so each unit takes exactly three bytes.
    out += static_cast<char>(0xE0 | (unit >> 12));
    out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (unit & 0x3F));
}

} // namespace

bool IsModifiedUtf8(const char *text, size_t length)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    for (size_t i = 0; i < length;) {
        size_t n = jni_Seq3(p + i, length - i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

bool ToModifiedUtf8(const char *text, size_t length, std::string *out)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    out->clear();
    for (size_t i = 0; i < length;) {
        size_t n = jni_Seq3(p + i, length - i);
        if (n != 0) {
            out->append(text + i, n);
            i += n;
            continue;
        }
        uint32_t cp = jni_Seq4(p + i, length - i);
        if (cp == 0)
            return false;
        // For U+1F600 the rest is 0xF600: the high unit is D83D and the low unit DE00, written as
        // ED A0 BD ED B8 80.
        cp -= 0x10000;
        jni_PutUnit(*out, 0xD800 | (cp >> 10));
        jni_PutUnit(*out, 0xDC00 | (cp & 0x3FF));
        i += 4;
    }
    return true;
}

jstring NewJavaString(JNIEnv *env, const char *text, const char *tag)
{
    if (text == nullptr)
        return nullptr;
    size_t      length = strlen(text);
    std::string rewritten;
    /* Most texts are modified UTF-8 already and go to the VM as they are. */
    bool as_is = IsModifiedUtf8(text, length);
    // Appending to the string can throw, and a C++ exception must not pass through the JNI caller.
    try {
        if (!as_is && !ToModifiedUtf8(text, length, &rewritten)) {
            QELJNI_LOG("%s: text is not UTF-8, no string made", tag);
            return nullptr;
        }
    } catch (const std::bad_alloc &) {
        QELJNI_LOG("%s: no memory for the string", tag);
        return nullptr;
    }
    jstring s = env->NewStringUTF(as_is ? text : rewritten.c_str());
    if (s == nullptr) {
        QELJNI_LOG("%s: NewStringUTF failed", tag);
        check_for_jni_exception(env, tag);
    }
    return s;
}

/* ---- handles ------------------------------------------------------------------------ */

namespace
{

enum : uint32_t {
    HANDLE_INDEX_BITS = 16,
    HANDLE_MAX_SLOTS = 0xFFFF, /* index + 1 fits the low 16 bits */
    HANDLE_GEN_MAX = 0x7FFF    /* bits 16 to 30: the handle stays positive */
};

// A slot stays in the vector for good; session, pins and dying describe its present use, while gen
// carries over from one use to the next.
struct Slot {
    SESSION *session; /* null: the slot is free */
    uint32_t gen;     /* 1 to HANDLE_GEN_MAX */
    int      pins;    /* calls working on the SESSION now */
    bool     dying;   /* being freed: no new pins */
};

struct Table {
    std::mutex              lock;
    std::condition_variable unpinned;
    std::vector<Slot>       slots;
    std::vector<uint32_t>   free; /* indexes of free slots */
};

Table &jni_Table()
{
    // Built on first use; C++ makes this initialisation happen once even when threads race.
    static Table t;
    return t;
}

/* The live slot a handle names, or null (under the table's lock). */
Slot *jni_Slot(Table &t, jint handle)
{
    uint32_t h = static_cast<uint32_t>(handle);
    uint32_t index = h & 0xFFFF;
    uint32_t gen = h >> HANDLE_INDEX_BITS;
    // The sign test comes first, so a generation taken from bits 16 to 31 never has its top bit
    // set.
    if (handle <= 0 || index == 0 || index > t.slots.size())
        return nullptr;
    Slot &s = t.slots[index - 1];
    if (s.session == nullptr || s.dying || s.gen != gen)
        return nullptr;
    return &s;
}

/* Frees the slot once no call holds it (under the table's lock, held by
 * lk); answers its SESSION. */
SESSION *jni_Release(Table &t, std::unique_lock<std::mutex> &lk, size_t index)
{
    t.slots[index].dying = true;
    // The wait lets go of the lock, and HandleNew may then grow the vector and move its slots. So
    // the slot is looked up by index each time, and no reference is kept across the wait.
    t.unpinned.wait(lk, [&] { return t.slots[index].pins == 0; });
    Slot    &s = t.slots[index];
    SESSION *session = s.session;
    s.session = nullptr;
    s.dying = false;
    // The new generation makes old handles fail the comparison in jni_Slot. It wraps to 1, not 0.
    s.gen = s.gen >= HANDLE_GEN_MAX ? 1 : s.gen + 1;
    try {
        t.free.push_back(static_cast<uint32_t>(index));
    } catch (const std::bad_alloc &) {
        /* The slot is lost for reuse, never handed out twice. */
    }
    return session;
}

} // namespace

void FreeSession(SESSION *session)
{
    if (session == nullptr)
        return;
    // The record itself goes last, since both calls before it still work on it.
    QelWWW_FreeIconvHandles(session);
    QelWWW_TermSession(session);
    free(session);
}

jint HandleNew(SESSION *session)
{
    if (session == nullptr)
        return 0;
    Table                      &t = jni_Table();
    std::lock_guard<std::mutex> lk(t.lock);
    size_t                      index;
    try {
        if (!t.free.empty()) {
            index = t.free.back();
            t.free.pop_back();
        } else {
            // On a return of 0 the table has stored nothing, so the session still belongs to the
            // caller.
            if (t.slots.size() >= HANDLE_MAX_SLOTS)
                return 0;
            t.slots.push_back(Slot{nullptr, 1, 0, false});
            index = t.slots.size() - 1;
        }
    } catch (const std::bad_alloc &) {
        return 0;
    }
    Slot &s = t.slots[index];
    s.session = session;
    s.pins = 0;
    s.dying = false;
    // The first slot in its first use gives 0x00010001; after one free the same slot gives
    // 0x00020001.
    return static_cast<jint>((s.gen << HANDLE_INDEX_BITS) | static_cast<uint32_t>(index + 1));
}

SESSION *HandleFree(jint handle)
{
    Table                       &t = jni_Table();
    std::unique_lock<std::mutex> lk(t.lock);
    Slot                        *s = jni_Slot(t, handle);
    if (s == nullptr)
        return nullptr;
    return jni_Release(t, lk, static_cast<size_t>(s - t.slots.data()));
}

int HandleFreeAll(void (*free_session)(SESSION *))
{
    Table                       &t = jni_Table();
    int                          n = 0;
    std::unique_lock<std::mutex> lk(t.lock);
    for (size_t i = 0; i < t.slots.size(); ++i)
        if (t.slots[i].session != nullptr && !t.slots[i].dying) {
            SESSION *s = jni_Release(t, lk, i);
            // The callback runs without the lock, so other threads can use the table meanwhile.
            // The loop therefore reads the size and the slot afresh on each turn.
            lk.unlock();
            free_session(s);
            ++n;
            lk.lock();
        }
    return n;
}

Pin::Pin(jint handle) : handle_(handle), session_(nullptr)
{
    Table                      &t = jni_Table();
    std::lock_guard<std::mutex> lk(t.lock);
    Slot                       *s = jni_Slot(t, handle);
    if (s != nullptr) {
        s->pins++;
        session_ = s->session;
    }
}

Pin::~Pin()
{
    if (session_ == nullptr)
        return;
    Table                      &t = jni_Table();
    std::lock_guard<std::mutex> lk(t.lock);
    // The index alone is enough here: a pinned slot cannot be released, so it still holds the same
    // session.
    Slot                       &s = t.slots[(static_cast<uint32_t>(handle_) & 0xFFFF) - 1];
    // All waiters share one condition variable, though each may wait for a different slot, so all
    // are woken to test their own.
    if (--s.pins == 0)
        t.unpinned.notify_all();
}

} // namespace qeljni

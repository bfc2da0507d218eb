/*
 * The handle table of the session API (zero, stale and forged handles; a
 * free that waits for the calls working on a SESSION; a cancel racing the
 * frees) and the rewrite of texts into modified UTF-8.
 */
#include "www/jni/qeljni.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{

// The caller owns the result until it goes through qeljni::FreeSession. Being zeroed, a session
// needs no logon or configuration to be used with the handle table.
SESSION *NewSession()
{
    SESSION *s = static_cast<SESSION *>(calloc(1, sizeof(SESSION)));
    s->process_lock = -1;
    return s;
}

} // namespace

TEST(JniHandles, ZeroStaleAndForgedHandlesNameNoSession)
{
    SESSION *a = NewSession();
    SESSION *b = NewSession();
    jint     ha = qeljni::HandleNew(a);
    jint     hb = qeljni::HandleNew(b);
    ASSERT_GT(ha, 0);
    ASSERT_GT(hb, 0);
    EXPECT_NE(ha, hb);
    {
        // The pin needs this inner scope. HandleFree waits for pins on the session, so a pin still
        // alive at the HandleFree(ha) below would make this thread wait for itself.
        qeljni::Pin pa(ha);
        EXPECT_EQ(pa.session(), a);
    }
    // The low 16 bits of a handle are its slot and the bits above are a generation. The list
    // covers zero, negative values, the right slot with one generation bit flipped, the right
    // generation with slot 0xFFFF, and the largest positive value.
    const jint bad[] = {0, -1, -ha, ha ^ 0x10000, (ha & 0x7FFF0000) | 0xFFFF, 0x7FFFFFFF};
    for (jint h : bad) {
        qeljni::Pin p(h);
        EXPECT_EQ(p.session(), nullptr) << std::hex << h;
        // Freeing a bad handle must leave the real ones alone, which the successful frees of ha
        // and hb further down confirm.
        EXPECT_EQ(qeljni::HandleFree(h), nullptr) << std::hex << h;
    }
    /* Freed: the handle is stale, and the slot's next handle differs. */
    EXPECT_EQ(qeljni::HandleFree(ha), a);
    // A second free gets null and not the pointer again. HandleFree only takes the session out of
    // the table, and releasing the memory is a separate step for whoever received the pointer.
    EXPECT_EQ(qeljni::HandleFree(ha), nullptr);
    qeljni::FreeSession(a);
    {
        qeljni::Pin p(ha);
        EXPECT_EQ(p.session(), nullptr);
    }
    SESSION *c = NewSession();
    jint     hc = qeljni::HandleNew(c);
    EXPECT_NE(hc, ha);
    EXPECT_EQ(hc & 0xFFFF, ha & 0xFFFF); /* the same slot, a new generation */
    EXPECT_EQ(qeljni::HandleFree(hc), c);
    EXPECT_EQ(qeljni::HandleFree(hb), b);
    qeljni::FreeSession(b);
    qeljni::FreeSession(c);
    EXPECT_EQ(qeljni::HandleNew(nullptr), 0);
}

TEST(JniHandles, FreeWaitsForTheCallsWorkingOnTheSession)
{
    SESSION          *s = NewSession();
    jint              h = qeljni::HandleNew(s);
    std::atomic<bool> released{false};
    std::atomic<bool> freed{false};
    // The pin is made on the heap so that it can be ended at a chosen moment, by the delete below.
    auto             *pin = new qeljni::Pin(h);
    std::thread       freer([&] {
        SESSION *gone = qeljni::HandleFree(h);
        /* Only once the pin went. */
        EXPECT_TRUE(released.load());
        EXPECT_EQ(gone, s);
        qeljni::FreeSession(gone);
        freed = true;
    });
    /* While the free waits, new lookups already fail. */
    while (true) {
        // Until the other thread has entered HandleFree this lookup may still succeed, so the loop
        // tries again. Each such pin ends with its turn and does not hold up the free for good.
        qeljni::Pin again(h);
        if (again.session() == nullptr)
            break;
        std::this_thread::yield();
    }
    EXPECT_FALSE(freed.load());
    pin->session()->iPort = 42; /* still live memory */
    // The flag must be set before the pin goes. In the other order the freeing thread could return
    // from HandleFree and still read false.
    released = true;
    delete pin;
    freer.join();
    EXPECT_TRUE(freed.load());
}

TEST(JniHandles, PinsRacingFreesReachOnlyLiveSessions)
{
    std::atomic<jint>        current{0};
    std::atomic<bool>        done{false};
    std::thread              churn([&] {
        for (int i = 0; i < 20000; i++) {
            jint h = qeljni::HandleNew(NewSession());
            // The handle is published before it is freed, so the other threads can meet it live,
            // while it is being freed, or already stale.
            current = h;
            if (i % 3 == 0)
                current = h ^ 0x10000; /* now and then a forged one */
            qeljni::FreeSession(qeljni::HandleFree(h));
        }
        done = true;
    });
    std::vector<std::thread> cancellers;
    for (int t = 0; t < 3; t++)
        cancellers.emplace_back([&] {
            while (!done.load()) {
                qeljni::Pin p(current.load());
                if (p.session() != nullptr)
                    p.session()->iPort++; /* a freed SESSION would be caught here */
            }
        });
    // The churn thread sets done as its last act, and the cancellers loop until they see it, so
    // joining in this order cannot hang.
    churn.join();
    for (std::thread &t : cancellers)
        t.join();
    // Zero means that the table is empty, as each handle made by the churn loop was also freed
    // there.
    EXPECT_EQ(qeljni::HandleFreeAll(qeljni::FreeSession), 0);
}

TEST(JniHandles, FreeAllTakesEveryHandle)
{
    jint h1 = qeljni::HandleNew(NewSession());
    jint h2 = qeljni::HandleNew(NewSession());
    // The count of 2 relies on the tests that ran before having left no handle in the table.
    EXPECT_EQ(qeljni::HandleFreeAll(qeljni::FreeSession), 2);
    qeljni::Pin p1(h1), p2(h2);
    EXPECT_EQ(p1.session(), nullptr);
    EXPECT_EQ(p2.session(), nullptr);
}

TEST(JniStrings, ModifiedUtf8)
{
    struct Case {
        const char *name;
        std::string in;
        // When this is true the text must also be accepted and come out unchanged. False together
        // with ok marks text that has to be rewritten, here the four-byte sequences.
        bool        modified; /* already modified UTF-8 */
        bool        ok;       /* accepted */
        std::string out;
    };
    // Worked example: F0 9F 98 80 is U+1F600. Less 0x10000 that is 0xF600, which splits into the
    // surrogates D83D and DE00, written as ED A0 BD and ED B8 80. The zero-byte case passes its
    // length, since a plain literal would end at the zero.
    const Case cases[] = {
        {"ASCII", "plain", true, true, "plain"},
        {"empty", "", true, true, ""},
        {"two and three bytes", "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac", true, true,
         "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac"},
        {"a surrogate pair as modified UTF-8 writes it", "\xed\xa0\xbd\xed\xb8\x80", true, true,
         "\xed\xa0\xbd\xed\xb8\x80"},
        {"four bytes become the pair", "a\xf0\x9f\x98\x80z", false, true,
         "a\xed\xa0\xbd\xed\xb8\x80z"},
        {"the last plane", "\xf4\x8f\xbf\xbf", false, true, "\xed\xaf\xbf\xed\xbf\xbf"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", false, false, ""},
        {"a zero byte", std::string("a\0b", 3), false, false, ""},
        {"the encoded zero C0 80", "\xc0\x80", false, false, ""},
        {"an overlong three-byte form", "\xe0\x80\xaf", false, false, ""},
        {"an overlong four-byte form", "\xf0\x8f\xbf\xbf", false, false, ""},
        {"a stray continuation byte", "a\x80", false, false, ""},
        {"a cut sequence", "\xe2\x82", false, false, ""},
        {"ISO 8859-1 text", "caf\xe9", false, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qeljni::IsModifiedUtf8(c.in.data(), c.in.size()), c.modified);
        std::string out;
        EXPECT_EQ(qeljni::ToModifiedUtf8(c.in.data(), c.in.size(), &out), c.ok);
        // For refused input the content of out is left unchecked, so callers should go by the
        // return value.
        if (c.ok) {
            EXPECT_EQ(out, c.out);
        }
    }
}

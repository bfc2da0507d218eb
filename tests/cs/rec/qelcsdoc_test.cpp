/* Document records in one block: the layout and reservations of CREATE, and
 * the DUPLICATE / MINIMIZE / free cycle with empty, null and long strings. */
#include "cs_samples.h"
#include "inc/qelcs.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <string>

namespace
{

using namespace samples;

// Checks ArcCS_DocAllocate by working out where each part of a document must lie and comparing
// addresses. The expected order within a block is the record, the user area, the handle, the cells
// and then the string space, with r8 rounding the leading parts up to a multiple of 8: 36 gives 43
// & ~7 = 40. CREATE reserves room by declared length, while DUPLICATE and MINIMIZE pack the
// strings to their actual length. The extra text of the handle stays a separate heap string
// throughout, so each document must own its own.
size_t r8(size_t n)
{
    return (n + 7) & ~size_t{7};
}

/* Fields: 'S' of 200 characters, 'I', 'S' of 100, 'S' of 3. */
struct Group {
    // Both members are zeroed, and g.flds points into f of the same object. The group therefore
    // owns no heap memory, must outlive the calls that use it, and must not be copied, as a copy
    // would still point at the first object's fields.
    ArcFieldFixedInfo f[4]{};
    ArcApplGroup      g{};
    Group()
    {
        field(&f[0], "long", 'S', 'B', 200);
        field(&f[1], "n", 'I', 'B');
        field(&f[2], "mid", 'S', 'B', 100);
        field(&f[3], "tiny", 'S', 'B', 3);
        g.flds_num = 4;
        g.flds = f;
    }
};

// Offsets are counted in bytes from the start of the block, hence the cast before the addition.
char *at(ArcDoc *d, size_t off)
{
    return reinterpret_cast<char *>(d) + off;
}

// Starts from a null pointer, which CREATE accepts as a request for a new block, then calls CREATE
// twice more on the same document to tell re-use from replacement.
TEST(DocAllocate, CreateLayoutAndReservations)
{
    Group   grp;
    ArcDoc *d = nullptr;
    ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(&grp.g, &d, 36, ARC_DOC_ALLOC_METHOD_CREATE));
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(ARC_DOC_ALLOC_FULL, d->alloc_type);
    const size_t head = r8(sizeof(ArcDoc));
    EXPECT_EQ(at(d, head + 40), reinterpret_cast<char *>(d->handle)) << "36 rounded up to 40";
    EXPECT_EQ(at(d, head + 40 + r8(sizeof(ArcDocHandle))), reinterpret_cast<char *>(d->flds));
    char *space = reinterpret_cast<char *>(d->flds) + 4 * sizeof(ArcField);
    EXPECT_EQ(space, d->flds[0].str);
    // The reservation is twice the declared length plus a terminator, at most 255: 200 would need
    // 401 and gets 255, 100 gets 201, and 3 gets 7. The integer in cell 1 takes no string space.
    EXPECT_EQ(space + 255, d->flds[2].str) << "200 declared: capped at 255";
    EXPECT_EQ(space + 255 + 201, d->flds[3].str) << "100 declared: 201";
    // The 32 is four cells of 8 bytes, and the final 7 is the reservation of the last string. The
    // allocator may hand out more than was asked for, so the check below is a lower bound.
    const size_t total = head + 40 + r8(sizeof(ArcDocHandle)) + 32 + 255 + 201 + 7;
    EXPECT_GE(malloc_usable_size(d), total);
    EXPECT_EQ(nullptr, d->handle->extra_info);
    EXPECT_STREQ("", d->flds[0].str);
    /* Every reserved byte is writable (AddressSanitizer checks the bounds). */
    memset(d->flds[3].str, 'x', 6);
    // Index 6 is the seventh and last byte reserved for a declared length of 3, so this write ends
    // exactly at the computed end of the block.
    d->flds[3].str[6] = 0;

    /* CREATE again re-uses the block in place and drops its extra text. */
    d->handle->extra_info = strdup("old");
    // Keeps the old address, because the call may replace d.
    ArcDoc *same = d;
    ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(&grp.g, &d, 36, ARC_DOC_ALLOC_METHOD_CREATE));
    EXPECT_EQ(same, d);
    EXPECT_EQ(nullptr, d->handle->extra_info);
    EXPECT_STREQ("", d->flds[3].str);
    /* ... but not when it would not fit: a larger user area gets a new block. */
    ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(&grp.g, &d, 4096, ARC_DOC_ALLOC_METHOD_CREATE));
    // Fills the whole enlarged user area; had the old, smaller block been kept, this would run
    // past its end.
    memset(at(d, head), 0x5A, 4096);
    EXPECT_EQ(0, ArcCS_DocFree(&grp.g, d));
    EXPECT_EQ(0, ArcCS_DocFree(&grp.g, nullptr));
}

/* A user area so large that the block size cannot be added up is refused;
 * the caller's record stays as it was. */
TEST(DocAllocate, UserAreaBeyondAnyBlockIsRefused)
{
    Group grp;
    // Each method is tried with each size. SIZE_MAX and SIZE_MAX - 5 already wrap to 0 when
    // rounded up to 8; the last size survives rounding but wraps once the record's own size is
    // added.
    for (ArcDocAllocMethod method : {ARC_DOC_ALLOC_METHOD_CREATE, ARC_DOC_ALLOC_METHOD_DUPLICATE,
                                     ARC_DOC_ALLOC_METHOD_MINIMIZE})
        for (size_t extra : {SIZE_MAX, SIZE_MAX - 5, SIZE_MAX - sizeof(ArcDoc)}) {
            ArcDoc *d = nullptr;
            ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(&grp.g, &d, 0, ARC_DOC_ALLOC_METHOD_CREATE));
            // After a refusal d must still be the old block, which the loop then frees as usual.
            ArcDoc *held = d;
            EXPECT_EQ(ARCCS_MEMORY, ArcCS_DocAllocate(&grp.g, &d, extra, method))
                << "method " << method << ", extra " << extra;
            EXPECT_EQ(held, d);
            ArcCS_DocFree(&grp.g, d);
        }
}

// Each case fills a CREATE document, duplicates it, minimizes the original and expects the same
// contents from both results.
TEST(DocAllocate, DuplicateMinimizeFreeCycle)
{
    Group             grp;
    const std::string long_text(200, 'L');
    struct Case {
        const char *name;
        const char *s0; /* null: a null pointer */
        const char *s2;
        const char *s3;
    };
    const Case cases[] = {
        {"empty and long", "", long_text.c_str(), "abc"},
        {"null and long", nullptr, long_text.c_str(), nullptr},
        {"all empty", "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ArcDoc *full = nullptr;
        ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(&grp.g, &full, 36, ARC_DOC_ALLOC_METHOD_CREATE));
        // Indexed by field number; slot 1 is a placeholder because that field is an integer, and
        // the loops skip it.
        const char *texts[4] = {c.s0, nullptr, c.s2, c.s3};
        for (int i : {0, 2, 3}) {
            if (texts[i] == nullptr)
                full->flds[i].str = nullptr;
            else
                strcpy(full->flds[i].str, texts[i]);
        }
        full->flds[1].i = -9;
        SAMPLE_PUT(full->table_name, "AAA7");
        full->location = 'C';
        full->handle->extra_info = strdup("descriptor");
        full->handle->len = 123;
        memset(at(full, r8(sizeof(ArcDoc))), 0x3C, 36);

        // The pointer is both input and output: it names the source going in and the new block
        // coming out. DUPLICATE has to come first, since MINIMIZE uses up full.
        ArcDoc *copy = full;
        ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(&grp.g, &copy, 36, ARC_DOC_ALLOC_METHOD_DUPLICATE));
        ArcDoc *mini = full;
        ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(&grp.g, &mini, 36, ARC_DOC_ALLOC_METHOD_MINIMIZE));
        /* full is gone now: mini took its place and its extra text. */

        for (ArcDoc *d : {copy, mini}) {
            EXPECT_EQ(ARC_DOC_ALLOC_COMPACT, d->alloc_type);
            EXPECT_STREQ("AAA7", d->table_name);
            EXPECT_EQ('C', d->location);
            EXPECT_EQ(-9, d->flds[1].i);
            EXPECT_EQ(123u, d->handle->len);
            EXPECT_STREQ("descriptor", d->handle->extra_info);
            // Byte 35 is the last of the 36 user bytes, so a copy cut short would show here.
            EXPECT_EQ(0x3C, static_cast<unsigned char>(*at(d, r8(sizeof(ArcDoc)) + 35)));
            // Walks the packed strings: space moves on by length plus terminator, so with 200
            // characters in field 2, "abc" must begin 201 bytes after it.
            char *space = reinterpret_cast<char *>(d->flds) + 4 * sizeof(ArcField);
            for (int i : {0, 2, 3}) {
                if (texts[i] == nullptr || *texts[i] == 0) {
                    // Empty strings take no space and come back as null, so a compact document no
                    // longer tells empty from null.
                    EXPECT_EQ(nullptr, d->flds[i].str) << i;
                } else {
                    EXPECT_EQ(space, d->flds[i].str) << "packed in field order";
                    EXPECT_STREQ(texts[i], d->flds[i].str);
                    space += strlen(texts[i]) + 1;
                }
            }
            EXPECT_GE(malloc_usable_size(d),
                      reinterpret_cast<size_t>(space) - reinterpret_cast<size_t>(d));
        }
        // Both documents are freed below, so a shared extra text would be freed twice.
        EXPECT_NE(copy->handle->extra_info, mini->handle->extra_info) << "a fresh copy";
        ArcCS_DocFree(&grp.g, copy);
        ArcCS_DocFree(&grp.g, mini);
    }
}

// MINIMIZE also accepts a document made of separate allocations. It takes over the record and its
// pieces, so afterwards only the new d is freed; a piece left behind would show up in a leak
// checker, not in these assertions.
TEST(DocAllocate, MinimizeOfADecodedDocumentReleasesItsPieces)
{
    ArcApplGroup *g = zalloc<ArcApplGroup>();
    appl_group(g);
    ArcDoc *d = zalloc<ArcDoc>(); /* separate pieces, as a decoder makes them */
    doc(d, "Smith");
    ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(g, &d, 0, ARC_DOC_ALLOC_METHOD_MINIMIZE));
    EXPECT_EQ(ARC_DOC_ALLOC_COMPACT, d->alloc_type);
    EXPECT_STREQ("Smith", d->flds[0].str);
    EXPECT_STREQ("LO", d->handle->extra_info);
    ArcCS_DocFree(g, d);

    // DUPLICATE and MINIMIZE need a source document and fail on null, where CREATE would allocate
    // one.
    ArcDoc *none = nullptr;
    EXPECT_EQ(ARCCS_FAILED, ArcCS_DocAllocate(g, &none, 0, ARC_DOC_ALLOC_METHOD_DUPLICATE));
    EXPECT_EQ(ARCCS_FAILED, ArcCS_DocAllocate(g, &none, 0, ARC_DOC_ALLOC_METHOD_MINIMIZE));
    // The group goes last, because the allocate and free calls above still take it as an argument.
    release(ArcXDR_ArcApplGroup, g);
}

} // namespace

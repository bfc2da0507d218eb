/*
 * qelcslob.cpp - the large-object descriptor: resumable reader, writer and
 * free call (cs/rec/qelcslob.h).
 */
#include "cs/rec/qelcslob.h"

#include "xdr/qelxdr.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace
{

// Stands in as the page-info code page when the version word lacks ARC_LO_VERSION_PAGE_CPGID, and
// is both the source and the target of the name converter.
constexpr uint32_t kDefaultPageCp = 850;
constexpr size_t   kWriteBuf = 32767;
// Room that lowWater() keeps free between checks. It must cover the longest run of unchecked puts:
// for a 255-byte text, page number 4, value count 1, value id 1, level 4, length 1 and text 255
// make 266 bytes.
constexpr size_t   kWriteLowWater = 512;

// An empty text still gives an allocated empty string, so a null result means a memory shortage
// and nothing else. The caller owns the copy.
char *qelcslob_Text(const char *bytes, size_t n)
{
    char *t = static_cast<char *>(malloc(n + 1));
    if (t != nullptr) {
        if (n > 0)
            memcpy(t, bytes, n);
        t[n] = '\0';
    }
    return t;
}

/* 850 to 850 through the code-page layer: at most two bytes out. */
bool qelcslob_ConvertName(ArcIconvHandle *conv, const char *in, size_t n, char out[3])
{
    // Passes in the room for the result and comes back as its length. The third byte of out is
    // kept for the terminator, which is why a length above 2 is refused below.
    size_t out_size = 2;
    if (n == 0) {
        out[0] = '\0';
        return true;
    }
    if (ArcICONV_Convert(conv, in, n, out, &out_size) != ARCICONV_OKAY || out_size > 2)
        return false;
    out[out_size] = '\0';
    return true;
}

// Counts the blocks needed for n entries, rounding up: 250 entries at 100 per block give 249 / 100
// + 1 = 3. Dividing n - 1 avoids the overflow that n + per - 1 could have, and n == 0 is handled
// first because n - 1 would wrap.
uint32_t qelcslob_Blocks(uint32_t n, uint32_t per)
{
    return per == 0 || n == 0 ? 0 : (n - 1) / per + 1;
}

// A non-null misc is the mark of a descriptor still being read. Clearing it tells
// ArcCS_DocGetLargeObject to ignore further pieces and ArcCS_LargeObjectFree to work out the page
// blocks from the page count.
void qelcslob_FreeState(ArcLargeObject *lo)
{
    if (lo->misc != nullptr) {
        if (lo->misc->conv != nullptr)
            ArcICONV_Term(lo->misc->conv);
        free(lo->misc);
        lo->misc = nullptr;
    }
}

/* ---- the reader ----------------------------------------------------------------------- */

struct Reader {
    ArcLargeObject       *lo;
    ArcLargeObjectHandle *h;

    // State and size belong together: step() reads its item on the assumption that exactly this
    // many bytes were gathered. A size of 0 is valid for an empty text, which then completes
    // without taking input.
    void next(ArcLargeObjectState s, size_t need)
    {
        h->state = s;
        h->bytes_needed = need;
    }

    /* Makes the segment table of n entries in blocks. */
    ArcCS segTable(uint32_t n)
    {
        uint32_t per = n < ARC_LO_SEGS_PER_BLOCK ? n : uint32_t{ARC_LO_SEGS_PER_BLOCK};
        uint32_t blocks = qelcslob_Blocks(n, per);
        // The outer array is zeroed, so if a later block cannot be made, the entries not yet
        // filled are null and the descriptor can still be freed.
        lo->seg = static_cast<ArcLargeObjectSegment **>(calloc(blocks, sizeof *lo->seg));
        if (lo->seg == nullptr)
            return ARCCS_MEMORY;
        // Set before the blocks are made, because ArcCS_LargeObjectFree needs the block length to
        // find them if one of the allocations fails.
        lo->segs_per_array = static_cast<uint16_t>(per);
        for (uint32_t b = 0; b < blocks; ++b) {
            // The last block gets only the remainder: with blocks of 100, 250 entries are laid out
            // as 100, 100 and 50.
            uint32_t in_block = b + 1 < blocks || n % per == 0 ? per : n % per;
            lo->seg[b] = static_cast<ArcLargeObjectSegment *>(calloc(in_block, sizeof **lo->seg));
            if (lo->seg[b] == nullptr)
                return ARCCS_MEMORY;
        }
        return ARCCS_OKAY;
    }

    /* Appends a page record (a new block when the last one is full). */
    ArcLargeObjectPageInfo *newPage()
    {
        uint32_t per = lo->page_info_per_array;
        uint32_t idx = lo->page_info_num;
        if (idx % per == 0) {
            uint32_t blocks = idx / per;
            // The result goes to a local first, so that on failure lo->page_info still holds the
            // old array and is freed with the descriptor. Growing moves only this outer array; the
            // page records themselves stay where they are, so h->last_pl remains valid.
            auto   **grown = static_cast<ArcLargeObjectPageInfo **>(
                realloc(lo->page_info, (blocks + 1) * sizeof *lo->page_info));
            if (grown == nullptr)
                return nullptr;
            lo->page_info = grown;
            lo->page_info[blocks] =
                static_cast<ArcLargeObjectPageInfo *>(calloc(per, sizeof **lo->page_info));
            if (lo->page_info[blocks] == nullptr)
                return nullptr;
            // The block is counted only once it exists, and page_info_num is raised after that, so
            // a failed allocation leaves both counts matching what can be freed.
            h->page_blocks = blocks + 1;
        }
        lo->page_info_num = idx + 1;
        return &lo->page_info[idx / per][idx % per];
    }

    /* The end mark: the last block shrinks to its used length. */
    void finish()
    {
        // With 250 pages in blocks of 100, block 2 shrinks to 50 records. If the shrink fails, the
        // larger block is simply kept.
        uint32_t per = lo->page_info_per_array;
        uint32_t num = lo->page_info_num;
        if (num > 0 && num % per != 0) {
            uint32_t last = (num - 1) / per;
            void    *small = realloc(lo->page_info[last], (num % per) * sizeof **lo->page_info);
            if (small != nullptr)
                lo->page_info[last] = static_cast<ArcLargeObjectPageInfo *>(small);
            // With a single block the block length becomes the page count. Lookups still land in
            // block 0, as every index is below num, and the block count worked out later is still
            // 1.
            if (last == 0)
                lo->page_info_per_array = static_cast<uint16_t>(num);
        }
        h->done = 1;
    }

    /* One complete item of n bytes at p, by state. */
    ArcCS step(const unsigned char *p, size_t n)
    {
        // Four-byte items are decoded here for all states that use v; the one-byte states look at
        // p[0] instead and never at v.
        uint32_t v = n >= 4 ? ArcXDR_GetUnsignedLong(p) : 0;
        /* Texts are C texts: a NUL inside one is a malformed descriptor (an
         * empty segment name in particular could not be told from "the same
         * name as before"). */
        bool text = h->state == ARC_LO_STATE_SEG_NAME || h->state == ARC_LO_STATE_IDX_NAME ||
                    h->state == ARC_LO_STATE_PAGE_ID || h->state == ARC_LO_STATE_PAGE_VAL;
        if (text && n > 0 && memchr(p, '\0', n) != nullptr)
            return ARCCS_FAILED;
        switch (h->state) {
        case ARC_LO_STATE_VERSION:
            lo->version = v;
            if (v & ARC_LO_VERSION_PAGE_CPGID) {
                next(ARC_LO_STATE_PAGE_CPGID, 4);
            } else {
                lo->page_info_cpgid = kDefaultPageCp;
                next(ARC_LO_STATE_PAGES, 4);
            }
            return ARCCS_OKAY;
        case ARC_LO_STATE_PAGE_CPGID:
            lo->page_info_cpgid = v;
            next(ARC_LO_STATE_PAGES, 4);
            return ARCCS_OKAY;
        case ARC_LO_STATE_PAGES:
            lo->pages = v;
            next(ARC_LO_STATE_PAGES_SEG, 4);
            return ARCCS_OKAY;
        case ARC_LO_STATE_PAGES_SEG: {
            if (v == 0)
                return ARCCS_FAILED;
            lo->pages_seg = v;
            // The sum is made in 64 bits so that it cannot wrap. 250 pages at 100 per segment give
            // (250 + 99) / 100 = 3 segments. The limit is tested before the result is narrowed to
            // 32 bits.
            uint64_t segs = (static_cast<uint64_t>(lo->pages) + v - 1) / v;
            if (segs > ARC_LO_MAX_SEGS)
                return ARCCS_FAILED;
            lo->segs_num = static_cast<uint32_t>(segs);
            // With no or one segment the data has no segment table at all, so reading goes
            // straight on to the index names.
            if (segs < 2) {
                lo->segs_per_array = 1;
                next(ARC_LO_STATE_IDX_CNT, 1);
                return ARCCS_OKAY;
            }
            // The table has one entry fewer than there are segments: 3 segments are described by 2
            // entries. The same segs_num - 1 bounds the lookup, the writer and the free call.
            ArcCS rc = segTable(lo->segs_num - 1);
            if (rc != ARCCS_OKAY)
                return rc;
            h->cur_seg = 0;
            next(ARC_LO_STATE_SEG_COMP_OFF, 4);
            return ARCCS_OKAY;
        }
        case ARC_LO_STATE_SEG_COMP_OFF:
            ArcCS_LargeObjectSegment(lo, h->cur_seg)->comp_off = v;
            next(ARC_LO_STATE_SEG_COMP_LEN, 4);
            return ARCCS_OKAY;
        case ARC_LO_STATE_SEG_COMP_LEN:
            ArcCS_LargeObjectSegment(lo, h->cur_seg)->comp_len = v;
            next(ARC_LO_STATE_SEG_NAME_SIZE, 1);
            return ARCCS_OKAY;
        case ARC_LO_STATE_SEG_NAME_SIZE:
            // Segment names hold at most two bytes and a terminator, so a longer one is refused
            // before any of it is gathered.
            if (p[0] > 2)
                return ARCCS_FAILED;
            next(ARC_LO_STATE_SEG_NAME, p[0]);
            return ARCCS_OKAY;
        case ARC_LO_STATE_SEG_NAME: {
            ArcLargeObjectSegment *e = ArcCS_LargeObjectSegment(lo, h->cur_seg);
            // A zero length repeats the name of the entry before. For the first entry prev_name is
            // still all zero, so the name is then empty.
            if (n == 0) {
                memcpy(e->name, h->prev_name, sizeof e->name);
            } else {
                if (!qelcslob_ConvertName(h->conv, reinterpret_cast<const char *>(p), n, e->name))
                    return ARCCS_CONVERTER;
                if (strcmp(e->name, h->prev_name) != 0) {
                    bool had_name = h->prev_name[0] != '\0';
                    memcpy(h->prev_name, e->name, sizeof h->prev_name);
                    // Without stored offsets, this entry's offset was preset as a continuation of
                    // the previous one. A changed name means that sum does not apply, so counting
                    // restarts at 0. The first name is no change, and the offset read for entry 0
                    // stays.
                    if ((lo->version & ARC_LO_VERSION_NO_OFFSETS) && had_name)
                        e->comp_off = 0; /* a new object */
                }
            }
            if (++h->cur_seg < lo->segs_num - 1) {
                if (lo->version & ARC_LO_VERSION_NO_OFFSETS) {
                    // The next offset follows from this entry: offset 100 and length 50 preset
                    // 150. It stays 150 if the next entry has the same name and becomes 0 if the
                    // name changes. This must come after the reset above, which may alter
                    // e->comp_off.
                    ArcCS_LargeObjectSegment(lo, h->cur_seg)->comp_off = e->comp_off + e->comp_len;
                    next(ARC_LO_STATE_SEG_COMP_LEN, 4);
                } else {
                    next(ARC_LO_STATE_SEG_COMP_OFF, 4);
                }
            } else {
                next(ARC_LO_STATE_IDX_CNT, 1);
            }
            return ARCCS_OKAY;
        }
        case ARC_LO_STATE_IDX_CNT:
            lo->idx_names_num = p[0];
            if (p[0] == 0) {
                next(ARC_LO_STATE_PAGE_NUM, 4);
                return ARCCS_OKAY;
            }
            // The count is already set at this point, so freeing relies on a null array when this
            // allocation fails, and on zeroed elements when a later name fails.
            lo->idx_names =
                static_cast<ArcLargeObjectIdxNames *>(calloc(p[0], sizeof *lo->idx_names));
            if (lo->idx_names == nullptr)
                return ARCCS_MEMORY;
            h->cur_idx = 0;
            next(ARC_LO_STATE_IDX_NAME_SIZE, 1);
            return ARCCS_OKAY;
        case ARC_LO_STATE_IDX_NAME_SIZE:
            if (p[0] > ARC_LO_TEXT_MAX)
                return ARCCS_FAILED;
            next(ARC_LO_STATE_IDX_NAME, p[0]);
            return ARCCS_OKAY;
        case ARC_LO_STATE_IDX_NAME:
            lo->idx_names[h->cur_idx].name = qelcslob_Text(reinterpret_cast<const char *>(p), n);
            if (lo->idx_names[h->cur_idx].name == nullptr)
                return ARCCS_MEMORY;
            if (++h->cur_idx < lo->idx_names_num)
                next(ARC_LO_STATE_IDX_NAME_SIZE, 1);
            else
                next(ARC_LO_STATE_PAGE_NUM, 4);
            return ARCCS_OKAY;
        case ARC_LO_STATE_PAGE_NUM:
            // Page number 0 is the end mark, which is why the writer refuses a page record that
            // carries it.
            if (v == 0) {
                finish();
                return ARCCS_OKAY;
            }
            // The states that follow fill this record through last_pl until the next page number
            // arrives.
            h->last_pl = newPage();
            if (h->last_pl == nullptr)
                return ARCCS_MEMORY;
            h->last_pl->page_num = v;
            next(lo->version & ARC_LO_VERSION_PAGE_ID ? ARC_LO_STATE_PAGE_ID_SIZE
                                                      : ARC_LO_STATE_PAGE_VAL_NUM,
                 1);
            return ARCCS_OKAY;
        case ARC_LO_STATE_PAGE_ID_SIZE:
            if (p[0] > ARC_LO_TEXT_MAX)
                return ARCCS_FAILED;
            next(ARC_LO_STATE_PAGE_ID, p[0]);
            return ARCCS_OKAY;
        case ARC_LO_STATE_PAGE_ID:
            // An empty page id leaves page_id null, whereas empty index names and page values
            // become allocated empty strings.
            if (n > 0) {
                h->last_pl->page_id = qelcslob_Text(reinterpret_cast<const char *>(p), n);
                if (h->last_pl->page_id == nullptr)
                    return ARCCS_MEMORY;
            }
            next(ARC_LO_STATE_PAGE_VAL_NUM, 1);
            return ARCCS_OKAY;
        case ARC_LO_STATE_PAGE_VAL_NUM:
            if (p[0] == 0) {
                next(ARC_LO_STATE_PAGE_NUM, 4);
                return ARCCS_OKAY;
            }
            h->last_pl->val =
                static_cast<ArcLargeObjectPageValue *>(calloc(p[0], sizeof *h->last_pl->val));
            if (h->last_pl->val == nullptr)
                return ARCCS_MEMORY;
            // Set only after the array exists, so the count never covers values that were not
            // allocated.
            h->last_pl->val_num = p[0];
            h->cur_val = 0;
            next(ARC_LO_STATE_PAGE_VAL_ID, 1);
            return ARCCS_OKAY;
        case ARC_LO_STATE_PAGE_VAL_ID:
            h->last_pl->val[h->cur_val].id = p[0];
            next(ARC_LO_STATE_PAGE_VAL_LEVEL, 4);
            return ARCCS_OKAY;
        case ARC_LO_STATE_PAGE_VAL_LEVEL:
            h->last_pl->val[h->cur_val].level = v;
            next(ARC_LO_STATE_PAGE_VAL_SIZE, 1);
            return ARCCS_OKAY;
        case ARC_LO_STATE_PAGE_VAL_SIZE:
            if (p[0] > ARC_LO_TEXT_MAX)
                return ARCCS_FAILED;
            next(ARC_LO_STATE_PAGE_VAL, p[0]);
            return ARCCS_OKAY;
        case ARC_LO_STATE_PAGE_VAL:
            h->last_pl->val[h->cur_val].value = qelcslob_Text(reinterpret_cast<const char *>(p), n);
            if (h->last_pl->val[h->cur_val].value == nullptr)
                return ARCCS_MEMORY;
            if (++h->cur_val < h->last_pl->val_num)
                next(ARC_LO_STATE_PAGE_VAL_ID, 1);
            else
                next(ARC_LO_STATE_PAGE_NUM, 4);
            return ARCCS_OKAY;
        }
        // Reached only if the state matches none of the cases above.
        return ARCCS_LOGIC_ERROR;
    }
};

/* ---- the writer ----------------------------------------------------------------------- */

struct Writer {
    void               *pri;
    ArcDataRetrieveFunc func;
    size_t              cap;
    char               *buf = nullptr;
    size_t              len = 0;

    // Does not free an earlier buffer, so it may be called only at the start or after the callback
    // has kept the old one.
    bool fresh()
    {
        buf = static_cast<char *>(malloc(cap));
        len = 0;
        return buf != nullptr;
    }
    /* Hands the buffer out; a callback that keeps it (0) gets a new one. */
    ArcCS flush()
    {
        if (len == 0)
            return ARCCS_OKAY;
        // An answer of 0 passes ownership of the buffer to the callback, so the writer must not
        // touch it again. Any other answer leaves it with the writer, which refills it from the
        // start. If no new buffer can be had, buf is null and writing must stop.
        if (func(pri, buf, len) == 0)
            return fresh() ? ARCCS_OKAY : ARCCS_MEMORY;
        len = 0;
        return ARCCS_OKAY;
    }
    // With a capacity of 32767 the buffer goes out as soon as len reaches 32256, when fewer than
    // 512 bytes remain. The put calls below do not check for room themselves.
    ArcCS lowWater() { return cap - len < kWriteLowWater ? flush() : ARCCS_OKAY; }
    void  u32(uint32_t v)
    {
        ArcXDR_PutUnsignedLong(v, buf + len);
        len += 4;
    }
    void u8(uint8_t v) { buf[len++] = static_cast<char>(v); }
    // A null text is written like an empty one, as a single zero length byte. False means that the
    // text is too long, and nothing has been written then.
    bool text(const char *t)
    {
        size_t n = t != nullptr ? strlen(t) : 0;
        if (n > ARC_LO_TEXT_MAX)
            return false;
        u8(static_cast<uint8_t>(n));
        if (n > 0)
            memcpy(buf + len, t, n);
        len += n;
        return true;
    }
};

// Writes the items in the order in which the Reader's states expect them, so a change to one side
// needs the same change to the other. On failure, pieces already handed to the callback are not
// taken back.
ArcCS qelcslob_Write(Writer &w, ArcIconvHandle *conv, const ArcLargeObject *lo)
{
    w.u32(lo->version);
    if (lo->version & ARC_LO_VERSION_PAGE_CPGID)
        w.u32(lo->page_info_cpgid);
    w.u32(lo->pages);
    w.u32(lo->pages_seg);

    uint32_t entries = lo->segs_num > 1 ? lo->segs_num - 1 : 0;
    // Keeps the modulo below from dividing by zero when no block length is set.
    uint32_t per = lo->segs_per_array != 0 ? lo->segs_per_array : 1;
    char     prev[3] = "";
    for (uint32_t s = 0; s < entries; ++s) {
        const ArcLargeObjectSegment *e = ArcCS_LargeObjectSegment(lo, s);
        if (e == nullptr)
            return ARCCS_FAILED;
        // With ARC_LO_VERSION_NO_OFFSETS only the first offset is stored; the reader derives the
        // others from lengths and name changes.
        if (s == 0 || !(lo->version & ARC_LO_VERSION_NO_OFFSETS))
            w.u32(e->comp_off);
        w.u32(e->comp_len);
        // The name may fill its array without a terminator, so the search is bounded; more than
        // two characters cannot be stored.
        size_t n = strnlen(e->name, sizeof e->name);
        if (n > 2)
            return ARCCS_FAILED;
        // Compares and remembers the name as it was before conversion, so a repeated name costs
        // one zero byte and no converter call.
        if (strncmp(e->name, prev, sizeof prev) == 0) {
            w.u8(0);
        } else {
            char out[3];
            if (!qelcslob_ConvertName(conv, e->name, n, out))
                return ARCCS_CONVERTER;
            size_t on = strlen(out);
            w.u8(static_cast<uint8_t>(on));
            memcpy(w.buf + w.len, out, on);
            w.len += on;
            memcpy(prev, e->name, n);
            prev[n] = '\0';
        }
        // The buffer goes out after each block of entries and after the last one. No low-water
        // check is needed in this loop, because the capacity was chosen to hold the header and one
        // full block.
        if ((s + 1) % per == 0 || s + 1 == entries) {
            ArcCS rc = w.flush();
            if (rc != ARCCS_OKAY)
                return rc;
        }
    }

    w.u8(lo->idx_names_num);
    for (unsigned i = 0; i < lo->idx_names_num; ++i) {
        if (!w.text(lo->idx_names != nullptr ? lo->idx_names[i].name : nullptr))
            return ARCCS_FAILED;
        ArcCS rc = w.lowWater();
        if (rc != ARCCS_OKAY)
            return rc;
    }

    bool with_id = (lo->version & ARC_LO_VERSION_PAGE_ID) != 0;
    for (uint32_t p = 0; p < lo->page_info_num; ++p) {
        const ArcLargeObjectPageInfo *pi = ArcCS_LargeObjectPage(lo, p);
        if (pi == nullptr || pi->page_num == 0)
            return ARCCS_FAILED;
        // A page with neither values nor a writable id is left out, so reading the result back can
        // give fewer page records than lo holds. An id counts only if the version word has
        // ARC_LO_VERSION_PAGE_ID.
        if (pi->val_num == 0 && !(with_id && pi->page_id != nullptr && pi->page_id[0] != '\0'))
            continue;
        w.u32(pi->page_num);
        if (with_id) {
            if (!w.text(pi->page_id))
                return ARCCS_FAILED;
            ArcCS rc = w.lowWater();
            if (rc != ARCCS_OKAY)
                return rc;
        }
        w.u8(pi->val_num);
        for (unsigned v = 0; v < pi->val_num; ++v) {
            w.u8(pi->val[v].id);
            w.u32(pi->val[v].level);
            if (!w.text(pi->val[v].value))
                return ARCCS_FAILED;
            ArcCS rc = w.lowWater();
            if (rc != ARCCS_OKAY)
                return rc;
        }
        ArcCS rc = w.lowWater();
        if (rc != ARCCS_OKAY)
            return rc;
    }
    // The zero page number ends the list; the low-water rule guarantees room for it.
    w.u32(0);
    return w.flush();
}

} // namespace

// Valid indexes run from 0 to segs_num - 2; anything else gives null. With 100 entries per block,
// index 250 is element 50 of block 2. The result points into the descriptor and is not for the
// caller to free.
ArcLargeObjectSegment *ArcCS_LargeObjectSegment(const ArcLargeObject *lo, uint32_t s)
{
    if (lo == nullptr || lo->seg == nullptr || lo->segs_num < 2 || s >= lo->segs_num - 1 ||
        lo->segs_per_array == 0)
        return nullptr;
    ArcLargeObjectSegment *block = lo->seg[s / lo->segs_per_array];
    return block != nullptr ? &block[s % lo->segs_per_array] : nullptr;
}

// The index is the record's position in the list, not its page_num.
ArcLargeObjectPageInfo *ArcCS_LargeObjectPage(const ArcLargeObject *lo, uint32_t p)
{
    if (lo == nullptr || lo->page_info == nullptr || p >= lo->page_info_num ||
        lo->page_info_per_array == 0)
        return nullptr;
    ArcLargeObjectPageInfo *block = lo->page_info[p / lo->page_info_per_array];
    return block != nullptr ? &block[p % lo->page_info_per_array] : nullptr;
}

// The name is searched only up to its terminator, or to the end of the array if it has none.
int ArcCS_DocIsLargeObject(const ArcDocHandle *hndl)
{
    return hndl != nullptr &&
           memchr(hndl->name, '$', strnlen(hndl->name, sizeof hndl->name)) != nullptr;
}

// Call with start nonzero for the first piece, then with start 0 and the same lo_ptr for the rest.
// ARCCS_OKAY is also returned while data is still missing; only a null misc shows that the end
// mark was read. An error while decoding frees the descriptor and nulls *lo_ptr, so the caller
// must not free it again.
ArcCS ArcCS_DocGetLargeObject(ArcIconvStartupHandle *iconv_startup_hndl, const char *buf,
                              size_t buf_size, int start, ArcLargeObject **lo_ptr)
{
    if (lo_ptr == nullptr || (buf == nullptr && buf_size > 0))
        return ARCCS_FAILED;
    // A start overwrites *lo_ptr without freeing what it pointed to, so an earlier descriptor must
    // be released by the caller first.
    if (start) {
        *lo_ptr = nullptr;
        auto *lo = static_cast<ArcLargeObject *>(calloc(1, sizeof(ArcLargeObject)));
        auto *h = static_cast<ArcLargeObjectHandle *>(calloc(1, sizeof(ArcLargeObjectHandle)));
        if (lo == nullptr || h == nullptr) {
            free(lo);
            free(h);
            return ARCCS_MEMORY;
        }
        lo->misc = h;
        lo->page_info_per_array = ARC_LO_PAGES_PER_BLOCK;
        h->lo = lo;
        h->state = ARC_LO_STATE_VERSION;
        h->bytes_needed = 4;
        if (ArcICONV_Init(iconv_startup_hndl != nullptr ? *iconv_startup_hndl : nullptr,
                          kDefaultPageCp, kDefaultPageCp, &h->conv) != ARCICONV_OKAY) {
            // Cleared so that the free call does not try to end a converter that was never set up.
            h->conv = nullptr;
            ArcCS_LargeObjectFree(lo, 1);
            return ARCCS_CONVERTER;
        }
        *lo_ptr = lo;
    }
    ArcLargeObject *lo = *lo_ptr;
    if (lo == nullptr)
        return ARCCS_FAILED;
    if (lo->misc == nullptr)
        return ARCCS_OKAY; /* complete: later pieces are ignored */

    Reader                r{lo, lo->misc};
    ArcLargeObjectHandle *h = r.h;
    const auto           *in = reinterpret_cast<const unsigned char *>(buf);
    size_t                pos = 0;
    h->bytes_left = h->extra_bytes + buf_size;
    while (!h->done) {
        size_t               need = h->bytes_needed;
        const unsigned char *item;
        if (h->extra_bytes > 0) {
            // Completes an item cut off at the end of an earlier piece: if 3 bytes of a 4-byte
            // number are held, 1 more is taken. If the piece is too short even for that, its bytes
            // are added and the wait goes on.
            size_t take = need - h->extra_bytes;
            if (take > buf_size - pos)
                take = buf_size - pos;
            /* An empty piece may come without a buffer at all. */
            if (take > 0)
                memcpy(h->extra_buf + h->extra_bytes, in + pos, take);
            h->extra_bytes += take;
            pos += take;
            if (h->extra_bytes < need)
                return ARCCS_OKAY; /* the item goes on in the next piece */
            item = reinterpret_cast<const unsigned char *>(h->extra_buf);
            // Reset before step() so the next item is taken from the input again. The held bytes
            // stay readable, as nothing overwrites extra_buf until the next pass.
            h->extra_bytes = 0;
        } else if (buf_size - pos >= need) {
            // The item is used in place. step() copies whatever it keeps, so the caller may reuse
            // buf once the call returns.
            item = in + pos;
            pos += need;
        } else {
            if (buf_size > pos)
                memcpy(h->extra_buf, in + pos, buf_size - pos);
            h->extra_bytes = buf_size - pos;
            return ARCCS_OKAY;
        }
        h->bytes_left = buf_size - pos;
        ArcCS rc = r.step(item, need);
        if (rc != ARCCS_OKAY) {
            ArcCS_LargeObjectFree(lo, 1);
            *lo_ptr = nullptr;
            return rc;
        }
    }
    // Ends the reading state, converter included. Bytes after the end mark in this piece are not
    // looked at.
    qelcslob_FreeState(lo);
    return ARCCS_OKAY;
}

ArcCS ArcCS_DocPutLargeObject(ArcIconvStartupHandle *iconv_startup_hndl, const ArcLargeObject *lo,
                              void *pri, ArcDataRetrieveFunc func)
{
    if (lo == nullptr || func == nullptr)
        return ARCCS_FAILED;
    Writer w{pri, func, kWriteBuf};
    // 16 bytes cover the four header numbers, and 11 the largest entry: offset 4, length 4, name
    // length 1, name 2. A block of 3000 entries needs 33016 bytes, 33528 with the low-water room,
    // so the capacity is raised above 32767.
    size_t block_need = 16 + 11 * static_cast<size_t>(lo->segs_per_array);
    if (block_need + kWriteLowWater > w.cap)
        w.cap = block_need + kWriteLowWater;
    if (!w.fresh())
        return ARCCS_MEMORY;
    ArcIconvHandle *conv = nullptr;
    if (ArcICONV_Init(iconv_startup_hndl != nullptr ? *iconv_startup_hndl : nullptr, kDefaultPageCp,
                      kDefaultPageCp, &conv) != ARCICONV_OKAY) {
        free(w.buf);
        return ARCCS_CONVERTER;
    }
    ArcCS rc = qelcslob_Write(w, conv, lo);
    ArcICONV_Term(conv);
    // Frees the buffer the writer holds at the end. Those kept by the callback are no longer in w,
    // and after a failed replacement buf is null, which free() accepts.
    free(w.buf);
    return rc;
}

// With all equal to 0, only the page records, index names and reading state go; the descriptor and
// its segment table stay usable for ArcCS_LargeObjectSegment. Otherwise everything goes, lo
// included. It also copes with a descriptor whose reading broke off halfway.
void ArcCS_LargeObjectFree(ArcLargeObject *lo, int all)
{
    if (lo == nullptr)
        return;
    /* While a descriptor is read the state counts the page blocks; once it
     * is complete they follow from the count. */
    uint32_t pblocks = lo->misc != nullptr
                           ? lo->misc->page_blocks
                           : qelcslob_Blocks(lo->page_info_num, lo->page_info_per_array);
    // The texts and values must go before the blocks, because the page records that point to them
    // lie in those blocks.
    for (uint32_t p = 0; p < lo->page_info_num; ++p) {
        ArcLargeObjectPageInfo *pi = ArcCS_LargeObjectPage(lo, p);
        if (pi == nullptr)
            continue;
        free(pi->page_id);
        for (unsigned v = 0; pi->val != nullptr && v < pi->val_num; ++v)
            free(pi->val[v].value);
        free(pi->val);
    }
    for (uint32_t b = 0; lo->page_info != nullptr && b < pblocks; ++b)
        free(lo->page_info[b]);
    free(lo->page_info);
    lo->page_info = nullptr;
    lo->page_info_num = 0;
    for (unsigned i = 0; lo->idx_names != nullptr && i < lo->idx_names_num; ++i)
        free(lo->idx_names[i].name);
    free(lo->idx_names);
    lo->idx_names = nullptr;
    qelcslob_FreeState(lo);
    if (all) {
        if (lo->seg != nullptr && lo->segs_num > 1 && lo->segs_per_array != 0) {
            // Uses the same entry count and block length as segTable(), so each block it made is
            // reached; blocks that were never made are null.
            uint32_t blocks = qelcslob_Blocks(lo->segs_num - 1, lo->segs_per_array);
            for (uint32_t b = 0; b < blocks; ++b)
                free(lo->seg[b]);
        }
        free(lo->seg);
        free(lo);
    }
}

/*
 * qelcsdoc.cpp - document records in one heap block.
 *
 * Block layout, each part starting on an 8-byte boundary:
 *   ArcDoc | user area (extra, rounded up to 8) | ArcDocHandle |
 *   ArcField[flds_num] | string space
 * A full-size record (CREATE) reserves min(2 * declared length + 1, 255)
 * bytes per string field; a compact one (DUPLICATE, MINIMIZE) exactly
 * strlen + 1 per non-empty string and nothing for an empty or missing one,
 * whose pointer is null. Only the handle's extra_info lives outside the block.
 */
#include "inc/qelcs.h"
#include "cs/rec/qelxdrcs.h"

#include <malloc.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace
{

size_t round8(size_t n)
{
    return (n + 7) & ~static_cast<size_t>(7);
}

bool is_string(const ArcFieldFixedInfo &f)
{
    return f.type == 'S' || f.type == 'T';
}

size_t full_reserve(const ArcFieldFixedInfo &f)
{
    size_t c = 2 * static_cast<size_t>(f.info.str.len) + 1;
    return c < 255 ? c : 255;
}

const char *src_string(const ArcDoc *src, ArcIndex i)
{
    return src->flds != nullptr ? src->flds[i].str : nullptr;
}

struct Layout {
    size_t head;    /* ArcDoc */
    size_t extra;   /* user area */
    size_t handle;  /* ArcDocHandle */
    size_t fields;  /* ArcField array */
    size_t strings; /* string space */
    size_t total() const { return head + extra + handle + fields + strings; }
};

Layout layout(const ArcApplGroup *ag, size_t extra, const ArcDoc *compact_from)
{
    Layout l;
    l.head = round8(sizeof(ArcDoc));
    l.extra = round8(extra);
    l.handle = round8(sizeof(ArcDocHandle));
    l.fields = round8(static_cast<size_t>(ag->flds_num) * sizeof(ArcField));
    l.strings = 0;
    for (ArcIndex i = 0; i < ag->flds_num; ++i) {
        if (!is_string(ag->flds[i]))
            continue;
        if (compact_from == nullptr) {
            l.strings += full_reserve(ag->flds[i]);
        } else {
            const char *s = src_string(compact_from, i);
            if (s != nullptr && *s != 0)
                l.strings += strlen(s) + 1;
        }
    }
    return l;
}

char *base(ArcDoc *d)
{
    return reinterpret_cast<char *>(d);
}

void place_parts(ArcDoc *d, const Layout &l)
{
    d->handle = reinterpret_cast<ArcDocHandle *>(base(d) + l.head + l.extra);
    d->flds = reinterpret_cast<ArcField *>(base(d) + l.head + l.extra + l.handle);
}

/* Fills a compact block d from src: head, user area, handle, fields and the
 * non-empty strings in field order. extra_info is left to the caller. */
void fill_compact(ArcDoc *d, const ArcDoc *src, const ArcApplGroup *ag, const Layout &l,
                  size_t user_bytes)
{
    memcpy(d, src, sizeof(ArcDoc));
    memset(base(d) + l.head, 0, l.extra);
    if (user_bytes > 0)
        memcpy(base(d) + l.head, reinterpret_cast<const char *>(src) + l.head, user_bytes);
    place_parts(d, l);
    if (src->handle != nullptr)
        memcpy(d->handle, src->handle, sizeof(ArcDocHandle));
    else
        memset(d->handle, 0, sizeof(ArcDocHandle));
    if (src->flds != nullptr)
        memcpy(d->flds, src->flds, static_cast<size_t>(ag->flds_num) * sizeof(ArcField));
    else
        memset(d->flds, 0, static_cast<size_t>(ag->flds_num) * sizeof(ArcField));
    char *space = base(d) + l.head + l.extra + l.handle + l.fields;
    for (ArcIndex i = 0; i < ag->flds_num; ++i) {
        if (!is_string(ag->flds[i]))
            continue;
        const char *s = src_string(src, i);
        if (s == nullptr || *s == 0) {
            d->flds[i].str = nullptr;
            continue;
        }
        size_t n = strlen(s) + 1;
        memcpy(space, s, n);
        d->flds[i].str = space;
        space += n;
    }
    d->alloc_type = ARC_DOC_ALLOC_COMPACT;
}

/* How many bytes of user area the source really has (a decoded record has
 * none; a block record may be smaller than asked). */
size_t source_user_bytes(ArcDoc *src, const Layout &l)
{
    if (src->alloc_type == 0)
        return 0;
    size_t usable = malloc_usable_size(src);
    if (usable <= l.head)
        return 0;
    size_t have = usable - l.head;
    return have < l.extra ? have : l.extra;
}

ArcCS create(ArcApplGroup *ag, ArcDoc **doc_ptr, size_t extra)
{
    Layout  l = layout(ag, extra, nullptr);
    ArcDoc *old = *doc_ptr;
    ArcDoc *d = nullptr;

    if (old != nullptr) {
        if (old->handle != nullptr) {
            free(old->handle->extra_info);
            old->handle->extra_info = nullptr;
        }
        /* Re-use in place only a full-size block that is large enough. */
        if (old->alloc_type == ARC_DOC_ALLOC_FULL && malloc_usable_size(old) >= l.total()) {
            d = old;
            memset(base(d), 0, l.head);
            memset(base(d) + l.head + l.extra, 0, l.total() - l.head - l.extra);
        } else {
            ArcXDR_FreeDoc(ag, old);
            *doc_ptr = nullptr;
        }
    }
    if (d == nullptr) {
        d = static_cast<ArcDoc *>(calloc(1, l.total()));
        if (d == nullptr) {
            *doc_ptr = nullptr;
            return ARCCS_MEMORY;
        }
    }
    d->alloc_type = ARC_DOC_ALLOC_FULL;
    place_parts(d, l);
    char *space = base(d) + l.head + l.extra + l.handle + l.fields;
    for (ArcIndex i = 0; i < ag->flds_num; ++i) {
        if (!is_string(ag->flds[i]))
            continue;
        d->flds[i].str = space;
        space += full_reserve(ag->flds[i]);
    }
    *doc_ptr = d;
    return ARCCS_OKAY;
}

ArcCS duplicate(ArcApplGroup *ag, ArcDoc **doc_ptr, size_t extra)
{
    ArcDoc *src = *doc_ptr;
    Layout  l = layout(ag, extra, src);
    ArcDoc *d = static_cast<ArcDoc *>(malloc(l.total()));
    if (d == nullptr) {
        *doc_ptr = nullptr;
        return ARCCS_MEMORY;
    }
    fill_compact(d, src, ag, l, source_user_bytes(src, l));
    if (src->handle != nullptr && src->handle->extra_info != nullptr) {
        d->handle->extra_info = strdup(src->handle->extra_info);
        if (d->handle->extra_info == nullptr) {
            free(d);
            *doc_ptr = nullptr;
            return ARCCS_MEMORY;
        }
    }
    *doc_ptr = d;
    return ARCCS_OKAY;
}

ArcCS minimize(ArcApplGroup *ag, ArcDoc **doc_ptr, size_t extra)
{
    ArcDoc *src = *doc_ptr;
    Layout  l = layout(ag, extra, src);
    ArcDoc *d = static_cast<ArcDoc *>(malloc(l.total()));
    if (d == nullptr)
        return ARCCS_OKAY; /* the record stays as it is, still valid */
    fill_compact(d, src, ag, l, source_user_bytes(src, l));
    /* extra_info moves to the compact record. */
    if (src->handle != nullptr)
        src->handle->extra_info = nullptr;
    if (src->alloc_type != 0)
        free(src);
    else
        ArcXDR_FreeDoc(ag, src);
    *doc_ptr = d;
    return ARCCS_OKAY;
}

} // namespace

ArcCS ArcCS_DocAllocate(ArcApplGroup *appl_grp, ArcDoc **doc_ptr, size_t extra,
                        ArcDocAllocMethod method)
{
    if (appl_grp == nullptr || doc_ptr == nullptr)
        return ARCCS_FAILED;
    if (appl_grp->flds_num != 0 && appl_grp->flds == nullptr)
        return ARCCS_FAILED;
    /* No block can hold a user area this large, and the sum of the block's
     * parts would wrap around to a small size. */
    if (extra > SIZE_MAX / 4)
        return ARCCS_MEMORY;
    switch (method) {
    case ARC_DOC_ALLOC_METHOD_CREATE:
        return create(appl_grp, doc_ptr, extra);
    case ARC_DOC_ALLOC_METHOD_DUPLICATE:
        return *doc_ptr != nullptr ? duplicate(appl_grp, doc_ptr, extra) : ARCCS_FAILED;
    case ARC_DOC_ALLOC_METHOD_MINIMIZE:
        return *doc_ptr != nullptr ? minimize(appl_grp, doc_ptr, extra) : ARCCS_FAILED;
    }
    return ARCCS_FAILED;
}

int ArcCS_DocFree(ArcApplGroup *appl_grp, ArcDoc *doc)
{
    ArcXDR_FreeDoc(appl_grp, doc);
    return ARCCS_OKAY;
}

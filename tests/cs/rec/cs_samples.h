/*
 * cs_samples.h - sample client/server records for the record-codec tests and
 * the benchmark, built the way a decoder builds them (zeroed, owned pieces on
 * the heap) so that the records' own free mode releases them.
 */
#ifndef QEL_TESTS_CS_SAMPLES_H
#define QEL_TESTS_CS_SAMPLES_H

#include <stdlib.h>
#include <string.h>

#include "cs/rec/qelxdrcs.h"

namespace samples
{

// Builds filled-in groups, documents, users and folders in place on records that the caller has
// zeroed, and tears them down through the records' codec. The builders set only some members, so a
// pointer they skip has to be null already; zalloc gives that state, and it also makes the nested
// arrays. Text goes either into fixed arrays through SAMPLE_PUT or onto the heap through strdup,
// so that release can free each pointer it meets. The cells written by doc follow the field order
// laid down by appl_group, so the two must change together.
template <typename T>
T *zalloc(size_t n = 1)
{
    return static_cast<T *>(calloc(n, sizeof(T)));
}

// Cuts src to cap - 1 characters and ends it with a zero; strncpy alone leaves no terminator when
// the text fills the space. Shorter text has the rest of the array filled with zeros, so equal
// samples are equal byte for byte. cap must be at least 1.
inline void put(char *dst, size_t cap, const char *src)
{
    strncpy(dst, src, cap - 1);
    dst[cap - 1] = 0;
}
// The field must be a real char array: for a pointer, sizeof would give the pointer's size instead
// of the room behind it.
#define SAMPLE_PUT(field, text) samples::put(field, sizeof(field), text)

/* A group field of the given type; string fields declare len characters. */
inline void field(ArcFieldFixedInfo *f, const char *name, char type, char qual, uint16_t len = 0)
{
    SAMPLE_PUT(f->db_name, name);
    f->type = type;
    f->qual = qual;
    // Only string fields fill the str part of info; for the other types it stays as the caller
    // zeroed it, and len is ignored.
    if (type == 'S') {
        f->info.str.type = 'F';
        f->info.str.len = len;
        f->info.str.s_case = 'M';
        f->info.str.dspl_len = len;
    }
    f->mask = ARC_FLD_QUERY1;
    SAMPLE_PUT(f->q_leading, " ");
    SAMPLE_PUT(f->q_strip, "-");
    SAMPLE_PUT(f->q_trailing, " ");
}

/* The document group: name 'S'(10), date 'B'/'D', amount 'D', count 'I',
 * code 'N' (with an alias table of two entries). */
inline void appl_group(ArcApplGroup *g, bool with_appl = true)
{
    g->agid = 5001;
    SAMPLE_PUT(g->name, "Invoices");
    SAMPLE_PUT(g->desc, "Monthly invoices");
    SAMPLE_PUT(g->agid_name, "AAA");
    g->type = 0x1;
    g->db_seg = 'M';
    g->seg_rows = 10000000;
    g->ann_type = 'Y';
    g->sid = 3;
    g->exp_type = 'L';
    g->exp_date = 2555;
    g->log = 0x30;
    g->obj_size = 10000;
    // Must equal the number of elements allocated on the next line and filled below, since the
    // array itself carries no length.
    g->flds_num = 5;
    g->flds = zalloc<ArcFieldFixedInfo>(5);
    field(&g->flds[0], "name", 'S', 'B', 10);
    field(&g->flds[1], "rdate", 'B', 'D');
    field(&g->flds[2], "amount", 'D', 'B');
    field(&g->flds[3], "count", 'I', 'B');
    field(&g->flds[4], "code", 'N', 'B');
    // Entry i of internal pairs with entry i of external, so "1" goes with "One" and "2" with
    // "Two". Both arrays need alias_num elements.
    g->flds[4].alias_num = 2;
    g->flds[4].internal = zalloc<ArcField>(2);
    g->flds[4].external = zalloc<ArcField>(2);
    g->flds[4].internal[0].str = strdup("1");
    g->flds[4].internal[1].str = strdup("2");
    g->flds[4].external[0].str = strdup("One");
    g->flds[4].external[1].str = strdup("Two");
    // Without applications, appl_num and appls are left alone, so a zeroed group ends up with a
    // count of 0 and a null array.
    if (with_appl) {
        g->appl_num = 1;
        g->appls = zalloc<ArcAppl>(1);
        ArcAppl *a = &g->appls[0];
        a->aid = 7;
        SAMPLE_PUT(a->name, "INV");
        SAMPLE_PUT(a->desc, "Invoice print");
        // The text is duplicated because the free mode releases such pointers, and a string
        // literal must not be passed to free.
        a->alias.str = strdup("I");
        a->doc_type = 'A';
        a->doc_comp_type = 'O';
        a->res_comp_type = 'O';
        a->idx_type = 'G';
        a->comp_obj_size = 100;
        a->pid = 2;
        a->fixed_view = strdup("VIEW=1");
        a->indexer = strdup("INDEX=2");
        a->preprocessor = nullptr;
        a->id_info.id = 0;
        a->id_info.view = strdup("LV");
        SAMPLE_PUT(a->upd_userid, "admin");
        a->upd_date = 1700000000;
    }
    g->id_info.id = 0;
    g->id_info.id_perms = 0xF;
    g->id_info.doc_perms = 0x77;
    g->id_info.annot_perms = 0x73;
    g->id_info.q_restrict = strdup("code = 1");
    SAMPLE_PUT(g->upd_userid, "admin");
    g->upd_date = 1700000001;
    g->last_doc_date = 19000;
    SAMPLE_PUT(g->migr_srvr_str, "");
}

/* One sample group for the whole process (fuzz targets type every input
 * by it); never freed. */
inline ArcApplGroup *shared_appl_group()
{
    // The lambda runs once, on the first call, and C++ makes that initialization thread-safe.
    // Callers all get the same pointer, so none of them may change the group or hand it to
    // release.
    static ArcApplGroup *g = [] {
        ArcApplGroup *a = zalloc<ArcApplGroup>();
        appl_group(a);
        return a;
    }();
    return g;
}

/* A decoded-style document of the sample group. */
inline void doc(ArcDoc *d, const char *name = "Smith", int32_t count = 42)
{
    // The record must come in zeroed. It gets a separately allocated handle and cell array, unlike
    // the single block that ArcCS_DocAllocate makes.
    d->location = 'C';
    SAMPLE_PUT(d->table_name, "AAA1");
    d->handle = zalloc<ArcDocHandle>();
    SAMPLE_PUT(d->handle->name, "1FAAA");
    d->handle->off = 10;
    d->handle->len = 2000;
    d->handle->comp_off = 5;
    d->handle->comp_len = 700;
    d->handle->annot = 'N';
    d->handle->comp_type = 'O';
    d->handle->rid = 0;
    d->handle->pri_nid = 1;
    d->handle->sec_nid = -1;
    d->handle->extra_info = strdup("LO");
    // One cell per field of appl_group, in the same order. A cell holds no type of its own, so the
    // member written must match the group: str for 'S', b for 'B', d for 'D', i for 'I', n for
    // 'N'.
    d->flds = zalloc<ArcField>(5);
    // A null name gives a null string cell, which is distinct from an empty string.
    d->flds[0].str = name ? strdup(name) : nullptr;
    d->flds[1].b = 19000;
    d->flds[2].d = 12.5;
    d->flds[3].i = count;
    d->flds[4].n = -3;
}

inline void user(ArcUser *u)
{
    // Values here are scalars or text in the record's own arrays, so this builder allocates
    // nothing.
    u->uid = 12;
    SAMPLE_PUT(u->userid, "jdoe");
    SAMPLE_PUT(u->passwd, "");
    SAMPLE_PUT(u->desc, "Clerk");
    SAMPLE_PUT(u->name, "Jane Doe");
    SAMPLE_PUT(u->phone, "555");
    u->pid = 3;
    u->admin = ARC_ADMIN_USER;
    u->last_pw_chng = 1600000000;
    u->time_out = 900;
    u->id_perms = 3;
    SAMPLE_PUT(u->email, "j@x");
    SAMPLE_PUT(u->upd_userid, "root");
    u->upd_date = 1700000000;
}

/* A folder over one sample group (without applications), two fields. */
inline void folder(ArcFolder *f)
{
    f->fid = 44;
    SAMPLE_PUT(f->name, "Invoices");
    SAMPLE_PUT(f->desc, "All invoices");
    f->search_type = 'A';
    f->id_info.id = 0;
    f->id_info.id_perms = 0xEF;
    f->id_info.hits = -1;
    f->flds_num = 2;
    // Two fields whose types, 'S' and 'B' with qualifier 'D', match the first two fields of the
    // sample group.
    f->flds = zalloc<ArcFieldInfo>(2);
    ArcFieldInfo *a = &f->flds[0];
    SAMPLE_PUT(a->name, "Name");
    SAMPLE_PUT(a->desc, "Customer");
    a->type = 'S';
    a->qual = 'B';
    a->map_type = 1;
    a->id_info.info.str.wild = 'Y';
    a->id_info.query_order = 1;
    a->id_info.dspl_order = 1;
    a->id_info.sort_order = 1;
    a->id_info.sort_type = 'A';
    a->id_info.mask = ARC_FLDID_DISPLAY_NAME;
    a->id_info.ops = 0x3;
    a->id_info.def_op = 0x1;
    // The default values follow the field's type: str here, and b for the date field below. The
    // strdup copy belongs to the folder.
    a->id_info.def_value[0].str = strdup("S*");
    a->id_info.def_value[1].str = nullptr;
    ArcFieldInfo *b = &f->flds[1];
    SAMPLE_PUT(b->name, "Date");
    SAMPLE_PUT(b->desc, "Run date");
    b->type = 'B';
    b->qual = 'D';
    b->map_type = 1;
    ArcFieldBigInfo *bi = &b->id_info.info.b;
    bi->min = 1;
    bi->max = 99999;
    SAMPLE_PUT(bi->qual.date.def_fmt, "%m/%d/%y");
    SAMPLE_PUT(bi->qual.date.dspl_fmt, "%Y-%m-%d");
    bi->qual.date.def = 'T';
    bi->qual.date.def_i = 0;
    b->id_info.def_value[0].b = 18000;
    b->id_info.def_value[1].b = 19000;
    f->appl_grp_num = 1;
    f->appl_grps = zalloc<ArcApplGroup>(1);
    appl_group(&f->appl_grps[0], false);
    // A two-level table: the outer array has one row per group (appl_grp_num), and each row has
    // one entry per folder field (flds_num). Raising either count means enlarging the matching
    // level.
    f->appl_flds = zalloc<ArcFolAgFld *>(1);
    f->appl_flds[0] = zalloc<ArcFolAgFld>(2);
    f->appl_flds[0][0].first = 0;
    f->appl_flds[0][0].second = 65535;
    f->appl_flds[0][1].first = 1;
    f->appl_flds[0][1].second = 65535;
    SAMPLE_PUT(f->upd_userid, "admin");
    f->upd_date = 1700000002;
}

/* Releases what a sample owns (the record itself too) with its own codec. */
inline void release(arcxdr_proc_t proc, void *rec, ArcApplGroup *group = nullptr)
{
    // The codec runs first because it finds the owned pieces through pointers inside rec; only
    // then can rec itself go. A document needs its group here, as the cells do not say which of
    // them hold strings, so release documents before their group. rec must come from malloc,
    // calloc or the like, never from the stack.
    ArcXDR x;
    memset(&x, 0, sizeof x);
    x.x_op = ARCXDR_OP_FREE;
    x.resv2 = group;
    proc(&x, rec, -1);
    free(rec);
}

} // namespace samples

#endif /* QEL_TESTS_CS_SAMPLES_H */

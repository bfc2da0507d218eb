/*
 * qeldq.cpp - the local document query: the open-index cache, the walk over
 * the listed segments' hits, and the document operations the local
 * database does not support.
 *
 * A query names the segments to search (in the caller's order) and a
 * condition text. Each segment's Ndx is taken from the open-index cache or
 * made and kept there until ArcDB_Shutdown, which frees the cache through
 * the hook of the database core. The condition and the user's query
 * restriction are kept apart as two texts: every segment reads both and
 * evaluates (condition) AND (restriction), so no text of the condition can
 * widen the restriction. The hits come segment by segment, within a
 * segment in record order.
 *
 * State: the cache (at most kCacheMax entries, only added to), the segment
 * list of the current query, its position and the two texts are
 * process-wide; one local operation runs at a time in a process.
 */
#include "inc/qelarcdb.h"
#include "os/qelos.h"
#include "sadb/qeldb.h"
#include "sadb/qelndx.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace
{

constexpr size_t kCacheMax = 2048;
constexpr size_t kConditionMax = 32766; /* the longest condition or restriction text */

struct IndexMap {
    ArcAgid              agid;
    std::string          tableName;
    std::unique_ptr<Ndx> index;
};

struct QueryState {
    std::vector<std::unique_ptr<IndexMap>> cache;
    std::vector<IndexMap *>                segments; /* the current query's, in list order */
    size_t                                 position = 0;
    std::string                            condition;
    std::string                            restriction;
    bool                                   hooked = false;
};
QueryState qeldq_state;

void qeldq_FreeCache()
{
    QueryState &st = qeldq_state;
    st.segments.clear();
    st.position = 0;
    st.cache.clear();
}

/* The walk: with a condition the segment at the position is evaluated from
 * its first hit, without one the next hit of the current evaluation is
 * taken; a segment without (further) hits passes the walk on to the next. */
ArcCS ArcDBP_DocGetHit(bool withCondition, ArcDoc **doc)
{
    QueryState &st = qeldq_state;
    for (;;) {
        if (st.position >= st.segments.size())
            return ARCCS_NOT_EXIST;
        Ndx  *n = st.segments[st.position]->index.get();
        ArcCS rc = withCondition
                       ? n->getHit(st.condition.c_str(), st.restriction.c_str(), doc, true)
                       : n->getNextHit(doc);
        if (rc == ARCCS_OKAY) {
            /* A hit names its segment: the document calls find its row there. */
            const std::string &t = st.segments[st.position]->tableName;
            size_t             len = std::min(t.size(), sizeof(*doc)->table_name - 1);
            memcpy((*doc)->table_name, t.data(), len);
            (*doc)->table_name[len] = '\0';
        }
        if (rc == ARCCS_OKAY || rc == ARCCS_FAILED || rc == ARCCS_MEMORY)
            return rc;
        if (ArcDBP_Cancelled() != 0)
            return ARCCS_CANCEL;
        ++st.position;
        withCondition = true;
    }
}

/* Reads the texts once against the group's own fields, so that a text that
 * does not parse fails the query also when no segment is listed. */
ArcCS qeldq_Check(const ArcApplGroup *ag, const std::string &text)
{
    if (text.empty())
        return ARCCS_OKAY;
    FieldMap   names[QELSQL_MAX_FIELDS];
    FieldTypes types[QELSQL_MAX_FIELDS];
    memset(names, 0, sizeof names);
    unsigned n = ag->flds_num < QELSQL_MAX_FIELDS ? ag->flds_num : QELSQL_MAX_FIELDS;
    for (unsigned i = 0; i < QELSQL_MAX_FIELDS; ++i)
        types[i] = CHARFIELD;
    for (unsigned i = 0; i < n && ag->flds != nullptr; ++i) {
        snprintf(names[i].name, sizeof names[i].name, "%s", ag->flds[i].db_name);
        types[i] = qelsql_TypeOfLetter(ag->flds[i].type);
    }
    std::unique_ptr<SQLExpr> tree;
    return static_cast<ArcCS>(qelsql_Parse(text.data(), text.size(), types, names, n, tree));
}

} // namespace

ArcCS ArcDB_DocQuery(ArcServer *, ArcApplGroup *appl_grp, ArcSegmentList *seg_list, char *sql,
                     ArcDoc **doc)
{
    QueryState &st = qeldq_state;
    st.segments.clear();
    st.position = 0;
    st.condition.clear();
    st.restriction.clear();
    if (appl_grp == nullptr || seg_list == nullptr || doc == nullptr ||
        (seg_list->seg_num > 0 && seg_list->segs == nullptr))
        return ARCCS_FAILED;
    if (const char *s = getenv("QEL_SLEEP_DOC"))
        ArcOS_Sleep(static_cast<unsigned>(strtoul(s, nullptr, 10)));
    if (!st.hooked) {
        ArcDBP_SetIndexCacheFree(qeldq_FreeCache);
        st.hooked = true;
    }
    try {
        for (ArcIndex i = 0; i < seg_list->seg_num; ++i) {
            const ArcSegment &seg = seg_list->segs[i];
            std::string       name(seg.table_name, strnlen(seg.table_name, sizeof seg.table_name));
            IndexMap         *found = nullptr;
            for (auto &e : st.cache)
                if (e->agid == appl_grp->agid && e->tableName == name) {
                    found = e.get();
                    break;
                }
            if (found == nullptr) {
                NDXRC                rc = NDX_OKAY;
                std::unique_ptr<Ndx> n(buildNdx(appl_grp, name.c_str(), rc, false));
                if (!n) {
                    st.segments.clear();
                    return rc == NDX_VERSION ? ARCCS_VERSION : ARCCS_FAILED;
                }
                if (st.cache.size() >= kCacheMax) {
                    st.segments.clear();
                    return ARCCS_MEMORY;
                }
                n->agid = appl_grp->agid;
                st.cache.push_back(
                    std::unique_ptr<IndexMap>(new IndexMap{appl_grp->agid, name, std::move(n)}));
                found = st.cache.back().get();
            }
            st.segments.push_back(found);
        }
        ArcDBP_ClearCancel();

        /* The condition and the restriction, each bounded and each read as
         * a whole; a restriction of blanks only restricts nothing. */
        const char *q = appl_grp->id_info.q_restrict;
        size_t      ql = q != nullptr ? strnlen(q, kConditionMax + 1) : 0;
        size_t      sl = sql != nullptr ? strnlen(sql, kConditionMax + 1) : 0;
        if (ql > kConditionMax || sl > kConditionMax) {
            st.segments.clear();
            return ARCCS_FAILED;
        }
        st.condition.assign(sql != nullptr ? sql : "", sl);
        st.restriction.assign(q != nullptr ? q : "", ql);
        if (st.restriction.find_first_not_of(" \t\r\n") == std::string::npos)
            st.restriction.clear();
        ArcCS rc = qeldq_Check(appl_grp, st.condition);
        if (rc == ARCCS_OKAY)
            rc = qeldq_Check(appl_grp, st.restriction);
        if (rc != ARCCS_OKAY) {
            st.segments.clear();
            return rc;
        }
        /* A segment whose field ranges no record of the condition can lie
         * in is passed over without opening its files; the others are
         * opened now (a segment whose files do not open fails the query). */
        std::vector<IndexMap *> searched;
        for (IndexMap *m : st.segments) {
            if (m->index->cannotMatch(st.condition.c_str(), st.restriction.c_str()))
                continue;
            if (m->index->open() != NDX_OKAY) {
                st.segments.clear();
                return ARCCS_FAILED;
            }
            searched.push_back(m);
        }
        st.segments.swap(searched);
        return ArcDBP_DocGetHit(true, doc);
    } catch (const std::bad_alloc &) {
        st.segments.clear();
        return ARCCS_MEMORY;
    }
}

ArcCS ArcDB_DocQueryNext(ArcServer *, ArcApplGroup *, ArcDoc **doc)
{
    if (ArcDBP_Cancelled() != 0)
        return ARCCS_CANCEL;
    if (doc == nullptr)
        return ARCCS_FAILED;
    try {
        return ArcDBP_DocGetHit(false, doc);
    } catch (const std::bad_alloc &) {
        return ARCCS_MEMORY;
    }
}

/* The local database changes no index rows. */
ArcCS ArcDB_DocDelete(ArcServer *, ArcApplGroup *, ArcSegment *, ArcDoc *)
{
    return ARCCS_FAILED;
}

ArcCS ArcDB_DocExpire(ArcServer *, ArcSegment *, char *, ArcDateType, unsigned long *)
{
    return ARCCS_FAILED;
}

ArcCS ArcDB_DocUnLoad(ArcServer *, ArcSegment *, ArcLoad *, unsigned long *)
{
    return ARCCS_FAILED;
}

/* Changes nothing, so it answers failure: no caller may take the row for
 * updated. */
ArcCS ArcDB_DocUpdate(ArcServer *, ArcApplGroup *, ArcSegment *, ArcDoc *, ArcDoc *)
{
    return ARCCS_FAILED;
}

ArcCS ArcDB_DocRowFind(ArcServer *, ArcApplGroup *appl_grp, const char *table_name,
                       const ArcDoc *doc, const char *restriction, ArcDBRowSameFunc same)
{
    if (appl_grp == nullptr || table_name == nullptr || doc == nullptr || same == nullptr)
        return ARCCS_FAILED;
    QueryState &st = qeldq_state;
    if (!st.hooked) {
        ArcDBP_SetIndexCacheFree(qeldq_FreeCache);
        st.hooked = true;
    }
    try {
        /* The segment's index from the open-index cache, as a query takes it;
         * a table name the group's segment file does not describe opens none. */
        std::string name(table_name, strnlen(table_name, sizeof doc->table_name));
        Ndx        *n = nullptr;
        for (auto &e : st.cache)
            if (e->agid == appl_grp->agid && e->tableName == name) {
                n = e->index.get();
                break;
            }
        if (n == nullptr) {
            NDXRC                rc = NDX_OKAY;
            std::unique_ptr<Ndx> made(buildNdx(appl_grp, name.c_str(), rc));
            if (!made)
                return ARCCS_NOT_EXIST;
            if (st.cache.size() >= kCacheMax)
                return ARCCS_MEMORY;
            made->agid = appl_grp->agid;
            n = made.get();
            st.cache.push_back(
                std::unique_ptr<IndexMap>(new IndexMap{appl_grp->agid, name, std::move(made)}));
        }
        return n->findRow(doc, restriction, same);
    } catch (const std::bad_alloc &) {
        return ARCCS_MEMORY;
    }
}

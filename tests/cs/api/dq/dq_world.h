/*
 * dq_world.h - a scripted local server for the local road of the document
 * query, document get, resource, annotation and named-query calls.
 *
 * The program that includes this is linked with the whole API and the
 * stand-ins of dq_world.cpp take the place of the local store, the storage
 * manager, the user exits and the API calls of the storage-set, segment and
 * bulk modules (the link keeps the first definition of each call, and the
 * program's own objects come first). Everything else, the call frame and
 * the modules under test included, is the real code.
 *
 * The World says what the stand-ins answer and records what they were
 * asked. Documents of the world's group: field 0 'I' (the count, logged,
 * mask 0x20), field 1 'S' (the application id, mask 0x8, 8 characters);
 * applications "A" (type 'A') and "N" (type 'N').
 */
#ifndef QEL_TESTS_CS_DQ_WORLD_H
#define QEL_TESTS_CS_DQ_WORLD_H

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cs/api/qelcsapi.h"

namespace dqw
{

/* One index row. */
struct Row {
    int32_t     count;
    std::string appl = "A";
    ArcNid      pri_nid = 1;
    ArcAnnType  annot = 0;
};

/* One note of a document. */
struct Note {
    unsigned char color = 0;
    ArcAnnMask    type = 0x4;
    std::string   text;
    std::string   userid = "jdoe";
};

/* A system-log row: its number and its text inserts (file name dropped). */
struct Logged {
    int                      row;
    std::vector<std::string> texts;
};

struct World {
    /* ---- the store ---- */
    const ArcApplGroup                     *group = nullptr; /* the last MakeGroup made */
    std::vector<ArcSegment>                 segs;
    std::map<std::string, std::vector<Row>> rows; /* per table */
    ArcIdApplGroup                          rights = {0, 0xF, 0x1, 0xF, nullptr};
    std::string                             restriction; /* of the stored entry */
    ArcCS                                   rights_rc = ARCCS_OKAY;
    ArcCS                                   seglist_rc = ARCCS_OKAY;
    /* the entries the note and named-query lists look at */
    ArcCS                                    ag_entry_rc = ARCCS_NOT_EXIST;
    unsigned                                 ag_entry_perms = 0;
    ArcCS                                    fol_entry_rc = ARCCS_NOT_EXIST;
    unsigned                                 fol_entry_perms = 0;
    std::map<std::string, std::vector<Note>> notes; /* per handle name */
    ArcCS                                    ann_add_rc = ARCCS_OKAY;
    ArcCS                                    doc_update_rc = ARCCS_OKAY;
    std::vector<ArcNamedQuery>               named; /* buf null */
    std::vector<ArcResHandle>                res;

    /* ---- what was asked ---- */
    int                      doc_queries = 0;
    std::string              sql_seen;
    std::string              restrict_seen;
    std::vector<std::string> tables_seen;
    int                      commits = 0;
    std::vector<std::string> ann_filters; /* "*" for all */
    std::vector<ArcAnn>      added;       /* text_buf not kept */
    std::vector<ArcAnnType>  row_flags;   /* of each index-row update */
    std::vector<std::string> nq_calls;
    std::string              seg_table_seen;
    int64_t                  seg_lower_seen = 0, seg_upper_seen = 0;

    /* ---- storage ---- */
    std::vector<ArcNid>      set_nodes = {1, 2};
    int                      sset_alive = 0;
    int                      sset_gets = 0;
    std::vector<std::string> sm_queries; /* handle names asked */
    ArcDocLocation           location = 2;
    /* bulk search: per call the handle names handed out, and the
     * applications (aid, 0 for none) */
    std::vector<std::vector<std::string>> searched;
    std::vector<std::vector<int>>         searched_appls;
    std::vector<int>                      searched_groups; /* groups handed out per call */
    std::set<std::string>                 found;
    ArcCS                                 search_rc = ARCCS_OKAY;
    /* document and resource get */
    std::vector<std::string> got; /* handle names fetched */
    std::vector<uint32_t>    got_comp_off;
    ArcSMMask                found_mask = ARC_SM_PRIMARY;
    ArcCS                    get_rc = ARCCS_OKAY;
    ArcAnnType               get_annot = 0; /* what the fetch sets */

    /* ---- exits ---- */
    /* The permission exit: the query form gets in_sql and in_sql_r and may
     * set the outputs; the document form gets doc. */
    std::function<ArcCS(ArcDoc *doc, const char *in_sql, const char *in_sql_r, char **out_sql,
                        char **out_sql_r, int *access)>
        perm_exit;

    /* ---- the system log ---- */
    std::vector<Logged> logged;
    std::vector<int>    Rows() const;
};

World &W();
/* A fresh world (every call of a test starts from one). */
void Reset();

/* The world's group (its own record each time, freed by FreeGroup). */
ArcApplGroup *MakeGroup();
void          FreeGroup(ArcApplGroup *ag);

/* A logged-on local session (uid 12, ids "IN (12, 80001)", user "jdoe"). */
struct Session {
    ArcServer *s;
    explicit Session(uint32_t flags1 = 0, uint32_t flags2 = 0, ArcUsrAdmin admin = 0);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
};

/* A segment of the store. */
ArcSegment Segment(const char *table, bool open = true);

} // namespace dqw

#endif

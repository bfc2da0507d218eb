/*
 * fakecs.h - a fake of the client/server API at the link seam, for the
 * client-services tests that need an answer the local archive cannot give:
 * a failing folder-info, segment or named-query read, a folder of a
 * mainframe-kind migration server (ybTarvosv2), a definition of 40 fields,
 * each ArcCS result code.
 *
 * The fake defines the ArcCS_* operations that client services call to read
 * folders (ArcCS_FolderQuery, ArcCS_FolderGetInfo, ArcCS_SegmentQuery,
 * ArcCS_NamedQueryQuery) and to change documents (ArcCS_DocUpdate,
 * ArcCS_DocDelete), the bulk retrieval (ArcCS_DocBulkProcess) and the
 * storage-set read (ArcCS_StorageSetGetInfo). A test program links the fake's objects ahead of
 * the libraries (qel_fakecs is an object library, linked with
 * --allow-multiple-definition so that an archive member pulled in for
 * another symbol cannot clash), so these four answer from the script below
 * while every other call stays the real one. Records stay real: every
 * answer is a deep copy of the script's template made through the record
 * codec (encode, then decode into fresh heap records), so the caller frees
 * it with the real ArcCS_*Free calls and ASan sees every leak and every use
 * after free. Each call is appended to the request log.
 *
 * Sessions: Session makes a session record listed and logged on as a logon
 * leaves it (user, security ids, saved-insert slots), without a connection;
 * client services must be started (CsvInit) first.
 */
#ifndef QEL_TESTS_COM_FAKECS_H
#define QEL_TESTS_COM_FAKECS_H

#include <deque>
#include <string>
#include <vector>

#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"
#include "inc/qelcs.h"

namespace fakecs
{

/* One request that client services made, in call order. */
struct Request {
    std::string op;      /* "FolderQuery", "FolderGetInfo", "SegmentQuery", "NamedQueryQuery",
                            "DocGet", "ResHandleGetInfo", "StorageSetGetInfo",
                            "DocUpdate", "DocDelete" */
    long id;             /* the folder id (0 for the folder list and segments); the
                            segment number of a document get; the rid; the sid */
    std::string    text; /* the condition text of a segment query */
    ArcMigrServer *migr; /* the migration server named */
    /* Folder administration: the head of the folder record sent (pointers
     * as sent), the id or group id named, and the field map sent. */
    ArcFolder                folder{};
    long                     id2 = 0;
    std::vector<ArcFolAgFld> map{};
};

/* An application group of a definition, in memory the test owns. */
struct GroupDef {
    ArcApplGroup                       g{};
    std::vector<ArcFieldFixedInfo>     flds;
    std::vector<std::vector<ArcField>> in, ex;
    std::vector<ArcAppl>               appls;
    std::deque<std::string>            texts;

    /* A field of the group; aliases are (shown, stored) pairs of a text
     * field; a null text is written as "\x01" and stored as none. */
    ArcFieldFixedInfo          &
    Field(const char *db_name, char type, char qual = 0, unsigned len = 0,
                   const std::vector<std::pair<const char *, const char *>> &aliases = {});
    ArcAppl &Appl(const char *name, const char *alias);
};

/* A folder definition (and folder-list entry), in memory the test owns:
 * fields, groups, and the map of each group (unmapped: 0xFFFF). Build()
 * links the pointers and answers the record, which the fake copies. */
struct FolderDef {
    ArcFolder                             f{};
    std::vector<ArcFieldInfo>             flds;
    std::deque<GroupDef>                  groups;
    std::vector<ArcApplGroup>             grp_array;
    std::vector<std::vector<ArcFolAgFld>> maps;
    std::vector<ArcFolAgFld *>            map_ptrs;

    FolderDef(ArcFid fid, const char *name);
    /* A folder field: name, type, qualifier; query, display and sort order
     * i + 1 like the builder's, every operator, equal by default. */
    ArcFieldInfo &Field(const char *name, char type, char qual = 0);
    GroupDef     &Group(const char *name, ArcAgid agid);
    /* Maps folder field i in group g to group fields first and second. */
    void       Map(size_t g, size_t i, ArcIndex first, ArcIndex second = 0xFFFF);
    ArcFolder *Build();
};

/* What the fake answers. Templates are the test's; the fake copies them. */
struct Script {
    std::vector<const ArcFolder *> list;     /* the folder list */
    std::vector<const ArcFolder *> infos;    /* definitions, found by fid */
    std::vector<ArcSegment>        segments; /* answered to "AGID = <agid>" by their agid */
    std::vector<ArcNamedQuery>     named;    /* answered by their fid */
    ArcCS                          folder_query_rc = ARCCS_OKAY;
    ArcCS                          folder_info_rc = ARCCS_OKAY;
    ArcCS                          segment_rc = ARCCS_OKAY;
    ArcCS                          named_rc = ARCCS_OKAY;
    /* Folder administration (FolderAdd, FolderDelete, FolderIdAdd,
     * FolderIdQuery, FolderApplGroupAdd): the answer, and the permission
     * entries answered to FolderIdQuery (copied). */
    ArcCS                    admin_rc = ARCCS_OKAY;
    std::vector<ArcIdFolder> id_entries;
    /* The migration server set on each copied definition and its groups. */
    ArcMigrServer *info_migr = nullptr;
    /* Document get: the chunks delivered in order, then doc_rc (a chunk
     * answered 0 by the callback stops the delivery with ARCCS_CANCEL). */
    std::vector<std::string> doc_chunks;
    ArcCS                    doc_rc = ARCCS_OKAY;
    /* Resource handles: the handle answered for any rid, or res_rc. */
    ArcCS        res_rc = ARCCS_OKAY;
    ArcResHandle res{};
    ArcCS        res_get_rc = ARCCS_OKAY; /* resource get: "resources", then this */
    /* Annotations: the records a query delivers (copied, texts too), the
     * results of the query, add, delete and update calls (a query result
     * other than OKAY comes after the records: a transient failure), and
     * the count of queries answered before ann_query_rc stops applying. */
    std::vector<ArcAnn> anns;
    ArcCS               ann_query_rc = ARCCS_OKAY;
    int                 ann_query_failures = -1; /* -1: every query */
    ArcCS               ann_add_rc = ARCCS_OKAY;
    ArcCS               ann_delete_rc = ARCCS_OKAY;
    ArcCS               ann_update_rc = ARCCS_OKAY;
    int64_t             ann_next_stamp = 1000; /* the stamp an add sets */
    /* Document update and delete: their answers, and what each call was
     * handed (values shown by the group's field types, "-" for no text). */
    ArcCS doc_update_rc = ARCCS_OKAY;
    ArcCS doc_delete_rc = ARCCS_OKAY;
    struct DocSent {
        std::vector<std::string> old_vals, new_vals;
        std::string              old_extra, new_extra, new_table;
    };
    std::vector<DocSent> docs_sent;
    /* Bulk retrieval: each call hands out documents until none, reports
     * each one's place (off, len) and sends its object name as its data.
     * Each call's server, documents (ids) and names are logged; a set is
     * answered for any storage set read. bulk_bad_id: the first report
     * of each call names this id instead (0: none). */
    struct BulkCall {
        ArcServer                 *srvr;
        std::vector<unsigned long> ids;
        std::vector<std::string>   names;
    };
    std::vector<BulkCall> bulk_calls;
    ArcCS                 bulk_rc = ARCCS_OKAY;
    unsigned long         bulk_bad_id = 0;
};

Script               &script();
std::vector<Request> &requests();
/* Empties the script and the log. */
void Reset();
/* A deep copy through the record codec; the caller frees it with
 * ArcCS_FolderFree. */
ArcFolder *CopyFolder(const ArcFolder *f);

/* A listed, logged-on session record without a connection. */
struct Session {
    CsvServer                  *srv = nullptr;
    CommonServerInternalServer *pS = nullptr;
    ArcSecId                    sec{};
    char                        ids[32] = "2";

    Session();
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
};

} // namespace fakecs

#endif /* QEL_TESTS_COM_FAKECS_H */

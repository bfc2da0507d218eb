/*
 * qelarcdb.h - the local server as the client/server API sees it.
 *
 * A connection whose type is 1 (local) is served in-process: the API's
 * local branch calls the local database (ArcDB_*, library qel_sadb) and the
 * storage manager (ArcCSSM_*, library qel_cssm) declared here, in place of
 * a request to an archive server. This header is the whole contract between
 * the two layers: the API includes it and calls it; sadb/ and cs/sm/qelcssm*
 * implement it. The local server's few calls back into the API go through
 * inc/qelcsup.h, never through the API's own headers.
 *
 * Conventions of every call:
 *   - the connection's ArcServer comes first; the result is an ArcCS code
 *     (0 success) unless a comment says otherwise;
 *   - ARCCS_NOT_EXIST (11) after the last row of a query is the normal end
 *     of a walk: Query gives the first row, QueryNext each next one;
 *   - every catalogue operation runs between ArcDB_Init and ArcDB_Term, and
 *     the API's frame brackets each outermost call with ArcDB_Startup /
 *     ArcDB_Shutdown and ArcCSSM_Startup / ArcCSSM_Shutdown;
 *   - ids texts ("ids", "uids", "gids", "owner_ids") are the comma lists of
 *     a security id's query text; the local server reads them, it never
 *     trusts a caller for rights (the API checks rights first);
 *   - records passed in for filling are the caller's; texts the local
 *     server allocates into them are freed with the record's free call.
 *
 * The answers listed per call are those the API relies on; 6 (ARCCS_FAILED)
 * is also the answer to every operation the local server does not support.
 */
#ifndef QELARCDB_H
#define QELARCDB_H

#include <stddef.h>
#include <stdint.h>

#include "inc/qelcs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Which users a user query admits: only ARCDB_USRQ_LOGIN (the logon's own
 * lookup by login name) is treated apart. */
typedef enum ArcDBUserQueryType {
    ARCDB_USRQ_NORMAL = 0,
    ARCDB_USRQ_NEXT = 1,
    ARCDB_USRQ_LOGIN = 2,
    ARCDB_USRQ_UPD = 3
} ArcDBUserQueryType;

/* ======================================================================== */
/* Storage manager (qel_cssm)                                                */
/* ======================================================================== */

/* Starts the storage manager of the connection (pri_sm): the local cache and
 * the storage-manager client. ARCCS_MEMORY without memory, else the mapped
 * result of the starts. */
ArcCS ArcCSSM_Startup(ArcServer *srvr);
/* Stops what ArcCSSM_Startup started and sets pri_sm to none; 0 when none. */
ArcCS ArcCSSM_Shutdown(ArcServer *srvr);
/* Does nothing (the storage manager has nothing to break off). */
void ArcCSSM_Cancel(ArcServer *srvr, int set);

/* What a dead or failed process left in group appl_grp is given back.
 * The clean-up of an add or load (every 0) removes the objects whose add or
 * load ended without a row; the maintenance call's (every 1) also returns
 * the reservations of dead loads, cuts records and keys past TOTAL_ROWS,
 * removes stale work files of the table and index directories, and removes
 * every object of the group in the cache that no row names and no running
 * process holds. Counts in *out (may be null). */
typedef struct ArcCSSMRecovered {
    unsigned long rows_returned;   /* reserved rows given back */
    unsigned long records_trimmed; /* records past TOTAL_ROWS cut */
    unsigned long work_files;      /* stale work files removed */
    unsigned long objects;         /* unnamed objects removed */
} ArcCSSMRecovered;
ArcCS ArcCSSM_Recover(ArcServer *srvr, ArcApplGroup *appl_grp, int every, ArcCSSMRecovered *out);

/* Deletes the objects whose names match the pattern name on snode (in the
 * cache when snode is null: 0 and nothing done when the cache is not in
 * use) and counts them in *obj_num; a node the storage manager does not
 * serve: system-log row 11 and 6. */
ArcCS ArcCSSM_Delete(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode,
                     const char *name, unsigned long *obj_num);

/* Prints the documents that func hands out on prt with options (and notes);
 * a result above 1 is a failure. */
ArcCS ArcCSSM_DocBulkPrint(ArcServer *srvr, int free_data, ArcPrinter *prt, char *options,
                           char *notes, ArcDocPrinterFunc func);
/* Asks doc_func for documents one at a time: data through send_func, their
 * places in the stream through handle_func, recompression through
 * comp_func, annotations for the ids text ann_ids. */
ArcCS ArcCSSM_DocBulkProcess(ArcServer *srvr, int free_data, int recompress, char *ann_ids,
                             ArcDocFunc doc_func, ArcHandleFunc handle_func,
                             ArcCompressFunc comp_func, ArcDataRetrieveFunc send_func);
/* Searches the documents that func hands out for the texts; found_func is
 * called (found nonzero) only for the documents in which they were found. */
ArcCS ArcCSSM_DocBulkSearch(ArcServer *srvr, int free_data, ArcTextSearch *text_search,
                            ArcDocSearchFunc func, ArcDocSearchFoundFunc found_func);
/* Delivers the document's data through func, converted when doc_type
 * differs from the application's document type or the preview exit applies;
 * *sm_mask tells where the data came from (0x1 cache, 0x10 external cache,
 * 0x2 primary node, 0x4 secondary node). */
ArcCS ArcCSSM_DocGet(ArcServer *srvr, ArcApplGroup *appl_grp, ArcAppl *appl, ArcStorageNode *snode,
                     ArcDoc *doc, int doc_type, int comp_type, ArcResHandle *res_hndl,
                     ArcSMMask *sm_mask, ArcDataRetrieveFunc func);
/* Delivers a file of the server named by its configuration (never a path
 * from a request) through func. */
ArcCS ArcCSSM_FileGet(ArcServer *srvr, const char *file, ArcDataRetrieveFunc func);
/* Reads [CFG] QEL_MESSAGE_OF_THE_DAY of the connection's configuration (a
 * file path; none: 0) into srvr_msg, at most 1,024 bytes; a file that cannot
 * be read: a system-log row and ARCCS_FAILED. */
ArcCS ArcCSSM_GetMessageOfTheDay(ArcServer *srvr);
/* Maintenance of the listed groups (or all); 9 without memory. */
ArcCS ArcCSSM_Maint(ArcServer *srvr, ArcApplGroupList *ag_list, int all_appl_grps,
                    ArcSMMaintMask mask, ArcDateType date, int min_percent, int max_percent,
                    int max_threshold);
/* Appends what func supplies to the load's current object, compressed from
 * comp_type to new_comp_type, and fills hndl's name, offsets and lengths;
 * 11 when there is nothing to append to (the caller then stores anew). */
ArcCS ArcCSSM_ObjectAppend(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode_pri,
                           ArcStorageNode *snode_sec, ArcDocHandle *hndl, ArcDateType seg_date,
                           int comp_type, int new_comp_type, ArcDataStoreFunc func);
/* Whether and where the object is: *location 1 cache, 2 storage node,
 * 4 external cache. info receives what the back end tells (may be null). */
ArcCS ArcCSSM_ObjectQuery(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode_pri,
                          ArcStorageNode *snode_sec, int sm_mask, ArcDoc *doc, const char *obj_name,
                          char *obj_info, unsigned long off, unsigned long len,
                          ArcDocLocation *location, void *info);
/* Delivers bytes off to off + len of the object (len 0: to its end) through
 * func; *sm_mask tells where they came from. */
ArcCS ArcCSSM_ObjectRetrieve(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode_pri,
                             ArcStorageNode *snode_sec, ArcSMMask *sm_mask, const char *obj_name,
                             char *obj_info, unsigned long off, unsigned long len,
                             ArcDataRetrieveFunc func);
/* Stores what func supplies under obj_name (compressed from comp_type to
 * new_comp_type, with the expiry date) where *sm_mask asks; *sm_mask tells
 * where it went and *bytes_stored its stored size. */
ArcCS ArcCSSM_ObjectStore(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode_pri,
                          ArcStorageNode *snode_sec, ArcSMMask *sm_mask, const char *obj_name,
                          int comp_type, int new_comp_type, ArcDateType exp_date,
                          unsigned long *bytes_stored, ArcDataStoreFunc func);
/* Delivers the resource group hndl (object named by its rid) through func. */
ArcCS ArcCSSM_ResGet(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode, int comp_type,
                     ArcResHandle *hndl, ArcSMMask *sm_mask, ArcDataRetrieveFunc func);

/* ======================================================================== */
/* Local database (qel_sadb)                                                 */
/* ======================================================================== */

/* ---- start, steps, cancel, commit ---------------------------------------- */

/* Opens the local catalogue for the outermost call: the archive root from
 * DIRECTORY of the server's section, the volume set. 6 without DIRECTORY. */
ArcCS ArcDB_Startup(ArcServer *server);
/* Closes what ArcDB_Startup opened and frees its buffers. */
ArcCS ArcDB_Shutdown(ArcServer *server);
/* Starts one catalogue step and clears the local cancel state. A removable
 * medium is checked first (1 when the check is given up, 6 when it fails).
 * On first use sets up the directories and table paths and reads the
 * system code page (6 when missing). */
ArcCS ArcDB_Init(ArcServer *srvr);
/* Ends the step; answers rc unchanged. */
ArcCS ArcDB_Term(ArcServer *server, ArcCS rc);
/* Sets the local cancel state when set is nonzero, clears it otherwise;
 * may be called from another thread. */
void ArcDB_Cancel(ArcServer *server, int set);
/* Answers rc unchanged: the local store writes each change at once (file
 * and line name the caller). */
ArcCS ArcDB_Commit(ArcServer *srvr, ArcCS rc, const char *file, int line);
/* Sets *cp to 0 and answers 0; the API then keeps its own code page. */
ArcCS ArcDB_GetCodePage(ArcServer *server, unsigned long *cp);
/* The file-system start and stop of the local server: nothing to do;
 * both answer 0. */
int ArcDB_FSInit(int argc, char **argv);
int ArcDB_FSTerm(void);
/* Fills server from section "@SRV@_<host_name>" of the installation's
 * qel.ini: HOST (missing: 11) becomes the server's name (at most 254
 * characters); PROTOCOL (missing: 6) 1 makes the connection local with
 * DIRECTORY (missing: 6) as its instance configuration name (yb_name, a
 * new text; a local connection's earlier one is freed) and the server's
 * name as its client id; any other protocol makes it a TCP/IP connection
 * through the built-in module to the server's name at PORT (missing or not
 * a port number: 6). A host name that no section could be named by (longer
 * than 254 characters, or holding a bracket or a line end) answers 11; a
 * null server or an empty name 6. Nothing is changed on a failure. */
ArcCS ArcDB_LookupServer(ArcServer *server, const char *host_name);

/* ---- id counters ------------------------------------------------------------ */

/* The next value of the catalogue's shared id counter (application groups,
 * applications, folders, printers, storage sets); the id is 0 on failure,
 * which answers nonzero. */
ArcCS ArcDB_GetNextAgid(ArcServer *server, ArcAgid *agid);
ArcCS ArcDB_GetNextAid(ArcServer *server, ArcAid *aid);
ArcCS ArcDB_GetNextFid(ArcServer *server, ArcFid *fid);
ArcCS ArcDB_GetNextSid(ArcServer *server, ArcSid *sid);
ArcCS ArcDB_GetNextPid(ArcServer *srvr, ArcPid *pid);
/* The next CD id (own counter); 6 when it cannot be read or stored. */
ArcCS ArcDB_GetNextCDId(ArcServer *srvr, ArcCDid *cdid);
/* The next storage-node id; ARCCS_FAILED when the counter cannot be read. */
ArcCS ArcDB_GetNextNid(ArcServer *server, ArcNid *nid);
/* The group's next load id as text (at most 9 characters and the
 * terminator): a counter from 1 and a three-letter suffix from "FAA";
 * 6 when the suffixes are spent or the counters cannot be read or stored. */
ArcCS ArcDB_GetNextAgLoadId(ArcServer *srvr, ArcAgid agid, char *load_id);
/* The next free table-name prefix of a group (at most 8 characters and the
 * terminator); ARCCS_FAILED when the system entry cannot be read. */
ArcCS ArcDB_GetNextAgName(ArcServer *server, char *name);
/* Per-group counters of resource groups and segments; 0 on failure, 6. */
ArcCS ArcDB_GetNextAgRid(ArcServer *srvr, ArcAgid agid, ArcRid *rid);
ArcCS ArcDB_GetNextAgSegId(ArcServer *srvr, ArcAgid agid, ArcSid *id);

/* ---- annotations ------------------------------------------------------------ */

/* Appends the annotation to the document's note file; sets the handle's
 * annot to 'Y' when the group's ann_type is 'Y'; 6 on any file failure. */
ArcCS ArcDB_AnnAdd(ArcServer *srvr, ArcApplGroup *appl_grp, ArcDoc *doc, ArcAnn *ann);
/* The number of the document's annotations that the ids text admits; 11
 * when there are none. */
ArcCS ArcDB_AnnCount(ArcServer *srvr, ArcAgid agid, ArcDocHandle *hndl, char *ids,
                     unsigned long *cnt);
/* Marks the matching annotation deleted; 11 when no document is given or
 * nothing matches; 6 when the note file cannot be opened. */
ArcCS ArcDB_AnnDelete(ArcServer *srvr, ArcApplGroup *appl_grp, ArcLoad *load, ArcDoc *doc,
                      ArcAnn *ann, char *table_name, ArcId id, ArcDateType exp_date);
/* The document's first annotation for the ids text (current store, then the
 * former one); 11 when there is none. */
ArcCS ArcDB_AnnQuery(ArcServer *srvr, ArcAgid agid, ArcDocHandle *hndl, char *ids, ArcAnn *ann);
ArcCS ArcDB_AnnQueryNext(ArcServer *srvr, ArcAnn *ann);
/* Not supported locally: 6. */
ArcCS ArcDB_AnnUpdate(ArcServer *srvr, ArcApplGroup *appl_grp, ArcDoc *doc, ArcAnn *ann);

/* ---- applications ----------------------------------------------------------- */

ArcCS ArcDB_ApplAdd(ArcServer *server, ArcAgid agid, ArcAppl *appl);
ArcCS ArcDB_ApplUpdate(ArcServer *server, ArcAgid agid, ArcAppl *appl);
ArcCS ArcDB_ApplDelete(ArcServer *server, ArcAgid agid, ArcAid aid);
ArcCS ArcDB_ApplIdAdd(ArcServer *server, ArcAgid agid, ArcAid aid, ArcId id, ArcIdAppl *id_info);
ArcCS ArcDB_ApplIdUpdate(ArcServer *server, ArcAgid agid, ArcAid aid, ArcId id, ArcIdAppl *id_info);
ArcCS ArcDB_ApplIdDelete(ArcServer *server, ArcAgid agid, ArcAid aid, ArcId id);
/* The application's entry of id; 11 when there is none. */
ArcCS ArcDB_ApplIdGetInfo(ArcServer *server, ArcAgid agid, ArcAid aid, ArcId id,
                          ArcIdAppl *id_info);
/* The application's first entry, 11 when none; then the next ones. */
ArcCS ArcDB_ApplIdQuery(ArcServer *server, ArcAgid agid, ArcAid aid, ArcIdAppl *id_info);
ArcCS ArcDB_ApplIdQueryNext(ArcServer *server, ArcIdAppl *id_info);
/* The group's first application (with its parameter texts when
 * get_extra_info is nonzero, and ugid's application entry), 11 when none;
 * QueryNext: a missing application entry is ARCCS_FAILED, and a failed row
 * frees the texts it had filled. */
ArcCS ArcDB_ApplQuery(ArcServer *server, ArcAgid agid, ArcId ugid, int get_extra_info,
                      ArcAppl *appl);
ArcCS ArcDB_ApplQueryNext(ArcServer *server, ArcAgid agid, ArcId ugid, int get_extra_info,
                          ArcAppl *appl);

/* ---- application groups ------------------------------------------------------ */

ArcCS ArcDB_ApplGroupAdd(ArcServer *server, ArcApplGroup *ag);
ArcCS ArcDB_ApplGroupUpdate(ArcServer *server, ArcApplGroup *ag);
ArcCS ArcDB_ApplGroupDelete(ArcServer *server, ArcAgid agid);
/* Reads the group's definition with its fields into ag. */
ArcCS ArcDB_ApplGroupGetInfo(ArcServer *server, ArcAgid agid, ArcApplGroup *ag);
ArcCS ArcDB_ApplGroupIdAdd(ArcServer *server, ArcAgid agid, ArcId id, ArcIdApplGroup *id_info);
ArcCS ArcDB_ApplGroupIdUpdate(ArcServer *server, ArcAgid agid, ArcId id, ArcIdApplGroup *id_info);
ArcCS ArcDB_ApplGroupIdDelete(ArcServer *server, ArcAgid agid, ArcId id);
/* The permission entry of the first of the ids in the ids text, then ugid,
 * that has one (its query restriction allocated when allocate is nonzero);
 * nonzero when none has one. */
ArcCS ArcDB_ApplGroupIdGetInfo(ArcServer *server, ArcAgid agid, char *ids, ArcId ugid, int allocate,
                               ArcIdApplGroup *id_info);
ArcCS ArcDB_ApplGroupIdQuery(ArcServer *server, ArcAgid agid, ArcIdApplGroup *id_info);
ArcCS ArcDB_ApplGroupIdQueryNext(ArcServer *server, ArcIdApplGroup *id_info);
/* The first group that the condition text admits (fid nonzero: only groups
 * linked to that folder), 11 when none; then the next ones. */
ArcCS ArcDB_ApplGroupQuery(ArcServer *server, char *ag_ws, ArcFid fid, ArcApplGroup *ag);
ArcCS ArcDB_ApplGroupQueryNext(ArcServer *server, ArcApplGroup *ag);

/* ---- documents ----------------------------------------------------------------- */

/* Not supported locally: 6. */
ArcCS ArcDB_DocDelete(ArcServer *srvr, ArcApplGroup *appl_grp, ArcSegment *seg, ArcDoc *doc);
ArcCS ArcDB_DocExpire(ArcServer *srvr, ArcSegment *seg, char *field, ArcDateType date,
                      unsigned long *rows);
ArcCS ArcDB_DocUnLoad(ArcServer *srvr, ArcSegment *seg, ArcLoad *load, unsigned long *rows);
/* Changes nothing locally; answers 6 so that no caller takes it for done. */
ArcCS ArcDB_DocUpdate(ArcServer *srvr, ArcApplGroup *appl_grp, ArcSegment *seg, ArcDoc *orig,
                      ArcDoc *doc);
/* Adds the index rows of documents begin_row onward (at most num_rows, from
 * list or array) to the segment, creating its index on first use; the count
 * added in *rows_loaded (0 on failure); the segment's row total grows by it. */
ArcCS ArcDB_DocLoad(ArcServer *srvr, ArcApplGroup *appl_grp, ArcSegment *seg, ArcDocList *list,
                    ArcDocArray *array, unsigned long begin_row, unsigned long num_rows,
                    unsigned long *rows_loaded);
/* Opens a search over the listed segments with the condition text sql,
 * joined with the group's id_info.q_restrict when set, and fills *doc with
 * the first hit (allocated with ArcCS_DocAllocate). 9 when the table of open
 * indexes is full, 16 for an index of a wrong version, 6 when an index cannot
 * be built or the text does not parse, 11 for no hit. */
ArcCS ArcDB_DocQuery(ArcServer *srvr, ArcApplGroup *appl_grp, ArcSegmentList *seg_list, char *sql,
                     ArcDoc **doc);
/* The next hit into *doc, 11 after the last; 1 when cancelled. */
ArcCS ArcDB_DocQueryNext(ArcServer *srvr, ArcApplGroup *appl_grp, ArcDoc **doc);
/* Whether handles row (the stored one) and asked name the same document:
 * 0 when they do. */
typedef int (*ArcDBRowSameFunc)(const ArcDocHandle *row, const ArcDocHandle *asked);
/* The row of doc in segment table_name of the group (whose agid_name and
 * fields must be the server's own): a record holding every field value of
 * doc, found through the segment's keys, whose handle same() takes for
 * doc's; the restriction text (null or blanks: none) is tested on that
 * record. 0 when it admits the record, 13 when it does not, 11 without such
 * a record or segment, 6 when the restriction does not parse or a record
 * cannot be read, 9 without memory. Leaves a query walk in progress alone. */
ArcCS ArcDB_DocRowFind(ArcServer *srvr, ArcApplGroup *appl_grp, const char *table_name,
                       const ArcDoc *doc, const char *restriction, ArcDBRowSameFunc same);

/* ---- folders --------------------------------------------------------------------- */

ArcCS ArcDB_FolderAdd(ArcServer *server, ArcFolder *folder);
ArcCS ArcDB_FolderUpdate(ArcServer *server, ArcFolder *folder);
ArcCS ArcDB_FolderDelete(ArcServer *server, ArcFid fid);
/* Add, replace (delete then add) or remove the link of a group to a folder
 * with its field map, or with aid given the link of one application. */
ArcCS ArcDB_FolderApplGroupAdd(ArcServer *server, ArcAgid agid, ArcFid fid, ArcAid aid,
                               ArcFolAgFld *flds, int num_flds);
ArcCS ArcDB_FolderApplGroupUpdate(ArcServer *server, ArcAgid agid, ArcFid fid, ArcFolAgFld *flds,
                                  int num_flds);
ArcCS ArcDB_FolderApplGroupDelete(ArcServer *server, ArcAgid agid, ArcFid fid, ArcAid aid);
/* Reads the link's field map into flds (flds_num entries); 0 when 0. */
ArcCS ArcDB_FolderApplGroupFields(ArcServer *server, ArcFid fid, ArcAgid agid, int flds_num,
                                  ArcFolAgFld *flds);
/* The first application linked to the folder within the group, 11 when
 * none; then the next ones. */
ArcCS ArcDB_FolderApplQuery(ArcServer *server, ArcFid fid, ArcAgid agid, ArcAid *aid);
ArcCS ArcDB_FolderApplQueryNext(ArcServer *server, ArcAid *aid);
/* The folder's definition and its fields (with the field settings of ugid). */
ArcCS ArcDB_FolderGetInfo(ArcServer *server, ArcFid fid, ArcId ugid, ArcFolder *folder);
/* Permission entry of id (taken from the folder's id_info). */
ArcCS ArcDB_FolderIdAdd(ArcServer *server, ArcFolder *folder, ArcId id);
ArcCS ArcDB_FolderIdUpdate(ArcServer *server, ArcFolder *folder, ArcId id);
ArcCS ArcDB_FolderIdDelete(ArcServer *server, ArcFid fid, ArcId id);
/* The entry's own field settings (the folder fields' id_info of that id). */
ArcCS ArcDB_FolderIdFldsAdd(ArcServer *server, ArcFolder *folder, ArcId id);
ArcCS ArcDB_FolderIdFldsUpdate(ArcServer *server, ArcFolder *folder, ArcId id);
ArcCS ArcDB_FolderIdFldsDelete(ArcServer *server, ArcFid fid, ArcId id);
/* The entry of the first of the ids, then ugid, that has one; nonzero when
 * none has one. */
ArcCS ArcDB_FolderIdGetInfo(ArcServer *server, ArcFid fid, char *ids, ArcId ugid,
                            ArcIdFolder *id_info);
ArcCS ArcDB_FolderIdQuery(ArcServer *server, ArcFid fid, ArcIdFolder *id_info);
ArcCS ArcDB_FolderIdQueryNext(ArcServer *server, ArcIdFolder *id_info);
/* The first folder that the two condition texts admit, 11 when none. */
ArcCS ArcDB_FolderQuery(ArcServer *server, char *folder_ws, char *ag_ws, ArcFolder *folder);
ArcCS ArcDB_FolderQueryNext(ArcServer *server, ArcFolder *folder);

/* ---- users and groups -------------------------------------------------------------- */

ArcCS ArcDB_GroupAdd(ArcServer *server, ArcGroup *group);
ArcCS ArcDB_GroupUpdate(ArcServer *server, ArcGroup *group);
ArcCS ArcDB_GroupDelete(ArcServer *server, ArcGroup *group);
/* The first group that the ids texts and uid admit, 11 when none. */
ArcCS ArcDB_GroupQuery(ArcServer *server, char *gids, char *uids, ArcId uid, ArcGroup *group);
ArcCS ArcDB_GroupQueryNext(ArcServer *server, ArcGroup *group);
ArcCS ArcDB_UserAdd(ArcServer *server, ArcUser *user);
ArcCS ArcDB_UserUpdate(ArcServer *server, ArcUser *user);
ArcCS ArcDB_UserDelete(ArcServer *server, ArcUser *user);
ArcCS ArcDB_UserAddToGroup(ArcServer *server, ArcUser *user, ArcGroup *group);
ArcCS ArcDB_UserDeleteFromGroup(ArcServer *server, ArcUser *user, ArcGroup *group);
/* Permission ids are not kept locally: the changes answer 6, the queries 11. */
ArcCS ArcDB_UserGroupIdAdd(ArcServer *server, ArcUsrGrpId *ugid);
ArcCS ArcDB_UserGroupIdUpdate(ArcServer *server, ArcUsrGrpId *ugid);
ArcCS ArcDB_UserGroupIdDelete(ArcServer *server, ArcUsrGrpId *ugid);
ArcCS ArcDB_UserGroupIdQuery(ArcServer *server, ArcId id, char *owner_ids, ArcUsrGrpId *ugid);
ArcCS ArcDB_UserGroupIdQueryNext(ArcServer *server, ArcUsrGrpId *ugid);
/* The first user that the query type admits for the ids texts, 11 when none. */
ArcCS ArcDB_UserQuery(ArcServer *server, char *uids, char *gids, ArcDBUserQueryType type,
                      ArcUser *user);
ArcCS ArcDB_UserQueryNext(ArcServer *server, ArcUser *user);

/* ---- loads (not kept locally) -------------------------------------------------------- */

/* 0 and nothing kept. */
ArcCS ArcDB_LoadAdd(ArcServer *srvr, ArcLoad *load);
ArcCS ArcDB_LoadDelete(ArcServer *server, ArcLoad *load);
/* 11 (no loads); QueryNext 6. */
ArcCS ArcDB_LoadQuery(ArcServer *srvr, ArcAgid agid, ArcDateType exp_date, ArcLoad *load);
ArcCS ArcDB_LoadQueryNext(ArcServer *srvr, ArcLoad *load);

/* ---- named queries ---------------------------------------------------------------------- */

/* Stores the named query; 6 on failure. */
ArcCS ArcDB_NamedQueryAdd(ArcServer *srvr, ArcNamedQuery *nq);
/* Removes the query name of owner ugid on folder fid; 11 when there is none. */
ArcCS ArcDB_NamedQueryDelete(ArcServer *srvr, long ugid, long fid, const char *name);
/* The first named query of the folder that the ids text admits (all when
 * ids is null); 11 when none, 6 when the store cannot be read. */
ArcCS ArcDB_NamedQueryQuery(ArcServer *srvr, long fid, char *ids, ArcNamedQuery *nq);
ArcCS ArcDB_NamedQueryQueryNext(ArcServer *srvr, ArcNamedQuery *nq);
/* Delete by the record's owner, folder and name, then add; the first
 * failure is the result. */
ArcCS ArcDB_NamedQueryUpdate(ArcServer *srvr, ArcNamedQuery *nq);

/* ---- printers (not kept locally) ----------------------------------------------------------- */

/* Changes: 6. */
ArcCS ArcDB_PrinterAdd(ArcServer *srvr, ArcPrinter *prt);
ArcCS ArcDB_PrinterUpdate(ArcServer *srvr, ArcPrinter *prt);
ArcCS ArcDB_PrinterIdAdd(ArcServer *srvr, ArcPrinter *prt, ArcId id);
ArcCS ArcDB_PrinterOptionsAdd(ArcServer *srvr, ArcPrinterOptions *opts);
ArcCS ArcDB_PrinterOptionsUpdate(ArcServer *srvr, ArcPrinterOptions *opts);
ArcCS ArcDB_UserDeletePrinter(ArcServer *srvr, ArcPid pid);
/* Deletes: 11 (nothing to delete). */
ArcCS ArcDB_PrinterDelete(ArcServer *srvr, ArcPid pid);
ArcCS ArcDB_PrinterIdDelete(ArcServer *srvr, ArcPrinter *prt, ArcId id);
ArcCS ArcDB_PrinterOptionsDelete(ArcServer *srvr, ArcId id, ArcPrinterOptions *opts);
ArcCS ArcDB_ApplDeletePrinter(ArcServer *srvr, ArcPid pid);
/* Queries: 11 (none); QueryNext 6. */
ArcCS ArcDB_PrinterQuery(ArcServer *srvr, ArcPrinter *prt);
ArcCS ArcDB_PrinterQueryNext(ArcServer *srvr, ArcPrinter *prt);
ArcCS ArcDB_PrinterIdQuery(ArcServer *srvr, ArcPrinter *prt, char *ids, ArcId *id);
ArcCS ArcDB_PrinterIdQueryNext(ArcServer *srvr, ArcPrinter *prt, ArcId *id);
ArcCS ArcDB_PrinterOptionsQuery(ArcServer *srvr, char *ids, ArcPrinterOptions *opts);
ArcCS ArcDB_PrinterOptionsQueryNext(ArcServer *srvr, ArcPrinterOptions *opts);

/* ---- resources ------------------------------------------------------------------------------ */

/* Records the resource group under its group (replacing an entry of the
 * same rid) with its nodes, add date and compression type. */
ArcCS ArcDB_ResHandleAdd(ArcServer *srvr, ArcResHandle *hndl);
/* Removes the resource handles recorded for the group. */
ArcCS ArcDB_ResHandleDelete(ArcServer *server, ArcAgid agid);
/* rid, agid, pri_nid, comp_type and add_date of hndl from the stored entry,
 * sec_nid 0; 6 when an entry is missing. */
ArcCS ArcDB_ResHandleGetInfo(ArcServer *srvr, ArcAgid agid, ArcRid rid, ArcResHandle *hndl);
/* The group's first resource group (at most 2,048 are listed, one more
 * gives 6); 11 when none. */
ArcCS ArcDB_ResHandleQuery(ArcServer *srvr, ArcAgid agid, ArcResHandle *hndl);
ArcCS ArcDB_ResHandleQueryNext(ArcServer *srvr, ArcResHandle *hndl);

/* ---- segments ----------------------------------------------------------------------------- */

/* Records a new segment of the group with its table name and dates; 6. */
ArcCS ArcDB_SegmentAdd(ArcServer *srvr, ArcApplGroup *appl_grp, ArcSegment *seg);
/* The group's current segment: the first open one of its list, past any
 * closed ones; 11 when it has none. */
ArcCS ArcDB_SegmentGetCurrent(ArcServer *srvr, ArcAgid agid, ArcSegment *seg);
/* The current segment with room reserved for at most rows rows (max_rows
 * 0: no limit); *rows_avail is the number reserved (0 when full) and the
 * stored INS_ROWS grows by it; 11 without segment. */
ArcCS ArcDB_SegmentLoad(ArcServer *srvr, ArcAgid agid, unsigned long rows,
                        unsigned long *rows_avail, ArcSegment *seg);
/* Not supported locally: 6. */
ArcCS ArcDB_SegmentMaint(ArcServer *srvr, ArcApplGroup *appl_grp, ArcSegment *seg,
                         ArcApplGroupMaintMask mask);
ArcCS ArcDB_SegmentImpExp(ArcServer *srvr, ArcApplGroup *appl_grp, ArcSegment *seg, char *file,
                          int import);
ArcCS ArcDB_SegmentDelete(ArcServer *srvr, ArcSegment *seg, int only_if_empty,
                          int *seg_was_deleted);
/* Recomputes start_date and stop_date from the values of fld_name; 0 when
 * fld_name is null; 6 when the field or its range is not found. */
ArcCS ArcDB_SegmentMinMax(ArcServer *srvr, ArcSegment *seg, char *fld_name);
/* How ArcDB_SegmentQuery lists: ARCDB_SEGQ_NEXT continues the current list
 * (what QueryNext does), ARCDB_SEGQ_OPEN lists only the open segments (what
 * GetCurrent does), any other value (ARCDB_SEGQ_NEW) starts a new list. */
enum { ARCDB_SEGQ_NEW = 0, ARCDB_SEGQ_NEXT = -1, ARCDB_SEGQ_OPEN = -3 };
/* Lists the segments of group agid that the closed date, the date range
 * min..max (min 0: no range) and the table name (null or empty: none)
 * admit: with a range, the segments that overlap it, and the named one
 * besides them; a closed date above 0 keeps only segments closed from 1 to
 * that date. Fills seg with the first; 11 when none. mode as above. */
ArcCS ArcDB_SegmentQuery(ArcServer *srvr, ArcAgid agid, ArcDateType closed_date, ArcDateType min,
                         ArcDateType max, char *table, int mode, ArcSegment *seg);
ArcCS ArcDB_SegmentQueryNext(ArcServer *srvr, ArcSegment *seg);
/* Stores the three counts as the segment's counters when nonzero (and
 * their sum as MOD_ROWS), an earlier start or later stop date, the closed,
 * reimport, backup and statistics dates and the mask when they changed, and
 * then last_update; 6 or 14 on failure. */
ArcCS ArcDB_SegmentUpdate(ArcServer *srvr, ArcSegment *seg, unsigned long ins_rows,
                          unsigned long upd_rows, unsigned long del_rows);

/* ---- storage sets and nodes -------------------------------------------------------------------
 */

/* Store, replace or remove a node of set sid; 11 when the node to remove
 * does not exist. */
ArcCS ArcDB_StorageNodeAdd(ArcServer *server, ArcSid sid, ArcStorageNode *snode);
ArcCS ArcDB_StorageNodeUpdate(ArcServer *server, ArcSid sid, ArcStorageNode *snode);
ArcCS ArcDB_StorageNodeDelete(ArcServer *server, ArcSid sid, int nid);
/* Store, replace or remove a set (delete first checks the set and answers
 * the check's code). */
ArcCS ArcDB_StorageSetAdd(ArcServer *server, ArcStorageSet *sset);
ArcCS ArcDB_StorageSetUpdate(ArcServer *server, ArcStorageSet *sset);
ArcCS ArcDB_StorageSetDelete(ArcServer *server, ArcSid sid);
/* The set sid with its nodes into the zeroed sset. */
ArcCS ArcDB_StorageSetGetInfo(ArcServer *server, ArcSid sid, ArcStorageSet *sset);
/* The first storage set with its nodes into the zeroed sset, 11 when none. */
ArcCS ArcDB_StorageSetQuery(ArcServer *server, ArcStorageSet *sset);
ArcCS ArcDB_StorageSetQueryNext(ArcServer *server, ArcStorageSet *sset);

/* ---- system parameters ------------------------------------------------------------------------
 */

/* Fills the system parameters; 6 when one cannot be read. */
ArcCS ArcDB_SystemGetInfo(ArcServer *srvr, ArcSystem *system);
/* Stores the system parameters and reads them back; ARCCS_READ_ONLY when
 * the stored values differ from those given, else the read's code. */
ArcCS ArcDB_SystemUpdate(ArcServer *srvr, ArcSystem *system);

#ifdef __cplusplus
}
#endif

#endif /* QELARCDB_H */

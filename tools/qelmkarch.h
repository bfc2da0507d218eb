/*
 * qelmkarch.h - the sample-archive builder: a local archive made from a
 * small declarative description, through the system's own calls only.
 *
 * The description is an INI file (examples/sample/sample.ini shows and
 * explains every section): the archive's name and code page, the system
 * parameters, users (their passwords stored as the system's crypt hash) and
 * groups, storage sets with their nodes, index fields, application groups
 * with their permission entries, applications with their public and
 * private views, folders with their field maps, field settings and
 * permission entries, the loads (line-data report files, one
 * document per page that begins with carriage control '1', or one per file;
 * a file may be stored as one document in parts with page attributes, and a
 * load's documents may share a resource group), notes and named queries. A generated mode replaces
 * the loads by N statements with deterministic values, for benchmarks.
 *
 * What the builder writes, all below out_dir:
 *   qel.ini    the instance configuration of the archive: section
 *              "@SRV@_<name>" with PROTOCOL 1 and DIRECTORY naming archive/
 *   QEL.INI    [PATHS] QEL: the directory of the notes and named queries
 *              (USER_FILES of the description, below out_dir)
 *   archive/   the archive root: the code page through the INI engine's own
 *              write (the local database cannot start without it), the
 *              counters through the database core's checked write, and
 *              everything else through the local server's ArcDB_* calls;
 *              documents are stored as disk-cache objects with
 *              ArcCSSM_ObjectStore and their index rows loaded into
 *              segments with ArcDB_DocLoad; a document in parts is its
 *              descriptor and first part in one object and one object per
 *              later part, a resource group one object named by its id
 *              with its handle added by ArcDB_ResHandleAdd.
 * The builder never writes a catalogue table by hand. It refuses an
 * out_dir whose archive/ already holds a catalogue.
 *
 * Notes and named queries are kept by the local server below the directory
 * that QEL.INI names; they are added last, through ArcDB_AnnAdd and
 * ArcDB_NamedQueryAdd.
 *
 * Process-wide: the local server keeps its state per process, so one build
 * runs at a time per process and no other local operation may run during it.
 *
 * Not a library of the layered system: a tool over qel_csapi and below.
 */
#ifndef QELMKARCH_H
#define QELMKARCH_H

#include <string>

struct QelMkArchOptions {
    std::string description; /* path of the description file */
    std::string out_dir;     /* made when missing */
    long        generate = -1;
    bool        verbose = false;
    /* Also name the archive in the installation's own files: its section in
     * the instance configuration (config/qel.ini) and its notes directory in
     * config/QEL.INI, the files a program of the installation reads. */
    bool install = false;
};

/* Builds the archive. 0 on success; otherwise nonzero with a one-line
 * reason in *err (the failing step and its result code). */
int QelMkArch_Build(const QelMkArchOptions &opt, std::string *err);

/* The paths of a built archive below out_dir: its instance configuration,
 * its root, and the "QEL.INI" that names the directory of its notes and
 * named queries (a program that works on the archive names it to the local
 * server with ArcDBP_SetUserProfile of sadb/qelann.h; the build does so for
 * its own length). */
std::string QelMkArch_ConfigFile(const std::string &out_dir);
std::string QelMkArch_ArchiveDir(const std::string &out_dir);
std::string QelMkArch_UserProfile(const std::string &out_dir);

#endif /* QELMKARCH_H */

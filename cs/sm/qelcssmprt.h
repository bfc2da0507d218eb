/*
 * qelcssmprt.h - the state of one bulk print or bulk text search, shared by
 * the routine that gathers and fetches (qelcssmprt.cpp), the printing
 * (qelcssmprtout.cpp) and the search passes (qelcssmsrch.cpp).
 *
 * A print file holds one document, or a run of AFP documents that share a
 * resource group: the resources first, then the documents in the caller's
 * order. Documents arrive in the order of the bulk retrieval (by where they
 * are stored), so a document whose turn has not come is held in memory
 * until the documents before it in its file are complete. A search uses a
 * work file per document. Print and work files are created in the print
 * directories with O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600; every file that
 * is not handed to a print command is removed before the call returns.
 *
 * Layer: qel_cssm, internal.
 */
#ifndef QELCSSMPRT_H
#define QELCSSMPRT_H

#include "cs/rec/qelcslob.h"
#include "cs/sm/qelcssmblk.h"
#include "utils/qelutils.h"

#include <sys/types.h>

#include <string>
#include <vector>

/* One print file (a search's work file). */
struct PrintFile {
    ArcApplGroup *appl_grp = nullptr;
    ArcAppl      *appl = nullptr;
    ArcRid        rid = 0;           /* the resource group printed at its head; 0 none */
    char         *options = nullptr; /* the application's server print options, owned */
    char          copies[20] = {};
    std::string   filename;
    bool          created = false; /* filename names a file of this call */
    std::string   opts_file;       /* the option and notes files made beside it */
    std::string   notes_file;
    pid_t         printed = 0; /* the print command's process, 1 when a search looked at it */
    int           is_lo = 0;   /* 1 parts still to come, 0 not (or expanded), -1 done */
    unsigned long id = 0;      /* the search caller's id of the document */
    unsigned long num_of_docs = 0;
    unsigned long docs_retr = 0; /* documents fully received */
    bool          docs_err = false;
};

/* One document slot. */
struct PrintSlot {
    bool            expected = false; /* the next document to append to its file */
    bool            arrived = false;  /* all of its data is in */
    std::string     held;             /* data that arrived before its turn */
    ArcDoc         *doc = nullptr;
    ArcLargeObject *lo = nullptr;
    size_t          prt_file = 0;
    bool            part = false; /* a part slot of an expanded large object (our copy) */
};

/* One announced piece of the retrieval. */
struct PrintPiece {
    size_t   id = 0;
    uint64_t len = 0; /* bytes expected; 0: until the end call */
    uint64_t got = 0;
    uint64_t lo_bytes = 0; /* large-object descriptor bytes seen */
    bool     done = false;
};

/* The callback data of the fetch (ArcPrintParms). */
struct ArcPrintParms {
    int                     err = 0; /* errno of a failed write, or 12 */
    size_t                  index = 0;
    std::vector<PrintFile>  files;
    std::vector<PrintSlot>  slots;
    long                    last_print_file = -1;
    std::vector<PrintPiece> ids;
    size_t                  ids_index = 0;
    ArcServer              *srvr = nullptr;
};

struct PrintRun {
    PrintRun(ArcServer *s, int free, ArcPrinter *p, char *o, char *n, ArcTextSearch *ts,
             ArcDocPrinterFunc pf, ArcDocSearchFunc sf, ArcDocSearchFoundFunc ff)
        : srvr(s), pri_cb(s->pri_cb), free_data(free), prt(p), options(o), notes(n),
          text_search(ts), print_func(pf), search_func(sf), found_func(ff),
          searching(ts != nullptr || pf == nullptr)
    {
        log.srvr = s;
        log.pri_cb = s->pri_cb;
        (void)ArcCSSMP_BulkLogProcess(&log, LOG_INIT);
    }
    ArcServer                  *srvr = nullptr;
    void                       *pri_cb = nullptr;
    int                         free_data = 0;
    ArcPrinter                 *prt = nullptr;
    char                       *options = nullptr;
    char                       *notes = nullptr;
    ArcTextSearch              *text_search = nullptr;
    ArcDocPrinterFunc           print_func = nullptr;
    ArcDocSearchFunc            search_func = nullptr;
    ArcDocSearchFoundFunc       found_func = nullptr;
    bool                        searching = false;
    long                        control_file = 0;
    long                        print_resources = 1;
    long                        unique_docs = 1;
    int                         dirs = 0;
    int                         random = 0;
    std::string                 opt_lines;
    std::string                 pages;
    size_t                      notes_len = 0;
    size_t                      caller_slots = 0;
    ArcPrintParms               parms;
    BulkLogHandle               log{};
    ArcUtilTimeVal              watch{};
    std::vector<pid_t>          children;   /* started print commands, reaped at the end */
    std::vector<ArcApplGroup *> own_groups; /* handed over with the free flag */
    std::vector<ArcAppl *>      own_appls;
};

/* A print (work) file of the run is removed when it was not handed on. */
void ArcCSSMP_RemovePrintFile(PrintRun &run, PrintFile &pf);

/* Fetches the slots from parms.index on through a bulk retrieval; a
 * recorded write error makes the result 6. */
ArcCS ArcCSSMP_PrintFetch(PrintRun &run);
/* Expands each large object of a file still marked as one into its parts
 * (new slots of its file) and fetches them. */
ArcCS ArcCSSMP_PrintExpand(PrintRun &run);

/* Printing: each print file in order, then the control file; reaping of
 * the print commands at the end of the call. */
ArcCS ArcCSSMP_PrintFiles(PrintRun &run, ArcCS rc);
/* The search passes: first (every file), second (expanded large objects). */
ArcCS ArcCSSMP_SearchPass(PrintRun &run, bool first);

/* The log lines of the run (one per caller slot) and its system-log row. */
ArcCS ArcCSSMP_PrintLog(PrintRun &run, ArcCS rc, int msg);

#endif /* QELCSSMPRT_H */

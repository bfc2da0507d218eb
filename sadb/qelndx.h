/*
 * qelndx.h - one open index segment of a local application group (Ndx).
 *
 * A segment is one keyed data file of fixed-length records and one index
 * file with a key member per application-group field (sadb/qelkf.h), both
 * described in the segment's section of the group's segment file. An Ndx
 * opens them read-only in its own file-number table, reads a condition
 * (sadb/qelsql.h) and evaluates it into the process-wide hit arrays, one bit
 * per record, then hands out the marked records one at a time as documents.
 *
 * Evaluation follows the condition tree: a predicate is answered from the
 * keys of its field (equality, ranges, BETWEEN, IN, LIKE over the text keys,
 * LIKE '%' as every record); OR unites its children; AND intersects them,
 * the key lookups first, each tried with a bounded number of key steps, so
 * that a lookup whose walk runs long, the predicates on the segment field
 * and LIKE are tested only on the records still marked. The user's
 * condition and the query restriction are read apart and joined by AND, so
 * no text of the one can reach into the other. A record that cannot be read
 * while testing makes the segment yield no hits at all (never the untested
 * ones).
 *
 * Record layout (fixed length DATA_OFFSET): 4 bytes zero, the 37-byte
 * document handle image, one byte padding, then each field's value image in
 * field order (sadb/qeldb.h). Bit i stands for the record at byte position
 * (i + BLOCK_MULTIPLIER) * DATA_OFFSET; keys that point elsewhere, or beyond
 * TOTAL_ROWS records, are passed over.
 *
 * Lifetime: the document query keeps each Ndx in its open-index cache until
 * ArcDB_Shutdown. The hit arrays are shared: one evaluation is current at a
 * time. Layer: qel_sadb.
 */
#ifndef QELNDX_H
#define QELNDX_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "inc/qelcs.h"
#include "sadb/qelbits.h"
#include "sadb/qelkf.h"
#include "sadb/qelsql.h"

/* Construction results: NDX_OKAY, NDX_FAILED (a key of the segment
 * section is missing or wrong, a file does not open), NDX_VERSION (an
 * index older than version 4), NDX_TOO_MANY_FIELDS (more than 32). */
enum NDXRC {
    NDX_OKAY = 0,
    NDX_FAILED = 1,
    NDX_OPEN = 2,
    NDX_CREATION = 3,
    NDX_FIELD = 4,
    NDX_TRUTH_TABLE = 5,
    NDX_CORRUPT = 6,
    NDX_VERSION = 7,
    NDX_TOO_MANY_FIELDS = 8
};

class Ndx
{
  public:
    Ndx(ArcApplGroup *ag, const char *tableName);
    ~Ndx();
    Ndx(const Ndx &) = delete;
    Ndx &operator=(const Ndx &) = delete;

    /* Opens the segment's index and data files (once); NDX_FAILED when
     * they do not open or the data file is not the one described. The
     * evaluation and the reads open them when not yet open. */
    NDXRC    open();
    NDXRC    error() const { return ec; }
    uint32_t items() const { return indexItems; }
    int      version() const { return version_; }

    /* Evaluates (sql) AND (restriction) (either may be null or empty: no
     * condition) and gives the first hit in *doc: 0 with a hit, 11 without
     * one (also when a record could not be read or the evaluation was
     * cancelled: the caller looks at the cancel flag), 6 when a text does
     * not parse, 9 without memory. firstHit starts from the first record.
     * Makes the hit arrays anew first when they are smaller than items(). */
    ArcCS getHit(const char *sql, const char *restriction, ArcDoc **doc, bool firstHit);
    /* The next hit of the last evaluation: 0, or 11 at the end or when the
     * record cannot be read. */
    ArcCS getNextHit(ArcDoc **doc);
    /* Reads record docNumber (a bit number) into *pdoc: a full-size record
     * of the caller is filled in place (its user area untouched), a compact
     * one is freed and replaced, a missing one is made with
     * ArcCS_DocAllocate (no user area). 1 on success, 0 on failure. */
    int getDoc(long docNumber, ArcDoc **pdoc);
    /* Finds the record of doc (sadb/qelndxrow.cpp): one whose field values
     * are doc's, found through the keys of every field at once, and whose
     * handle same() takes for doc's; restriction (null or blanks: none) is
     * then tested on it. 0 when it admits the record, 13 when it does not,
     * 11 without such a record, 6 for a text that does not parse or a
     * record that cannot be read. Leaves the hit arrays alone. */
    ArcCS findRow(const ArcDoc *doc, const char *restriction,
                  int (*same)(const ArcDocHandle *row, const ArcDocHandle *asked));

    /* Whether (sql) AND (restriction) can hold for no record of the
     * segment, judged from the segment's field ranges alone (without the
     * files): true only when certain (an empty segment; a predicate that
     * every record's value lies outside of). */
    bool cannotMatch(const char *sql, const char *restriction) const;
    /* The range of field f (its minimum and maximum in the segment
     * section) is known; a value against its low or high bound. */
    bool rangeKnown(unsigned f) const;
    int  compareBound(unsigned f, const NdxField *v, bool high) const;
    bool likeOutOfRange(unsigned f, const NdxField *pattern) const;

    ArcAgid agid = 0; /* set by the owner */

  protected:
    long indexLookup(LUArray *table, SQLNode *node);
    long equalsLookup(LUArray *table, unsigned field, const unsigned char *key,
                      unsigned char *buffer, int16_t notOp);
    long filterLookup(LUArray *table, SQLNode *node);

  private:
    struct Probe;
    struct Range {
        bool        known = false;
        std::string lo, hi; /* texts: the field's width */
        int64_t     ilo = 0, ihi = 0;
        double      dlo = 0, dhi = 0;
    };
    void        readRange(int i, const char *p);
    long        collectLookup(SQLNode *node, std::vector<uint32_t> &out);
    long        evalList(SQLExpr *e, std::vector<uint32_t> &out);
    bool        cannotMatch(const SQLExpr *e) const;
    long        evalInto(unsigned level, LUArray *table, SQLExpr *e);
    long        evalOr(unsigned level, LUArray *table, SQLExpr *e);
    long        evalAnd(unsigned level, LUArray *table, SQLExpr *e);
    long        evalAndInTrial(unsigned level, LUArray *table, SQLExpr *e);
    long        filterExpr(LUArray *table, const SQLExpr *e);
    Probe       makeProbe(const SQLExpr *e) const;
    bool        testProbe(const Probe &p, const unsigned char *rec) const;
    bool        testExpr(const SQLExpr *e, const unsigned char *rec) const;
    static bool isFilter(const SQLExpr *e);
    bool        spend();
    long rangeLookup(LUArray *table, SQLNode *node, unsigned char *key, unsigned char *buffer);
    long likeLookup(LUArray *table, SQLNode *node, unsigned char *buffer);
    void keyImage(unsigned field, const NdxField *v, unsigned char *key) const;
    bool mark(LUArray *table, uint32_t pos, bool neg);
    int  compare(const Probe &p, const unsigned char *rec, const NdxField *v,
                 const std::string &text) const;
    bool testRecord(const Probe &p, const unsigned char *rec) const;
    long count(LUArray *table) const;
    bool readRecord(long docNumber, unsigned char *rec);
    bool stop() const;

    NDXRC       ec = NDX_OKAY;
    uint32_t    indexItems = 0; /* TOTAL_ROWS */
    int16_t     numFields = 0;
    int         version_ = 0;
    std::string treeDataFile;
    std::string treeIndexFile;
    long        itemLU = 0;     /* the next bit to look at */
    int         recordSize = 0; /* DATA_OFFSET */
    int         blockSize = 0;  /* BLOCK_MULTIPLIER */
    int16_t     segmentField = -1;
    FieldMap    fieldNames[QELSQL_MAX_FIELDS];
    FieldTypes  indexFT[QELSQL_MAX_FIELDS];
    int         fieldSize[QELSQL_MAX_FIELDS];
    int         fieldOffset[QELSQL_MAX_FIELDS];
    char        fieldLetter[QELSQL_MAX_FIELDS];
    Range       ranges[QELSQL_MAX_FIELDS];

    ArcKFSet                      *kf = nullptr;
    std::vector<ArcFieldFixedInfo> flds;       /* the group's field definitions, for new records */
    ArcApplGroup                   group;      /* flds_num and flds of the group, for new records */
    std::vector<unsigned char>     record;     /* one record */
    long                   budget_ = -1;       /* steps left in a trial evaluation; -1: no trial */
    std::vector<uint32_t> *collect_ = nullptr; /* a lookup collects its records here */
    bool                   listed_ = false;    /* the hits are hitList_, not the hit arrays */
    std::vector<uint32_t>  hitList_;           /* the last evaluation's hits, in record order */
    size_t                 hitPos_ = 0;        /* the next of them */
};

/* Makes an Ndx of the segment; none with returnCode set when it fails. */
Ndx *buildNdx(ArcApplGroup *ag, const char *tableName, NDXRC &returnCode, bool openFiles = true);

/* The process-wide hit arrays: LUTable (the hits), LUScuff (the scratch of
 * one predicate) and deeper scratch arrays for nested conditions, with the
 * item count they were made for. They only grow. */
extern LUArray LUTable;
extern LUArray LUScuff;
extern long    LUItems;
extern long    LURows;
extern long    LUCells;

/* Makes the hit arrays anew for items records when they are smaller; 0 or
 * 9 (too many records, no memory: then none are left). */
ArcCS qelndx_SizeArrays(long items);

#endif /* QELNDX_H */

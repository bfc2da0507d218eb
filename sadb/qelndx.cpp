/*
 * qelndx.cpp - the segment index: construction from the segment section,
 * the condition evaluation over the hit arrays, the key lookups, the record
 * filter and the reading of hits (sadb/qelndx.h).
 */
#include "sadb/qelndx.h"

#include "inc/qelarcdb.h"
#include "os/qelos.h"
#include "profile/qelprof.h"
#include "sadb/qeldb.h"
#include "sadb/qelndxgen.h"
#include "utils/qelutils.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <new>

/* ---- the process-wide hit arrays ----------------------------------------------------------- */

LUArray LUTable = {nullptr, 0, 0};
LUArray LUScuff = {nullptr, 0, 0};
long    LUItems = 0;
long    LURows = 0;
long    LUCells = 0;

namespace
{

/* Scratch arrays of nested conditions: entry k serves nesting level k + 1
 * (level 0 uses LUScuff). Made on first use with the size of LUTable; the
 * reader bounds the nesting, and so the number of levels. Plain records
 * that live as long as the process, like LUTable. */
constexpr unsigned kPoolLevels = QELSQL_MAX_DEPTH + 2;
LUArray            qelndx_pool[kPoolLevels];

constexpr int      kRecordHead = ARCDB_REC_FIELDS_OFFSET;   /* bytes before the first field */
constexpr int      kHandleOffset = ARCDB_REC_HANDLE_OFFSET; /* the document handle image */
constexpr unsigned kHandlerEvery = 256; /* key steps between two message-handler calls */
constexpr long     kReadFailed = -1;    /* a key search or record read failed */
constexpr long     kNoMemory = -2;      /* a scratch array could not be made */
constexpr long     kOverBudget = -3;    /* a trial evaluation took more steps than allowed */
constexpr long     kNoList = -4;        /* the condition is not evaluated over hit lists */
/* AND tries each key lookup with this many steps first; one that takes
 * more waits until the others have narrowed the records down, and is then
 * tested on the records still marked unless its walk proves shorter than
 * reading them (a record read weighs kStepsPerRecord key steps). Either
 * way no child costs more than about twice the cheaper of the two. */
constexpr long kTrialSteps = 1024;
constexpr long kStepsPerRecord = 8;
constexpr int  kMinVersion = 4; /* oldest index version that is read */
constexpr long kMaxIndexFile = 99999999;

void qelndx_FreeArrays()
{
    for (LUArray &a : qelndx_pool)
        FreeLUArray(&a);
    FreeLUArray(&LUTable);
    FreeLUArray(&LUScuff);
    LUItems = LURows = LUCells = 0;
}

/* The scratch array of a nesting level; null without memory. */
LUArray *qelndx_Scratch(unsigned level)
{
    if (level == 0)
        return &LUScuff;
    if (level > kPoolLevels)
        return nullptr;
    LUArray &a = qelndx_pool[level - 1];
    if (a.table == nullptr && InitLUArray(&a, LURows, LUCells) != 0)
        return nullptr;
    return &a;
}

void qelndx_Yield(unsigned step)
{
    if (step % kHandlerEvery != 0)
        return;
    ArcMsgHandler h = ArcDBP_MessageHandler();
    if (h != nullptr)
        h();
}

bool qelndx_ReadLong(const char *section, const char *key, const std::string &file, long &v)
{
    char buf[64];
    int  n = ArcPROF_GetPrivateProfileString(section, key, "", buf, sizeof buf, file.c_str());
    if (n <= 0)
        return false;
    errno = 0;
    char *e = nullptr;
    long  x = strtol(buf, &e, 10);
    if (e == buf || errno == ERANGE)
        return false;
    v = x;
    return true;
}

} // namespace

ArcCS qelndx_SizeArrays(long items)
{
    if (LUTable.table != nullptr && LUItems >= items)
        return ARCCS_OKAY;
    qelndx_FreeArrays();
    long rows = 0, cells = 0;
    if (InitLUParms(items, &rows, &cells) != 0)
        return ARCCS_MEMORY;
    if (InitLUArray(&LUTable, rows, cells) != 0 || InitLUArray(&LUScuff, rows, cells) != 0) {
        qelndx_FreeArrays();
        return ARCCS_MEMORY;
    }
    LUItems = items;
    LURows = rows;
    LUCells = cells;
    return ARCCS_OKAY;
}

/* ---- construction ---------------------------------------------------------------------------- */

Ndx::Ndx(ArcApplGroup *ag, const char *tableName)
{
    memset(fieldNames, 0, sizeof fieldNames);
    memset(&group, 0, sizeof group);
    for (unsigned i = 0; i < QELSQL_MAX_FIELDS; ++i) {
        indexFT[i] = CHARFIELD;
        fieldSize[i] = fieldOffset[i] = 0;
        fieldLetter[i] = 0;
    }
    ec = NDX_FAILED;
    const char *dir = ArcDBP_Dir(ARCDB_DIR_INDEX);
    if (ag == nullptr || tableName == nullptr || *tableName == '\0' || dir == nullptr)
        return;
    size_t plen = strnlen(ag->agid_name, sizeof ag->agid_name);
    if (plen == 0 || plen >= sizeof ag->agid_name || strchr(ag->agid_name, '/') != nullptr ||
        strcmp(ag->agid_name, ".") == 0 || strcmp(ag->agid_name, "..") == 0)
        return;
    agid = ag->agid;
    std::string segFile = std::string(dir) + ag->agid_name + ".seg";

    long n = 0, v = 0, rows = 0, offset = 0, block = 0;
    if (!qelndx_ReadLong(tableName, "INDEX_FILE", segFile, n) || n < 0 || n > kMaxIndexFile)
        return;
    char num[16];
    snprintf(num, sizeof num, "%08ld", n);
    std::string base = std::string(dir) + ag->agid_name + "/" + num;
    treeDataFile = base + ".dat";
    treeIndexFile = base + ".ind";

    if (!qelndx_ReadLong(tableName, "VERSION", segFile, v) || v < kMinVersion) {
        ec = NDX_VERSION;
        return;
    }
    version_ = static_cast<int>(v);
    if (!qelndx_ReadLong(tableName, "TOTAL_ROWS", segFile, rows) ||
        !qelndx_ReadLong(tableName, "DATA_OFFSET", segFile, offset) ||
        !qelndx_ReadLong(tableName, "BLOCK_MULTIPLIER", segFile, block))
        return;
    if (ag->flds_num > QELSQL_MAX_FIELDS) {
        ec = NDX_TOO_MANY_FIELDS;
        return;
    }
    if (ag->flds_num == 0 || ag->flds == nullptr || rows < 0 ||
        rows > static_cast<long>(std::numeric_limits<uint32_t>::max()) || offset <= kRecordHead ||
        offset > KF_MAX_RECLEN || block <= 0)
        return;
    indexItems = static_cast<uint32_t>(rows);
    recordSize = static_cast<int>(offset);
    blockSize = static_cast<int>(block);
    numFields = static_cast<int16_t>(ag->flds_num);

    /* Each field's entry "type code,width,minimum,maximum": the type and
     * width must be the group's own, and the widths must add up to the
     * record length. */
    int at = kRecordHead;
    for (int i = 0; i < numFields; ++i) {
        const ArcFieldFixedInfo &f = ag->flds[i];
        if ((f.mask & ARC_FLD_SEG_DATE) != 0)
            segmentField = static_cast<int16_t>(i);
        char key[16], entry[256];
        snprintf(key, sizeof key, "%i", i);
        if (ArcPROF_GetPrivateProfileString(tableName, key, "", entry, sizeof entry,
                                            segFile.c_str()) <= 0)
            return;
        char *e = nullptr;
        long  code = strtol(entry, &e, 10);
        if (e == entry || *e != ',')
            return;
        char *w0 = e + 1;
        long  width = strtol(w0, &e, 10);
        if (e == w0 || (*e != ',' && *e != '\0'))
            return;
        const char *bounds = *e == ',' ? e + 1 : nullptr;
        if (code != f.type || strchr("BDINS", static_cast<int>(code)) == nullptr)
            return;
        long expect = static_cast<long>(ArcDBP_GetFieldSize(ag, i));
        if (width != expect || width <= 0 || width + KF_KEY_SUFFIX > KF_MAX_KEYLEN)
            return;
        fieldLetter[i] = f.type;
        indexFT[i] = qelsql_TypeOfLetter(f.type);
        fieldSize[i] = static_cast<int>(width);
        fieldOffset[i] = at;
        at += fieldSize[i];
        snprintf(fieldNames[i].name, sizeof fieldNames[i].name, "%s", f.db_name);
        readRange(i, bounds);
    }
    if (at != recordSize)
        return;

    flds.assign(ag->flds, ag->flds + numFields);
    for (ArcFieldFixedInfo &f : flds) {
        f.alias_num = 0;
        f.internal = f.external = nullptr;
    }
    group.agid = ag->agid;
    group.flds_num = ag->flds_num;
    group.flds = flds.data();
    record.assign(static_cast<size_t>(recordSize), 0);
    ec = NDX_OKAY;
}

NDXRC Ndx::open()
{
    if (ec != NDX_OKAY || kf != nullptr)
        return ec;
    ec = NDX_FAILED;
    kf = ArcKF_SetOpen();
    if (kf == nullptr)
        return ec;
    if (OPNFIL(kf, 0, treeIndexFile.c_str(), KF_MODE_READONLY | 1) != 0 ||
        OPNFIL(kf, numFields, treeDataFile.c_str(), KF_MODE_READONLY | 1) != 0)
        return ec;
    /* The data file must be the one described: its record length, its
     * first record, and at least TOTAL_ROWS records. */
    uint32_t reclen = 0, first = 0, records = 0;
    if (ArcKF_DataInfo(kf, numFields, &reclen, &first, &records) != 0 ||
        reclen != static_cast<uint32_t>(recordSize) ||
        first != static_cast<uint32_t>(blockSize) * static_cast<uint32_t>(recordSize) ||
        records < indexItems)
        return ec;
    ec = NDX_OKAY;
    return ec;
}

/* The minimum and maximum of field i from the rest of its entry
 * ("minimum,maximum"; texts quoted, the full width between the quotes).
 * A text's minimum has its blanks taken as the lowest byte: the index
 * writer puts a blank for a line break, so the bound stays at or below
 * every value. A double is written with six decimals: its bounds are
 * widened by one millionth. An entry that does not read leaves the field
 * without a range. */
void Ndx::readRange(int i, const char *p)
{
    Range &r = ranges[i];
    r = Range();
    if (p == nullptr)
        return;
    size_t w = static_cast<size_t>(fieldSize[i]);
    if (indexFT[i] == CHARFIELD) {
        std::string parts[2];
        for (int k = 0; k < 2; ++k) {
            if (k == 1 && *p++ != ',')
                return;
            if (*p != '\'' || strnlen(p + 1, w) < w || p[1 + w] != '\'')
                return;
            parts[k].assign(p + 1, w);
            p += w + 2;
        }
        if (*p != '\0')
            return;
        r.lo = parts[0];
        for (char &c : r.lo)
            if (c == ' ')
                c = '\0';
        r.hi = parts[1];
        r.known = true;
        return;
    }
    const char *comma = strchr(p, ',');
    if (comma == nullptr)
        return;
    std::string lo(p, static_cast<size_t>(comma - p)), hi(comma + 1);
    for (std::string *t : {&lo, &hi})
        if (t->size() >= 2 && t->front() == '\'' && t->back() == '\'')
            *t = t->substr(1, t->size() - 2);
    char *e1 = nullptr, *e2 = nullptr;
    errno = 0;
    if (indexFT[i] == DECFIELD) {
        r.dlo = strtod(lo.c_str(), &e1) - 1e-6;
        r.dhi = strtod(hi.c_str(), &e2) + 1e-6;
    } else {
        r.ilo = ArcOS_strtol64(lo.c_str(), &e1, 10);
        r.ihi = ArcOS_strtol64(hi.c_str(), &e2, 10);
    }
    r.known = errno == 0 && e1 != lo.c_str() && *e1 == '\0' && e2 != hi.c_str() && *e2 == '\0';
}

/* The comparison of a value with a bound of field f: below 0, 0, above 0. */
int Ndx::compareBound(unsigned f, const NdxField *v, bool high) const
{
    const Range &r = ranges[f];
    switch (indexFT[f]) {
    case CHARFIELD: {
        size_t      w = static_cast<size_t>(fieldSize[f]);
        std::string t(v->field.charField, std::min(v->length, w));
        t.resize(w, ' ');
        return memcmp(t.data(), (high ? r.hi : r.lo).data(), w);
    }
    case DECFIELD: {
        double b = high ? r.dhi : r.dlo;
        return v->field.decField < b ? -1 : (v->field.decField > b ? 1 : 0);
    }
    default: {
        int64_t x = indexFT[f] == BIGINTFIELD ? v->field.bigintField : v->field.numField;
        int64_t b = high ? r.ihi : r.ilo;
        return x < b ? -1 : (x > b ? 1 : 0);
    }
    }
}

bool Ndx::rangeKnown(unsigned f) const
{
    return f < static_cast<unsigned>(numFields) && ranges[f].known;
}

bool Ndx::cannotMatch(const SQLExpr *e) const
{
    if (e->kind == SQLExpr::PRED)
        return e->pred->outOfRange(this);
    bool conj = e->kind == SQLExpr::AND;
    for (const auto &k : e->kids) {
        bool none = cannotMatch(k.get());
        if (conj && none)
            return true; /* AND: one part that no record meets */
        if (!conj && !none)
            return false; /* OR: one part that some record may meet */
    }
    return !conj;
}

bool Ndx::cannotMatch(const char *sql, const char *restriction) const
{
    if (ec != NDX_OKAY)
        return false;
    if (indexItems == 0)
        return true;
    try {
        unsigned nf = static_cast<unsigned>(numFields);
        for (const char *t : {sql, restriction}) {
            std::unique_ptr<SQLExpr> tree;
            if (qelsql_Parse(t, t != nullptr ? strlen(t) : 0, indexFT, fieldNames, nf, tree) !=
                ARCCS_OKAY)
                return false; /* the evaluation answers for the text */
            if (tree && cannotMatch(tree.get()))
                return true;
        }
    } catch (const std::bad_alloc &) {
    }
    return false;
}

bool SQLNode::outOfRange(const Ndx *ndx) const
{
    /* A negated predicate is left alone: NOT of a value outside the range
     * holds for every record, and NOT of one inside it for some. */
    if (ndx == nullptr || notOp != 0)
        return false;
    if (sqlOp == SQL_UNK)
        return true;
    unsigned f = fieldNumber_;
    if (!ndx->rangeKnown(f) || value1 == nullptr)
        return false;
    switch (sqlOp) {
    case SQL_EQ:
        return ndx->compareBound(f, value1, false) < 0 || ndx->compareBound(f, value1, true) > 0;
    case SQL_BETWEEN:
        return value2 != nullptr &&
               (ndx->compareBound(f, value1, true) > 0 || ndx->compareBound(f, value2, false) < 0);
    case SQL_LT:
        return ndx->compareBound(f, value1, false) <= 0;
    case SQL_LTE:
        return ndx->compareBound(f, value1, false) < 0;
    case SQL_GT:
        return ndx->compareBound(f, value1, true) >= 0;
    case SQL_GTE:
        return ndx->compareBound(f, value1, true) > 0;
    case SQL_LIKE:
        return ndx->likeOutOfRange(f, value1);
    default: /* IN, ANY */
        return false;
    }
}

/* A LIKE whose pattern begins with literal characters: out of the range
 * when that prefix sorts before the minimum's or after the maximum's
 * characters of the same length. */
bool Ndx::likeOutOfRange(unsigned f, const NdxField *pattern) const
{
    if (indexFT[f] != CHARFIELD || pattern->field.charField == nullptr)
        return false;
    const Range &r = ranges[f];
    size_t       w = static_cast<size_t>(fieldSize[f]);
    size_t       lit = std::min(strcspn(pattern->field.charField, "%*_?"), w);
    if (lit == 0)
        return false;
    const char *p = pattern->field.charField;
    return memcmp(p, r.lo.data(), lit) < 0 || memcmp(p, r.hi.data(), lit) > 0;
}

Ndx::~Ndx()
{
    ArcKF_SetClose(kf);
}

Ndx *buildNdx(ArcApplGroup *ag, const char *tableName, NDXRC &returnCode, bool openFiles)
{
    Ndx *n = new (std::nothrow) Ndx(ag, tableName);
    if (n == nullptr) {
        returnCode = NDX_FAILED;
        return nullptr;
    }
    if (openFiles)
        n->open();
    if (n->error() != NDX_OKAY) {
        returnCode = n->error();
        delete n;
        return nullptr;
    }
    returnCode = NDX_OKAY;
    return n;
}

/* ---- helpers ------------------------------------------------------------------------------- */

bool Ndx::stop() const
{
    return ArcDBP_Cancelled() != 0;
}

/* The search key of a value: its key form over the first fieldSize bytes
 * of key, made as the index writer makes it (the caller has filled the
 * whole key with 0x00 or 0xFF, which then stands as the lowest or highest
 * record position). */
void Ndx::keyImage(unsigned field, const NdxField *v, unsigned char *key) const
{
    ArcField f;
    switch (indexFT[field]) {
    case CHARFIELD:
        f.str = v->field.charField;
        break;
    case DECFIELD:
        f.d = v->field.decField;
        break;
    case INTFIELD:
        f.i = v->field.numField;
        break;
    case SINTFIELD:
        f.n = static_cast<int16_t>(v->field.numField);
        break;
    case BIGINTFIELD:
        f.b = v->field.bigintField;
        break;
    }
    ArcDBP_FieldKey(fieldLetter[field], &f, static_cast<unsigned>(fieldSize[field]), key);
}

/* Marks the record at byte position pos: set, or cleared for a negated
 * predicate. A position that is no record of the described rows is passed
 * over. */
bool Ndx::mark(LUArray *table, uint32_t pos, bool neg)
{
    uint32_t rs = static_cast<uint32_t>(recordSize);
    if (pos % rs != 0 || pos / rs < static_cast<uint32_t>(blockSize))
        return false;
    uint32_t bit = pos / rs - static_cast<uint32_t>(blockSize);
    if (bit >= indexItems)
        return false;
    if (collect_ != nullptr) {
        collect_->push_back(bit);
        return true;
    }
    SetBit(table, static_cast<long>(bit), neg ? RESET_BIT : SET_BIT);
    return true;
}

/* The set bits among the first indexItems. */
long Ndx::count(LUArray *table) const
{
    const long rowBytes = LU_ROW_BYTES;
    long       total = 0;
    long       full = static_cast<long>(indexItems / 8);
    for (long b = 0; b < full;) {
        long                 r = b / rowBytes;
        long                 in = b % rowBytes;
        long                 n = std::min(rowBytes - in, full - b);
        const unsigned char *p = table->table[r] + in;
        long                 i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            memcpy(&w, p + i, 8);
            total += __builtin_popcountll(w);
        }
        for (; i < n; ++i)
            total += __builtin_popcount(p[i]);
        b += n;
    }
    unsigned rest = indexItems % 8;
    if (rest != 0) {
        unsigned char last = table->table[full / rowBytes][full % rowBytes];
        total += __builtin_popcount(last & ((1u << rest) - 1));
    }
    return total;
}

bool Ndx::readRecord(long docNumber, unsigned char *rec)
{
    if (kf == nullptr && open() != NDX_OKAY)
        return false;
    if (docNumber < 0 || docNumber >= static_cast<long>(indexItems))
        return false;
    uint64_t pos = (static_cast<uint64_t>(docNumber) + static_cast<uint64_t>(blockSize)) *
                   static_cast<uint64_t>(recordSize);
    if (pos > std::numeric_limits<uint32_t>::max())
        return false;
    return REDREC(kf, numFields, static_cast<uint32_t>(pos), rec) == 0;
}

/* ---- key lookups --------------------------------------------------------------------------- */

long Ndx::equalsLookup(LUArray *table, unsigned field, const unsigned char *key,
                       unsigned char *buffer, int16_t notOp)
{
    long     marked = 0;
    unsigned step = 0;
    uint32_t pos = GTEKEY(kf, static_cast<int>(field), key, buffer);
    while (pos != 0 && !stop()) {
        qelndx_Yield(++step);
        if (memcmp(buffer, key, static_cast<size_t>(fieldSize[field])) != 0)
            break;
        if (!spend())
            return kOverBudget;
        if (mark(table, pos, notOp != 0))
            ++marked;
        pos = NXTKEY(kf, static_cast<int>(field), buffer);
    }
    return pos == 0 && uerr_cod != 0 ? kReadFailed : marked;
}

long Ndx::rangeLookup(LUArray *table, SQLNode *node, unsigned char *key, unsigned char *buffer)
{
    unsigned field = node->fieldNumber();
    int      kn = static_cast<int>(field);
    size_t   klen = static_cast<size_t>(fieldSize[field]) + KF_KEY_SUFFIX;
    bool     neg = node->_not() != 0;
    SQLTypes op = node->op();
    bool     backward = op == SQL_LT || op == SQL_LTE;
    memset(key, op == SQL_LTE || op == SQL_GT ? 0xFF : 0x00, klen);
    keyImage(field, node->value1, key);

    /* BETWEEN walks forward from the low key up to and including the last
     * key at or below the high one (the high value with the highest
     * position suffix). */
    unsigned char high[KF_MAX_KEYLEN + 1];
    if (op == SQL_BETWEEN) {
        memset(high, 0xFF, klen);
        keyImage(field, node->value2, high);
    }
    uint32_t pos = 0;
    switch (op) {
    case SQL_LT:
        pos = LTKEY(kf, kn, key, buffer);
        break;
    case SQL_LTE:
        pos = LTEKEY(kf, kn, key, buffer);
        break;
    case SQL_GT:
        pos = GTKEY(kf, kn, key, buffer);
        break;
    default:
        pos = GTEKEY(kf, kn, key, buffer);
        break;
    }
    unsigned step = 0;
    long     marked = 0;
    while (pos != 0 && !stop()) {
        qelndx_Yield(++step);
        if (op == SQL_BETWEEN && memcmp(buffer, high, klen) > 0)
            break;
        if (!spend())
            return kOverBudget;
        if (mark(table, pos, neg))
            ++marked;
        pos = backward ? PRVKEY(kf, kn, buffer) : NXTKEY(kf, kn, buffer);
    }
    return pos == 0 && uerr_cod != 0 ? kReadFailed : marked;
}

/* LIKE over the text keys (which hold the blank-padded text itself): a
 * pattern that begins with literal characters walks only the keys that
 * begin with them; the pattern is matched against each key's text. */
long Ndx::likeLookup(LUArray *table, SQLNode *node, unsigned char *buffer)
{
    unsigned    field = node->fieldNumber();
    int         kn = static_cast<int>(field);
    size_t      w = static_cast<size_t>(fieldSize[field]);
    const char *pat = node->value1->field.charField;
    size_t      lit = strcspn(pat, "%*_?");
    lit = std::min(lit, w);
    bool neg = node->_not() != 0;

    unsigned char key[KF_MAX_KEYLEN + 1];
    uint32_t      pos = 0;
    if (lit > 0) {
        memset(key, 0x00, w + KF_KEY_SUFFIX);
        memcpy(key, pat, lit);
        pos = GTEKEY(kf, kn, key, buffer);
    } else {
        pos = FRSKEY(kf, kn, buffer);
    }
    std::vector<char> text(w + 1, '\0');
    unsigned          step = 0;
    long              marked = 0;
    while (pos != 0 && !stop()) {
        qelndx_Yield(++step);
        if (lit > 0 && memcmp(buffer, pat, lit) != 0)
            break;
        if (!spend())
            return kOverBudget;
        memcpy(text.data(), buffer, w);
        if (ArcUTIL_Substring(pat, text.data()) != 0 && mark(table, pos, neg))
            ++marked;
        pos = NXTKEY(kf, kn, buffer);
    }
    return pos == 0 && uerr_cod != 0 ? kReadFailed : marked;
}

long Ndx::indexLookup(LUArray *table, SQLNode *node)
{
    qelndx_Yield(0);
    bool neg = node->_not() != 0;
    if (collect_ == nullptr)
        ClearLUArray(table, neg ? SET_BIT : RESET_BIT);
    unsigned      field = node->fieldNumber();
    size_t        klen = static_cast<size_t>(fieldSize[field]) + KF_KEY_SUFFIX;
    unsigned char key[KF_MAX_KEYLEN + 1];
    unsigned char buffer[KF_MAX_KEYLEN + 1];
    long          rc = 0;
    switch (node->op()) {
    case SQL_EQ:
        memset(key, 0x00, klen);
        keyImage(field, node->value1, key);
        rc = equalsLookup(table, field, key, buffer, node->_not());
        break;
    case SQL_LT:
    case SQL_LTE:
    case SQL_GT:
    case SQL_GTE:
    case SQL_BETWEEN:
        rc = rangeLookup(table, node, key, buffer);
        break;
    case SQL_IN:
        for (const auto &v : node->inList) {
            if (stop())
                break;
            memset(key, 0x00, klen);
            keyImage(field, v.get(), key);
            rc = equalsLookup(table, field, key, buffer, node->_not());
            if (rc < 0)
                break;
        }
        break;
    case SQL_LIKE:
        rc = likeLookup(table, node, buffer);
        break;
    case SQL_ANY:
        ClearLUArray(table, neg ? RESET_BIT : SET_BIT);
        return neg ? 0 : static_cast<long>(indexItems);
    default:
        break;
    }
    /* Every key stands for another record, so the marks of one walk are
     * the count; a negated node or an IN list (whose values may repeat)
     * is counted. */
    if (rc < 0)
        return rc;
    if (collect_ != nullptr) {
        std::sort(collect_->begin(), collect_->end());
        collect_->erase(std::unique(collect_->begin(), collect_->end()), collect_->end());
        return static_cast<long>(collect_->size());
    }
    return neg || node->op() == SQL_IN ? count(table) : rc;
}

/* ---- record filter ------------------------------------------------------------------------- */

namespace
{

/* The compared form of a text value: blank-padded or cut to the width. */
std::string qelndx_Padded(const NdxField *v, size_t w)
{
    std::string s(v->field.charField, std::min(v->length, w));
    s.resize(w, ' ');
    return s;
}

} // namespace

/* A condition ready for testing records: per predicate its text values
 * in their compared form; AND and OR over the children. */
struct Ndx::Probe {
    SQLExpr::Kind            kind = SQLExpr::PRED;
    const SQLNode           *node = nullptr;
    std::string              v1, v2;
    std::vector<std::string> in;
    std::vector<Probe>       kids;
};

Ndx::Probe Ndx::makeProbe(const SQLExpr *e) const
{
    Probe p;
    p.kind = e->kind;
    if (e->kind != SQLExpr::PRED) {
        for (const auto &k : e->kids)
            p.kids.push_back(makeProbe(k.get()));
        return p;
    }
    const SQLNode *node = e->pred.get();
    p.node = node;
    unsigned f = node->fieldNumber();
    size_t   w = static_cast<size_t>(fieldSize[f]);
    if (indexFT[f] == CHARFIELD) {
        if (node->value1 != nullptr && node->op() != SQL_LIKE && node->op() != SQL_IN)
            p.v1 = qelndx_Padded(node->value1, w);
        if (node->value2 != nullptr)
            p.v2 = qelndx_Padded(node->value2, w);
    }
    for (const auto &v : node->inList)
        p.in.push_back(indexFT[f] == CHARFIELD ? qelndx_Padded(v.get(), w) : std::string());
    return p;
}

bool Ndx::testProbe(const Probe &p, const unsigned char *rec) const
{
    if (p.kind == SQLExpr::PRED)
        return testRecord(p, rec);
    bool all = p.kind == SQLExpr::AND;
    for (const Probe &k : p.kids)
        if (testProbe(k, rec) != all)
            return !all;
    return all;
}

/* The condition e holds for the record (image rec). */
bool Ndx::testExpr(const SQLExpr *e, const unsigned char *rec) const
{
    return testProbe(makeProbe(e), rec);
}

/* The field value of the record against one value: below 0, 0, above 0. */
int Ndx::compare(const Probe &p, const unsigned char *rec, const NdxField *v,
                 const std::string &text) const
{
    unsigned             f = p.node->fieldNumber();
    const unsigned char *img = rec + fieldOffset[f];
    if (indexFT[f] == CHARFIELD)
        return memcmp(img, text.data(), static_cast<size_t>(fieldSize[f]));
    ArcField fld;
    ArcSADB_XDRField(&fld, const_cast<unsigned char *>(img), ARCXDR_OP_DECODE, fieldLetter[f],
                     static_cast<unsigned>(fieldSize[f]));
    switch (indexFT[f]) {
    case DECFIELD:
        return fld.d < v->field.decField ? -1 : (fld.d > v->field.decField ? 1 : 0);
    case INTFIELD:
        return fld.i < v->field.numField ? -1 : (fld.i > v->field.numField ? 1 : 0);
    case SINTFIELD:
        return fld.n < v->field.numField ? -1 : (fld.n > v->field.numField ? 1 : 0);
    default:
        return fld.b < v->field.bigintField ? -1 : (fld.b > v->field.bigintField ? 1 : 0);
    }
}

bool Ndx::testRecord(const Probe &p, const unsigned char *rec) const
{
    const SQLNode *n = p.node;
    bool           ok = false;
    switch (n->op()) {
    case SQL_EQ:
        ok = compare(p, rec, n->value1, p.v1) == 0;
        break;
    case SQL_LT:
        ok = compare(p, rec, n->value1, p.v1) < 0;
        break;
    case SQL_LTE:
        ok = compare(p, rec, n->value1, p.v1) <= 0;
        break;
    case SQL_GT:
        ok = compare(p, rec, n->value1, p.v1) > 0;
        break;
    case SQL_GTE:
        ok = compare(p, rec, n->value1, p.v1) >= 0;
        break;
    case SQL_BETWEEN:
        ok = compare(p, rec, n->value1, p.v1) >= 0 && compare(p, rec, n->value2, p.v2) <= 0;
        break;
    case SQL_IN:
        for (size_t i = 0; i < n->inList.size() && !ok; ++i)
            ok = compare(p, rec, n->inList[i].get(), p.in[i]) == 0;
        break;
    case SQL_LIKE: {
        unsigned    f = n->fieldNumber();
        std::string text(reinterpret_cast<const char *>(rec + fieldOffset[f]),
                         static_cast<size_t>(fieldSize[f]));
        ok = ArcUTIL_Substring(n->value1->field.charField, text.c_str()) != 0;
        break;
    }
    case SQL_ANY:
        ok = true;
        break;
    default:
        break;
    }
    return n->_not() != 0 ? !ok : ok;
}

/* Tests every marked record on the condition and clears the bit of each
 * that fails it; the records that pass are the answer. */
long Ndx::filterExpr(LUArray *table, const SQLExpr *e)
{
    Probe    p = makeProbe(e);
    long     passed = 0;
    long     position = 0;
    unsigned step = 0;
    for (;;) {
        if (stop())
            return passed;
        long bit = FindBit(table, static_cast<long>(indexItems), &position);
        if (bit < 0)
            break;
        qelndx_Yield(++step);
        if (!spend())
            return kOverBudget;
        if (!readRecord(bit, record.data()))
            return kReadFailed;
        if (testProbe(p, record.data()))
            ++passed;
        else
            SetBit(table, bit, RESET_BIT);
    }
    return passed;
}

long Ndx::filterLookup(LUArray *table, SQLNode *node)
{
    SQLExpr leaf;
    leaf.kind = SQLExpr::PRED;
    leaf.pred.reset(node);
    long n = filterExpr(table, &leaf);
    leaf.pred.release();
    return n;
}

bool Ndx::spend()
{
    if (budget_ == 0)
        return false;
    if (budget_ > 0)
        --budget_;
    return true;
}

/* ---- evaluation ---------------------------------------------------------------------------- */

namespace
{

/* The order in which AND evaluates its children: key lookups first, then
 * nested groups, then the predicates on the segment field and the record
 * filters, which only test the records still marked. */
int qelndx_Rank(const SQLExpr *e)
{
    if (e->kind != SQLExpr::PRED)
        return 1;
    switch (e->pred->ndxType()) {
    case SQL_NDX_INDEX:
        return 0;
    case SQL_NDX_SEGMENT:
        return 2;
    default:
        return 3;
    }
}

void qelndx_Classify(SQLExpr *e, int segmentField)
{
    if (e->kind != SQLExpr::PRED) {
        for (auto &k : e->kids)
            qelndx_Classify(k.get(), segmentField);
        std::stable_sort(e->kids.begin(), e->kids.end(),
                         [](const std::unique_ptr<SQLExpr> &a, const std::unique_ptr<SQLExpr> &b) {
                             return qelndx_Rank(a.get()) < qelndx_Rank(b.get());
                         });
        return;
    }
    SQLNode *n = e->pred.get();
    if (n->op() == SQL_LIKE)
        n->ndxType(SQL_NDX_FILTER);
    else if (static_cast<int>(n->fieldNumber()) != segmentField || n->op() == SQL_ANY)
        n->ndxType(SQL_NDX_INDEX);
    else
        n->ndxType(SQL_NDX_SEGMENT);
}

/* (user) AND (restriction) as one tree; AND children are taken over. */
std::unique_ptr<SQLExpr> qelndx_Join(std::unique_ptr<SQLExpr> a, std::unique_ptr<SQLExpr> b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    std::unique_ptr<SQLExpr> j(new SQLExpr);
    j->kind = SQLExpr::AND;
    for (std::unique_ptr<SQLExpr> *p : {&a, &b}) {
        if ((*p)->kind == SQLExpr::AND) {
            for (auto &k : (*p)->kids)
                j->kids.push_back(std::move(k));
        } else {
            j->kids.push_back(std::move(*p));
        }
    }
    return j;
}

} // namespace

long Ndx::evalInto(unsigned level, LUArray *table, SQLExpr *e)
{
    if (e->kind == SQLExpr::PRED)
        return indexLookup(table, e->pred.get());
    if (e->kind == SQLExpr::OR)
        return evalOr(level, table, e);
    return budget_ < 0 ? evalAnd(level, table, e) : evalAndInTrial(level, table, e);
}

/* OR: the union of the children. The count is only asked whether it is
 * nonzero, so the sum of the children's counts serves. */
long Ndx::evalOr(unsigned level, LUArray *table, SQLExpr *e)
{
    long n = evalInto(level, table, e->kids[0].get());
    for (size_t i = 1; i < e->kids.size() && n >= 0 && !stop(); ++i) {
        LUArray *s = qelndx_Scratch(level);
        if (s == nullptr)
            return kNoMemory;
        long m = evalInto(level + 1, s, e->kids[i].get());
        if (m < 0)
            return m;
        if (m > 0) {
            MergeLUArray(table, s, OR_BIT);
            n += m;
        }
    }
    return n;
}

bool Ndx::isFilter(const SQLExpr *e)
{
    return e->kind == SQLExpr::PRED && e->pred->ndxType() != SQL_NDX_INDEX;
}

/* AND inside a trial: the children in their order, the record tests on
 * the records still marked, every step counted against the trial. */
long Ndx::evalAndInTrial(unsigned level, LUArray *table, SQLExpr *e)
{
    long n = evalInto(level, table, e->kids[0].get());
    for (size_t i = 1; i < e->kids.size() && n > 0 && !stop(); ++i) {
        SQLExpr *k = e->kids[i].get();
        if (isFilter(k)) {
            n = filterLookup(table, k->pred.get());
            continue;
        }
        LUArray *s = qelndx_Scratch(level);
        if (s == nullptr)
            return kNoMemory;
        long m = evalInto(level + 1, s, k);
        if (m < 0)
            return m;
        MergeLUArray(table, s, AND_BIT);
        n = m > 0 ? count(table) : 0;
    }
    return n;
}

/* AND: each child that is answered from the keys is tried with a bounded
 * number of steps, and those that finish are intersected first. A child
 * that needs more waits: once the records are narrowed down it is tested
 * on them, unless a walk no longer than those reads finishes it. The record
 * tests of the segment field and of LIKE come last. When no child finishes
 * its trial, the first one is evaluated in full. */
long Ndx::evalAnd(unsigned level, LUArray *table, SQLExpr *e)
{
    std::vector<SQLExpr *> waiting, tests;
    long                   n = -1;
    for (auto &up : e->kids) {
        SQLExpr *k = up.get();
        if (isFilter(k)) {
            tests.push_back(k);
            continue;
        }
        if (stop())
            return 0;
        LUArray *target = n < 0 ? table : qelndx_Scratch(level);
        if (target == nullptr)
            return kNoMemory;
        budget_ = kTrialSteps;
        long m = evalInto(level + 1, target, k);
        budget_ = -1;
        if (m == kOverBudget) {
            waiting.push_back(k);
            continue;
        }
        if (m < 0)
            return m;
        if (n < 0) {
            n = m;
        } else {
            MergeLUArray(table, target, AND_BIT);
            n = m > 0 ? count(table) : 0;
        }
        if (n == 0)
            return 0;
    }
    size_t w = 0, t = 0;
    if (n < 0) {
        SQLExpr *first = !waiting.empty() ? waiting[w++] : tests[t++];
        n = evalInto(level + 1, table, first);
    }
    for (; w < waiting.size() && n > 0 && !stop(); ++w) {
        /* Its walk is known to be longer than the trial. Reading the
         * records costs n steps' worth each; when that is more than the
         * trial, the walk gets one more trial of that length first. */
        long     reads = n * kStepsPerRecord;
        long     m = kOverBudget;
        LUArray *s = qelndx_Scratch(level);
        if (s == nullptr)
            return kNoMemory;
        if (reads >= kTrialSteps) {
            budget_ = reads;
            m = evalInto(level + 1, s, waiting[w]);
            budget_ = -1;
        }
        if (m == kOverBudget) {
            n = filterExpr(table, waiting[w]);
            continue;
        }
        if (m < 0)
            return m;
        MergeLUArray(table, s, AND_BIT);
        n = m > 0 ? count(table) : 0;
    }
    for (; t < tests.size() && n > 0 && !stop(); ++t)
        n = filterLookup(table, tests[t]->pred.get());
    return n;
}

/* ---- evaluation over hit lists ----------------------------------------------------------------
 */

/* A condition of key lookups that are not negated is evaluated into sorted
 * lists of record numbers, so that its cost follows the keys walked and the
 * records found, not the segment's rows: a lookup collects its records, OR
 * merges the lists, AND intersects them, and the parts of an AND that are
 * tested on records (the segment field, LIKE, and lookups whose walk is
 * longer than a trial) test only the records of the list. A condition of
 * another shape (NOT of a lookup, every record, a record test outside an
 * AND), or whose walks pass the step budget, is evaluated over the hit
 * arrays instead. */
long Ndx::collectLookup(SQLNode *node, std::vector<uint32_t> &out)
{
    if (node->_not() != 0 || node->op() == SQL_ANY || node->ndxType() != SQL_NDX_INDEX)
        return kNoList;
    out.clear();
    collect_ = &out;
    long n = indexLookup(&LUScuff, node);
    collect_ = nullptr;
    return n;
}

long Ndx::evalList(SQLExpr *e, std::vector<uint32_t> &out)
{
    if (stop())
        return 0;
    if (e->kind == SQLExpr::PRED)
        return collectLookup(e->pred.get(), out);
    std::vector<uint32_t> part, merged;
    if (e->kind == SQLExpr::OR) {
        out.clear();
        for (auto &k : e->kids) {
            long m = evalList(k.get(), part);
            if (m < 0)
                return m;
            merged.clear();
            std::set_union(out.begin(), out.end(), part.begin(), part.end(),
                           std::back_inserter(merged));
            out.swap(merged);
        }
        return static_cast<long>(out.size());
    }
    /* AND: each lookup with a trial budget; those that finish narrow the
     * list, the others and the record tests are tested on it. */
    long                   saved = budget_;
    bool                   have = false;
    std::vector<SQLExpr *> tests;
    for (auto &k : e->kids) {
        if (isFilter(k.get())) {
            tests.push_back(k.get());
            continue;
        }
        /* Few records left: testing them costs less than a trial walk. */
        if (have && static_cast<long>(out.size()) * kStepsPerRecord < kTrialSteps) {
            tests.push_back(k.get());
            continue;
        }
        budget_ = saved < 0 ? kTrialSteps : std::min(saved, kTrialSteps);
        long m = evalList(k.get(), part);
        budget_ = saved;
        if (m == kOverBudget || m == kNoList) {
            tests.push_back(k.get()); /* a long walk, or a negated lookup */
            continue;
        }
        if (m < 0)
            return m;
        if (!have) {
            out.swap(part);
            have = true;
        } else {
            merged.clear();
            std::set_intersection(out.begin(), out.end(), part.begin(), part.end(),
                                  std::back_inserter(merged));
            out.swap(merged);
        }
        if (out.empty())
            return 0;
    }
    if (!have)
        return kNoList;
    for (SQLExpr *t : tests) {
        Probe    p = makeProbe(t);
        size_t   keep = 0;
        unsigned step = 0;
        for (uint32_t bit : out) {
            if (stop())
                return 0;
            qelndx_Yield(++step);
            if (!readRecord(static_cast<long>(bit), record.data()))
                return kReadFailed;
            if (testProbe(p, record.data()))
                out[keep++] = bit;
        }
        out.resize(keep);
        if (out.empty())
            return 0;
    }
    return static_cast<long>(out.size());
}

ArcCS Ndx::getHit(const char *sql, const char *restriction, ArcDoc **doc, bool firstHit)
{
    if (const char *s = getenv("QEL_SLEEP_NDX"))
        ArcOS_Sleep(static_cast<unsigned>(strtoul(s, nullptr, 10)));
    if (firstHit)
        itemLU = 0;
    if (open() != NDX_OKAY)
        return ARCCS_FAILED;
    try {
        if (qelndx_SizeArrays(static_cast<long>(indexItems)) != ARCCS_OKAY)
            return ARCCS_MEMORY;
        std::unique_ptr<SQLExpr> user, restr;
        unsigned                 nf = static_cast<unsigned>(numFields);
        int rc = qelsql_Parse(sql, sql != nullptr ? strlen(sql) : 0, indexFT, fieldNames, nf, user);
        if (rc == ARCCS_OKAY)
            rc = qelsql_Parse(restriction, restriction != nullptr ? strlen(restriction) : 0,
                              indexFT, fieldNames, nf, restr);
        if (rc != ARCCS_OKAY)
            return static_cast<ArcCS>(rc);
        std::unique_ptr<SQLExpr> tree = qelndx_Join(std::move(user), std::move(restr));
        long                     n = 0;
        listed_ = false;
        if (!tree) {
            ClearLUArray(&LUTable, SET_BIT);
            n = static_cast<long>(indexItems);
        } else {
            qelndx_Classify(tree.get(), segmentField);
            /* over hit lists first, within a budget of key steps that
             * grows with the segment; else over the hit arrays */
            std::vector<uint32_t> hits;
            budget_ = std::max(kTrialSteps * 8, static_cast<long>(indexItems / 32));
            long m = evalList(tree.get(), hits);
            budget_ = -1;
            if (m >= 0 || m == kReadFailed || m == kNoMemory) {
                listed_ = m >= 0;
                hitList_.swap(hits);
                hitPos_ = static_cast<size_t>(
                    std::lower_bound(hitList_.begin(), hitList_.end(),
                                     static_cast<uint32_t>(std::max(itemLU, 0L))) -
                    hitList_.begin());
                n = m;
            } else {
                n = evalInto(0, &LUTable, tree.get());
            }
        }
        if (n == kNoMemory)
            return ARCCS_MEMORY;
        if (n <= 0 || stop())
            return ARCCS_NOT_EXIST;
        return getNextHit(doc);
    } catch (const std::bad_alloc &) {
        return ARCCS_MEMORY;
    }
}

ArcCS Ndx::getNextHit(ArcDoc **doc)
{
    if (listed_) {
        if (hitPos_ >= hitList_.size()) {
            itemLU = static_cast<long>(indexItems);
            return ARCCS_NOT_EXIST;
        }
        long bit = static_cast<long>(hitList_[hitPos_++]);
        itemLU = bit + 1;
        return getDoc(bit, doc) == 1 ? ARCCS_OKAY : ARCCS_NOT_EXIST;
    }
    long bit = FindBit(&LUTable, static_cast<long>(indexItems), &itemLU);
    if (bit < 0) {
        itemLU = static_cast<long>(indexItems); /* stays at the end */
        return ARCCS_NOT_EXIST;
    }
    return getDoc(bit, doc) == 1 ? ARCCS_OKAY : ARCCS_NOT_EXIST;
}

/* ---- hits ---------------------------------------------------------------------------------- */

int Ndx::getDoc(long docNumber, ArcDoc **pdoc)
{
    if (pdoc == nullptr || !readRecord(docNumber, record.data()))
        return 0;
    ArcDoc *d = *pdoc;
    if (d != nullptr && d->alloc_type != ARC_DOC_ALLOC_FULL) {
        /* a compact record has no room for the values: replace it */
        ArcCS_DocFree(&group, d);
        *pdoc = d = nullptr;
    }
    if (d == nullptr) {
        if (ArcCS_DocAllocate(&group, &d, 0, ARC_DOC_ALLOC_METHOD_CREATE) != ARCCS_OKAY)
            return 0;
        *pdoc = d;
    }
    d->location = 0;
    d->table_name[0] = '\0';
    unsigned char *rec = record.data();
    for (int i = 0; i < numFields; ++i) {
        unsigned char *img = rec + fieldOffset[i];
        if (fieldLetter[i] != 'S') {
            ArcSADB_XDRField(&d->flds[i], img, ARCXDR_OP_DECODE, fieldLetter[i],
                             static_cast<unsigned>(fieldSize[i]));
            continue;
        }
        /* the text into the room a full-size record keeps for it */
        char *s = d->flds[i].str;
        if (s == nullptr)
            return 0;
        size_t room = std::min<size_t>(2u * flds[i].info.str.len + 1u, 255u);
        size_t n = std::min(static_cast<size_t>(fieldSize[i]), room - 1);
        memcpy(s, img, n);
        s[n] = '\0';
    }
    ArcDocHandle *h = d->handle;
    free(h->extra_info);
    memset(h, 0, sizeof *h);
    ArcSADB_XDRDocHandle(h, rec + kHandleOffset, ARCXDR_OP_DECODE);
    return 1;
}

/*
 * qelkf.cpp - the keyed-file layer: file-number tables, the index files on
 * LMDB, the key searches and the transform (contract in sadb/qelkf.h; the
 * data files are in sadb/qelkfdat.cpp).
 *
 * An index file open in this process is one ArcKFPIndex (one LMDB
 * environment), shared by every set that opened it. Each set's use of it
 * (ArcKFPIndexUse) has its own transactions and one cursor per member: a
 * read-only transaction (the set's snapshot) while it only reads, a write
 * transaction from its first key change until its commit or rollback;
 * searches go through the write transaction when there is one, so a set
 * sees its own pending keys.
 */
#include "sadb/qelkf.h"
#include "sadb/qelkfp.h"
#include "xdr/qelxdr.h"

#include <lmdb.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

thread_local int uerr_cod = 0;

ArcKFStats qelkf_stats = {};

struct ArcKFPIndex {
    dev_t       dev;
    ino_t       ino;
    std::string path;
    MDB_env    *env;
    int         refs; /* sets that have it open */
    unsigned    gen;  /* fork generation it was opened in */
    int         txns; /* live transactions of this process */
    MDB_dbi     meta;
    int         members; /* declared members; keylen 0 marks one not yet made */
    uint16_t    keylen[KF_MAX_MEMBERS];
    MDB_dbi     dbi[KF_MAX_MEMBERS];
    const void *writer; /* the set holding the write transaction, or none */
    bool        rdonly; /* the environment is opened read-only (MDB_RDONLY) */
    uint64_t    idle;   /* when refs fell to 0: the order of idle files */
};

struct ArcKFPIndexUse {
    ArcKFPIndex *idx;
    int          base; /* its first file number */
    bool         readonly;
    MDB_txn     *rtxn;
    MDB_txn     *wtxn;
    MDB_cursor  *cur[KF_MAX_MEMBERS];
    bool         placed[KF_MAX_MEMBERS]; /* the cursor stands on a current key */
};

struct ArcKFPDataUse {
    ArcKFPData *data;
    bool        readonly;
};

struct ArcKFPSlot {
    ArcKFPDataUse  *du;
    ArcKFPIndexUse *iu;
    int             member;
};

struct ArcKFSet {
    ArcKFPSlot slot[KF_MAX_FILNO];
};

namespace
{

/* Readers one index file admits at once across all processes (LMDB's
 * reader table in the lock file; 64 bytes each). */
const unsigned qelkf_max_readers = 510;

/* Index files kept open, idle, for the next call of this process (each
 * environment maps KF_MAP_SIZE of address space). */
const size_t QELKF_IDLE_KEEP = QELKF_IDLE_FILES;

pthread_mutex_t            qelkf_mutex = PTHREAD_MUTEX_INITIALIZER;
std::atomic<unsigned>      qelkf_gen{1};
std::once_flag             qelkf_fork_once;
std::vector<ArcKFPIndex *> qelkf_indexes;        /* index files open in this process */
std::vector<ArcKFSet *>    qelkf_sets;           /* every set, for STPUSR */
uint64_t                   qelkf_idle_clock = 0; /* orders the idle files */
const char                 qelkf_idx_magic[8] = {'Q', 'E', 'L', 'K', 'F', 'I', 'D', 'X'};

/* Around fork: the mutex is taken so that the child never inherits it held
 * by a thread that does not exist there; the child starts a new generation,
 * which retires every file the parent had open. */
void qelkf_ForkPrepare()
{
    pthread_mutex_lock(&qelkf_mutex);
}
void qelkf_ForkParent()
{
    pthread_mutex_unlock(&qelkf_mutex);
}
void qelkf_ForkChild()
{
    qelkf_gen.fetch_add(1);
    pthread_mutex_unlock(&qelkf_mutex);
}

void qelkf_AtExit()
{
    (void)ArcKF_CloseIdle();
}

void qelkf_Start()
{
    std::call_once(qelkf_fork_once, [] {
        pthread_atfork(qelkf_ForkPrepare, qelkf_ForkParent, qelkf_ForkChild);
        atexit(qelkf_AtExit);
    });
}

/* Every public call ends here: the code goes into the error variable. */
int qelkf_Ret(int rc)
{
    uerr_cod = rc;
    return rc;
}

/* A scope that holds the layer's mutex. */
struct QelKFGuard {
    QelKFGuard() { qelkf_Lock(); }
    ~QelKFGuard() { qelkf_Unlock(); }
    QelKFGuard(const QelKFGuard &) = delete;
    QelKFGuard &operator=(const QelKFGuard &) = delete;
};

/* ---- the index meta record ------------------------------------------------------------ */

const size_t qelkf_layout_max = 12 + 2 * KF_MAX_MEMBERS;

size_t qelkf_LayoutEncode(const ArcKFPIndex *x, unsigned char *out)
{
    memcpy(out, qelkf_idx_magic, sizeof qelkf_idx_magic);
    ArcXDR_PutUnsignedShort(1, out + 8);
    ArcXDR_PutUnsignedShort(static_cast<uint16_t>(x->members), out + 10);
    for (int m = 0; m < x->members; m++)
        ArcXDR_PutUnsignedShort(x->keylen[m], out + 12 + 2 * m);
    return 12 + 2 * static_cast<size_t>(x->members);
}

bool qelkf_LayoutDecode(const MDB_val &v, ArcKFPIndex *x)
{
    const unsigned char *p = static_cast<const unsigned char *>(v.mv_data);
    if (v.mv_size < 12 || memcmp(p, qelkf_idx_magic, sizeof qelkf_idx_magic) != 0 ||
        ArcXDR_GetUnsignedShort(p + 8) != 1)
        return false;
    unsigned n = ArcXDR_GetUnsignedShort(p + 10);
    if (n < 1 || n > KF_MAX_MEMBERS || v.mv_size != 12 + 2 * static_cast<size_t>(n))
        return false;
    x->members = static_cast<int>(n);
    for (unsigned m = 0; m < n; m++) {
        unsigned len = ArcXDR_GetUnsignedShort(p + 12 + 2 * m);
        if (len != 0 && (len <= KF_KEY_SUFFIX || len > KF_MAX_KEYLEN))
            return false;
        x->keylen[m] = static_cast<uint16_t>(len);
    }
    return true;
}

/* ---- environments and transactions ---------------------------------------------------- */

void qelkf_MemberName(int m, char *name, size_t size)
{
    snprintf(name, size, "k%d", m);
}

int qelkf_EnvOpen(const char *path, uint64_t file_size, bool rdonly, MDB_env **out)
{
    MDB_env *env = nullptr;
    if (mdb_env_create(&env) != 0)
        return KF_ERR_MEMORY;
    uint64_t map = KF_MAP_SIZE;
    if (file_size * 2 > map)
        map = file_size * 2;
    int rc = mdb_env_set_maxdbs(env, KF_MAX_MEMBERS + 1);
    if (rc == 0)
        rc = mdb_env_set_maxreaders(env, qelkf_max_readers);
    if (rc == 0)
        rc = mdb_env_set_mapsize(env, static_cast<size_t>(map));
    if (rc == 0)
        rc = mdb_env_open(env, path, MDB_NOSUBDIR | MDB_NOTLS | (rdonly ? MDB_RDONLY : 0u), 0666);
    if (rc != 0) {
        mdb_env_close(env);
        if (rc == MDB_INVALID || rc == MDB_VERSION_MISMATCH)
            return KF_ERR_FORMAT;
        return rc == ENOENT || rc == EACCES ? KF_ERR_OPEN : KF_ERR_STORE;
    }
    qelkf_Count(qelkf_stats.index_opens);
    /* Reader slots left by processes that died. */
    int dead = 0;
    mdb_reader_check(env, &dead);
    *out = env;
    return KF_OK;
}

/* Begins a transaction; the mutex is held. A map that another process has
 * grown is taken up when no transaction of this process is live. */
int qelkf_TxnBegin(ArcKFPIndex *x, unsigned flags, MDB_txn **txn)
{
    int rc = mdb_txn_begin(x->env, nullptr, flags, txn);
    if (rc == MDB_MAP_RESIZED && x->txns == 0 && mdb_env_set_mapsize(x->env, 0) == 0)
        rc = mdb_txn_begin(x->env, nullptr, flags, txn);
    if (rc != 0) {
        *txn = nullptr;
        return rc == ENOMEM ? KF_ERR_MEMORY : KF_ERR_STORE;
    }
    x->txns++;
    return KF_OK;
}

void qelkf_TxnAbort(ArcKFPIndex *x, MDB_txn **txn)
{
    if (*txn == nullptr)
        return;
    mdb_txn_abort(*txn);
    *txn = nullptr;
    x->txns--;
}

/* One small write transaction of its own (creating members). */
int qelkf_WriteOnce(ArcKFPIndex *x, int member, bool create)
{
    MDB_txn *txn = nullptr;
    int      rc = qelkf_TxnBegin(x, 0, &txn);
    if (rc != KF_OK)
        return rc;
    int mrc = 0;
    if (create) {
        mrc = mdb_dbi_open(txn, "meta", MDB_CREATE, &x->meta);
    }
    char name[16];
    qelkf_MemberName(member, name, sizeof name);
    if (mrc == 0)
        mrc = mdb_dbi_open(txn, name, MDB_CREATE, &x->dbi[member]);
    unsigned char lay[qelkf_layout_max];
    MDB_val       k{6, const_cast<char *>("layout")};
    MDB_val       v{0, lay};
    if (mrc == 0) {
        v.mv_size = qelkf_LayoutEncode(x, lay);
        mrc = mdb_put(txn, x->meta, &k, &v, 0);
    }
    if (mrc != 0) {
        qelkf_TxnAbort(x, &txn);
        return KF_ERR_STORE;
    }
    mrc = mdb_txn_commit(txn);
    x->txns--;
    qelkf_Count(qelkf_stats.syncs);
    return mrc == 0 ? KF_OK : KF_ERR_STORE;
}

/* Reads the layout of an existing index and opens its members. */
int qelkf_ReadLayout(ArcKFPIndex *x)
{
    MDB_txn *txn = nullptr;
    int      rc = qelkf_TxnBegin(x, MDB_RDONLY, &txn);
    if (rc != KF_OK)
        return rc;
    int mrc = mdb_dbi_open(txn, "meta", 0, &x->meta);
    rc = KF_OK;
    if (mrc == 0) {
        MDB_val k{6, const_cast<char *>("layout")}, v{};
        mrc = mdb_get(txn, x->meta, &k, &v);
        if (mrc == 0 && !qelkf_LayoutDecode(v, x))
            rc = KF_ERR_FORMAT;
    }
    for (int m = 0; rc == KF_OK && mrc == 0 && m < x->members; m++) {
        char name[16];
        qelkf_MemberName(m, name, sizeof name);
        if (x->keylen[m] == 0)
            rc = KF_ERR_FORMAT; /* members not all made: the index is unfinished */
        else
            mrc = mdb_dbi_open(txn, name, 0, &x->dbi[m]);
    }
    if (rc == KF_OK && mrc != 0)
        rc = mrc == MDB_NOTFOUND ? KF_ERR_FORMAT : KF_ERR_STORE;
    if (rc != KF_OK) {
        qelkf_TxnAbort(x, &txn);
        return rc;
    }
    /* A committed read transaction keeps the member handles open. */
    mrc = mdb_txn_commit(txn);
    x->txns--;
    return mrc == 0 ? KF_OK : KF_ERR_STORE;
}

ArcKFPIndex *qelkf_FindIndex(dev_t dev, ino_t ino)
{
    for (ArcKFPIndex *x : qelkf_indexes)
        if (x->dev == dev && x->ino == ino && x->gen == qelkf_gen.load() && x->env != nullptr)
            return x;
    return nullptr;
}

/* Takes an index out of the list and frees it. An environment of the
 * parent process is never closed in a child: closing it would clear the
 * parent's reader slots. Its memory stays. */
void qelkf_IndexDrop(ArcKFPIndex *x)
{
    for (size_t i = 0; i < qelkf_indexes.size(); i++)
        if (qelkf_indexes[i] == x) {
            qelkf_indexes.erase(qelkf_indexes.begin() + static_cast<long>(i));
            break;
        }
    if (x->gen == qelkf_gen.load() && x->env != nullptr)
        mdb_env_close(x->env);
    delete x;
}

/* Closes the oldest idle index files beyond the number kept. */
void qelkf_IndexTrim(size_t keep)
{
    for (;;) {
        size_t       idle = 0;
        ArcKFPIndex *oldest = nullptr;
        for (ArcKFPIndex *x : qelkf_indexes)
            if (x->refs == 0) {
                ++idle;
                if (oldest == nullptr || x->idle < oldest->idle)
                    oldest = x;
            }
        if (idle <= keep || oldest == nullptr)
            return;
        qelkf_IndexDrop(oldest);
    }
}

/* The last set's use of an index ended: the environment stays open (idle)
 * for the next open of the same file in this process, so that a search
 * does not pay LMDB's open and its reader-table set-up on every call. A
 * file of an older fork generation, or one whose environment was lost, is
 * dropped. */
void qelkf_IndexRelease(ArcKFPIndex *x)
{
    if (--x->refs > 0)
        return;
    if (x->gen != qelkf_gen.load() || x->env == nullptr) {
        qelkf_IndexDrop(x);
        return;
    }
    x->idle = ++qelkf_idle_clock;
    qelkf_IndexTrim(QELKF_IDLE_KEEP);
}

/* Idle index files of path that are no longer the file at path (another
 * process removed or replaced it): closed, so that their space is given
 * back. */
void qelkf_IndexForget(const char *path, dev_t dev, ino_t ino)
{
    for (size_t i = 0; i < qelkf_indexes.size();) {
        ArcKFPIndex *x = qelkf_indexes[i];
        if (x->refs == 0 && x->path == path && (x->dev != dev || x->ino != ino)) {
            qelkf_IndexDrop(x);
            continue;
        }
        ++i;
    }
}

/* ---- one set's use of an index -------------------------------------------------------- */

bool qelkf_UseLive(const ArcKFPIndexUse *u)
{
    return u->idx->gen == qelkf_gen.load() && u->idx->env != nullptr;
}

/* Closes the cursors of the current transaction (while it is still live). */
void qelkf_UseDropCursors(ArcKFPIndexUse *u)
{
    for (int m = 0; m < KF_MAX_MEMBERS; m++) {
        if (u->cur[m] != nullptr && qelkf_UseLive(u))
            mdb_cursor_close(u->cur[m]);
        u->cur[m] = nullptr;
        u->placed[m] = false;
    }
}

void qelkf_UseDropRead(ArcKFPIndexUse *u)
{
    if (u->wtxn == nullptr)
        qelkf_UseDropCursors(u);
    if (u->rtxn != nullptr && qelkf_UseLive(u))
        qelkf_TxnAbort(u->idx, &u->rtxn);
    u->rtxn = nullptr;
}

void qelkf_UseAbortWrite(ArcKFPIndexUse *u)
{
    if (u->wtxn == nullptr)
        return;
    qelkf_UseDropCursors(u);
    if (qelkf_UseLive(u))
        qelkf_TxnAbort(u->idx, &u->wtxn);
    u->wtxn = nullptr;
    u->idx->writer = nullptr;
}

/* Starts the use's write transaction when it has none. The claim on the
 * index is made first, so the mutex can be let go while LMDB waits for a
 * writer of another process. */
int qelkf_UseWrite(ArcKFSet *set, ArcKFPIndexUse *u)
{
    if (u->wtxn != nullptr)
        return KF_OK;
    if (u->readonly)
        return KF_ERR_READONLY;
    ArcKFPIndex *x = u->idx;
    if (x->writer != nullptr)
        return KF_ERR_BUSY;
    qelkf_UseDropRead(u);
    x->writer = set;
    qelkf_Unlock();
    MDB_txn *txn = nullptr;
    int      mrc = mdb_txn_begin(x->env, nullptr, 0, &txn);
    qelkf_Lock();
    if (mrc == MDB_MAP_RESIZED && x->txns == 0 && mdb_env_set_mapsize(x->env, 0) == 0)
        mrc = mdb_txn_begin(x->env, nullptr, 0, &txn);
    if (mrc != 0) {
        x->writer = nullptr;
        return KF_ERR_STORE;
    }
    x->txns++;
    u->wtxn = txn;
    return KF_OK;
}

/* The cursor of member m in the use's current transaction. */
int qelkf_UseCursor(ArcKFPIndexUse *u, int m, MDB_cursor **cur)
{
    if (u->cur[m] != nullptr) {
        *cur = u->cur[m];
        return KF_OK;
    }
    MDB_txn *txn = u->wtxn;
    if (txn == nullptr) {
        if (u->rtxn == nullptr) {
            int rc = qelkf_TxnBegin(u->idx, MDB_RDONLY, &u->rtxn);
            if (rc != KF_OK)
                return rc;
        }
        txn = u->rtxn;
    }
    if (mdb_cursor_open(txn, u->idx->dbi[m], &u->cur[m]) != 0) {
        u->cur[m] = nullptr;
        return KF_ERR_STORE;
    }
    *cur = u->cur[m];
    return KF_OK;
}

/* Closes one use: pending keys are discarded. */
void qelkf_UseClose(ArcKFSet *set, ArcKFPIndexUse *u)
{
    qelkf_UseAbortWrite(u);
    qelkf_UseDropRead(u);
    for (int m = 0; m < u->idx->members; m++)
        if (u->base + m < KF_MAX_FILNO)
            set->slot[u->base + m] = ArcKFPSlot{nullptr, nullptr, 0};
    qelkf_IndexRelease(u->idx);
    delete u;
}

void qelkf_DataUseClose(ArcKFSet *set, int no)
{
    ArcKFPDataUse *du = set->slot[no].du;
    qelkf_DataRelease(du->data, set);
    set->slot[no] = ArcKFPSlot{nullptr, nullptr, 0};
    delete du;
}

void qelkf_SetCloseAll(ArcKFSet *set)
{
    for (int no = 0; no < KF_MAX_FILNO; no++) {
        ArcKFPSlot &s = set->slot[no];
        if (s.du != nullptr)
            qelkf_DataUseClose(set, no);
        else if (s.iu != nullptr && s.member == 0)
            qelkf_UseClose(set, s.iu);
    }
}

/* ---- resolving numbers ------------------------------------------------------------------ */

bool qelkf_FreeRange(const ArcKFSet *set, int first, int count)
{
    if (first < 0 || count < 1 || first + count > KF_MAX_FILNO)
        return false;
    for (int no = first; no < first + count; no++)
        if (set->slot[no].du != nullptr || set->slot[no].iu != nullptr)
            return false;
    return true;
}

int qelkf_Data(ArcKFSet *set, int datno, ArcKFPDataUse **du)
{
    if (set == nullptr)
        return KF_ERR_ARGUMENT;
    if (datno < 0 || datno >= KF_MAX_FILNO)
        return KF_ERR_FILNO;
    *du = set->slot[datno].du;
    if (*du == nullptr)
        return KF_ERR_NOTOPEN;
    if ((*du)->data->gen != qelkf_gen.load())
        return KF_ERR_FORKED;
    return KF_OK;
}

int qelkf_Member(ArcKFSet *set, int keyno, ArcKFPIndexUse **u, int *m)
{
    if (set == nullptr)
        return KF_ERR_ARGUMENT;
    if (keyno < 0 || keyno >= KF_MAX_FILNO)
        return KF_ERR_FILNO;
    *u = set->slot[keyno].iu;
    *m = set->slot[keyno].member;
    if (*u == nullptr)
        return KF_ERR_NOTOPEN;
    if (!qelkf_UseLive(*u))
        return KF_ERR_FORKED;
    if ((*u)->idx->keylen[*m] == 0)
        return KF_ERR_KEYLEN;
    return KF_OK;
}

int qelkf_AddUse(ArcKFSet *set, int base, ArcKFPIndex *x, bool readonly)
{
    ArcKFPIndexUse *u = new (std::nothrow) ArcKFPIndexUse();
    if (u == nullptr)
        return KF_ERR_MEMORY;
    u->idx = x;
    u->base = base;
    u->readonly = readonly;
    for (int m = 0; m < x->members; m++)
        set->slot[base + m] = ArcKFPSlot{nullptr, u, m};
    return KF_OK;
}

/* A record for the index file at path, its environment opened. */
int qelkf_IndexNew(const char *path, const struct stat &st, bool rdonly, ArcKFPIndex **out)
{
    ArcKFPIndex *x = new (std::nothrow) ArcKFPIndex();
    if (x == nullptr)
        return KF_ERR_MEMORY;
    int rc = qelkf_EnvOpen(path, static_cast<uint64_t>(st.st_size), rdonly, &x->env);
    if (rc != KF_OK) {
        delete x;
        return rc;
    }
    x->dev = st.st_dev;
    x->ino = st.st_ino;
    x->path = path;
    x->refs = 1;
    x->gen = qelkf_gen.load();
    x->rdonly = rdonly;
    *out = x;
    return KF_OK;
}

/* Lists a new index as open in this process and gives the set its use of
 * it, when rc (what came before) is 0; on any failure the index is closed
 * and freed. */
int qelkf_IndexAdopt(ArcKFSet *set, int filno, ArcKFPIndex *x, bool readonly, int rc)
{
    if (rc == KF_OK) {
        try {
            qelkf_indexes.push_back(x);
        } catch (const std::bad_alloc &) {
            rc = KF_ERR_MEMORY;
        }
        if (rc == KF_OK) {
            rc = qelkf_AddUse(set, filno, x, readonly);
            if (rc != KF_OK)
                qelkf_indexes.pop_back();
        }
    }
    if (rc != KF_OK) {
        mdb_env_close(x->env);
        delete x;
    }
    return rc;
}

/* A writer opens an index that this process has open read-only: the
 * environment is opened anew for writing. The read snapshots and cursors
 * of the sets that use it are dropped first (their next search takes a new
 * snapshot); the file must still be the same one. */
int qelkf_IndexUpgrade(ArcKFPIndex *x)
{
    for (ArcKFSet *other : qelkf_sets)
        for (int no = 0; no < KF_MAX_FILNO; no++) {
            ArcKFPIndexUse *u = other->slot[no].iu;
            if (u != nullptr && u->idx == x && other->slot[no].member == 0)
                qelkf_UseDropRead(u);
        }
    if (x->txns != 0)
        return KF_ERR_BUSY;
    mdb_env_close(x->env);
    x->env = nullptr;
    struct stat st {
    };
    if (stat(x->path.c_str(), &st) != 0)
        return KF_ERR_OPEN;
    int rc = qelkf_EnvOpen(x->path.c_str(), static_cast<uint64_t>(st.st_size), false, &x->env);
    if (rc != KF_OK) {
        x->env = nullptr;
        return rc;
    }
    int         fd = -1;
    struct stat now {
    };
    if (mdb_env_get_fd(x->env, &fd) != 0 || fstat(fd, &now) != 0 || now.st_dev != x->dev ||
        now.st_ino != x->ino) {
        mdb_env_close(x->env);
        x->env = nullptr;
        return KF_ERR_OPEN;
    }
    x->rdonly = false;
    return qelkf_ReadLayout(x);
}

int qelkf_OpenIndex(ArcKFSet *set, int filno, const char *path, const struct stat &st,
                    bool readonly)
{
    qelkf_IndexForget(path, st.st_dev, st.st_ino);
    ArcKFPIndex *x = qelkf_FindIndex(st.st_dev, st.st_ino);
    if (x != nullptr) {
        if (!qelkf_FreeRange(set, filno, x->members))
            return KF_ERR_FILNO;
        for (int m = 0; m < x->members; m++)
            if (x->keylen[m] == 0)
                return KF_ERR_FORMAT;
        if (!readonly && x->rdonly) {
            int rc = qelkf_IndexUpgrade(x);
            if (rc != KF_OK) {
                if (x->refs == 0)
                    qelkf_IndexDrop(x);
                return rc;
            }
        }
        int rc = qelkf_AddUse(set, filno, x, readonly);
        if (rc == KF_OK)
            x->refs++;
        return rc;
    }
    int rc = qelkf_IndexNew(path, st, readonly, &x);
    if (rc != KF_OK)
        return rc;
    rc = qelkf_ReadLayout(x);
    if (rc == KF_OK && !qelkf_FreeRange(set, filno, x->members))
        rc = KF_ERR_FILNO;
    return qelkf_IndexAdopt(set, filno, x, readonly, rc);
}

/* ---- searches --------------------------------------------------------------------------- */

enum QelKFSearch {
    QELKF_FIRST,
    QELKF_LAST,
    QELKF_GTE,
    QELKF_GT,
    QELKF_LTE,
    QELKF_LT,
    QELKF_NEXT,
    QELKF_PREV
};

uint32_t qelkf_Search(ArcKFSet *set, int keyno, QelKFSearch op, const void *target, void *idxval)
{
    QelKFGuard      guard;
    ArcKFPIndexUse *u = nullptr;
    int             m = 0;
    int             rc = qelkf_Member(set, keyno, &u, &m);
    if (rc == KF_OK && target == nullptr && op >= QELKF_GTE && op <= QELKF_LT)
        rc = KF_ERR_ARGUMENT;
    if (rc == KF_OK && (op == QELKF_NEXT || op == QELKF_PREV) && !u->placed[m])
        rc = KF_ERR_NOCURRENT;
    MDB_cursor *cur = nullptr;
    if (rc == KF_OK)
        rc = qelkf_UseCursor(u, m, &cur);
    if (rc != KF_OK) {
        qelkf_Ret(rc);
        return 0;
    }
    size_t  klen = u->idx->keylen[m];
    MDB_val k{klen, const_cast<void *>(target)}, d{};
    /* The first move of each search; GT, LTE and LT then step once when
     * the key found is not yet the one wanted. */
    static const MDB_cursor_op first_move[] = {MDB_FIRST,     MDB_LAST,      MDB_SET_RANGE,
                                               MDB_SET_RANGE, MDB_SET_RANGE, MDB_SET_RANGE,
                                               MDB_NEXT,      MDB_PREV};
    static_assert(sizeof first_move / sizeof first_move[0] == QELKF_PREV + 1, "one per search");
    int  mrc = mdb_cursor_get(cur, &k, &d, first_move[op]);
    bool at_target =
        mrc == 0 && target != nullptr && k.mv_size == klen && memcmp(k.mv_data, target, klen) == 0;
    if (op == QELKF_GT && at_target)
        mrc = mdb_cursor_get(cur, &k, &d, MDB_NEXT);
    else if ((op == QELKF_LTE || op == QELKF_LT) && mrc == MDB_NOTFOUND)
        mrc = mdb_cursor_get(cur, &k, &d, MDB_LAST);
    else if ((op == QELKF_LTE || op == QELKF_LT) && mrc == 0 && (op == QELKF_LT || !at_target))
        mrc = mdb_cursor_get(cur, &k, &d, MDB_PREV);
    if (mrc != 0) {
        u->placed[m] = false;
        qelkf_Ret(mrc == MDB_NOTFOUND ? KF_OK : KF_ERR_STORE);
        return 0;
    }
    if (k.mv_size != klen) {
        u->placed[m] = false;
        qelkf_Ret(KF_ERR_FORMAT);
        return 0;
    }
    u->placed[m] = true;
    if (idxval != nullptr)
        memcpy(idxval, k.mv_data, klen);
    qelkf_Ret(KF_OK);
    return ArcXDR_GetUnsignedInt(static_cast<const unsigned char *>(k.mv_data) + klen -
                                 KF_KEY_SUFFIX);
}

/* Builds the stored key of a value and a position. */
int qelkf_KeyChange(ArcKFSet *set, int keyno, const void *target, uint32_t recbyt, bool add)
{
    QelKFGuard      guard;
    ArcKFPIndexUse *u = nullptr;
    int             m = 0;
    int             rc = qelkf_Member(set, keyno, &u, &m);
    if (rc == KF_OK && target == nullptr)
        rc = KF_ERR_ARGUMENT;
    if (rc == KF_OK && recbyt == 0)
        rc = KF_ERR_POSITION;
    if (rc == KF_OK)
        rc = qelkf_UseWrite(set, u);
    if (rc != KF_OK)
        return qelkf_Ret(rc);
    size_t        klen = u->idx->keylen[m];
    unsigned char key[KF_MAX_KEYLEN];
    memcpy(key, target, klen - KF_KEY_SUFFIX);
    ArcXDR_PutUnsignedInt(recbyt, key + klen - KF_KEY_SUFFIX);
    MDB_val k{klen, key}, d{0, nullptr};
    int     mrc;
    if (add) {
        mrc = mdb_put(u->wtxn, u->idx->dbi[m], &k, &d, MDB_NOOVERWRITE);
        if (mrc == MDB_KEYEXIST)
            return qelkf_Ret(KF_ERR_DUPLICATE);
    } else {
        mrc = mdb_del(u->wtxn, u->idx->dbi[m], &k, nullptr);
        if (mrc == MDB_NOTFOUND)
            mrc = 0;
    }
    if (mrc == 0)
        return qelkf_Ret(KF_OK);
    /* A write transaction that failed cannot go on: its commit will fail
     * and discard everything pending in the set. */
    return qelkf_Ret(mrc == ENOMEM ? KF_ERR_MEMORY : KF_ERR_STORE);
}

void qelkf_RollbackLocked(ArcKFSet *set)
{
    for (int no = 0; no < KF_MAX_FILNO; no++) {
        ArcKFPSlot &s = set->slot[no];
        if (s.iu != nullptr && s.member == 0)
            qelkf_UseAbortWrite(s.iu);
        else if (s.du != nullptr)
            qelkf_DataRollback(s.du->data, set);
    }
}

bool qelkf_Pending(const ArcKFSet *set)
{
    for (int no = 0; no < KF_MAX_FILNO; no++) {
        const ArcKFPSlot &s = set->slot[no];
        if ((s.iu != nullptr && s.member == 0 && s.iu->wtxn != nullptr) ||
            (s.du != nullptr && s.du->data->writer == set))
            return true;
    }
    return false;
}

int qelkf_CommitLocked(ArcKFSet *set)
{
    int rc = KF_OK;
    for (int no = 0; rc == KF_OK && no < KF_MAX_FILNO; no++)
        if (set->slot[no].du != nullptr)
            rc = qelkf_DataFlush(set->slot[no].du->data, set);
    bool keys_committed = false;
    for (int no = 0; rc == KF_OK && no < KF_MAX_FILNO; no++) {
        ArcKFPIndexUse *u = set->slot[no].iu;
        if (u == nullptr || set->slot[no].member != 0 || u->wtxn == nullptr)
            continue;
        qelkf_UseDropCursors(u);
        int mrc = mdb_txn_commit(u->wtxn);
        qelkf_Count(qelkf_stats.syncs);
        u->wtxn = nullptr;
        u->idx->txns--;
        u->idx->writer = nullptr;
        if (mrc != 0)
            rc = KF_ERR_STORE;
        else
            keys_committed = true;
    }
    if (rc != KF_OK && !keys_committed) {
        qelkf_RollbackLocked(set);
        return rc;
    }
    /* Once keys of one index are committed, the records they point at
     * stay, even when the keys of a second index of the set failed. */
    for (int no = 0; no < KF_MAX_FILNO; no++) {
        ArcKFPSlot &s = set->slot[no];
        if (s.du != nullptr)
            qelkf_DataCommitted(s.du->data, set);
        else if (s.iu != nullptr && s.member == 0)
            qelkf_UseAbortWrite(s.iu);
    }
    return rc;
}

} // namespace

void qelkf_Lock()
{
    pthread_mutex_lock(&qelkf_mutex);
}

void qelkf_Unlock()
{
    pthread_mutex_unlock(&qelkf_mutex);
}

unsigned qelkf_Generation()
{
    return qelkf_gen.load();
}

uint64_t qelkf_IdleTick()
{
    return ++qelkf_idle_clock;
}

/* ---- start and stop -------------------------------------------------------------------- */

int INTREE(int, int, int)
{
    qelkf_Start();
    return qelkf_Ret(KF_OK);
}

int STPUSR(void)
{
    QelKFGuard guard;
    for (ArcKFSet *set : qelkf_sets)
        qelkf_SetCloseAll(set);
    return qelkf_Ret(KF_OK);
}

int ArcKF_CloseIdle(void)
{
    QelKFGuard guard;
    qelkf_IndexTrim(0);
    qelkf_DataCloseIdle(nullptr, 0, 0, 0);
    return qelkf_Ret(KF_OK);
}

void ArcKF_GetStats(ArcKFStats *stats)
{
    if (stats == nullptr)
        return;
    stats->opnfil = __atomic_load_n(&qelkf_stats.opnfil, __ATOMIC_RELAXED);
    stats->index_opens = __atomic_load_n(&qelkf_stats.index_opens, __ATOMIC_RELAXED);
    stats->data_opens = __atomic_load_n(&qelkf_stats.data_opens, __ATOMIC_RELAXED);
    stats->syncs = __atomic_load_n(&qelkf_stats.syncs, __ATOMIC_RELAXED);
}

/* ---- sets --------------------------------------------------------------------------------- */

ArcKFSet *ArcKF_SetOpen(void)
{
    qelkf_Start();
    ArcKFSet *set = new (std::nothrow) ArcKFSet();
    if (set == nullptr) {
        qelkf_Ret(KF_ERR_MEMORY);
        return nullptr;
    }
    QelKFGuard guard;
    try {
        qelkf_sets.push_back(set);
    } catch (const std::bad_alloc &) {
        delete set;
        qelkf_Ret(KF_ERR_MEMORY);
        return nullptr;
    }
    qelkf_Ret(KF_OK);
    return set;
}

void ArcKF_SetClose(ArcKFSet *set)
{
    if (set == nullptr)
        return;
    QelKFGuard guard;
    qelkf_SetCloseAll(set);
    for (size_t i = 0; i < qelkf_sets.size(); i++)
        if (qelkf_sets[i] == set) {
            qelkf_sets.erase(qelkf_sets.begin() + static_cast<long>(i));
            break;
        }
    delete set;
}

/* ---- files ----------------------------------------------------------------------------------- */

int CREDAT(ArcKFSet *set, int datno, const char *path, unsigned reclen, unsigned, int)
{
    if (set == nullptr || path == nullptr)
        return qelkf_Ret(KF_ERR_ARGUMENT);
    {
        QelKFGuard guard;
        if (!qelkf_FreeRange(set, datno, 1))
            return qelkf_Ret(KF_ERR_FILNO);
    }
    ArcKFPData *d = nullptr;
    int         rc = qelkf_DataCreate(path, reclen, &d);
    if (rc != KF_OK) {
        int saved = errno; /* the caller looks at errno for a missing directory */
        qelkf_Ret(rc);
        errno = saved;
        return rc;
    }
    QelKFGuard     guard;
    ArcKFPDataUse *du = new (std::nothrow) ArcKFPDataUse{d, false};
    if (du == nullptr || !qelkf_FreeRange(set, datno, 1)) {
        delete du;
        qelkf_DataRelease(d, set);
        return qelkf_Ret(du == nullptr ? KF_ERR_MEMORY : KF_ERR_FILNO);
    }
    set->slot[datno] = ArcKFPSlot{du, nullptr, 0};
    return qelkf_Ret(KF_OK);
}

int CREIDX(ArcKFSet *set, int keyno, const char *path, int keylen, int, int keydup, int nomemb,
           unsigned, int)
{
    if (set == nullptr || path == nullptr)
        return qelkf_Ret(KF_ERR_ARGUMENT);
    if (keylen <= KF_KEY_SUFFIX || keylen > KF_MAX_KEYLEN || keydup != 1 || nomemb < 0 ||
        nomemb >= KF_MAX_MEMBERS)
        return qelkf_Ret(KF_ERR_KEYLEN);
    QelKFGuard guard;
    if (!qelkf_FreeRange(set, keyno, nomemb + 1))
        return qelkf_Ret(KF_ERR_FILNO);
    int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        int saved = errno;
        qelkf_Ret(saved == EEXIST ? KF_ERR_EXISTS : KF_ERR_OPEN);
        errno = saved;
        return uerr_cod;
    }
    struct stat st {
    };
    int rc = fstat(fd, &st) == 0 ? KF_OK : KF_ERR_IO;
    close(fd);
    ArcKFPIndex *x = nullptr;
    if (rc == KF_OK)
        rc = qelkf_IndexNew(path, st, false, &x);
    if (rc == KF_OK) {
        x->members = nomemb + 1;
        x->keylen[0] = static_cast<uint16_t>(keylen);
        rc = qelkf_IndexAdopt(set, keyno, x, false, qelkf_WriteOnce(x, 0, true));
    }
    if (rc != KF_OK) {
        unlink(path);
        std::string lock = std::string(path) + "-lock";
        unlink(lock.c_str());
    }
    return qelkf_Ret(rc);
}

int CREMEM(ArcKFSet *set, int keyno, int keylen, int, int keydup, int membno)
{
    QelKFGuard guard;
    if (set == nullptr)
        return qelkf_Ret(KF_ERR_ARGUMENT);
    if (keyno < 0 || keyno >= KF_MAX_FILNO)
        return qelkf_Ret(KF_ERR_FILNO);
    ArcKFPIndexUse *u = set->slot[keyno].iu;
    if (u == nullptr || set->slot[keyno].member != 0)
        return qelkf_Ret(KF_ERR_NOTOPEN);
    if (!qelkf_UseLive(u))
        return qelkf_Ret(KF_ERR_FORKED);
    ArcKFPIndex *x = u->idx;
    if (keylen <= KF_KEY_SUFFIX || keylen > KF_MAX_KEYLEN || keydup != 1 || membno < 1 ||
        membno >= x->members || x->keylen[membno] != 0)
        return qelkf_Ret(KF_ERR_KEYLEN);
    if (u->readonly)
        return qelkf_Ret(KF_ERR_READONLY);
    if (x->writer != nullptr)
        return qelkf_Ret(KF_ERR_BUSY);
    x->keylen[membno] = static_cast<uint16_t>(keylen);
    int rc = qelkf_WriteOnce(x, membno, false);
    if (rc != KF_OK)
        x->keylen[membno] = 0;
    return qelkf_Ret(rc);
}

int OPNFIL(ArcKFSet *set, int filno, const char *path, int filmod)
{
    qelkf_Count(qelkf_stats.opnfil);
    if (set == nullptr || path == nullptr)
        return qelkf_Ret(KF_ERR_ARGUMENT);
    bool        readonly = (filmod & KF_MODE_READONLY) != 0;
    struct stat st {
    };
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return qelkf_Ret(KF_ERR_OPEN);
    qelkf_Lock();
    bool is_data = qelkf_DataIsKnown(st.st_dev, st.st_ino);
    bool is_index = qelkf_FindIndex(st.st_dev, st.st_ino) != nullptr;
    qelkf_Unlock();
    if (!is_data && !is_index) {
        /* Not open here yet: the first bytes tell a data file. An index is
         * not open in this process, so this short look drops no lock. */
        char head[8] = {};
        int  fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return qelkf_Ret(KF_ERR_OPEN);
        ssize_t n = pread(fd, head, sizeof head, 0);
        close(fd);
        is_data = n == static_cast<ssize_t>(sizeof head) && memcmp(head, "QELKFDAT", 8) == 0;
    }
    if (is_data) {
        {
            QelKFGuard guard;
            if (!qelkf_FreeRange(set, filno, 1))
                return qelkf_Ret(KF_ERR_FILNO);
        }
        ArcKFPData *d = nullptr;
        int         rc = qelkf_DataOpen(path, !readonly, &d);
        if (rc != KF_OK)
            return qelkf_Ret(rc);
        QelKFGuard     guard;
        ArcKFPDataUse *du = new (std::nothrow) ArcKFPDataUse{d, readonly || !d->rw};
        if (du == nullptr || !qelkf_FreeRange(set, filno, 1)) {
            delete du;
            qelkf_DataRelease(d, set);
            return qelkf_Ret(du == nullptr ? KF_ERR_MEMORY : KF_ERR_FILNO);
        }
        set->slot[filno] = ArcKFPSlot{du, nullptr, 0};
        return qelkf_Ret(KF_OK);
    }
    QelKFGuard guard;
    return qelkf_Ret(qelkf_OpenIndex(set, filno, path, st, readonly));
}

int CLSFIL(ArcKFSet *set, int filno, int)
{
    QelKFGuard guard;
    if (set == nullptr)
        return qelkf_Ret(KF_ERR_ARGUMENT);
    if (filno < 0 || filno >= KF_MAX_FILNO)
        return qelkf_Ret(KF_ERR_NOTOPEN);
    ArcKFPSlot s = set->slot[filno];
    if (s.du == nullptr && (s.iu == nullptr || s.member != 0))
        return qelkf_Ret(KF_ERR_NOTOPEN);
    int  rc = KF_OK;
    bool live = s.du != nullptr ? s.du->data->gen == qelkf_gen.load() : qelkf_UseLive(s.iu);
    bool pending = s.du != nullptr ? s.du->data->writer == set : s.iu->wtxn != nullptr;
    if (live && pending && qelkf_CommitLocked(set) != KF_OK)
        rc = KF_ERR_CLOSE;
    if (s.du != nullptr)
        qelkf_DataUseClose(set, filno);
    else
        qelkf_UseClose(set, s.iu);
    return qelkf_Ret(rc);
}

/* ---- records --------------------------------------------------------------------------------- */

uint32_t NEWREC(ArcKFSet *set, int datno)
{
    QelKFGuard     guard;
    ArcKFPDataUse *du = nullptr;
    uint32_t       pos = 0;
    int            rc = qelkf_Data(set, datno, &du);
    if (rc == KF_OK)
        rc = du->readonly ? KF_ERR_READONLY : qelkf_DataNew(du->data, set, &pos);
    qelkf_Ret(rc);
    return rc == KF_OK ? pos : 0;
}

int WRTREC(ArcKFSet *set, int datno, uint32_t recbyt, const void *recptr)
{
    QelKFGuard     guard;
    ArcKFPDataUse *du = nullptr;
    int            rc = qelkf_Data(set, datno, &du);
    if (rc == KF_OK && recptr == nullptr)
        rc = KF_ERR_ARGUMENT;
    if (rc == KF_OK)
        rc = du->readonly ? KF_ERR_READONLY : qelkf_DataWrite(du->data, set, recbyt, recptr);
    return qelkf_Ret(rc);
}

int REDREC(ArcKFSet *set, int datno, uint32_t recbyt, void *recptr)
{
    QelKFGuard     guard;
    ArcKFPDataUse *du = nullptr;
    int            rc = qelkf_Data(set, datno, &du);
    if (rc == KF_OK && recptr == nullptr)
        rc = KF_ERR_ARGUMENT;
    if (rc == KF_OK)
        rc = qelkf_DataRead(du->data, set, recbyt, recptr);
    return qelkf_Ret(rc);
}

/* ---- keys ---------------------------------------------------------------------------------------
 */

int ADDKEY(ArcKFSet *set, int keyno, const void *target, uint32_t recbyt, int)
{
    return qelkf_KeyChange(set, keyno, target, recbyt, true);
}

int ArcKF_DeleteKey(ArcKFSet *set, int keyno, const void *target, uint32_t recbyt)
{
    return qelkf_KeyChange(set, keyno, target, recbyt, false);
}

uint32_t FRSKEY(ArcKFSet *set, int keyno, void *idxval)
{
    return qelkf_Search(set, keyno, QELKF_FIRST, nullptr, idxval);
}

uint32_t LSTKEY(ArcKFSet *set, int keyno, void *idxval)
{
    return qelkf_Search(set, keyno, QELKF_LAST, nullptr, idxval);
}

uint32_t GTEKEY(ArcKFSet *set, int keyno, const void *target, void *idxval)
{
    return qelkf_Search(set, keyno, QELKF_GTE, target, idxval);
}

uint32_t GTKEY(ArcKFSet *set, int keyno, const void *target, void *idxval)
{
    return qelkf_Search(set, keyno, QELKF_GT, target, idxval);
}

uint32_t LTEKEY(ArcKFSet *set, int keyno, const void *target, void *idxval)
{
    return qelkf_Search(set, keyno, QELKF_LTE, target, idxval);
}

uint32_t LTKEY(ArcKFSet *set, int keyno, const void *target, void *idxval)
{
    return qelkf_Search(set, keyno, QELKF_LT, target, idxval);
}

uint32_t NXTKEY(ArcKFSet *set, int keyno, void *idxval)
{
    return qelkf_Search(set, keyno, QELKF_NEXT, nullptr, idxval);
}

uint32_t PRVKEY(ArcKFSet *set, int keyno, void *idxval)
{
    return qelkf_Search(set, keyno, QELKF_PREV, nullptr, idxval);
}

int XFMKEY(int mode, int len, void *buf)
{
    if (mode == KF_XFM_NONE)
        return qelkf_Ret(len >= 0 ? KF_OK : KF_ERR_MODE);
    if (buf == nullptr)
        return qelkf_Ret(KF_ERR_ARGUMENT);
    unsigned char *p = static_cast<unsigned char *>(buf);
    uint64_t       bits = 0;
    if (mode == KF_XFM_INT && (len == 2 || len == 4 || len == 8)) {
        /* Two's complement with the sign bit flipped orders as unsigned. */
        if (len == 2) {
            int16_t v;
            memcpy(&v, p, 2);
            bits = static_cast<uint16_t>(v) ^ 0x8000u;
        } else if (len == 4) {
            int32_t v;
            memcpy(&v, p, 4);
            bits = static_cast<uint32_t>(v) ^ 0x80000000u;
        } else {
            int64_t v;
            memcpy(&v, p, 8);
            bits = static_cast<uint64_t>(v) ^ 0x8000000000000000ull;
        }
    } else if (mode == KF_XFM_DOUBLE && (len == 4 || len == 8)) {
        /* IEEE bits: a positive value gets its sign bit set, a negative one
         * all bits flipped, so larger magnitudes of negatives sort lower. */
        uint64_t sign;
        if (len == 8) {
            double v;
            memcpy(&v, p, 8);
            if (v == 0.0)
                v = 0.0;
            memcpy(&bits, &v, 8);
            sign = 0x8000000000000000ull;
        } else {
            float v;
            memcpy(&v, p, 4);
            if (v == 0.0f)
                v = 0.0f;
            uint32_t b32;
            memcpy(&b32, &v, 4);
            bits = b32;
            sign = 0x80000000u;
        }
        bits = (bits & sign) != 0 ? ~bits : bits ^ sign;
    } else {
        return qelkf_Ret(KF_ERR_MODE);
    }
    for (int i = len - 1; i >= 0; i--) {
        p[i] = static_cast<unsigned char>(bits);
        bits >>= 8;
    }
    return qelkf_Ret(KF_OK);
}

/* ---- commit, rollback and upkeep
 * ------------------------------------------------------------------ */

int ArcKF_Commit(ArcKFSet *set)
{
    QelKFGuard guard;
    if (set == nullptr)
        return qelkf_Ret(KF_ERR_ARGUMENT);
    return qelkf_Ret(qelkf_CommitLocked(set));
}

int ArcKF_Rollback(ArcKFSet *set)
{
    QelKFGuard guard;
    if (set == nullptr)
        return qelkf_Ret(KF_ERR_ARGUMENT);
    qelkf_RollbackLocked(set);
    return qelkf_Ret(KF_OK);
}

int ArcKF_Refresh(ArcKFSet *set)
{
    QelKFGuard guard;
    if (set == nullptr)
        return qelkf_Ret(KF_ERR_ARGUMENT);
    for (int no = 0; no < KF_MAX_FILNO; no++) {
        ArcKFPIndexUse *u = set->slot[no].iu;
        if (u != nullptr && set->slot[no].member == 0 && u->wtxn == nullptr)
            qelkf_UseDropRead(u);
    }
    return qelkf_Ret(KF_OK);
}

int ArcKF_DataInfo(ArcKFSet *set, int datno, uint32_t *reclen, uint32_t *first, uint32_t *records)
{
    QelKFGuard     guard;
    ArcKFPDataUse *du = nullptr;
    int            rc = qelkf_Data(set, datno, &du);
    if (rc != KF_OK)
        return qelkf_Ret(rc);
    if (reclen != nullptr)
        *reclen = du->data->reclen;
    if (first != nullptr)
        *first = du->data->hdrlen;
    if (records != nullptr)
        *records = qelkf_DataRecords(du->data, set);
    return qelkf_Ret(KF_OK);
}

int ArcKF_Truncate(ArcKFSet *set, int datno, uint32_t records)
{
    QelKFGuard     guard;
    ArcKFPDataUse *du = nullptr;
    int            rc = qelkf_Data(set, datno, &du);
    if (rc == KF_OK && du->readonly)
        rc = KF_ERR_READONLY;
    else if (rc == KF_OK && qelkf_Pending(set))
        rc = KF_ERR_BUSY;
    else if (rc == KF_OK)
        rc = qelkf_DataTruncate(du->data, set, records);
    return qelkf_Ret(rc);
}

int ArcKF_Unlink(const char *path)
{
    if (path == nullptr)
        return qelkf_Ret(KF_ERR_ARGUMENT);
    QelKFGuard  guard;
    struct stat st {
    };
    if (stat(path, &st) == 0) {
        ArcKFPIndex *x = qelkf_FindIndex(st.st_dev, st.st_ino);
        if (qelkf_DataIsOpen(st.st_dev, st.st_ino) || (x != nullptr && x->refs > 0))
            return qelkf_Ret(KF_ERR_BUSY);
        /* Kept open only for reuse: closed before the file goes. */
        if (x != nullptr)
            qelkf_IndexDrop(x);
        qelkf_DataCloseIdle("", st.st_dev, st.st_ino, QELKF_IDLE_FILES);
    }
    if (unlink(path) != 0 && errno != ENOENT)
        return qelkf_Ret(KF_ERR_OPEN);
    std::string lock = std::string(path) + "-lock";
    unlink(lock.c_str());
    return qelkf_Ret(KF_OK);
}

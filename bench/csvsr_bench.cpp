/*
 * Saved-state images: a session (two migration servers, three server
 * groups, a printer, two groups of the user, a local connection with its
 * configuration text) and its folder list of 40 folders, each written,
 * sealed, opened and rebuilt per iteration, as one request of the web
 * engine does at its end and the next at its start. The peer in the same
 * run is a plain copy of the same sealed bytes. Counters: sessions (both
 * images) per second of each, and the bytes of the two images.
 */
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "com/lg/qelcsvi.h"
#include "sec/qelseckey.h"

namespace
{

// Times a filled session going into two sealed images and back, with a bare copy of the sealed
// bytes as the yardstick. Session builds the record once, outside the timed loop. Each iteration
// then runs Save, which seals the server part and the folder list separately, and Restore, which
// opens both, rebuilds a second session from them and frees it. Built and rebuilt sessions alike
// end in FreeSession.
ArcGroup *NewGroup(const char *name)
{
    ArcGroup *g = static_cast<ArcGroup *>(calloc(1, sizeof(ArcGroup)));
    strcpy(g->name, name);
    strcpy(g->desc, "a group of the benchmark");
    return g;
}

// Builds everything with calloc and strdup, since FreeSession releases this session by the same
// calls as a rebuilt one. The zero fill ends each list and leaves unset members null or zero,
// which the linking below relies on. The caller owns the result.
CommonServerInternalServer *Session()
{
    auto *pS =
        static_cast<CommonServerInternalServer *>(calloc(1, sizeof(CommonServerInternalServer)));
    strcpy(pS->Server.name, "BENCH");
    pS->Server.con_info.type = ARC_CONNECT_TYPE_LOCAL;
    pS->Server.con_info.u.local.yb_name = strdup("BENCH");
    pS->Server.con_info.u.local.yb_cfg = strdup("[@SRV@_BENCH]\nDIRECTORY=/srv/archive/bench\n");
    pS->Server.sec_id = static_cast<ArcSecId *>(calloc(1, sizeof(ArcSecId)));
    pS->Server.sec_id->ids = strdup("IN (1001, 80001, 80002)");
    pS->Server.system = static_cast<ArcSystem *>(calloc(1, sizeof(ArcSystem)));
    strcpy(pS->User.userid, "CLERK");
    // m holds the address of the link to fill next: first the list head, then the next member of
    // the newest entry. That keeps the names in order without a special case for the first: MIGR1,
    // MIGR2, null.
    ArcMigrServer **m = &pS->Server.migr_srvr;
    for (const char *name : {"MIGR1", "MIGR2"}) {
        *m = static_cast<ArcMigrServer *>(calloc(1, sizeof(ArcMigrServer)));
        strcpy((*m)->srvr.name, name);
        m = &(*m)->next;
    }
    ArcGroupList **g = &pS->Server.grp_list;
    for (const char *name : {"G1", "G2", "G3"}) {
        *g = static_cast<ArcGroupList *>(calloc(1, sizeof(ArcGroupList)));
        (*g)->group = NewGroup(name);
        g = &(*g)->next;
    }
    pS->Server.prt_list = static_cast<ArcPrinterList *>(calloc(1, sizeof(ArcPrinterList)));
    pS->Server.prt_list->prt = static_cast<ArcPrinter *>(calloc(1, sizeof(ArcPrinter)));
    for (const char *name : {"NOTES", "OTHER"}) {
        auto *c = static_cast<CommonServerInternalClientGroup *>(
            calloc(1, sizeof(CommonServerInternalClientGroup)));
        c->pArcGroup = NewGroup(name);
        // This list also keeps its tail in the record, so the first entry sets both ends: NOTES
        // becomes first and last, then OTHER is hung behind it and becomes last.
        if (pS->pClientGroupLast != nullptr)
            pS->pClientGroupLast->pNext = c;
        else
            pS->pClientGroupFirst = c;
        pS->pClientGroupLast = c;
    }
    for (int i = 0; i < 40; ++i) {
        auto *f = static_cast<CommonServerInternalFolder *>(
            calloc(1, sizeof(CommonServerInternalFolder)));
        f->pArcFolderOrig = static_cast<ArcFolder *>(calloc(1, sizeof(ArcFolder)));
        snprintf(f->Name, sizeof f->Name, "Statements %02d", i);
        snprintf(f->pArcFolderOrig->name, sizeof f->pArcFolderOrig->name, "Statements %02d", i);
        strcpy(f->pArcFolderOrig->desc, "monthly statements of one branch");
        f->pPrev = pS->pFolderLast;
        if (pS->pFolderLast != nullptr)
            pS->pFolderLast->pNext = f;
        else
            pS->pFolderFirst = f;
        pS->pFolderLast = f;
    }
    return pS;
}

void FreeSession(CommonServerInternalServer *pS)
{
    // The folders go first and the head is cleared, so that the record no longer leads to them
    // from there when CsFreeSessionRecord takes it.
    CsImgFreeFolderNames(pS->pFolderFirst);
    pS->pFolderFirst = nullptr;
    CsFreeSessionRecord(pS);
}

struct Sealed {
    std::vector<unsigned char> srv, fnm;
};

Sealed Save(const ArcKey &key, const CommonServerInternalServer *pS)
{
    Sealed out;
    // Each buffer starts with room for 65,536 bytes and is cut to the n bytes reported, so that
    // Restore and the plain copy work on the image alone.
    out.srv.resize(1 << 16);
    out.fnm.resize(1 << 16);
    size_t n = 0;
    CsImgSaveSealed(
        [](CsImageWriter *w, const void *c) {
            CsImgWriteServer(w, static_cast<const CommonServerInternalServer *>(c));
        },
        pS, &key, "srv", "b.srv", out.srv.data(), out.srv.size(), &n);
    out.srv.resize(n);
    CsImgSaveSealed(
        [](CsImageWriter *w, const void *c) {
            CsImgWriteFolderNames(w, static_cast<const CommonServerInternalServer *>(c));
        },
        pS, &key, "fnm", "b.fnm", out.fnm.data(), out.fnm.size(), &n);
    out.fnm.resize(n);
    return out;
}

bool Restore(const ArcKey &key, const Sealed &s)
{
    unsigned char *plain = nullptr;
    size_t         len = 0;
    if (!CsImgOpen(&key, "srv", "b.srv", s.srv.data(), s.srv.size(), &plain, &len))
        return false;
    CommonServerInternalServer *pS = CsImgReadServer(plain, len);
    // Released before the null test, so that a failed rebuild gives the buffer back too; the
    // second CsImgOpen then reuses plain and len.
    CsImgFreePlain(plain, len);
    if (pS == nullptr)
        return false;
    if (!CsImgOpen(&key, "fnm", "b.fnm", s.fnm.data(), s.fnm.size(), &plain, &len))
        return false;
    int ok = 0;
    // The folder reader takes the rebuilt session, so the server image has to be read first.
    // Success is judged by ok, not by the returned list.
    pS->pFolderFirst = CsImgReadFolderNames(plain, len, pS, &ok);
    CsImgFreePlain(plain, len);
    FreeSession(pS);
    return ok != 0;
}

void BM_SaveRestoreSealed(benchmark::State &state)
{
    ArcKey key;
    memset(key.bytes, 9, sizeof key.bytes);
    CommonServerInternalServer *pS = Session();
    size_t                      bytes = 0;
    for (auto _ : state) {
        Sealed s = Save(key, pS);
        bytes = s.srv.size() + s.fnm.size();
        if (!Restore(key, s))
            state.SkipWithError("an image did not come back");
    }
    FreeSession(pS);
    // An iteration counts once although it handles two images: 1,000 iterations in 0.5 s show as
    // 2,000.
    state.counters["images_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["image_bytes"] = static_cast<double>(bytes);
}

void BM_PlainCopy(benchmark::State &state)
{
    ArcKey key;
    memset(key.bytes, 9, sizeof key.bytes);
    CommonServerInternalServer *pS = Session();
    Sealed                      s = Save(key, pS);
    FreeSession(pS);
    for (auto _ : state) {
        // New vectors in each pass put allocation and release into the measured time along with
        // the copy. DoNotOptimize keeps the compiler from dropping copies that nothing reads.
        std::vector<unsigned char> a(s.srv), b(s.fnm);
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
    }
    state.counters["images_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_SaveRestoreSealed);
BENCHMARK(BM_PlainCopy);

} // namespace

BENCHMARK_MAIN();

/*
 * The document image: a retrieved document with two notes, ten line-data
 * fields, a viewer text, two user views and the session's storage set of
 * two nodes, written, sealed, opened and rebuilt per iteration, as one
 * request of the web engine does at its end and the next at its start. The
 * peer in the same run is a plain copy of the same sealed bytes. Counters:
 * documents per second of each, and the bytes of the sealed image.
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

// Times a document's round trip through one sealed image against a bare copy of the sealed bytes.
// Bed holds the document and the session parts it refers to as plain members wired together by
// pointers. Save writes and seals from it; Restore opens the image, rebuilds the document and
// frees the result. Because Bed points into itself, it has to stay where it was built, so Save
// takes it by reference.
struct Bed {
    CommonServerInternalServer     s{};
    CommonServerInternalDoc        d{};
    CommonServerInternalNoteInfo   info{};
    CommonServerInternalNote       notes[2]{};
    ArcAnn                         anns[2]{};
    CommonServerInternalUserView   views[2]{};
    CommonServerInternalStorageSet set{};
    ArcStorageSet                  aset{};
    ArcStorageNode                 nodes[2]{};
    CsvLDField                     ld[10]{};
    std::string                    text[2] = {"Customer called about the card payment.",
                                              "New address confirmed at the branch counter."};
    std::string                    view = "[VIEW]\nZoom=100\n";

    Bed()
    {
        d.UserDoc.Type = 'L';
        d.UserDoc.NumSegments = 1;
        d.UserDoc.NumLDFields = 10;
        d.UserDoc.pLDFields = ld;
        for (int k = 0; k < 10; ++k)
            snprintf(ld[k].Desc, sizeof ld[k].Desc, "Field %d", k);
        d.UserDoc.pFixedViewBufferForAscii = &view[0];
        strcpy(d.DocHandle.name, "1FAA1");
        d.DocHandle.len = 4096;
        d.pNoteInfo = &info;
        info.NotesRetrieved = 1;
        for (int k = 0; k < 2; ++k) {
            // The annotation and its note share one buffer owned by text, so neither frees it, and
            // the strings must not be reassigned or resized while these pointers are in use.
            anns[k].text_buf = &text[k][0];
            strcpy(anns[k].userid, "CLERK");
            notes[k].pArcAnn = &anns[k];
            notes[k].UserNote.pText = anns[k].text_buf;
            // The first pass can link both notes because the array entries already have their
            // addresses; notes[1].pNext stays null from the initialiser and ends the list.
            if (k == 0) {
                info.pNoteFirst = &notes[0];
                notes[0].pNext = &notes[1];
            }
        }
        info.pNoteLast = &notes[1];
        info.NumNotes = 2;
        s.pUserViewFirst = &views[0];
        views[0].pNext = &views[1];
        s.pUserViewLast = &views[1];
        d.pUserView = &views[1];
        // The count has to be kept equal to the length of nodes, as the pointer alone does not
        // tell it.
        aset.node_num = 2;
        aset.nodes = nodes;
        strcpy(aset.name, "Cache Only");
        strcpy(nodes[0].name, "CACHE1");
        strcpy(nodes[1].name, "CACHE2");
        set.pArcStorageSet = &aset;
        s.pStorageSetFirst = s.pStorageSetLast = &set;
    }
};

// Carries the two pointers CsImgWriteDoc needs through the single untyped argument of the writer
// callback.
struct Ctx {
    const CommonServerInternalServer *pS;
    const CommonServerInternalDoc    *d;
};

std::vector<unsigned char> Save(const ArcKey &key, const Bed &b)
{
    std::vector<unsigned char> out(1 << 16);
    size_t                     n = 0;
    Ctx                        c = {&b.s, &b.d};
    CsImgSaveSealed(
        [](CsImageWriter *w, const void *p) {
            const Ctx *x = static_cast<const Ctx *>(p);
            CsImgWriteDoc(w, x->pS, x->d, nullptr);
        },
        &c, &key, "idoc", "b.idoc", out.data(), out.size(), &n);
    out.resize(n);
    return out;
}

bool Restore(const ArcKey &key, const std::vector<unsigned char> &img)
{
    unsigned char *plain = nullptr;
    size_t         len = 0;
    if (!CsImgOpen(&key, "idoc", "b.idoc", img.data(), img.size(), &plain, &len))
        return false;
    CsImgDocImage di;
    int           ok = CsImgReadDoc(plain, len, nullptr, nullptr, &di);
    // The plain bytes go back whether or not the read worked, while di is freed only after a
    // reported success.
    CsImgFreePlain(plain, len);
    if (ok)
        CsImgFreeDocImage(&di);
    return ok != 0;
}

void BM_DocSaveRestoreSealed(benchmark::State &state)
{
    ArcKey key;
    memset(key.bytes, 9, sizeof key.bytes);
    // Built before the loop, so its wiring is not timed; Save takes it as const, and each
    // iteration starts from the same document.
    Bed    b;
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<unsigned char> img = Save(key, b);
        bytes = img.size();
        if (!Restore(key, img))
            state.SkipWithError("the image did not come back");
    }
    state.counters["docs_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // This is the size of the last image, not a sum over the iterations.
    state.counters["image_bytes"] = static_cast<double>(bytes);
}

void BM_DocPlainCopy(benchmark::State &state)
{
    ArcKey key;
    memset(key.bytes, 9, sizeof key.bytes);
    Bed                        b;
    std::vector<unsigned char> img = Save(key, b);
    for (auto _ : state) {
        // The copy is made and destroyed within the iteration, so the time includes its allocation
        // and release.
        std::vector<unsigned char> a(img);
        benchmark::DoNotOptimize(a.data());
    }
    state.counters["docs_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_DocSaveRestoreSealed);
BENCHMARK(BM_DocPlainCopy);

} // namespace

BENCHMARK_MAIN();

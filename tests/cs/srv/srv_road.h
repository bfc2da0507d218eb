/*
 * srv_road.h - the steps of the main road on any session, local or network:
 * the folders a session may open, a folder opened by name, a group of a
 * folder, a search with its hits kept, a group's storage set and the data
 * of one document. The server-half tests, the load test and the network
 * benchmark run the same steps on both roads with these.
 */
#ifndef QEL_TESTS_XPORTSRV_SRV_ROAD_H
#define QEL_TESTS_XPORTSRV_SRV_ROAD_H

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cs/api/qelcsapi.h"
#include "cs/priv/qelpriv.h"

namespace srvt
{

/* Runs fn() with the session's pri_cb set to cb for its length. */
template <class Fn>
ArcCS With(ArcServer *s, void *cb, Fn fn)
{
    void *saved = s->pri_cb;
    s->pri_cb = cb;
    ArcCS rc = fn();
    s->pri_cb = saved;
    return rc;
}

/* The folders the session may open: id and name, in catalogue order. */
inline std::vector<std::pair<ArcFid, std::string>> Folders(ArcServer *s, ArcCS *rc)
{
    std::vector<std::pair<ArcFid, std::string>> out;
    *rc = With(s, &out, [&] {
        return ArcCS_FolderQuery(
            s, nullptr, nullptr, nullptr, 0, nullptr, [](void *pri, ArcFolder *f) {
                static_cast<std::vector<std::pair<ArcFid, std::string>> *>(pri)->push_back(
                    {f->fid, f->name});
                return 1;
            });
    });
    return out;
}

/* An opened folder, freed with it (declared before the hits of its groups,
 * so that they go first). */
struct FolderFree {
    void operator()(ArcFolder *f) const { ArcCS_FolderFree(f); }
};
using FolderPtr = std::unique_ptr<ArcFolder, FolderFree>;

/* The folder of that name, opened (freed with ArcCS_FolderFree), or none;
 * *rc is the last step's result (ARCCS_NOT_EXIST when the session does not
 * see it). */
inline ArcFolder *Open(ArcServer *s, const std::string &name, ArcCS *rc)
{
    auto folders = Folders(s, rc);
    *rc = ARCCS_NOT_EXIST;
    for (auto &f : folders) {
        if (f.second != name)
            continue;
        ArcFolder *folder = nullptr;
        *rc = ArcCS_FolderGetInfo(s, f.first, nullptr, nullptr, &folder);
        if (*rc == ARCCS_OKAY)
            return folder;
        ArcCS_FolderFree(folder);
        return nullptr;
    }
    return nullptr;
}

/* The group of that name among the folder's groups, or none. */
inline ArcApplGroup *GroupOf(ArcFolder *f, const char *name)
{
    for (int i = 0; f != nullptr && i < f->appl_grp_num; ++i)
        if (strcmp(f->appl_grps[i].name, name) == 0)
            return &f->appl_grps[i];
    return nullptr;
}

/* The documents a search found, kept until the list goes. */
struct HitList {
    ArcApplGroup         *ag = nullptr;
    std::vector<ArcDoc *> docs;
    HitList() = default;
    HitList(const HitList &) = delete;
    HitList &operator=(const HitList &) = delete;
    ~HitList()
    {
        for (ArcDoc *d : docs)
            ArcCS_DocFree(ag, d);
    }
};

inline ArcCS Search(ArcServer *s, ArcApplGroup *ag, const std::string &sql, HitList *hits)
{
    hits->ag = ag;
    std::string text = sql;
    return With(s, hits, [&] {
        return ArcCS_DocQuery(s, ag, &text[0], nullptr, nullptr, nullptr, 0, 'N',
                              ARCCS_DOC_HIT_EXTRA, [](void *pri, ArcDoc *d) {
                                  static_cast<HitList *>(pri)->docs.push_back(d);
                                  return 0;
                              });
    });
}

/* The number of hits of a search, none kept. */
inline size_t CountHits(ArcServer *s, ArcApplGroup *ag, const std::string &sql, ArcCS *rc)
{
    size_t      n = 0;
    std::string text = sql;
    *rc = With(s, &n, [&] {
        return ArcCS_DocQuery(s, ag, &text[0], nullptr, nullptr, nullptr, 0, 'N', 0,
                              [](void *pri, ArcDoc *) {
                                  ++*static_cast<size_t *>(pri);
                                  return 1;
                              });
    });
    return n;
}

/* The group's storage set with its node sessions (freed with
 * ArcCS_StorageSetFree), or none. */
inline ArcStorageSet *StorageSet(ArcServer *s, const ArcApplGroup *ag, ArcCS *rc)
{
    ArcStorageSet *sset = nullptr;
    *rc = With(s, s, [&] {
        return ArcCS_StorageSetGetInfo(s, ag->sid, nullptr, ArcPRIV_SSetGetInfoFunc, &sset);
    });
    return sset;
}

/* The data of a document as the data callback gets it; stop_after, when
 * set, cancels the call from the callback once that many pieces came. */
struct Data {
    ArcServer  *s = nullptr;
    std::string bytes;
    int         pieces = 0;
    int         stop_after = 0;
};

inline ArcCS Retrieve(ArcServer *s, ArcApplGroup *ag, ArcStorageSet *sset, ArcDoc *doc, Data *data)
{
    data->s = s;
    ArcAppl *appl = ag->appl_num > 0 ? &ag->appls[0] : nullptr;
    return With(s, data, [&] {
        return ArcCS_DocGet(
            s, ag, appl, sset, doc, nullptr, appl != nullptr ? appl->doc_type : 'L', ARC_COMP_NONE,
            'N',
            [](void *pri, char *buf, size_t len) {
                Data *d = static_cast<Data *>(pri);
                d->bytes.append(buf, len);
                if (++d->pieces == d->stop_after)
                    ArcCS_Cancel(d->s);
                return 1;
            },
            nullptr, 0);
    });
}

/* The same with the group's storage set fetched for the call. */
inline ArcCS Retrieve(ArcServer *s, ArcApplGroup *ag, ArcDoc *doc, Data *data)
{
    ArcCS          rc = ARCCS_OKAY;
    ArcStorageSet *sset = StorageSet(s, ag, &rc);
    if (rc == ARCCS_OKAY)
        rc = Retrieve(s, ag, sset, doc, data);
    ArcCS_StorageSetFree(sset);
    return rc;
}

/* Data to store, handed out in pieces of at most piece bytes. */
struct Supply {
    std::string data;
    size_t      at = 0;
    size_t      piece = static_cast<size_t>(-1);

    static int Func(void *pri, char **data, size_t *len)
    {
        Supply *s = static_cast<Supply *>(pri);
        size_t  left = s->data.size() - s->at;
        size_t  n = left < s->piece ? left : s->piece;
        *data = n > 0 ? &s->data[s->at] : nullptr;
        *len = n;
        s->at += n;
        return 0;
    }
};

} // namespace srvt

#endif

/*
 * cssmfix.h - a started storage manager over a local archive in a private
 * test directory, with one application group and two storage nodes.
 *
 * The archive root <dir>/arch/ is drive 1 of the volume set "SET" (its
 * volume file names volume 1), so the cache lies in <root>SET/ and the
 * primary node's objects (volume 1) in <root>data/. With a second drive,
 * <dir>/drive2/ holds volume 2, the secondary node's.
 */
#ifndef QEL_CSSMFIX_H
#define QEL_CSSMFIX_H

#include "cs/sm/qelcssm.h"
#include "sadb/sadbfix.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

/* Collects what a data callback receives. keep: answer 0 and hold the
 * buffers (freed by the destructor). */
struct Sink {
    std::string         data;
    int                 pieces = 0;
    int                 ends = 0;
    bool                keep = false;
    std::vector<char *> kept;
    ~Sink() { Release(); }
    void Release()
    {
        for (char *p : kept)
            free(p);
        kept.clear();
    }
};

inline int SinkFunc(void *pri_cb, char *buf, size_t len)
{
    auto *s = static_cast<Sink *>(pri_cb);
    if (buf == nullptr && len == 0) {
        ++s->ends;
        return 1;
    }
    s->data.append(buf, len);
    ++s->pieces;
    if (!s->keep)
        return 1;
    s->kept.push_back(buf);
    return 0;
}

/* Supplies pieces to a store with one ownership answer: 1 hands over
 * malloc'ed copies, 0 and -1 hand out the supplier's own texts. */
struct Supply {
    std::vector<std::string> pieces;
    int                      answer = 0;
    size_t                   next = 0;
};

inline int SupplyFunc(void *pri_cb, char **data, size_t *len)
{
    auto *s = static_cast<Supply *>(pri_cb);
    if (s->next == s->pieces.size()) {
        *data = nullptr;
        *len = 0;
        return s->answer;
    }
    std::string &p = s->pieces[s->next++];
    if (s->answer == 1) {
        *data = static_cast<char *>(malloc(p.size()));
        memcpy(*data, p.data(), p.size());
    } else {
        *data = &p[0];
    }
    *len = p.size();
    return s->answer;
}

/* Runs the compression front end over a whole text. */
inline std::string Recompress(ArcCompressType in, ArcCompressType out, const std::string &text)
{
    ArcCompressHandle h = nullptr;
    if (ArcCOMP_CompressInit(in, out, 0, 0, nullptr, &h) != ARC_COMP_RC_OKAY)
        return "<init failed>";
    std::string                result;
    std::vector<unsigned char> chunk(40000);
    std::string                input = text;
    for (int pass = 0; pass < 2; ++pass) {
        auto     *p = reinterpret_cast<unsigned char *>(pass == 0 ? &input[0] : nullptr);
        size_t    n = pass == 0 ? input.size() : 0;
        size_t    got = 0;
        ArcCompRC rc;
        while ((rc = ArcCOMP_CompressData(h, p, n, chunk.data(), chunk.size(), &got)) ==
               ARC_COMP_RC_OUTPUT_FULL)
            result.append(reinterpret_cast<char *>(chunk.data()), got);
        if (rc != ARC_COMP_RC_NEED_INPUT && rc != ARC_COMP_RC_FINISHED) {
            ArcCOMP_CompressTerm(h);
            return "<failed>";
        }
    }
    ArcCOMP_CompressTerm(h);
    return result;
}

/* A text that compresses, but not to nothing. */
inline std::string Text(size_t n)
{
    std::string s;
    s.reserve(n);
    unsigned v = 12345;
    while (s.size() < n) {
        v = v * 1103515245u + 12345u;
        s += "line " + std::to_string(v % 1000) + " of the statement\n";
    }
    s.resize(n);
    return s;
}

struct SmArchive {
    LocalArchive   arch;
    std::string    drive2;
    ArcApplGroup   ag{};
    ArcStorageNode pri{};
    ArcStorageNode sec{};
    bool           started = false;

    explicit SmArchive(bool second_drive = false)
    {
        arch.dir.write("arch/volume", "SET\n1\n");
        if (second_drive) {
            drive2 = arch.dir.path() + "/drive2/";
            mkdir(drive2.c_str(), 0700);
            arch.dir.write("drive2/volume", "SET\n2\n");
            arch.SetDirectory(arch.root + "," + drive2);
        }
        arch.WriteSystem();
        strcpy(arch.s()->name, "ARCHIVE");
        ag.agid = 5;
        strcpy(ag.name, "Statements");
        strcpy(ag.agid_name, "AAA");
        ag.sm_cache_exp_doc = 30;
        ag.sm_cache_mgrt = -1;
        ag.obj_size = 1000000;
        pri.nid = 1;
        strcpy(pri.name, "NODE1.SET");
        strcpy(pri.logon, "1");
        sec.nid = 2;
        strcpy(sec.name, "NODE2.SET");
        strcpy(sec.logon, "2");
        EXPECT_EQ(arch.Start(), ARCCS_OKAY);
        EXPECT_EQ(ArcCSSM_Startup(arch.s()), ARCCS_OKAY);
        started = true;
    }
    ~SmArchive()
    {
        if (started)
            ArcCSSM_Shutdown(arch.s());
    }
    SmArchive(const SmArchive &) = delete;
    SmArchive &operator=(const SmArchive &) = delete;

    ArcServer *s() { return arch.s(); }
    /* Where the cache and the primary node keep an object. */
    std::string CachePath(const std::string &group, const std::string &name) const
    {
        return arch.root + "SET/data/" + group + "/" + Kind(name) + "/" + name;
    }
    std::string NodePath(const std::string &drive, const std::string &group,
                         const std::string &name) const
    {
        return drive + "data/" + group + "/" + Kind(name) + "/" + name;
    }
    static std::string Kind(const std::string &name)
    {
        return ArcCSSM_IsDoc(name.c_str()) ? "DOC" : "RES";
    }
    /* Writes an object file where a back end would find it. */
    void Put(const std::string &path, const std::string &data) const
    {
        for (size_t i = 1; i < path.size(); ++i)
            if (path[i] == '/')
                mkdir(path.substr(0, i).c_str(), 0700);
        FILE *f = fopen(path.c_str(), "wb");
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
    }
    /* Stores text under name, compressed from 'D' to type, into the cache. */
    ArcCS StoreInCache(const char *name, const std::string &text, ArcCompressType type,
                       unsigned long *stored = nullptr)
    {
        Supply sup{{text}, 0, 0};
        void  *saved = s()->pri_cb;
        s()->pri_cb = &sup;
        ArcSMMask     mask = ARCSM_MASK_CACHE;
        unsigned long bytes = 0;
        ArcCS rc = ArcCSSM_ObjectStore(s(), &ag, &pri, nullptr, &mask, name, ARC_COMP_NONE, type,
                                       20000, &bytes, SupplyFunc);
        s()->pri_cb = saved;
        if (stored != nullptr)
            *stored = bytes;
        return rc;
    }
};

inline bool PathExists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

#endif

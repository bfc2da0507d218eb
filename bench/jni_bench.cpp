/*
 * Hit callbacks into a real VM: a session-API search (apiSearchWithSQL) of
 * the generated archive of 100,000 statements, every hit handed to the
 * Java folder object's HitCallback (its display values, signed document
 * id, type and location), beside the same search through client services
 * (CsvSearchFolderWithSQL) with a C callback that takes the same values
 * and document id, in the same run.
 *
 * The archive: the sample description in its generated mode, as bench_e2e
 * builds it, named as server JNIBENCH in the installation's instance
 * configuration for the length of the run. The VM is made in this process
 * (JNI_CreateJavaVM with -Xcheck:jni off) with the class BenchFolder
 * (bench/java), and the bridge's methods are called through their JNI
 * entry points. After the runs a summary gives hits per second of each and
 * the ratio bridge / client services. Files go to a private directory below
 * $QEL_BENCH_TMP (default /tmp), removed at the end. Not run by the tests.
 */
#include "com/lg/qelcsv.h"
#include "config/qelyb.h"
#include "profile/qelprof.h"
#include "qelbuild.h"
#include "sadb/qelann.h"
#include "tools/qelmkarch.h"

#include <benchmark/benchmark.h>
#include <jni.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <string>
#include <vector>

extern "C" {
jint Java_com_zel_vamo_yb_QelWWWInterface_initialize(JNIEnv *, jobject, jstring, jint);
jint Java_com_zel_vamo_yb_QelWWWInterface_terminate(JNIEnv *, jobject);
jint Java_com_zel_vamo_yb_QelWWWInterface_apiInitialize(JNIEnv *, jobject);
void Java_com_zel_vamo_yb_QelWWWInterface_apiTerminate(JNIEnv *, jobject, jint);
jint Java_com_zel_vamo_yb_QelWWWInterface_apiLogon(JNIEnv *, jobject, jint, jstring, jstring,
                                                   jstring, jint, jint, jstring, jobject);
jint Java_com_zel_vamo_yb_QelWWWInterface_apiLogoff(JNIEnv *, jobject, jint, jobject);
jint Java_com_zel_vamo_yb_QelWWWInterface_apiSearchWithSQL(JNIEnv *, jobject, jint, jobject,
                                                           jstring, jstring, jstring, jstring,
                                                           jobject);
}

namespace
{

long        kDocs = 100000; /* QEL_BENCH_DOCS may give fewer, for a quick run */
const char *kServer = "JNIBENCH";
const char *kFolder = "Retail Statements";
const char *kSql = "CUST_NO LIKE 'G%'";

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int RemoveEntry(const char *p, const struct stat *, int, struct FTW *)
{
    ::remove(p);
    return 0;
}

std::string InstanceConfig()
{
    char cfg[4096];
    QelYb_GetCommandPath(QELYB_QELINI_CFG, cfg, sizeof cfg);
    return cfg;
}

struct World {
    std::string dir, root;
    bool        ok = false;
    JavaVM     *vm = nullptr;
    JNIEnv     *env = nullptr;
    jint        handle = 0;
    jobject     folder = nullptr;
    jfieldID    hits = nullptr;
    CsvServer  *peer = nullptr;
    CsvFolder  *peer_folder = nullptr;

    World()
    {
        const char *base = getenv("QEL_BENCH_TMP");
        std::string tmpl =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qeljni.XXXXXX";
        if (mkdtemp(&tmpl[0]) == nullptr)
            return;
        dir = tmpl;
        if (const char *n = getenv("QEL_BENCH_DOCS"); n != nullptr && atol(n) > 0)
            kDocs = atol(n);
        QelMkArchOptions opt;
        opt.description = std::string(QEL_SOURCE_DIR) + "/examples/sample/sample.ini";
        opt.out_dir = dir + "/sample";
        opt.generate = kDocs;
        std::string err;
        if (QelMkArch_Build(opt, &err) != 0) {
            fprintf(stderr, "bench_jni: %s\n", err.c_str());
            return;
        }
        root = QelMkArch_ArchiveDir(opt.out_dir);
        while (root.size() > 1 && root.back() == '/')
            root.pop_back();
        std::string section = std::string("@SRV@_") + kServer;
        ArcPROF_WritePrivateProfileString(section.c_str(), "PROTOCOL", "1",
                                          InstanceConfig().c_str());
        ArcPROF_WritePrivateProfileString(section.c_str(), "DIRECTORY", root.c_str(),
                                          InstanceConfig().c_str());
        ArcDBP_SetUserProfile(QelMkArch_UserProfile(opt.out_dir).c_str());
        std::ofstream ini(dir + "/qelwww.ini");
        ini << "[configuration]\nCacheDir=" << dir << "\nCodepage=819\n[default browser]\n"
            << "MaxHits=1000000\n[" << section << "]\nPROTOCOL=1\nDIRECTORY=" << root << "\n";
        ini.close();
        ok = ini.good() && StartVm() && Logon();
    }

    bool StartVm()
    {
        std::string  cp = std::string("-Djava.class.path=") + QEL_BENCH_CLASSES;
        JavaVMOption options[1];
        options[0].optionString = &cp[0];
        JavaVMInitArgs args{};
        args.version = JNI_VERSION_1_8;
        args.nOptions = 1;
        args.options = options;
        if (JNI_CreateJavaVM(&vm, reinterpret_cast<void **>(&env), &args) != JNI_OK)
            return false;
        jclass cls = env->FindClass("com/zel/vamo/yb/bench/BenchFolder");
        if (cls == nullptr)
            return false;
        jmethodID ctor = env->GetMethodID(cls, "<init>", "(Ljava/lang/String;)V");
        hits = env->GetFieldID(cls, "hits", "J");
        jstring name = env->NewStringUTF(kFolder);
        folder = ctor != nullptr && name != nullptr ? env->NewObject(cls, ctor, name) : nullptr;
        return folder != nullptr && hits != nullptr;
    }

    bool Logon()
    {
        jstring cfg = env->NewStringUTF(dir.c_str());
        if (Java_com_zel_vamo_yb_QelWWWInterface_initialize(env, nullptr, cfg, 0) != 0)
            return false;
        handle = Java_com_zel_vamo_yb_QelWWWInterface_apiInitialize(env, nullptr);
        jstring server = env->NewStringUTF(kServer), user = env->NewStringUTF("CLERK"),
                pw = env->NewStringUTF("Ledger24"), local = env->NewStringUTF(root.c_str());
        if (Java_com_zel_vamo_yb_QelWWWInterface_apiLogon(env, nullptr, handle, server, user, pw,
                                                          'L', 0, local, nullptr) != 0)
            return false;
        /* The peer: a session of its own through client services. */
        CsvRtn rc = CsvLogon(kServer, kServer, "CLERK", "Ledger24", 'L', 0, root.c_str(), &peer);
        if (rc.RC != CSV_RC_OKAY)
            return false;
        rc = CsvOpenFolder(peer, kFolder, &peer_folder);
        return rc.RC == CSV_RC_OKAY;
    }

    ~World()
    {
        if (peer != nullptr)
            CsvLogoff(peer, 0);
        if (env != nullptr) {
            if (handle != 0) {
                Java_com_zel_vamo_yb_QelWWWInterface_apiLogoff(env, nullptr, handle, nullptr);
                Java_com_zel_vamo_yb_QelWWWInterface_apiTerminate(env, nullptr, handle);
            }
            Java_com_zel_vamo_yb_QelWWWInterface_terminate(env, nullptr);
        }
        if (!root.empty())
            ArcPROF_WritePrivateProfileString((std::string("@SRV@_") + kServer).c_str(), nullptr,
                                              nullptr, InstanceConfig().c_str());
        if (!dir.empty())
            nftw(dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
        /* The VM is left to the process's end. */
    }
};

/* Made in main and removed there, before the process's exit handlers run
 * (client services' own process state and the VM go after it). */
World *g_world = nullptr;

World &TheWorld()
{
    return *g_world;
}

struct Rate {
    double seconds = 0;
    long   hits = 0;
};
Rate g_bridge, g_peer;

void BM_BridgeHitCallback(benchmark::State &state)
{
    World &w = TheWorld();
    if (!w.ok) {
        state.SkipWithError("no archive or VM");
        return;
    }
    JNIEnv *env = w.env;
    jstring sql = env->NewStringUTF(kSql);
    for (auto _ : state) {
        env->SetLongField(w.folder, w.hits, 0);
        double t0 = Now();
        jint   rc = Java_com_zel_vamo_yb_QelWWWInterface_apiSearchWithSQL(
              env, nullptr, w.handle, w.folder, sql, nullptr, nullptr, nullptr, nullptr);
        g_bridge.seconds += Now() - t0;
        long n = static_cast<long>(env->GetLongField(w.folder, w.hits));
        g_bridge.hits += n;
        if (rc != 0 || n != kDocs) {
            state.SkipWithError("the search did not hand over every hit");
            break;
        }
        state.SetItemsProcessed(state.items_processed() + n);
    }
    env->DeleteLocalRef(sql);
}

long g_peer_count = 0;
char g_sink = 0;

/* What the bridge's callback takes of a hit, without the VM. */
CsvBool PeerCallback(CsvFolder *folder, CsvHit *hit, long, long, long)
{
    CsvServer *srv = TheWorld().peer;
    for (CsvNum i = 0; i < folder->NumDisplayCrit; ++i) {
        const char *v = CsvGetHitValue(srv, folder, hit, folder->DisplayOrder[i]);
        g_sink ^= v != nullptr ? v[0] : 0;
    }
    int               len = CsvSaveHitInBuffer(srv, folder, hit, nullptr, 0, 0, 0, 0, nullptr, 0);
    std::vector<char> id(static_cast<size_t>(len > 0 ? len : 0) + 1);
    CsvSaveHitInBuffer(srv, folder, hit, nullptr, 0, 0, 0, 0, id.data(), 0);
    g_sink ^= id[0] ^ static_cast<char>(CsvGetDocTypeForHit(hit)) ^
              static_cast<char>(CsvGetHitDocLocation(hit));
    ++g_peer_count;
    return 1;
}

void BM_ClientServicesCallback(benchmark::State &state)
{
    World &w = TheWorld();
    if (!w.ok) {
        state.SkipWithError("no archive or VM");
        return;
    }
    std::string cond = std::string("(") + kSql + ")";
    for (auto _ : state) {
        g_peer_count = 0;
        double t0 = Now();
        CsvDestroyAllHits(w.peer, w.peer_folder);
        CsvRtn rc = CsvSearchFolderWithSQL(w.peer, w.peer_folder, cond.c_str(), "", "", nullptr,
                                           nullptr, 0, PeerCallback, nullptr);
        g_peer.seconds += Now() - t0;
        g_peer.hits += g_peer_count;
        if (rc.RC != CSV_RC_OKAY || g_peer_count != kDocs) {
            state.SkipWithError("the search did not hand over every hit");
            break;
        }
        state.SetItemsProcessed(state.items_processed() + g_peer_count);
    }
}

BENCHMARK(BM_BridgeHitCallback)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientServicesCallback)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    g_world = new World();
    benchmark::RunSpecifiedBenchmarks();
    delete g_world;
    benchmark::Shutdown();
    if (g_bridge.seconds > 0 && g_peer.seconds > 0) {
        double bridge = static_cast<double>(g_bridge.hits) / g_bridge.seconds;
        double peer = static_cast<double>(g_peer.hits) / g_peer.seconds;
        printf("\nHitCallback calls per second: %.0f (bridge, JNI per hit)\n", bridge);
        printf("C callbacks per second:       %.0f (client services)\n", peer);
        printf("ratio bridge / client services: %.2f\n", bridge / peer);
    }
    return 0;
}

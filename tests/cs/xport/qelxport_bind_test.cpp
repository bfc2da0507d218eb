/*
 * Communication module binding: the built-in module for an empty name,
 * named modules from the installation directory only, and the checks that
 * refuse a module.
 */
#include "cs/xport/qelsock.h"
#include "cs/xport/qelxport.h"

#include "testdir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

ArcConnectInfo NetInfo(const char *dll_name)
{
    ArcConnectInfo ci;
    memset(&ci, 0, sizeof ci);
    ci.type = ARC_CONNECT_TYPE_TCPIP;
    ci.u.net.dll_name = const_cast<char *>(dll_name);
    return ci;
}

TEST(XportBind, EmptyNameBindsTheBuiltInModule)
{
    for (ArcConnectType type : {ARC_CONNECT_TYPE_TCPIP, ARC_CONNECT_TYPE_LOCAL}) {
        ArcConnectInfo ci;
        memset(&ci, 0, sizeof ci);
        ci.type = type;
        strcpy(ci.dll_name_buf, "stale");
        ArcComFuncs funcs;
        ASSERT_EQ(ArcXPORTP_InitFunc(&ci, &funcs, type == ARC_CONNECT_TYPE_LOCAL), ARCCS_OKAY);
        /* A null name now points at the emptied buffer of the connection. */
        char *name = type == ARC_CONNECT_TYPE_LOCAL ? ci.u.local.net.dll_name : ci.u.net.dll_name;
        EXPECT_EQ(name, ci.dll_name_buf);
        EXPECT_STREQ(ci.dll_name_buf, "");

        ArcComFuncs builtin;
        ArcCOM_GetFuncs(&builtin);
        EXPECT_NE(funcs.pri, nullptr);
        EXPECT_EQ(memcmp(reinterpret_cast<char *>(&funcs) + sizeof(void *),
                         reinterpret_cast<char *>(&builtin) + sizeof(void *),
                         sizeof funcs - sizeof(void *)),
                  0);
        EXPECT_EQ(funcs.version(), ARCCOM_VERSION);
        ArcXPORTP_TermFunc(&funcs);
        EXPECT_EQ(funcs.pri, nullptr);
    }
}

TEST(XportBind, NamedModules)
{
    if (!QEL_TEST_COMMOD_IN_BASE)
        GTEST_SKIP() << "the installation base lies outside the build tree";
    struct Row {
        const char *module;
        int         rc;
    };
    const Row rows[] = {
        {"all", ARCCS_OKAY},       /* filler for some slots, exports for the rest */
        {"getfuncs", ARCCS_OKAY},  /* the filler alone */
        {"lacking", ARCCS_DLL},    /* no "ArcCOM_Options" */
        {"version5", ARCCS_DLL},   /* every entry point, wrong version */
        {"nogetfuncs", ARCCS_DLL}, /* every entry point, no filler */
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.module);
        std::string    path = std::string(QEL_TEST_COMMOD_DIR) + r.module + ".so";
        ArcConnectInfo ci = NetInfo(path.c_str());
        ArcComFuncs    funcs;
        ASSERT_EQ(ArcXPORTP_InitFunc(&ci, &funcs, 0), r.rc);
        if (r.rc != ARCCS_OKAY) {
            ArcComFuncs zero;
            memset(&zero, 0, sizeof zero);
            EXPECT_EQ(memcmp(&funcs, &zero, sizeof funcs), 0);
            continue;
        }
        EXPECT_NE(funcs.pri, nullptr);
        char name[ARCCOM_HOST_NAME_SIZE] = "";
        EXPECT_EQ(funcs.host_info(&ci, name, nullptr), ARCCS_OKAY);
        EXPECT_EQ(std::string(name), std::string("module:") + r.module);
        /* A slot the filler set is kept, not replaced by the export. */
        EXPECT_EQ(funcs.clnt_connect(nullptr, nullptr, nullptr), ARCCS_EXISTS);
        EXPECT_EQ(funcs.options(nullptr, 1), ARCCS_OKAY);
        ArcXPORTP_TermFunc(&funcs);

        /* Host information through a bound table, unbound afterwards. */
        ArcConnectInfo srv;
        memset(&srv, 0, sizeof srv);
        srv.type = ARC_CONNECT_TYPE_LOCAL;
        srv.u.local.net.dll_name = const_cast<char *>(path.c_str());
        EXPECT_EQ(ArcXPORT_HostInfo(&srv, name, nullptr), ARCCS_OKAY);
        EXPECT_EQ(std::string(name), std::string("module:") + r.module);
    }
}

TEST(XportBind, ModulesOutsideTheInstallationAreRefused)
{
    TestDir     dir;
    std::string copy = dir.file("all.so");
    if (QEL_TEST_COMMOD_IN_BASE)
        dir.write("all.so", TestDir::read(std::string(QEL_TEST_COMMOD_DIR) + "all.so"));
    const std::string missing = std::string(QEL_TEST_COMMOD_DIR) + "none.so";
    for (const char *name : {"all.so", "testcom/all.so", copy.c_str(), missing.c_str()}) {
        SCOPED_TRACE(name);
        ArcConnectInfo ci = NetInfo(name);
        ArcComFuncs    funcs;
        EXPECT_EQ(ArcXPORTP_InitFunc(&ci, &funcs, 0), ARCCS_DLL);
        EXPECT_EQ(funcs.pri, nullptr);
        char host[ARCCOM_HOST_NAME_SIZE];
        ci.type = ARC_CONNECT_TYPE_LOCAL;
        ci.u.local.net.dll_name = const_cast<char *>(name);
        EXPECT_EQ(ArcXPORT_HostInfo(&ci, host, nullptr), ARCCS_DLL);
    }
}

} // namespace

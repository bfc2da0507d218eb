/*
 * The instance configuration merge over arbitrary files: the input is cut
 * at "\n%%\n" into the rest of an instance section of qel.ini, a server
 * configuration and the two file system lists, written into a private
 * directory. A merge that succeeds gives a text whose lists read back with
 * the numbered-list reader exactly as reading each entry by itself would.
 */
#include "fuzz_workdir.h"

#include "config/qelcfg.h"
#include "profile/qelprof.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

void CheckList(const char *merged, const char *section, const char *count_key,
               const char *entry_name)
{
    int    argc = -1;
    char **argv = nullptr;
    if (ArcCFG_ParseCfgBufferArgs(merged, section, count_key, entry_name, &argc, &argv) != 0)
        abort(); /* a merged list never passes the line cap */
    std::vector<char> one(32767);
    for (int i = 0; i < argc; ++i) {
        std::string name = entry_name;
        name.replace(name.find("%d"), 2, std::to_string(i + 1));
        ArcPROF_BufferGetPrivateProfileString(section, name.c_str(), "", one.data(),
                                              static_cast<int>(one.size()), merged);
        if (strcmp(one.data(), argv[i]) != 0)
            abort();
    }
    ArcCFG_FreeCfgArgs(argc, argv);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string parts[4];
    fuzzwork::Split(std::string(reinterpret_cast<const char *>(data), size), "\n%%\n", parts, 4);
    std::string yb = fuzzwork::Write("yb.cfg", parts[1]);
    std::string db = fuzzwork::Write("db.lst", parts[2]);
    std::string sm = fuzzwork::Write("sm.lst", parts[3]);
    /* The file keys come first, so that they win over any in the input. */
    std::string ini =
        fuzzwork::Write("qel.ini", "[@SRV@_F]\nSRVR_YB_CFG=" + yb + "\nSRVR_DB_CFG=" + db +
                                       "\nSRVR_SM_CFG=" + sm + "\n" + parts[0]);

    char *merged = reinterpret_cast<char *>(1);
    int   rc = ArcCFGP_InitEnvironmentFile(ini.c_str(), "F", &merged);
    if (rc != 0) {
        if (merged != nullptr)
            abort(); /* a failed merge leaves no text */
        return 0;
    }
    if (merged == nullptr)
        abort(); /* the file keys alone give a section */
    CheckList(merged, "DBFS", "DBFS_NUM", "DBFS%d");
    CheckList(merged, "CACHE", "SMFS_NUM", "SMFS%d");
    char yb_back[4096];
    ArcPROF_BufferGetPrivateProfileString("@SRV@_F", "SRVR_YB_CFG", "", yb_back, sizeof yb_back,
                                          merged);
    if (yb != yb_back)
        abort();
    free(merged);
    return 0;
}

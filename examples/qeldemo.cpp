/*
 * qeldemo - shows what the foundation does today: the installation paths
 * and the merged configuration of every instance of a sample installation.
 *
 * Usage: qeldemo <sample directory>
 *
 * The sample's qel.ini names its files relative to its own directory. The
 * demo copies qel.ini into a private temporary directory, makes those names
 * absolute there with the profile writer, merges each instance and prints
 * the result. It writes nothing but that temporary copy and standard output.
 */
#include "config/qelcfg.h"
#include "config/qelyb.h"
#include "os/qelos.h"
#include "profile/qelprof.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

struct PathRow {
    const char *label;
    int (*get)(char *, int);
};

const PathRow kDirs[] = {
    {"base", QelYb_GetBaseDir},
    {"executables", QelYb_GetExecDir},
    {"bin", QelYb_GetBinDir},
    {"server bin", QelYb_GetBinSrvrDir},
    {"client", QelYb_GetClientDir},
    {"config", QelYb_GetConfigDir},
    {"exits", QelYb_GetExitDir},
    {"fonts", QelYb_GetFontDir},
    {"font maps", QelYb_GetFontMapsDir},
    {"locale", QelYb_GetLocaleDir},
    {"null device", QelYb_GetNullDir},
};

struct CommandRow {
    const char  *label;
    QelYbCommand cmd;
};

const CommandRow kCommands[] = {
    {"instance configuration", QELYB_QELINI_CFG},
    {"print command", QELYB_QELPRT},
    {"security exit", QELYB_QELUSEC},
    {"preview exit", QELYB_QELUPREP},
};

/* The keys of an instance section that name further files. */
const char *const kFileKeys[] = {"SRVR_YB_CFG", "SRVR_DB_CFG", "SRVR_SM_CFG"};

std::string ReadFile(const std::string &path, bool &ok)
{
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/* The instance names of the "[@SRV@_name]" headers, in file order. */
std::vector<std::string> Instances(const std::string &ini)
{
    std::vector<std::string> names;
    const std::string        tag = "[@SRV@_";
    for (size_t at = 0; at < ini.size();) {
        size_t end = ini.find('\n', at);
        if (end == std::string::npos)
            end = ini.size();
        std::string line = ini.substr(at, end - at);
        size_t      close = line.find(']');
        if (line.compare(0, tag.size(), tag) == 0 && close != std::string::npos)
            names.push_back(line.substr(tag.size(), close - tag.size()));
        at = end + 1;
    }
    return names;
}

void PrintPaths()
{
    char buf[4096];
    printf("Installation paths\n");
    for (const PathRow &r : kDirs) {
        r.get(buf, sizeof buf);
        printf("  %-24s %s\n", r.label, buf);
    }
    for (const CommandRow &r : kCommands) {
        QelYb_GetCommandPath(r.cmd, buf, sizeof buf);
        printf("  %-24s %s\n", r.label, buf);
    }
    printf("  %-24s %lu\n", "process code page", ArcOS_GetCodePage());
    printf("  %-24s %s\n\n", "message language", ArcOS_GetLanguage());
}

/* Prints one numbered list of the merged text as the local server reads it. */
void PrintList(const char *merged, const char *section, const char *count_key,
               const char *entry_name)
{
    char present[2];
    ArcPROF_BufferGetPrivateProfileString(section, nullptr, nullptr, present, sizeof present,
                                          merged);
    if (present[0] != '1')
        return;
    int    argc = 0;
    char **argv = nullptr;
    if (ArcCFG_ParseCfgBufferArgs(merged, section, count_key, entry_name, &argc, &argv) != 0)
        return;
    printf("  %s list (%d):", section, argc);
    for (int i = 0; i < argc; ++i)
        printf(" %s", argv[i]);
    printf("\n");
    ArcCFG_FreeCfgArgs(argc, argv);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s <sample directory>\n", argv[0]);
        return 2;
    }
    std::string sample = argv[1];
    if (char *real = realpath(argv[1], nullptr)) {
        sample = real;
        free(real);
    }
    if (sample.empty() || sample.back() != '/')
        sample += '/';

    bool        ok = false;
    std::string ini = ReadFile(sample + "qel.ini", ok);
    if (!ok) {
        fprintf(stderr, "qeldemo: cannot read %sqel.ini\n", sample.c_str());
        return 1;
    }

    PrintPaths();

    const char *tmp = getenv("TMPDIR");
    std::string work =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qeldemo.XXXXXX";
    if (mkdtemp(&work[0]) == nullptr) {
        perror("qeldemo: mkdtemp");
        return 1;
    }
    std::string copy = work + "/qel.ini";
    {
        std::ofstream out(copy, std::ios::binary);
        out << ini;
    }

    int                      rc = 0;
    std::vector<std::string> names = Instances(ini);
    for (const std::string &name : names) {
        char section[512];
        if (name.size() + 7 > sizeof section)
            continue;
        ArcCFG_GetSectionName(name.c_str(), section);
        for (const char *key : kFileKeys) {
            char value[2049];
            ArcPROF_GetPrivateProfileString(section, key, "", value, sizeof value, copy.c_str());
            if (value[0] != '\0' && value[0] != '/')
                ArcPROF_WritePrivateProfileStringOS(section, key, (sample + value).c_str(),
                                                    copy.c_str());
        }
    }
    for (const std::string &name : names) {
        char *merged = nullptr;
        int   mrc = ArcCFGP_InitEnvironmentFile(copy.c_str(), name.c_str(), &merged);
        printf("Merged configuration of instance \"%s\" (rc=%d)\n", name.c_str(), mrc);
        if (merged != nullptr) {
            std::string text = merged;
            for (size_t at = 0; at < text.size();) {
                size_t end = text.find('\n', at);
                if (end == std::string::npos)
                    end = text.size();
                printf("  | %s\n", text.substr(at, end - at).c_str());
                at = end + 1;
            }
            PrintList(merged, "DBFS", "DBFS_NUM", "DBFS%d");
            PrintList(merged, "CACHE", "SMFS_NUM", "SMFS%d");
        }
        free(merged);
        if (mrc != 0)
            rc = 1;
        printf("\n");
    }
    if (const char *engine = ArcOS_GetEnv("QEL_DEMO_DB_ENGINE"))
        printf("Imported setting after the merges: QEL_DEMO_DB_ENGINE=%s\n", engine);

    remove(copy.c_str());
    rmdir(work.c_str());
    return rc;
}

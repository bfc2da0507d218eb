/*
 * qelcfg.cpp - the instance configuration merge.
 */
#include "qelcfg.h"

#include "qelyb.h"

#include "profile/qelprof.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace
{

/* Values read from qel.ini and lines of the named files keep at most 2,048
 * characters. */
constexpr int    CFG_VALUE_SIZE = 2049;
constexpr size_t CFG_LINE_KEEP = 2048;

/* The most elements a numbered list may claim: a count above it is taken as
 * a damaged text, not as a reason to allocate. */
constexpr long CFG_MAX_LIST = 100000;

/* The instance keys copied into the merged text, in this order. */
const char *const cfg_InstanceKeys[] = {
    "HOST",
    "PROTOCOL",
    "PORT",
    "COMPRESS",
    "DISCONNECT",
    "DIRECTORY",
    "SRVR_INSTANCE",
    "SRVR_INSTANCE_OWNER",
    "SRVR_YB_CFG",
    "SRVR_DB_CFG",
    "SRVR_SM_CFG",
    "SRVR_FLAGS_DISCONNECT",
    "SRVR_FLAGS_SECURITY_EXIT",
    "SRVR_FLAGS_COM_DEBUG",
    "COMPRESS_MISC",
    "SRVR_FLAGS_ALLOW_UNIFIED_DROVI",
    "COMPRESS_DOCQ",
    "SRVR_FLAGS_FOLDER_APPLGRP_EXIT",
    "SRVR_FLAGS_DOCUMENT_EXIT",
    "SRVR_FLAGS_SQL_QUERY_EXIT",
    "SRVR_FLAGS_IGNORE_PASSWD_MAX",
    "SRVR_FLAGS_PREVIEW_EXIT",
};

/* One merged file type: the qel.ini key naming the file, the target
 * section, and for the lists the count key and the element name. */
struct CfgSource {
    ArcCfgType  type;
    const char *file_key;
    const char *section;
    const char *count_key;  /* nullptr: NAME=VALUE lines */
    const char *entry_name; /* "%d" is the 1-based position */
};

/* Merged in this order; the first failure ends the merge. */
const CfgSource cfg_Sources[] = {
    {ARCCFG_CONFIG_TYPE_CFG, "SRVR_YB_CFG", "CFG", nullptr, nullptr},
    {ARCCFG_CONFIG_TYPE_DB, "SRVR_DB_CFG", "DBFS", "DBFS_NUM", "DBFS%d"},
    {ARCCFG_CONFIG_TYPE_SM, "SRVR_SM_CFG", "CACHE", "SMFS_NUM", "SMFS%d"},
};

/* Serialises the environment imports of all merges in the process. */
std::mutex cfg_EnvMutex;

/* Sets NAME to VALUE in the process environment unless it holds that value
 * already, so that repeated merges neither add entries nor disturb readers. */
bool cfg_ImportEnv(const std::string &name, const std::string &value)
{
    std::lock_guard<std::mutex> hold(cfg_EnvMutex);
    const char                 *now = getenv(name.c_str());
    if (now != nullptr && value == now)
        return true;
    return setenv(name.c_str(), value.c_str(), 1) == 0;
}

/* The element name: entry_name with its first "%d" replaced by n (the
 * caller's text is never used as a printf format). */
std::string cfg_NumberedName(const char *entry_name, int n)
{
    std::string name(entry_name);
    size_t      at = name.find("%d");
    if (at != std::string::npos)
        name.replace(at, 2, std::to_string(n));
    return name;
}

/* Collects the lines of a configuration file that take part: not beginning
 * with '#' or white space, not a one-character last line without a line
 * feed; trailing white space removed. A line keeps its first 2,048
 * characters; the rest of a longer line is passed over. For the server
 * configuration only lines of the form NAME=VALUE count, with neither side
 * of the first '=' empty or white space. */
int cfg_ReadLines(const char *path, bool name_value, std::vector<std::string> &lines)
{
    FILE *f = path != nullptr && *path != '\0' ? fopen(path, "r") : nullptr;
    if (f == nullptr)
        return ARCCFG_RC_OPEN;
    int rc = 0;
    try {
        std::string line;
        int         c = 0;
        while (c != EOF) {
            line.clear();
            bool lf = false;
            while ((c = getc(f)) != EOF) {
                if (c == '\n') {
                    lf = true;
                    break;
                }
                if (line.size() < CFG_LINE_KEEP)
                    line += static_cast<char>(c);
            }
            if (line.empty() && !lf)
                break; /* end of file */
            if (line.empty() || line[0] == '#' || isspace(static_cast<unsigned char>(line[0])))
                continue;
            if (line.size() == 1 && !lf)
                continue;
            while (!line.empty() && isspace(static_cast<unsigned char>(line.back())))
                line.pop_back();
            if (name_value) {
                size_t eq = line.find('=');
                if (eq == std::string::npos || eq == 0 || eq + 1 >= line.size() ||
                    isspace(static_cast<unsigned char>(line[eq - 1])) ||
                    isspace(static_cast<unsigned char>(line[eq + 1])))
                    continue;
            }
            try {
                lines.push_back(line);
            } catch (const std::bad_alloc &) {
                rc = ARCCFG_RC_LINE;
                break;
            }
        }
    } catch (const std::bad_alloc &) {
        rc = ARCCFG_RC_LINES;
    }
    fclose(f);
    return rc;
}

/* Merges one named file into the merged text. */
int cfg_MergeSource(const CfgSource &src, const char *ini_file, const std::string &section,
                    char **merged)
{
    char path[CFG_VALUE_SIZE];
    ArcPROF_GetPrivateProfileString(section.c_str(), src.file_key, "", path, sizeof path, ini_file);

    std::vector<std::string> lines;
    int                      rc = cfg_ReadLines(path, src.count_key == nullptr, lines);
    if (rc != 0)
        return rc;

    try {
        if (src.count_key != nullptr &&
            ArcPROF_BufferWritePrivateProfileString(
                src.section, src.count_key, std::to_string(lines.size()).c_str(), merged) != 0)
            return ARCCFG_RC_STORE;
        int n = 0;
        for (const std::string &line : lines) {
            ++n;
            if (src.count_key == nullptr) {
                size_t      eq = line.find('=');
                std::string name = line.substr(0, eq);
                std::string value = line.substr(eq + 1);
                if (!cfg_ImportEnv(name, value) ||
                    ArcPROF_BufferWritePrivateProfileString(src.section, name.c_str(),
                                                            value.c_str(), merged) != 0)
                    return ARCCFG_RC_STORE;
            } else if (ArcPROF_BufferWritePrivateProfileString(
                           src.section, cfg_NumberedName(src.entry_name, n).c_str(), line.c_str(),
                           merged) != 0) {
                return ARCCFG_RC_STORE;
            }
        }
    } catch (const std::bad_alloc &) {
        return ARCCFG_RC_STORE;
    }
    return 0;
}

std::string cfg_SectionName(const char *name)
{
    return std::string("@SRV@_") + (name != nullptr && *name != '\0' ? name : "ARCHIVE");
}

} // namespace

int ArcCFG_GetSectionName(const char *name, char *section)
{
    if (section == nullptr)
        return 0;
    std::string s = cfg_SectionName(name);
    memcpy(section, s.c_str(), s.size() + 1);
    return static_cast<int>(s.size());
}

int ArcCFGP_InitEnvironmentFile(const char *ini_file, const char *name, char **buf_ptr)
{
    if (buf_ptr == nullptr)
        return ARCCFG_RC_INSTANCE_KEY;
    *buf_ptr = nullptr;

    char *merged = nullptr;
    int   rc = 0;
    try {
        std::string section = cfg_SectionName(name);
        char        value[CFG_VALUE_SIZE];
        for (const char *key : cfg_InstanceKeys) {
            ArcPROF_GetPrivateProfileString(section.c_str(), key, "", value, sizeof value,
                                            ini_file);
            if (value[0] != '\0' && ArcPROF_BufferWritePrivateProfileString(section.c_str(), key,
                                                                            value, &merged) != 0) {
                rc = ARCCFG_RC_INSTANCE_KEY;
                break;
            }
        }
        if (rc == 0) {
            ArcPROF_BufferGetPrivateProfileString(section.c_str(), "SRVR_YB_CFG", "", value,
                                                  sizeof value, merged);
            if (value[0] != '\0')
                for (const CfgSource &src : cfg_Sources) {
                    rc = cfg_MergeSource(src, ini_file, section, &merged);
                    if (rc != 0)
                        break;
                }
        }
    } catch (const std::bad_alloc &) {
        rc = ARCCFG_RC_INSTANCE_KEY;
    }
    if (rc != 0) {
        free(merged);
        return rc;
    }
    *buf_ptr = merged;
    return 0;
}

int ArcCFG_InitEnvironment(const char *name, char **buf_ptr)
{
    char ini_file[4096];
    QelYb_GetCommandPath(QELYB_QELINI_CFG, ini_file, sizeof ini_file);
    return ArcCFGP_InitEnvironmentFile(ini_file, name, buf_ptr);
}

int ArcCFG_ParseCfgBufferArgs(const char *buffer, const char *section, const char *entry_num,
                              const char *entry_name, int *argc, char ***argv_ptr)
{
    if (argc == nullptr || argv_ptr == nullptr)
        return ARCCFG_RC_NO_ARRAY;
    *argc = 0;
    *argv_ptr = nullptr;

    char num[32];
    ArcPROF_BufferGetPrivateProfileString(section, entry_num, "0", num, sizeof num, buffer);
    long count = strtol(num, nullptr, 10);
    if (count < 0)
        count = 0;
    if (count > CFG_MAX_LIST)
        return ARCCFG_RC_NO_ARRAY;

    char **argv = static_cast<char **>(calloc(static_cast<size_t>(count) + 1, sizeof(char *)));
    if (argv == nullptr)
        return ARCCFG_RC_NO_ARRAY;
    /* Elements are lines of the merged text, so they fit one text line. */
    std::vector<char> value;
    try {
        value.resize(32767);
        for (int i = 0; i < count; ++i) {
            std::string name = cfg_NumberedName(entry_name != nullptr ? entry_name : "", i + 1);
            ArcPROF_BufferGetPrivateProfileString(section, name.c_str(), "", value.data(),
                                                  static_cast<int>(value.size()), buffer);
            argv[i] = strdup(value.data());
            if (argv[i] == nullptr) {
                ArcCFG_FreeCfgArgs(i, argv);
                return ARCCFG_RC_NO_ELEMENT;
            }
        }
    } catch (const std::bad_alloc &) {
        for (int i = static_cast<int>(count) - 1; i >= 0; --i)
            free(argv[i]);
        free(argv);
        return ARCCFG_RC_NO_ELEMENT;
    }
    *argc = static_cast<int>(count);
    *argv_ptr = argv;
    return 0;
}

void ArcCFG_FreeCfgArgs(int argc, char **argv)
{
    if (argv == nullptr)
        return;
    for (int i = argc - 1; i >= 0; --i)
        free(argv[i]);
    free(argv);
}

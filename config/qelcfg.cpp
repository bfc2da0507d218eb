/*
 * qelcfg.cpp - the instance configuration merge.
 *
 * qel.ini is read once per merge and the merged text is built in one pass:
 * the instance section from the keys found, then one section per named
 * file, each written out whole. The text is the one that writing the keys
 * one by one with the profile engine would give.
 */
#include "qelcfg.h"

#include "qelyb.h"

#include "os/qelos.h"
#include "profile/qelprof.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace
{

/* Values read from qel.ini and lines of the named files keep at most 2,048
 * characters. */
constexpr size_t CFG_VALUE_KEEP = 2048;
constexpr size_t CFG_LINE_KEEP = 2048;

/* The count of a numbered list is read as a read into 32 bytes gives it. */
constexpr size_t CFG_COUNT_KEEP = 31;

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
constexpr size_t CFG_NUM_KEYS = sizeof cfg_InstanceKeys / sizeof cfg_InstanceKeys[0];

/* The position of an instance key in the list above. */
size_t cfg_KeyIndex(const char *key)
{
    size_t k = 0;
    while (k + 1 < CFG_NUM_KEYS && strcmp(cfg_InstanceKeys[k], key) != 0)
        ++k;
    return k;
}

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

using CfgEntries = std::vector<std::pair<std::string, std::string>>;

/* Section and entry names compare case-blind, byte by byte. */
std::string cfg_Folded(const char *text, size_t len)
{
    std::string out(text, len);
    for (char &c : out)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return out;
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

/* Appends a section with its entries as the profile engine writes a new
 * section entry by entry: the header, the entry lines, one empty line. */
void cfg_AppendSection(std::string &merged, const char *section, const CfgEntries &entries)
{
    if (!merged.empty() && merged.back() != '\n')
        merged += '\n';
    merged.append("[").append(section).append("]\n");
    for (const auto &e : entries)
        merged.append(e.first).append("=").append(e.second).append("\n");
    merged += '\n';
}

/* The first value of each instance key in the section of qel.ini, as a read
 * gives it (cut to 2,048 characters). */
struct CfgKeyValues {
    std::string value[CFG_NUM_KEYS];
    bool        found[CFG_NUM_KEYS] = {};
};

int cfg_TakeKey(void *arg, const char *name, size_t name_len, const char *value, size_t value_len)
{
    CfgKeyValues *kv = static_cast<CfgKeyValues *>(arg);
    for (size_t k = 0; k < CFG_NUM_KEYS; ++k) {
        if (kv->found[k] || strlen(cfg_InstanceKeys[k]) != name_len ||
            ArcOS_strnicmp(name, cfg_InstanceKeys[k], name_len) != 0)
            continue;
        kv->value[k].assign(value, value_len < CFG_VALUE_KEEP ? value_len : CFG_VALUE_KEEP);
        kv->found[k] = true;
    }
    return 0;
}

/* Collects the lines of a configuration file that take part: not beginning
 * with '#' or white space, not a one-character last line without a line
 * feed; trailing white space removed. A line keeps its first 2,048
 * characters; the rest of a longer line is passed over. For the server
 * configuration only lines of the form NAME=VALUE count, with neither side
 * of the first '=' empty or white space. Only a regular file within the
 * caps that holds no NUL byte is read (ARCCFG_RC_OPEN otherwise). */
int cfg_ReadLines(const char *path, bool name_value, std::vector<std::string> &lines)
{
    FILE *f = ArcOS_OpenTextStream(path, ARCCFG_MAX_FILE);
    if (f == nullptr)
        return ARCCFG_RC_OPEN;
    int rc = 0;
    try {
        std::string line;
        long        count = 0;
        int         c = 0;
        while (c != EOF && rc == 0) {
            line.clear();
            bool lf = false;
            while ((c = getc(f)) != EOF) {
                if (c == '\0') {
                    rc = ARCCFG_RC_OPEN; /* not a text */
                    break;
                }
                if (c == '\n') {
                    lf = true;
                    break;
                }
                if (line.size() < CFG_LINE_KEEP)
                    line += static_cast<char>(c);
            }
            if (rc != 0 || (line.empty() && !lf))
                break; /* refused, or the end of the file */
            if (++count > ARCCFG_MAX_LINES) {
                rc = ARCCFG_RC_OPEN;
                break;
            }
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
            }
        }
        if (rc == 0 && ferror(f))
            rc = ARCCFG_RC_OPEN;
    } catch (const std::bad_alloc &) {
        rc = ARCCFG_RC_LINES;
    }
    fclose(f);
    return rc;
}

/* The settings of the server configuration that go to the system's copy:
 * each exact name once, with its last value in the file (as setting them
 * one after the other would leave them). */
struct CfgImport {
    std::vector<std::string>                     order;
    std::unordered_map<std::string, std::string> value;
};

/* Merges one named file: appends its section to merged and, for the server
 * configuration, collects its settings. */
int cfg_MergeSource(const CfgSource &src, const std::string &path, std::string &merged,
                    CfgImport &import)
{
    std::vector<std::string> lines;
    int                      rc = cfg_ReadLines(path.c_str(), src.count_key == nullptr, lines);
    if (rc != 0)
        return rc;

    CfgEntries entries;
    if (src.count_key != nullptr) {
        entries.emplace_back(src.count_key, std::to_string(lines.size()));
        int n = 0;
        for (const std::string &line : lines) {
            std::string name = cfg_NumberedName(src.entry_name, ++n);
            if (!ArcPROFP_Storable(src.section, name.c_str(), line.c_str()))
                return ARCCFG_RC_STORE;
            entries.emplace_back(std::move(name), line);
        }
        cfg_AppendSection(merged, src.section, entries);
        return 0;
    }

    /* A later line of a name already in the section replaces that entry in
     * place, under the later spelling; a name beginning with ';' makes a
     * comment line, which no later line replaces. */
    std::unordered_map<std::string, size_t> at;
    for (const std::string &line : lines) {
        size_t      eq = line.find('=');
        std::string name = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        if (!ArcPROFP_Storable(src.section, name.c_str(), value.c_str()))
            return ARCCFG_RC_STORE;
        if (import.value.find(name) == import.value.end())
            import.order.push_back(name);
        import.value[name] = value;
        std::string key = cfg_Folded(name.data(), name.size());
        auto        seen = name[0] != ';' ? at.find(key) : at.end();
        if (seen != at.end()) {
            entries[seen->second] = {std::move(name), std::move(value)};
        } else {
            if (name[0] != ';')
                at.emplace(std::move(key), entries.size());
            entries.emplace_back(std::move(name), std::move(value));
        }
    }
    if (!entries.empty())
        cfg_AppendSection(merged, src.section, entries);
    return 0;
}

std::string cfg_SectionName(const char *name)
{
    return std::string("@SRV@_") + (name != nullptr && *name != '\0' ? name : "ARCHIVE");
}

/* The merge itself; merged is the text built so far. */
int cfg_Merge(const char *ini_file, const char *name, std::string &merged, ArcCfgEnvReport report,
              void *arg)
{
    /* qel.ini: a missing file is no configuration at all; one that is there
     * but cannot be taken fails the merge rather than let every key fall to
     * its default (which would reach another host). */
    char  *ini = nullptr;
    size_t ini_len = 0;
    int    rc = ArcPROFP_ReadFile(ini_file, &ini, &ini_len);
    if (rc == ENOENT)
        return 0;
    if (rc != 0)
        return rc == ENOMEM ? ARCCFG_RC_LINES : ARCCFG_RC_OPEN;

    std::string  section = cfg_SectionName(name);
    CfgKeyValues kv;
    try {
        ArcPROFP_WalkSection(ini, ini_len, section.c_str(), cfg_TakeKey, &kv);
    } catch (const std::bad_alloc &) {
        rc = ARCCFG_RC_INSTANCE_KEY;
    }
    free(ini);
    if (rc != 0)
        return rc;

    CfgEntries keys;
    for (size_t k = 0; k < CFG_NUM_KEYS; ++k) {
        const std::string &v = kv.value[k];
        if (v.empty())
            continue;
        /* A value holding a NUL byte cannot be stored in the text: taking
         * only its part before the NUL would quietly be another value. */
        if (v.find('\0') != std::string::npos ||
            !ArcPROFP_Storable(section.c_str(), cfg_InstanceKeys[k], v.c_str()))
            return ARCCFG_RC_INSTANCE_KEY;
        keys.emplace_back(cfg_InstanceKeys[k], v);
    }
    if (!keys.empty())
        cfg_AppendSection(merged, section.c_str(), keys);

    /* Without a server configuration the instance is a network one, or a
     * local one without configuration files. */
    if (kv.value[cfg_KeyIndex("SRVR_YB_CFG")].empty())
        return 0;

    CfgImport import;
    for (const CfgSource &src : cfg_Sources) {
        rc = cfg_MergeSource(src, kv.value[cfg_KeyIndex(src.file_key)], merged, import);
        if (rc != 0)
            return rc;
    }

    /* The settings reach the system's copy only when the whole merge
     * succeeded: a broken configuration must not pin its values for the
     * life of the process. */
    for (const std::string &setting : import.order) {
        int held = ArcOS_ImportEnv(setting.c_str(), import.value[setting].c_str());
        if (held == ARCOS_ENV_FAILED)
            return ARCCFG_RC_STORE;
        if (held == ARCOS_ENV_DIFFERS && report != nullptr)
            report(arg, setting.c_str());
    }
    return 0;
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

int ArcCFGP_InitEnvironmentReport(const char *ini_file, const char *name, char **buf_ptr,
                                  ArcCfgEnvReport report, void *arg)
{
    if (buf_ptr == nullptr)
        return ARCCFG_RC_INSTANCE_KEY;
    *buf_ptr = nullptr;

    char ini_path[4096];
    if (ini_file == nullptr) {
        QelYb_GetCommandPath(QELYB_QELINI_CFG, ini_path, sizeof ini_path);
        ini_file = ini_path;
    }
    std::string merged;
    int         rc = 0;
    try {
        rc = cfg_Merge(ini_file, name, merged, report, arg);
    } catch (const std::bad_alloc &) {
        rc = ARCCFG_RC_STORE;
    }
    if (rc != 0 || merged.empty())
        return rc;
    char *text = static_cast<char *>(malloc(merged.size() + 1));
    if (text == nullptr)
        return ARCCFG_RC_STORE;
    memcpy(text, merged.c_str(), merged.size() + 1);
    *buf_ptr = text;
    return 0;
}

int ArcCFGP_InitEnvironmentFile(const char *ini_file, const char *name, char **buf_ptr)
{
    return ArcCFGP_InitEnvironmentReport(ini_file != nullptr ? ini_file : "", name, buf_ptr,
                                         nullptr, nullptr);
}

int ArcCFG_InitEnvironment(const char *name, char **buf_ptr)
{
    return ArcCFGP_InitEnvironmentReport(nullptr, name, buf_ptr, nullptr, nullptr);
}

namespace
{

/* The first value of each entry name of a section, by folded name. */
int cfg_TakeFirst(void *arg, const char *name, size_t name_len, const char *value, size_t value_len)
{
    auto *first = static_cast<std::unordered_map<std::string, std::string> *>(arg);
    first->emplace(cfg_Folded(name, name_len), std::string(value, value_len));
    return 0;
}

} // namespace

int ArcCFG_ParseCfgBufferArgs(const char *buffer, const char *section, const char *entry_num,
                              const char *entry_name, int *argc, char ***argv_ptr)
{
    if (argc == nullptr || argv_ptr == nullptr)
        return ARCCFG_RC_NO_ARRAY;
    *argc = 0;
    *argv_ptr = nullptr;

    char **argv = nullptr;
    long   count = 0;
    try {
        /* One pass over the section: reading every element by itself would
         * scan the text once per element. */
        std::unordered_map<std::string, std::string> first;
        const char                                  *text = buffer != nullptr ? buffer : "";
        ArcPROFP_WalkSection(text, strlen(text), section, cfg_TakeFirst, &first);

        std::string num = "0";
        if (entry_num != nullptr) {
            auto found = first.find(cfg_Folded(entry_num, strlen(entry_num)));
            if (found != first.end())
                num = found->second.substr(0, CFG_COUNT_KEEP);
        }
        count = strtol(num.c_str(), nullptr, 10);
        if (count < 0)
            count = 0;
        if (count > ARCCFG_MAX_LINES)
            return ARCCFG_RC_NO_ARRAY;

        argv = static_cast<char **>(calloc(static_cast<size_t>(count) + 1, sizeof(char *)));
        if (argv == nullptr)
            return ARCCFG_RC_NO_ARRAY;
        for (int i = 0; i < count; ++i) {
            std::string name = cfg_NumberedName(entry_name != nullptr ? entry_name : "", i + 1);
            auto        found = first.find(cfg_Folded(name.data(), name.size()));
            argv[i] = strdup(found != first.end() ? found->second.c_str() : "");
            if (argv[i] == nullptr) {
                ArcCFG_FreeCfgArgs(i, argv);
                return ARCCFG_RC_NO_ELEMENT;
            }
        }
    } catch (const std::bad_alloc &) {
        if (argv == nullptr)
            return ARCCFG_RC_NO_ARRAY;
        ArcCFG_FreeCfgArgs(static_cast<int>(count), argv); /* the calloc'ed rest is null */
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

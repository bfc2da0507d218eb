/*
 * qelcpcs.cpp - the code-set map "qelcpcs.cfg": which code set name (and so
 * which conversion table) each CCSID is opened under.
 *
 * One entry per line: a decimal CCSID, white space, a code set name; the rest
 * of the line is ignored. Lines beginning with '#' or white space, and lines
 * of at most one character, are skipped; a '#' after the number makes the
 * line name nothing. A malformed line is skipped but fails the start-up.
 * The name becomes a file name below "uconvtab": a name that is a path
 * ('/', ".", ".."), or longer than the 64 characters a name keeps (a cut
 * name would open another table), is malformed. The map is a regular file
 * of at most ARCICONV_CFG_MAX_SIZE bytes.
 */
#include "qeliconvp.h"
#include "ybiconv.h"

#include "os/qelos.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

/* A map names a few hundred pages; a larger file is no map. */
constexpr int64_t ARCICONV_CFG_MAX_SIZE = 1024 * 1024;

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

/* Reads one line of at most ARCICONV_CFG_LINE_SIZE - 1 bytes; the rest of a
 * longer line is dropped. Answers false at the end of the file. */
bool read_line(FILE *fp, char *line)
{
    if (fgets(line, ARCICONV_CFG_LINE_SIZE, fp) == nullptr)
        return false;
    size_t len = strlen(line);
    if (len > 0 && line[len - 1] != '\n') {
        int c;
        while ((c = fgetc(fp)) != EOF && c != '\n') {
        }
    }
    return true;
}

ArcIconvRC append(ArcIconvCpCsArray *array, ArcIconvCP cp, const char *name, size_t name_len)
{
    void *grown = realloc(array->cpcs, (array->cpcs_num + 1) * sizeof(ArcIconvCpCs));
    if (grown == nullptr)
        return ARCICONV_MEMORY;
    array->cpcs = static_cast<ArcIconvCpCs *>(grown);
    ArcIconvCpCs &ent = array->cpcs[array->cpcs_num++];
    ent.cp = cp;
    if (name_len > ARCICONV_CS_SIZE - 1)
        name_len = ARCICONV_CS_SIZE - 1;
    memcpy(ent.cs, name, name_len);
    ent.cs[name_len] = '\0';
    return ARCICONV_OKAY;
}

/* The directory the map is read from: the part of the locale directory
 * before its first colon. */
std::string map_path(const char *locale_dir)
{
    std::string dir(locale_dir);
    size_t      colon = dir.find(':');
    if (colon != std::string::npos)
        dir.erase(colon);
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir + "qelcpcs.cfg";
}

} // namespace

ArcIconvRC ArcICONVP_ParseConfigFile(ArcIconvStartupHandlePri *pri)
{
    FILE *fp = ArcOS_OpenTextStream(map_path(pri->locale_dir).c_str(), ARCICONV_CFG_MAX_SIZE);
    if (fp == nullptr)
        return ARCICONV_FAILED;

    ArcIconvRC rc = ARCICONV_OKAY;
    char      *line = static_cast<char *>(malloc(ARCICONV_CFG_LINE_SIZE));
    if (line == nullptr) {
        fclose(fp);
        return ARCICONV_MEMORY;
    }
    while (read_line(fp, line)) {
        size_t len = strlen(line);
        while (len > 0 && is_blank(line[len - 1]))
            line[--len] = '\0';
        if (len <= 1 || line[0] == '#' || is_blank(line[0]))
            continue;

        const char *p = line;
        uint64_t    cp = 0;
        while (*p >= '0' && *p <= '9') {
            cp = cp * 10 + static_cast<uint64_t>(*p - '0');
            if (cp > UINT32_MAX)
                cp = UINT32_MAX + 1ull; /* too large: refused below */
            ++p;
        }
        if (p == line || !is_blank(*p) || cp > UINT32_MAX) {
            rc = ARCICONV_FAILED;
            continue;
        }
        while (is_blank(*p))
            ++p;
        if (*p == '#')
            continue;
        const char *name = p;
        while (*p != '\0' && *p != '#' && !is_blank(*p))
            ++p;
        size_t name_len = static_cast<size_t>(p - name);
        if (memchr(name, '/', name_len) != nullptr || name_len > ARCICONV_CS_SIZE - 1 ||
            (name_len == 1 && name[0] == '.') || (name_len == 2 && memcmp(name, "..", 2) == 0)) {
            rc = ARCICONV_FAILED;
            continue;
        }
        if (append(&pri->array, static_cast<ArcIconvCP>(cp), name, name_len) != ARCICONV_OKAY) {
            rc = ARCICONV_MEMORY;
            break;
        }
    }
    free(line);
    fclose(fp);
    return rc;
}

ArcIconvRC ArcICONVP_CodePageCodeSet(ArcIconvStartupHandle pri, ArcIconvCP *cp, char *cs,
                                     int to_code_set)
{
    if (pri == nullptr) {
        if (!to_code_set && cp != nullptr)
            *cp = 0;
        return ARCICONV_FAILED;
    }
    const ArcIconvCpCsArray &map = pri->array;
    if (to_code_set) {
        for (int32_t i = 0; i < map.cpcs_num; ++i) {
            if (map.cpcs[i].cp == *cp && map.cpcs[i].cs[0] != '\0') {
                strcpy(cs, map.cpcs[i].cs);
                return ARCICONV_OKAY;
            }
        }
        if (*cp == 0)
            return ARCICONV_UNSUPPORTED_CP;
        if (*cp == 1200 || *cp == 13488)
            strcpy(cs, "UCS-2");
        else if (*cp == 1208)
            strcpy(cs, "UTF-8");
        else
            snprintf(cs, ARCICONV_CS_SIZE, "ZEL-%03ld", static_cast<long>(*cp));
        return ARCICONV_OKAY;
    }
    for (int32_t i = 0; i < map.cpcs_num; ++i) {
        if (yb_stricmp(map.cpcs[i].cs, cs) == 0) {
            *cp = map.cpcs[i].cp;
            return ARCICONV_OKAY;
        }
    }
    if (yb_stricmp(cs, "UCS-2") == 0)
        *cp = 1200;
    else if (yb_stricmp(cs, "UTF-8") == 0)
        *cp = 1208;
    else
        *cp = 0;
    return ARCICONV_OKAY;
}

/*
 * qelutilcfg.cpp - directory settings of "qelwww.ini" and date conversion.
 */
#include "qelutilcfg.h"

#include "profile/qelprof.h"

#include <cstdio>
#include <cstring>

namespace
{

/* Lines of the profile engine take part up to this many characters, so no
 * value is longer. */
const int utilcfg_MaxValue = 32767;

/* The default that no line of an INI text can hold: it marks an absent key. */
const char utilcfg_Absent[] = "\x01\x02";

} // namespace

// Asks the profile engine with utilcfg_Absent as the default, so a key present with an empty value
// can be told from a missing one; value is written only when the key is found.
bool Util_GetIniValue(const CONFIG *config, const char *section, const char *key,
                      std::string *value)
{
    if (config == nullptr || section == nullptr)
        return false;
    std::string buf(static_cast<size_t>(utilcfg_MaxValue) + 1, '\0');
    if (key == nullptr) {
        // The answer to a null key is read as a flag: a first character of '1' means the section
        // exists, and the default "0" stands for no.
        ArcPROF_BufferGetPrivateProfileString(section, nullptr, "0", &buf[0], utilcfg_MaxValue,
                                              config->pIniFileBuf);
        return buf[0] == '1';
    }
    int n = ArcPROF_BufferGetPrivateProfileString(section, key, utilcfg_Absent, &buf[0],
                                                  utilcfg_MaxValue, config->pIniFileBuf);
    buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
    if (buf == utilcfg_Absent)
        return false;
    if (value != nullptr)
        *value = buf;
    return true;
}

char *Util_GetPathVarFromEnv(CONFIG *config, const char *section, const char *key,
                             char *destination)
{
    std::string value;
    if (!Util_GetIniValue(config, section, key, &value)) {
        snprintf(destination, QELWWW_PATH_SIZE, "%s", config->szCgiDir);
        return nullptr;
    }
    // With szCgiDir "/srv/cgi/" the value "tmp/" becomes "/srv/cgi/tmp/" and then "/srv/cgi/tmp".
    // An empty value gives "/srv/cgi", whereas an absent key has already answered szCgiDir with
    // its slash.
    std::string path = !value.empty() && value[0] == '/' ? value : config->szCgiDir + value;
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // A path of exactly QELWWW_PATH_SIZE characters is refused too, because the terminating zero
    // needs a byte.
    if (path.size() >= QELWWW_PATH_SIZE) {
        destination[0] = '\0';
        return nullptr;
    }
    memcpy(destination, path.c_str(), path.size() + 1);
    return destination;
}

int Util_ConvertDateTime(const char *date, const char *format, const char *new_format,
                         ArcDateQual qual, char *out)
{
    if (date == nullptr || out == nullptr)
        return -1;
    ArcDateType low = 0;
    ArcDateType high = 0;
    // A coarse date covers a span from low to high; only low is written out.
    if (ArcDate_StringToDate(date, format, qual, &low, &high) != 0)
        return -1;
    return ArcDate_DateToString(out, low, new_format, qual) != nullptr ? 0 : -1;
}

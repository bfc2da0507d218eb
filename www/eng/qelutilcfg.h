/*
 * qelutilcfg.h - the web engine's utilities for settings and dates: the
 * resolution of a directory setting of "qelwww.ini" and the conversion of a
 * date text from one format into another.
 *
 * Used by the configuration (qelwww) and the actions. Both calls write only
 * into the caller's buffers.
 */
#ifndef QELUTILCFG_H
#define QELUTILCFG_H

#include "date/qeldate.h"
#include "www/base/qelwww.h"

#include <string>

/* The whole value of key in section of CONFIG.pIniFileBuf (trimmed and
 * unquoted as the profile engine reads it); true when the key is present,
 * also with an empty value. With a null key: whether the section exists. */
bool Util_GetIniValue(const CONFIG *config, const char *section, const char *key,
                      std::string *value);

/* Resolves the directory setting key of section (in CONFIG.pIniFileBuf)
 * into destination (QELWWW_PATH_SIZE bytes): a value beginning with '/' is
 * taken as it is, any other is appended to CONFIG.szCgiDir; a result longer
 * than one character loses one trailing '/'. Answers destination; null when
 * the key is absent (destination is then szCgiDir, with its '/'), and null
 * with an empty destination when the value does not fit the buffer. */
char *Util_GetPathVarFromEnv(CONFIG *config, const char *section, const char *key,
                             char *destination);

/* Reads date (written in format, of qualifier qual) and writes the earliest
 * value it stands for in new_format into out (ARCDATE_STRING_SIZE bytes).
 * 0, or -1 for a null date or a text or value that does not convert. */
int Util_ConvertDateTime(const char *date, const char *format, const char *new_format,
                         ArcDateQual qual, char *out);

#endif /* QELUTILCFG_H */

/*
 * qelckey.h - the sealed values of the web engine's cookies.
 *
 * A secret that travels in a cookie (the password of the "UXAQS" cookie) is
 * sealed with the installation key, with the cookie's name as associated
 * data, and carried as lower-case hexadecimal text, which needs no escape
 * in a cookie or a query string. A value that was changed, cut, or sealed
 * for another cookie does not open. Both calls answer a new text (caller
 * frees with free()) or null. The key is the installation key of the
 * configuration directory CONFIG.szCgiDir, or of the file CONFIG.szKeyFile
 * names, made on first use; without one nothing seals and nothing opens, so
 * no secret ever leaves in the clear.
 */
#ifndef QELCKEY_H
#define QELCKEY_H

#include "qelwww.h"

struct ArcKey;

/* A copy of the installation key into *key for the sealed state and cache
 * files of the cache directory (the caller clears it with ArcKEY_Clear);
 * false, *key untouched, when there is none. */
bool QelWWW_GetInstallKey(CONFIG *config, struct ArcKey *key);

char *QelWWW_SealCookieValue(CONFIG *config, const char *cookie_name, const char *value);
char *QelWWW_OpenCookieValue(CONFIG *config, const char *cookie_name, const char *sealed);

#endif /* QELCKEY_H */

/*
 * qelckey.cpp - sealing and opening cookie values with the installation key.
 *
 * The sealed form is the hexadecimal text of what the key's seal call
 * answers (nonce, cipher text and tag), with the cookie's name as the
 * associated data, so a value sealed for one cookie never opens as another.
 *
 * Until the installation key is linked into this layer nothing seals: no
 * password then leaves in a cookie, and nothing that arrives opens.
 */
#include "qelckey.h"

#include <cstdlib>

char *QelWWW_SealCookieValue(CONFIG * /*config*/, const char * /*cookie_name*/,
                             const char * /*value*/)
{
    return nullptr;
}

char *QelWWW_OpenCookieValue(CONFIG * /*config*/, const char * /*cookie_name*/,
                             const char * /*sealed*/)
{
    return nullptr;
}

/*
 * qelckey.cpp - sealing and opening cookie values with the installation key.
 *
 * The sealed form is the lower-case hexadecimal text of what ArcKEY_Seal
 * answers (nonce, cipher text and tag), with the cookie's name as the
 * associated data, so a value sealed for one cookie never opens as another.
 *
 * The key is loaded once per process and kept, under a lock, for the key
 * file it came from: the configuration directory's key file, or the file
 * CONFIG.szKeyFile names. A CONFIG that names neither has no key, and then
 * nothing seals and nothing opens.
 */
#include "qelckey.h"

#include "qelutil.h"
#include "sec/qelseckey.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace
{

/* Sealed values are short: a password or a name. */
const size_t qelckey_MaxValue = 4096;

std::mutex  qelckey_Lock;
bool        qelckey_Loaded = false;
std::string qelckey_From; /* directory and file the kept key came from */
ArcKey      qelckey_Key;

/* A copy of the process's key for this CONFIG; false when there is none. */
bool qelckey_Get(CONFIG *config, ArcKey *key)
{
    if (config == nullptr || (config->szCgiDir[0] == '\0' && config->szKeyFile[0] == '\0'))
        return false;
    std::string                 from = std::string(config->szCgiDir) + '\n' + config->szKeyFile;
    std::lock_guard<std::mutex> hold(qelckey_Lock);
    if (!qelckey_Loaded || qelckey_From != from) {
        char err[ARCKEY_ERROR_SIZE] = "";
        qelckey_Loaded = false;
        if (ArcKEY_Load(config->szCgiDir,
                        config->szKeyFile[0] != '\0' ? config->szKeyFile : nullptr, &qelckey_Key,
                        err, sizeof err) != ARCKEY_OKAY) {
            if (config->bLog)
                log_message(config, "installation key: %s", err);
            return false;
        }
        qelckey_Loaded = true;
        qelckey_From = from;
    }
    *key = qelckey_Key;
    return true;
}

int qelckey_Nibble(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

bool QelWWW_GetInstallKey(CONFIG *config, ArcKey *key)
{
    return key != nullptr && qelckey_Get(config, key);
}

char *QelWWW_SealCookieValue(CONFIG *config, const char *cookie_name, const char *value)
{
    if (cookie_name == nullptr || value == nullptr || strlen(value) > qelckey_MaxValue)
        return nullptr;
    ArcKey key;
    if (!qelckey_Get(config, &key))
        return nullptr;
    size_t                     n = strlen(value);
    std::vector<unsigned char> sealed(n + ARCKEY_SEAL_OVERHEAD);
    size_t                     len = 0;
    ArcKeyRC rc = ArcKEY_Seal(&key, reinterpret_cast<const unsigned char *>(value), n,
                              reinterpret_cast<const unsigned char *>(cookie_name),
                              strlen(cookie_name), sealed.data(), sealed.size(), &len);
    ArcKEY_Clear(&key);
    if (rc != ARCKEY_OKAY)
        return nullptr;
    static const char digits[] = "0123456789abcdef";
    char             *out = static_cast<char *>(malloc(2 * len + 1));
    if (out == nullptr)
        return nullptr;
    for (size_t i = 0; i < len; ++i) {
        out[2 * i] = digits[sealed[i] >> 4];
        out[2 * i + 1] = digits[sealed[i] & 15];
    }
    out[2 * len] = '\0';
    return out;
}

char *QelWWW_OpenCookieValue(CONFIG *config, const char *cookie_name, const char *sealed)
{
    if (cookie_name == nullptr || sealed == nullptr)
        return nullptr;
    size_t hex_len = strlen(sealed);
    if (hex_len % 2 != 0 || hex_len / 2 < ARCKEY_SEAL_OVERHEAD ||
        hex_len / 2 > qelckey_MaxValue + ARCKEY_SEAL_OVERHEAD)
        return nullptr;
    std::vector<unsigned char> bytes(hex_len / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        int hi = qelckey_Nibble(sealed[2 * i]), lo = qelckey_Nibble(sealed[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return nullptr;
        bytes[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    ArcKey key;
    if (!qelckey_Get(config, &key))
        return nullptr;
    std::vector<unsigned char> plain(bytes.size() - ARCKEY_SEAL_OVERHEAD + 1);
    size_t                     len = 0;
    ArcKeyRC                   rc = ArcKEY_Open(&key, bytes.data(), bytes.size(),
                                                reinterpret_cast<const unsigned char *>(cookie_name),
                                                strlen(cookie_name), plain.data(), plain.size(), &len);
    ArcKEY_Clear(&key);
    /* A value with a zero byte cannot be a text of the session. */
    if (rc != ARCKEY_OKAY || memchr(plain.data(), 0, len) != nullptr)
        return nullptr;
    char *out = static_cast<char *>(malloc(len + 1));
    if (out != nullptr) {
        memcpy(out, plain.data(), len);
        out[len] = '\0';
    }
    return out;
}

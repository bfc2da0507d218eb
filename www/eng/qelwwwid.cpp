/*
 * qelwwwid.cpp - the signature of the document ids that leave the engine
 * and its check when they come back.
 */
#include "qelwwwrt.h"

#include "qelhtml.h"

#include "www/base/qelckey.h"

#include "sec/qelseckey.h"

#include <cstring>
#include <string>

namespace
{

// Lower case only, matching id_HexValue, which rejects 'A' to 'F'.
const char kHex[] = "0123456789abcdef";

/* The signed text: the server name, a zero byte, the id. */
bool id_Signature(CONFIG *c, SESSION *s, const char *id, size_t len,
                  unsigned char sig[ARCKEY_SIGN_SIZE])
{
    ArcKey key;
    if (!QelWWW_GetInstallKey(c, &key))
        return false;
    std::string msg(s->szServer);
    // szServer ends at its first zero byte, so this one marks the boundary: server "ab" with id
    // "c" cannot sign the same bytes as "a" with "bc".
    msg.push_back('\0');
    msg.append(id, len);
    bool ok = ArcKEY_Sign(&key, reinterpret_cast<const unsigned char *>(msg.data()), msg.size(),
                          sig) == ARCKEY_OKAY;
    ArcKEY_Clear(&key);
    return ok;
}

int id_HexValue(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    return -1;
}

} // namespace

// Returns the id, the separator and two hex digits per signature byte, or an empty string when id
// is null or signing fails.
std::string QelWWW_SignDocId(CONFIG *config, SESSION *session, const char *id)
{
    unsigned char sig[ARCKEY_SIGN_SIZE];
    if (id == nullptr || !id_Signature(config, session, id, strlen(id), sig))
        return "";
    std::string out(id);
    out.push_back(QELWWW_DOCID_MAC_SEP);
    for (unsigned char b : sig) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

// Edits id in place: success cuts it at the separator, leaving the bare id, while failure leaves
// it unchanged.
bool QelWWW_CheckDocId(CONFIG *config, SESSION *session, char *id)
{
    if (id == nullptr)
        return false;
    size_t n = strlen(id);
    // Keeps the unsigned subtraction below from wrapping.
    if (n < QELWWW_DOCID_MAC_HEX + 1u)
        return false;
    // Counting back from the end lets the id itself contain the separator character.
    size_t at = n - QELWWW_DOCID_MAC_HEX - 1;
    if (id[at] != QELWWW_DOCID_MAC_SEP)
        return false;
    unsigned char given[ARCKEY_SIGN_SIZE];
    for (size_t i = 0; i < ARCKEY_SIGN_SIZE; ++i) {
        int hi = id_HexValue(id[at + 1 + 2 * i]), lo = id_HexValue(id[at + 2 + 2 * i]);
        if (hi < 0 || lo < 0)
            return false;
        // For example, "a7" gives 10 << 4 | 7 = 167.
        given[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    ArcKey key;
    if (!QelWWW_GetInstallKey(config, &key))
        return false;
    // Must build the same bytes as id_Signature, or no signed id would pass.
    std::string msg(session->szServer);
    msg.push_back('\0');
    msg.append(id, at);
    bool ok = ArcKEY_Check(&key, reinterpret_cast<const unsigned char *>(msg.data()), msg.size(),
                           given, sizeof given) == ARCKEY_OKAY;
    ArcKEY_Clear(&key);
    if (ok)
        id[at] = '\0';
    return ok;
}

void QelWWW_RefuseDocId(CONFIG *config, SESSION *session, const char *id)
{
    std::string shown = id != nullptr ? id : "";
    // Without a '\x01', find yields npos and the whole text stays.
    shown = shown.substr(0, shown.find('\x01'));
    if (shown.size() > 200)
        shown.resize(200);
    // d borrows the buffer of shown, which must stay unchanged until the message is issued.
    CsvMsgData d[1] = {{const_cast<char *>(shown.c_str()), CSV_STRING}};
    CmGuiIssueMessage(config, session, 0, QELWWW_ROW_NOT_PERMITTED, 0, d);
}

/*
 * The main road's readers of request text: the first byte chooses the
 * reader, the rest is its input.
 *   0: a returning document id with its signature (the installation key of
 *      a private directory), checked and cut in place;
 *   1: an "_sql" condition text, checked for its bounds and balance.
 * A checked id is never longer than the input and is refused unless it
 * carries the signature the engine itself makes for it.
 */
#include "fuzz_workdir.h"
#include "www_fuzz.h"

#include "www/eng/qelwwwrt.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    wwwfuzz::Env &e = wwwfuzz::env();
    if (e.config.szCgiDir[0] == '\0')
        snprintf(e.config.szCgiDir, sizeof e.config.szCgiDir, "%s/", fuzzwork::Dir().c_str());
    snprintf(e.session.szServer, sizeof e.session.szServer, "FUZZ");
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    text.resize(strnlen(text.c_str(), text.size()));
    if (data[0] == 0) {
        std::string id = text;
        bool        ok = QelWWW_CheckDocId(&e.config, &e.session, &id[0]);
        if (strlen(id.c_str()) > text.size())
            abort();
        /* What passes is exactly what the engine signs. */
        if (ok && QelWWW_SignDocId(&e.config, &e.session, id.c_str()) != text)
            abort();
        /* And the engine's own signature always passes. */
        std::string own = QelWWW_SignDocId(&e.config, &e.session, text.c_str());
        /* The check cuts in place: compare the text up to its new end. */
        if (own.empty() || !QelWWW_CheckDocId(&e.config, &e.session, &own[0]) ||
            strcmp(own.c_str(), text.c_str()) != 0)
            abort();
    } else {
        (void)QelWWWP_SqlTextOk(text.c_str());
    }
    return 0;
}

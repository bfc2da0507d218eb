/*
 * One request through QelWWW_InitSession: the input is the request text,
 * the Cookie header and the user agent, separated by line feeds, against a
 * fixed "qelwww.ini" (browser sections, server sections with and without a
 * local directory, an access list, encoded URLs in one browser section).
 * Whatever the request, the set-up answers 0 or 1, a refusal leaves a
 * message in the response, every text field stays terminated inside its
 * field, a local connection names only a listed directory, and the shared
 * configuration is never changed.
 */
#include "fuzz_workdir.h"
#include "www_fuzz.h"

#include "www/base/qelout.h"
#include "www/eng/qelwwweng.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

const char fuzz_Ini[] = "[configuration]\nCodepage=819\nCacheUserIDs=bob,eve\n"
                        "[security]\nServerAccess=A,LOC,B\n"
                        "[default browser]\nMaxHits=50\n"
                        "[IE 5]\nEncryptURL=1\nEncryptCookies=1\nMaxHits=9\n"
                        "[Netscape 5.0/Unix]\nAfpViewing=pdf\nAppletCacheDir=/ac\n"
                        "[@SRV@_A]\nHOST=a.example\nPORT=1445\n"
                        "[@SRV@_LOC]\nPROTOCOL=1\nDIRECTORY=/arch/one,/arch/two\n";

CONFIG *fuzz_Config()
{
    static CONFIG *config = nullptr;
    if (config == nullptr) {
        wwwfuzz::env();
        fuzzwork::Write(QELWWW_INI_NAME, fuzz_Ini);
        config = new CONFIG();
        SESSION s{};
        s.pOutDrv = new OutputDriver(config, &s);
        if (QelWWW_InitConfig(config, &s, nullptr, nullptr, fuzzwork::Dir().c_str(),
                              QELWWW_INI_NAME) != 0)
            abort();
        delete s.pOutDrv;
    }
    return config;
}

void fuzz_Terminated(const char *field, size_t size)
{
    if (memchr(field, '\0', size) == nullptr)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CONFIG     *config = fuzz_Config();
    CONFIG      before = *config;
    std::string in(reinterpret_cast<const char *>(data), size);
    std::string part[3];
    size_t      at = 0;
    for (int i = 0; i < 3; ++i) {
        size_t nl = i < 2 ? in.find('\n', at) : std::string::npos;
        part[i] = in.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        if (nl == std::string::npos) {
            at = in.size();
            for (int j = i + 1; j < 3; ++j)
                part[j].clear();
            break;
        }
        at = nl + 1;
    }

    SESSION s{};
    s.pOutDrv = new OutputDriver(config, &s);
    int rc = QelWWW_InitSession(config, &s, part[0].c_str(), "/cgi-bin/qel3wcgi",
                                part[2].empty() ? nullptr : part[2].c_str(),
                                part[1].empty() ? nullptr : part[1].c_str());
    if (rc != 0 && rc != 1)
        abort();
    if (rc == 1) {
        char  *body = nullptr;
        size_t len = 0;
        s.pOutDrv->getData(&body, &len);
        if (len == 0)
            abort();
        free(body);
    } else {
        if (s.pszFunction == nullptr || s.szServer[0] == '\0' || s.szUser[0] == '\0')
            abort();
        if (strchr(s.szHtmlPage, '/') != nullptr || strstr(s.szHtmlPage, "..") != nullptr)
            abort();
        if (s.cConnectType == 'L' && strcmp(s.szLocalDir, "/arch/one,/arch/two") != 0 &&
            s.szLocalDir[0] != '\0')
            abort();
    }
    fuzz_Terminated(s.szServer, sizeof s.szServer);
    fuzz_Terminated(s.szUser, sizeof s.szUser);
    fuzz_Terminated(s.szPassword, sizeof s.szPassword);
    fuzz_Terminated(s.szFolder, sizeof s.szFolder);
    fuzz_Terminated(s.szHtmlPage, sizeof s.szHtmlPage);
    fuzz_Terminated(s.szLocalDir, sizeof s.szLocalDir);
    fuzz_Terminated(s.browser.szLevel, sizeof s.browser.szLevel);
    if (memcmp(&before, config, sizeof before) != 0)
        abort();

    QelWWW_TermSession(&s);
    delete s.pOutDrv;
    QelWWW_FreeIconvHandles(&s);
    return 0;
}

/*
 * The numbered-list reader over arbitrary text: the section, the count key
 * and the element names come from the input's first line ("S N E%d" by
 * default). The list it gives must be what reading each element by itself
 * gives, and a failure must leave nothing.
 */
#include "config/qelcfg.h"
#include "profile/qelprof.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data),
                     strnlen(reinterpret_cast<const char *>(data), size));
    std::string names[3] = {"S", "N", "E%d"};
    size_t      lf = text.find('\n');
    std::string first = text.substr(0, lf);
    for (int i = 0, from = 0; i < 3; ++i) {
        size_t      blank = first.find(' ', static_cast<size_t>(from));
        std::string word =
            first.substr(static_cast<size_t>(from),
                         blank == std::string::npos ? std::string::npos : blank - from);
        if (!word.empty())
            names[i] = word;
        if (blank == std::string::npos)
            break;
        from = static_cast<int>(blank + 1);
    }
    if (names[2].find("%d") == std::string::npos)
        names[2] += "%d";

    int    argc = -1;
    char **argv = reinterpret_cast<char **>(1);
    int    rc = ArcCFG_ParseCfgBufferArgs(text.c_str(), names[0].c_str(), names[1].c_str(),
                                          names[2].c_str(), &argc, &argv);
    if (rc != 0) {
        if (argc != 0 || argv != nullptr)
            abort();
        return 0;
    }
    if (argc < 0 || argc > ARCCFG_MAX_LINES || argv == nullptr)
        abort();
    std::vector<char> one(32767);
    for (int i = 0; i < argc; ++i) {
        std::string name = names[2];
        name.replace(name.find("%d"), 2, std::to_string(i + 1));
        ArcPROF_BufferGetPrivateProfileString(names[0].c_str(), name.c_str(), "", one.data(),
                                              static_cast<int>(one.size()), text.c_str());
        if (argv[i] == nullptr || strcmp(one.data(), argv[i]) != 0)
            abort();
    }
    ArcCFG_FreeCfgArgs(argc, argv);
    return 0;
}

/*
 * qelannfix.h - a started local archive whose per-user store (the QEL
 * directory that "QEL.INI" names) lies in the test's own directory, and a
 * logged-on session of one user.
 */
#ifndef QEL_QELANNFIX_H
#define QEL_QELANNFIX_H

#include "sadb/qelann.h"
#include "sadbfix.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

struct UserStore {
    LocalArchive arch;
    std::string  qel; /* the QEL directory, with a trailing slash */
    ArcSecId     sec{};
    std::string  ids;

    /* set: the archive's volume set name, or empty for none. */
    explicit UserStore(const std::string &set = "")
    {
        qel = arch.dir.path() + "/qel/";
        mkdir(qel.c_str(), 0700);
        std::string ini = arch.dir.write("QEL.INI", "[PATHS]\nQEL=" + qel + "\n");
        ArcDBP_SetUserProfile(ini.c_str());
        if (!set.empty())
            arch.dir.write("arch/volume", set + "\n1\n");
        mkdir((arch.root + "note").c_str(), 0700);
        arch.Open();
        Login(5, "IN (5, 80001)");
    }
    ~UserStore()
    {
        arch.s()->sec_id = nullptr;
        ArcDBP_SetUserProfile(nullptr);
    }
    UserStore(const UserStore &) = delete;
    UserStore &operator=(const UserStore &) = delete;

    /* The session is user uid with the ids text ids_text. */
    void Login(ArcId uid, const std::string &ids_text, ArcUsrAdmin admin = 0)
    {
        ids = ids_text;
        sec.uid = uid;
        sec.ids = &ids[0];
        sec.admin = admin;
        arch.s()->sec_id = &sec;
    }

    ArcServer *s() { return arch.s(); }
    /* A file of the store, read whole. */
    std::string Read(const std::string &rel) const { return TestDir::read(qel + rel); }
    /* An INI file of the store without its carriage returns. */
    std::string Plain(const std::string &rel) const
    {
        std::string out;
        for (char c : Read(rel))
            if (c != '\r')
                out += c;
        return out;
    }
    void Write(const std::string &rel, const std::string &bytes) const
    {
        std::string p = qel + rel;
        for (size_t i = qel.size(); i < p.size(); ++i)
            if (p[i] == '/')
                mkdir(p.substr(0, i).c_str(), 0700);
        FILE *f = fopen(p.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
};

#endif

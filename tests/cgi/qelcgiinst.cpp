/*
 * qelcgiinst - names a local archive in the installation's instance
 * configuration for a CGI program run by a web server, and removes it again.
 *
 * Usage: qelcgiinst add NAME DIRECTORY   section "@SRV@_NAME": PROTOCOL 1,
 *                                        DIRECTORY the archive root
 *        qelcgiinst remove NAME          the whole section
 *        qelcgiinst path                 prints the file's path
 *        qelcgiinst key UID GID          makes the installation key when
 *                                        missing and gives it to UID:GID
 *        qelcgiinst notes DIR UID GID    names DIR as the notes directory
 *                                        ([PATHS] QEL of the installation's
 *                                        QEL.INI), the file given to UID:GID
 *        qelcgiinst nonotes DIR          removes that name again when it is
 *                                        still DIR
 *
 * A CGI program started by a web server reads the qel.ini of the
 * installation base it was built with; the web-server tests and the
 * benchmark give each run an instance name of its own there, written
 * through the profile engine (atomic rewrite under its lock, so that tests
 * running at the same time never lose each other's section). Built without
 * the test base, it resolves the file exactly as qel3wcgi does.
 *
 * The installation key of the configuration directory is read by the CGI
 * program too (client services seal a saved server session's password
 * check with it): when the tests run as root and the servers as an
 * unprivileged user, that user must own it (it stays 0600; root reads it
 * anyway). Exit status 0 on success, 1 when a step fails, 2 for a wrong
 * command line.
 */
#include "config/qelyb.h"
#include "profile/qelprof.h"
#include "sec/qelseckey.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    char file[4096];
    if (QelYb_GetCommandPath(QELYB_QELINI_CFG, file, sizeof file) <= 0) {
        fprintf(stderr, "qelcgiinst: no installation qel.ini path\n");
        return 1;
    }
    if (argc == 2 && strcmp(argv[1], "path") == 0) {
        printf("%s\n", file);
        return 0;
    }
    if (argc == 4 && strcmp(argv[1], "key") == 0) {
        char dir[4096];
        QelYb_GetConfigDir(dir, sizeof dir);
        ArcKey key;
        char   err[512] = "";
        if (mkdir(dir, 0755) != 0 && errno != EEXIST) {
            fprintf(stderr, "qelcgiinst: cannot make %s\n", dir);
            return 1;
        }
        if (ArcKEY_Load(dir, nullptr, &key, err, sizeof err) != ARCKEY_OKAY) {
            fprintf(stderr, "qelcgiinst: %s\n", err);
            return 1;
        }
        ArcKEY_Clear(&key);
        std::string path = std::string(dir) +
                           (dir[0] != '\0' && dir[strlen(dir) - 1] == '/' ? "" : "/") +
                           ARCKEY_FILE_NAME;
        /* The directory too: whichever test made it first made it 0700, and
         * the server's user must reach the key inside it. */
        uid_t uid = static_cast<uid_t>(strtoul(argv[2], nullptr, 10));
        gid_t gid = static_cast<gid_t>(strtoul(argv[3], nullptr, 10));
        if (chown(path.c_str(), uid, gid) != 0 || chown(dir, uid, gid) != 0) {
            fprintf(stderr, "qelcgiinst: cannot give %s away\n", path.c_str());
            return 1;
        }
        return 0;
    }
    /* The local server keeps notes below the directory that the
     * installation's QEL.INI names, one for the whole installation: a
     * site that adds notes names its archive's own while it runs. */
    if ((argc == 5 && strcmp(argv[1], "notes") == 0) ||
        (argc == 3 && strcmp(argv[1], "nonotes") == 0)) {
        char dir[4096];
        QelYb_GetConfigDir(dir, sizeof dir);
        std::string ini = std::string(dir) +
                          (dir[0] != '\0' && dir[strlen(dir) - 1] == '/' ? "" : "/") + "QEL.INI";
        if (argc == 3) {
            char now[4096] = "";
            ArcPROF_GetPrivateProfileString("PATHS", "QEL", "", now, sizeof now, ini.c_str());
            if (strcmp(now, argv[2]) != 0)
                return 0;
            return ArcPROF_WritePrivateProfileString("PATHS", "QEL", nullptr, ini.c_str()) != 0;
        }
        if (mkdir(dir, 0755) != 0 && errno != EEXIST) {
            fprintf(stderr, "qelcgiinst: cannot make %s\n", dir);
            return 1;
        }
        if (ArcPROF_WritePrivateProfileString("PATHS", "QEL", argv[2], ini.c_str()) != 0) {
            fprintf(stderr, "qelcgiinst: cannot write %s\n", ini.c_str());
            return 1;
        }
        uid_t uid = static_cast<uid_t>(strtoul(argv[3], nullptr, 10));
        gid_t gid = static_cast<gid_t>(strtoul(argv[4], nullptr, 10));
        if (chown(ini.c_str(), uid, gid) != 0 && geteuid() == 0) {
            fprintf(stderr, "qelcgiinst: cannot give %s away\n", ini.c_str());
            return 1;
        }
        return 0;
    }
    bool add = argc == 4 && strcmp(argv[1], "add") == 0;
    bool remove = argc == 3 && strcmp(argv[1], "remove") == 0;
    if (!add && !remove) {
        fprintf(stderr,
                "usage: qelcgiinst add NAME DIRECTORY | remove NAME | path | key UID GID\n");
        return 2;
    }
    /* A fresh build tree has no configuration directory yet. */
    std::string dir(file);
    dir.erase(dir.find_last_of('/') + 1);
    if (add && mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        fprintf(stderr, "qelcgiinst: cannot make %s\n", dir.c_str());
        return 1;
    }
    std::string section = std::string("@SRV@_") + argv[2];
    int         rc = 0;
    if (add) {
        /* Both entries in one rewrite: a reader never sees half a section. */
        const char *const entries[2] = {"PROTOCOL", "DIRECTORY"};
        const char *const values[2] = {"1", argv[3]};
        rc = ArcPROFP_WriteEntries(section.c_str(), entries, values, 2, file);
    } else {
        rc = ArcPROF_WritePrivateProfileString(section.c_str(), nullptr, nullptr, file);
    }
    if (rc != 0)
        fprintf(stderr, "qelcgiinst: cannot write %s\n", file);
    return rc;
}

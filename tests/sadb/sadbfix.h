/*
 * sadbfix.h - a local archive in a private test directory and a local
 * connection to it, for the tests of the local database.
 *
 * The archive root is <dir>/arch/ with its table directory; tables are
 * written as INI text before the start. The connection is a zeroed ArcServer
 * of type 1 whose instance configuration names the root in DIRECTORY.
 */
#ifndef QEL_SADBFIX_H
#define QEL_SADBFIX_H

#include "inc/qelarcdb.h"
#include "profile/qelprof.h"
#include "sadb/qeldb.h"
#include "testdir.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <sys/stat.h>

struct LocalArchive {
    TestDir                    dir;
    std::string                root;
    std::unique_ptr<ArcServer> srvr;

    /* directory: the DIRECTORY value (default: the root). */
    explicit LocalArchive(const std::string &directory = "")
        : root(dir.path() + "/arch/"), srvr(new ArcServer())
    {
        mkdir(root.c_str(), 0700);
        mkdir((root + "table").c_str(), 0700);
        SetDirectory(directory.empty() ? root : directory);
        srvr->con_info.type = ARC_CONNECT_TYPE_LOCAL;
    }
    ~LocalArchive()
    {
        if (ArcDBP_Root() != nullptr)
            ArcDB_Shutdown(srvr.get());
        free(srvr->con_info.u.local.yb_cfg);
    }
    LocalArchive(const LocalArchive &) = delete;
    LocalArchive &operator=(const LocalArchive &) = delete;

    void SetDirectory(const std::string &directory)
    {
        free(srvr->con_info.u.local.yb_cfg);
        std::string cfg = "[@SRV@_ARCHIVE]\nDIRECTORY=" + directory + "\n";
        srvr->con_info.u.local.yb_cfg = strdup(cfg.c_str());
    }

    std::string Table(const std::string &name) const { return root + "table/" + name + ".tbl"; }
    /* Writes a table in place, as no writer of the system does: the tables
     * kept parsed are told so. */
    void WriteTable(const std::string &name, const std::string &text) const
    {
        dir.write("arch/table/" + name + ".tbl", text);
        ArcPROFP_Changed();
    }
    std::string ReadTable(const std::string &name) const { return TestDir::read(Table(name)); }
    /* The table's text without its carriage returns (the tables are written
     * with CR LF line ends). */
    std::string Plain(const std::string &name) const
    {
        std::string out;
        for (char c : ReadTable(name))
            if (c != '\r')
                out += c;
        return out;
    }

    /* A system table that lets the database start, with extra lines. */
    void WriteSystem(const std::string &extra = "") const
    {
        WriteTable("system", "[SYSTEM]\nCODEPAGE=819\n" + extra);
    }

    /* A system table and a started database, for the catalogue tests. */
    void Open(const std::string &extra = "ID=1\n")
    {
        WriteSystem(extra);
        if (Start() != ARCCS_OKAY)
            throw std::runtime_error("the local database does not start");
    }

    ArcServer *s() { return srvr.get(); }
    ArcCS      Start() { return ArcDB_Startup(srvr.get()); }
    ArcCS      Stop() { return ArcDB_Shutdown(srvr.get()); }
};

#endif

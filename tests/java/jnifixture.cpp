/*
 * jnifixture.cpp - the fixture of the Java tests, made before the VM runs
 * and removed after it:
 *   jnifixture setup <dir> <cgi>
 *                             builds the bed archive (tests/com/bed/bed.ini)
 *                             in <dir>/arch, names it as server JNIBED in
 *                             the installation's instance configuration,
 *                             resets CLERK's password as the administrator
 *                             (so CLERK's next logon must change it), and
 *                             writes the web configuration <dir>/cfg with
 *                             its cache, template and log directories, an
 *                             empty <dir>/nocfg and the archive root in
 *                             <dir>/root, and puts a copy of the CGI
 *                             program <cgi> beside the configuration as
 *                             <dir>/cfg/qel3wcgi (where it reads it);
 *   jnifixture cleanup <dir>  removes the server's instance section.
 */
#include "com/bed/bed.h"
#include "cs/srv/srv_fixture.h"
#include "profile/qelprof.h"
#include "tools/qelmkarch.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

const char *const kServer = "JNIBED";

std::string InstanceConfig()
{
    sesst::ConfigDir();
    char cfg[4096];
    QelYb_GetCommandPath(QELYB_QELINI_CFG, cfg, sizeof cfg);
    return cfg;
}

int Fail(const std::string &why)
{
    fprintf(stderr, "jnifixture: %s\n", why.c_str());
    return 1;
}

bool Write(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

int Setup(const std::string &dir, const std::string &cgi)
{
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (ec)
        return Fail("cannot clear " + dir);
    for (const char *sub : {"", "/cfg", "/nocfg", "/cache", "/templates", "/log"})
        if (mkdir((dir + sub).c_str(), 0700) != 0)
            return Fail("cannot make " + dir + sub);

    QelMkArchOptions opt;
    opt.description = bedt::Description();
    opt.out_dir = dir + "/arch";
    std::string err;
    if (QelMkArch_Build(opt, &err) != 0)
        return Fail("the archive does not build: " + err);
    std::string root = QelMkArch_ArchiveDir(opt.out_dir);
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();

    std::string cfg = InstanceConfig();
    std::string section = std::string("@SRV@_") + kServer;
    if (ArcPROF_WritePrivateProfileString(section.c_str(), "PROTOCOL", "1", cfg.c_str()) != 0 ||
        ArcPROF_WritePrivateProfileString(section.c_str(), "DIRECTORY", root.c_str(),
                                          cfg.c_str()) != 0)
        return Fail("cannot name the archive in " + cfg);
    ArcDBP_SetUserProfile(QelMkArch_UserProfile(opt.out_dir).c_str());

    /* CLERK's password reset by the administrator. */
    CsvInitInfo info = sesst::InitInfo();
    if (CsvInit(&info) == 0)
        return Fail("client services do not start");
    CsvServer *admin = nullptr;
    CsvRtn     rc = CsvLogon(kServer, kServer, bedt::kAdmin.userid, bedt::kAdmin.passwd, 'L', 0,
                             root.c_str(), &admin);
    if (rc.RC != CSV_RC_OKAY)
        return Fail("no administrator logon: rc " + std::to_string(rc.RC));
    std::vector<ArcUser> users;
    ArcCS                arc = sesst::With(admin, &users, [](ArcServer *s) {
        return ArcCS_UserQuery(s, "'CLERK'", nullptr, 0, 0, srvt::CollectUser);
    });
    ArcPasswdRC          prc = ARC_PASSWD_OKAY;
    if (arc != ARCCS_OKAY || users.size() != 1 ||
        ArcCS_UserUpdate(&sesst::Rec(admin)->Server, &users[0], "Reset123", &prc) != ARCCS_OKAY)
        return Fail("cannot reset CLERK's password");
    CsvLogoff(admin, 0);
    CsvTerm();

    std::string ini = "[configuration]\n"
                      "CacheDir=" +
                      dir +
                      "/cache\n"
                      "TemplateDir=" +
                      dir +
                      "/templates\n"
                      "Codepage=819\n"
                      "[debug]\n"
                      "Log=1\n"
                      "LogDir=" +
                      dir +
                      "/log\n"
                      "[" +
                      section +
                      "]\n"
                      "PROTOCOL=1\n"
                      "DIRECTORY=" +
                      root + "\n";
    if (!Write(dir + "/cfg/qelwww.ini", ini) || !Write(dir + "/root", root + "\n"))
        return Fail("cannot write the configuration");
    if (!std::filesystem::copy_file(cgi, dir + "/cfg/qel3wcgi", ec))
        return Fail("cannot copy the CGI program " + cgi);
    return 0;
}

int Cleanup()
{
    std::string section = std::string("@SRV@_") + kServer;
    ArcPROF_WritePrivateProfileString(section.c_str(), nullptr, nullptr, InstanceConfig().c_str());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return Fail("usage: jnifixture setup <dir> <cgi> | cleanup <dir>");
    std::string what = argv[1];
    if (what == "setup" && argc == 4)
        return Setup(argv[2], argv[3]);
    if (what == "cleanup")
        return Cleanup();
    return Fail("unknown step " + what);
}

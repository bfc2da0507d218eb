/*
 * qelyb.cpp - installation directories and command paths.
 */
#include "qelyb.h"

#include "qelbuild.h"

#include <cstdio>
#include <cstring>
#include <string>

/* The executable directory is compiled in (QEL_BIN_DIR). A test program
 * links its own definition of qel_yb_test_exec_dir (tests/testbase.cpp) so
 * that it runs against the build's staged installation whatever base the
 * build was configured with; no library or deliverable defines it. */
extern "C" {
extern const char *const qel_yb_test_exec_dir __attribute__((weak));
}

namespace
{

const char *qelybp_ExecDir()
{
    if (&qel_yb_test_exec_dir != nullptr && qel_yb_test_exec_dir != nullptr)
        return qel_yb_test_exec_dir;
    return QEL_BIN_DIR;
}

/* Writes text into the caller's buffer (cut to fit) and answers its length. */
int qelybp_Put(const std::string &text, char *path_name, int path_len)
{
    if (path_name == nullptr || path_len <= 0)
        return 0;
    size_t n = text.size();
    if (n >= static_cast<size_t>(path_len))
        n = static_cast<size_t>(path_len) - 1;
    memcpy(path_name, text.data(), n);
    path_name[n] = '\0';
    return static_cast<int>(n);
}

/* The base: the executable directory cut at its last '/', then cut after the
 * '/' before that ("/opt/kestrova/bin/" gives "/opt/kestrova/"). */
std::string qelybp_Base()
{
    std::string exec = qelybp_ExecDir();
    size_t      last = exec.find_last_of('/');
    if (last == std::string::npos)
        return exec;
    exec.erase(last);
    size_t prev = exec.find_last_of('/');
    if (prev == std::string::npos)
        return exec;
    return exec.substr(0, prev + 1);
}

std::string qelybp_Bin()
{
    return qelybp_Base() + "bin/";
}
std::string qelybp_Exit()
{
    return qelybp_Bin() + "exits/";
}
std::string qelybp_Config()
{
    return qelybp_Base() + "config/";
}
std::string qelybp_Font()
{
    return qelybp_Base() + "font/";
}

enum Dir { DIR_NONE, DIR_BIN, DIR_EXIT, DIR_CONFIG };

struct CommandRow {
    Dir         dir;
    const char *file;
};

/* One row per QelYbCommand member, in number order. */
const CommandRow qelybp_Commands[] = {
    {DIR_BIN, "qelmorv"},   {DIR_BIN, "qeladm"},    {DIR_BIN, "qeladmin"},  {DIR_CONFIG, "qel.ini"},
    {DIR_BIN, "qelload"},   {DIR_BIN, "qellog"},    {DIR_NONE, ""},         {DIR_BIN, "qelpdoci"},
    {DIR_BIN, "qelpdump"},  {DIR_BIN, "qelpprnt"},  {DIR_BIN, "qelprt"},    {DIR_NONE, ""},
    {DIR_EXIT, "qelufax"},  {DIR_EXIT, "qeluload"}, {DIR_EXIT, "qeluperm"}, {DIR_EXIT, ""},
    {DIR_EXIT, "qelusdoc"}, {DIR_EXIT, "qelusec"},  {DIR_EXIT, "qelusmxc"}, {DIR_EXIT, "qelusxct"},
    {DIR_EXIT, "qelutbl"},  {DIR_EXIT, "qeluupdt"}, {DIR_EXIT, "qeluprep"}, {DIR_BIN, "qelview"},
};
static_assert(sizeof qelybp_Commands / sizeof qelybp_Commands[0] == QELYB_QELVIEW + 1,
              "one row per command");

} // namespace

int QelYb_GetBaseDir(char *p, int n)
{
    return qelybp_Put(qelybp_Base(), p, n);
}
int QelYb_GetExecDir(char *p, int n)
{
    return qelybp_Put(qelybp_ExecDir(), p, n);
}
int QelYb_GetBinDir(char *p, int n)
{
    return qelybp_Put(qelybp_Bin(), p, n);
}
int QelYb_GetBinSrvrDir(char *p, int n)
{
    return qelybp_Put(qelybp_Bin() + "srvr/", p, n);
}
int QelYb_GetClientDir(char *p, int n)
{
    return qelybp_Put(qelybp_Base() + "client/", p, n);
}
int QelYb_GetConfigDir(char *p, int n)
{
    return qelybp_Put(qelybp_Config(), p, n);
}
int QelYb_GetExitDir(char *p, int n)
{
    return qelybp_Put(qelybp_Exit(), p, n);
}
int QelYb_GetFontDir(char *p, int n)
{
    return qelybp_Put(qelybp_Font(), p, n);
}
int QelYb_GetFontMapsDir(char *p, int n)
{
    return qelybp_Put(qelybp_Font() + "maps/", p, n);
}
int QelYb_GetLocaleDir(char *p, int n)
{
    return qelybp_Put(qelybp_Base() + "locale/", p, n);
}
int QelYb_GetNullDir(char *p, int n)
{
    return qelybp_Put("/dev/null", p, n);
}

int QelYb_GetCommandPath(QelYbCommand cmd, char *path_name, int path_len)
{
    int idx = static_cast<int>(cmd);
    if (idx < 0 || idx > QELYB_QELVIEW)
        return qelybp_Put("", path_name, path_len);
    const CommandRow &row = qelybp_Commands[idx];
    std::string       dir;
    switch (row.dir) {
    case DIR_NONE:
        return qelybp_Put("", path_name, path_len);
    case DIR_BIN:
        dir = qelybp_Bin();
        break;
    case DIR_EXIT:
        dir = qelybp_Exit();
        break;
    case DIR_CONFIG:
        dir = qelybp_Config();
        break;
    }
    return qelybp_Put(dir + row.file, path_name, path_len);
}

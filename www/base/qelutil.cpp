/*
 * qelutil.cpp - the web log, password masking and outside commands.
 */
#include "qelutil.h"

#include "config/qelyb.h"
#include "date/qeldate.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Writes the web log, blanks values in query text and runs outside programs. log_message() and
// log_file() each open the log through qelutil_OpenLog(), append to it and close it, so no
// descriptor is held between calls. QelWWW_CallExe() gathers its arguments into a vector for
// QelWWW_CallExeV(), which spawns the program, waits for it and, with bLog on, logs the command
// and its result through log_message().
extern char **environ;

namespace
{

const char qelutil_Separator[] = "*************************************\n";

/* The web log opened for appending one line (or one copied file); null
 * when it cannot be opened. */
FILE *qelutil_OpenLog(const CONFIG *config)
{
    if (config == nullptr || config->szLogFile[0] == '\0')
        return nullptr;
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, and
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    int fd = open(config->szLogFile, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    FILE *f = fdopen(fd, "a");
    // A failed fdopen does not take over the descriptor, so it is closed here.
    if (f == nullptr)
        close(fd);
    return f;
}

} // namespace

void log_message(CONFIG *config, const char *format, ...)
{
    char    text[8192];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);

    char when[ARCDATE_STRING_SIZE] = "";
    if (ArcDate_DateToString(when, ArcDate_GetCurrent('C'), nullptr, 'C') == nullptr)
        when[0] = '\0';
    FILE *f = qelutil_OpenLog(config);
    if (f == nullptr)
        return;
    /* One write call per line, so lines of processes sharing the log do not
     * interleave. */
    std::string line = std::to_string(static_cast<long long>(ArcOS_GetThreadID())) + ":" +
                       std::to_string(static_cast<long>(ArcOS_GetProcessID())) + " - " + when +
                       " - " + text + "\n";
    fwrite(line.data(), 1, line.size(), f);
    fclose(f);
}

int log_file(CONFIG *config, const char *file_name)
{
    struct stat st;
    if (file_name == nullptr)
        return EINVAL;
    if (ArcOS_stat(file_name, &st) != 0)
        return errno != 0 ? errno : ENOENT;
    FILE *log = qelutil_OpenLog(config);
    // A log that cannot be opened is not an error for the caller: the answer is 0 although nothing
    // was copied.
    if (log == nullptr)
        return 0;
    int fd = open(file_name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Saved first, because fclose may change errno. No separator has been written yet, so the
        // log gets no empty frame.
        int err = errno;
        fclose(log);
        return err;
    }
    fputs(qelutil_Separator, log);
    char    buf[8192];
    ssize_t n;
    // An interrupted read gives -1 with EINTR and is tried again; the inner test keeps that -1
    // from being used as a length.
    while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            fwrite(buf, 1, static_cast<size_t>(n), log);
    fputs(qelutil_Separator, log);
    close(fd);
    fclose(log);
    return 0;
}

int Util_MaskVarInQueryString(char *text, const char *name)
{
    if (text == nullptr || name == nullptr || *name == '\0')
        return 0;
    size_t nlen = strlen(name);
    int    found = 0;
    // For "user=x&password=ab;c=1" and the name "password", p stops at the '=' and the two bytes
    // "ab" become blanks. The search goes on behind the value, so repeated names are blanked too.
    // Matching is case-sensitive.
    for (char *p = strstr(text, name); p != nullptr; p = strstr(p, name)) {
        p += nlen;
        if (*p != '=')
            continue;
        found = 1;
        for (++p; *p != '\0' && *p != '&' && *p != ';'; ++p)
            *p = ' ';
    }
    return found;
}

int QelWWW_CallExe(CONFIG *config, const char *program, ...)
{
    std::vector<const char *> argv;
    argv.push_back(program);
    va_list ap;
    va_start(ap, program);
    // The caller's list must end with a null of pointer type, since a plain 0 is passed as an int.
    // A null program becomes the first entry, which QelWWW_CallExeV() refuses with 127.
    for (const char *a; (a = va_arg(ap, const char *)) != nullptr;)
        argv.push_back(a);
    va_end(ap);
    argv.push_back(nullptr);
    return QelWWW_CallExeV(config, argv.data());
}

int QelWWW_CallExeV(CONFIG *config, const char *const *argv)
{
    if (argv == nullptr || argv[0] == nullptr || argv[0][0] == '\0')
        return 127;
    bool log = config != nullptr && config->bLog;
    if (log) {
        /* The joined line is for the log only; the program gets the vector. */
        std::string line = argv[0];
        for (size_t i = 1; argv[i] != nullptr; ++i)
            line += std::string(" ") + argv[i];
        log_message(config, "CallExe: Running command '%s'", line.c_str());
    }

    char null_dev[256];
    if (QelYb_GetNullDir(null_dev, sizeof null_dev) <= 0 || null_dev[0] == '\0')
        snprintf(null_dev, sizeof null_dev, "/dev/null");
    int                        rc = 127;
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) == 0) {
        /* The request body may still wait on standard input: the program
         * reads the null device instead. */
        if (posix_spawn_file_actions_addopen(&actions, 0, null_dev, O_RDONLY, 0) == 0 &&
            posix_spawn_file_actions_addopen(&actions, 1, null_dev, O_WRONLY, 0) == 0 &&
            posix_spawn_file_actions_addopen(&actions, 2, null_dev, O_WRONLY, 0) == 0) {
            pid_t pid = -1;
            // posix_spawn does not search PATH, so argv[0] must be a usable path. The program
            // inherits this process's environment.
            if (posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char *const *>(argv),
                            environ) == 0) {
                int   status = 0;
                pid_t w;
                // A signal may interrupt the wait; without the retry the exit status would be lost
                // and the ended child left unreaped.
                while ((w = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
                }
                // Exit code 3 gives 3 and an end by signal 9 gives -9. If waitpid itself fails, rc
                // keeps its 127.
                if (w == pid && WIFEXITED(status))
                    rc = WEXITSTATUS(status);
                else if (w == pid && WIFSIGNALED(status))
                    rc = -WTERMSIG(status);
            }
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    if (log)
        log_message(config, "CallExe: return value rc = (%d)", rc);
    return rc;
}

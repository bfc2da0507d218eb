/*
 * The state kept between requests over the bed archive (local road): a
 * logon in one request, its state written, and the session and its folder
 * rebuilt from the files in a fresh process without a logon; damaged, cut,
 * foreign and stale files refused with nothing of them used; the time-out
 * with and without its report; a user of CacheUserIDs; the cache files of a
 * retrieval and the further segments of a document.
 */
#include "statearch.h"
#include "www/base/qelesc.h"
#include "www/eng/qelhtml.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

// POSIX leaves the declaration of environ to the program; child copies the environment from it.
extern char **environ;

namespace
{

using statet::StateArch;

// Returns the bytes of a file, zero bytes included. A missing file and an empty one both give an
// empty string, so tests that need the difference use Exists.
std::string Slurp(const std::string &path)
{
    std::string s;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        char   buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            s.append(buf, n);
        fclose(f);
    }
    return s;
}

// Replaces the content of a file, creating it with mode 0600 if needed. A failed ASSERT leaves
// just this function, and the calling test goes on.
void Put(const std::string &path, const std::string &bytes)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

// True for a directory as well as for a file, since it asks whether the path can be found and not
// what it is.
bool Exists(const std::string &path)
{
    return access(path.c_str(), F_OK) == 0;
}

// Whole seconds, and 0 if the file cannot be read. Tests that need one file older than another
// therefore move the time by 10 seconds.
time_t MTime(const std::string &path)
{
    struct stat st {
    };
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

void SetMTime(const std::string &path, time_t t)
{
    struct timespec ts[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, 0), 0) << path;
}

/* The first hit of a search of the open folder for one branch. */
CsvHit *FirstHit(SESSION *s)
{
    CsvRtn rc = CsvSearchFolderWithSQL(s->csv.pServer, s->csv.pFolder, "BRANCH = 'NORTH'", "", "",
                                       nullptr, nullptr, 0, nullptr, nullptr);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a pointer.
    EXPECT_EQ(rc.RC, CSV_RC_OKAY) << rc.Msg.ID;
    return CsvGetFirstHit(s->csv.pServer, s->csv.pFolder);
}

// Sink for the bytes of an opened document; the tests need the open document in csv.pDoc and not
// its data.
CsvBool IgnoreData(CsvFolder *, void *, long)
{
    return 1;
}

/* The names of the three state files of a session. */
struct StateNames {
    std::string srv, fnm, fld;
};

// Fixture that plays requests of one browser. next starts a session, logon or a restore fills it,
// save writes its state files and end closes it. Values needed later, such as the log id and file
// names, have to be taken before the following next.
class Restore : public StateArch
{
  protected:
    long     segments_ = 0, doc_type_ = 0; /* of the document the child restores */
    CONFIG  *c() { return r.config.get(); }
    // Looked up at each use because next replaces the session; a pointer kept across it would
    // belong to the earlier request.
    SESSION *s() { return r.session.get(); }

    /* The next request of the same browser: a fresh SESSION. */
    void next(const e2e::Login &l, long log_id)
    {
        r.nextSession();
        s()->process_lock = -1;
        user(l);
        // The log id a browser would send back in its cookie. It is part of the state file names,
        // so it decides which files are looked for; logon passes -1 for none.
        s()->lLogID = log_id;
        snprintf(s()->szFolder, sizeof s()->szFolder, "%s", bedt::kBedFolder);
    }
    /* A request with the password in it: nothing to restore, so it logs
     * on and opens the folder. */
    void logon(const e2e::Login &l)
    {
        next(l, -1);
        ASSERT_TRUE(CS_RestoreState(c(), s(), true, true, true)) << r.body();
        // The bits tell what had to be made anew. Both are set here: a logon took place and the
        // folder was opened, with nothing taken from files.
        ASSERT_EQ(s()->RestoreState, QELCOMM_RESTORE_SERVER | QELCOMM_RESTORE_FOLDER);
        ASSERT_NE(s()->csv.pServer, nullptr);
        ASSERT_NE(s()->csv.pFolder, nullptr);
        EXPECT_TRUE(s()->bSendLogidCookie && s()->bSendPWCookie);
        EXPECT_GT(s()->lLogID, 0);
    }
    void save()
    {
        CS_SaveState(c(), s(), true);
        // A failed save is reported in the response, so an empty body stands for success.
        EXPECT_EQ(r.body(), "");
    }
    /* The end of a request: the connection closes, the server keeps the
     * logon. */
    void end()
    {
        if (s()->csv.pServer != nullptr)
            CsvLogoff(s()->csv.pServer, 1);
        // Clears the server, folder and document pointers together, as they are not to be used
        // after the logoff. A second call, or one after a refused restore, then finds no server
        // and skips the logoff.
        s()->csv = CSV{};
    }
    StateNames names()
    {
        // The names come from the user and log id in the session at this moment, so the same call
        // after next can give other files.
        char a[QELCOMM_NAME_SIZE], b[QELCOMM_NAME_SIZE], d[QELCOMM_NAME_SIZE];
        EXPECT_TRUE(Util_GetServerFilename(c(), s(), a));
        EXPECT_TRUE(Util_GetFoldernamesFilename(c(), s(), b));
        EXPECT_TRUE(Util_GetFolderFilename(c(), s(), d));
        return {a, b, d};
    }
    /* Runs the child test below in a fresh process of this program. */
    std::string child(const e2e::Login &l, long log_id, const std::string &expect)
    {
        // Starts this same program with a filter for the RestoreChild test. The answer is empty on
        // success and otherwise the child's output, so comparing it with "" prints the child's log
        // in the parent's failure.
        char    self[4096];
        // readlink does not terminate its result, so one byte is left free for the zero written
        // below.
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0)
            return "no /proc/self/exe";
        self[n] = '\0';
        std::string              log = cache_.path() + "/child.log"; /* kind 4: never cleaned up */
        std::vector<std::string> env = {
            "QEL_STATE_CHILD=" + expect,
            "QEL_STATE_CACHE=" + cache_.path(),
            "QEL_STATE_KEYS=" + keys_.path(),
            "QEL_STATE_PROFILE=" + sample_.UserProfile(),
            "QEL_STATE_SERVER=" + instance_,
            "QEL_STATE_ROOT=" + root_,
            std::string("QEL_STATE_USER=") + l.userid,
            std::string("QEL_STATE_PASSWORD=") + l.passwd,
            "QEL_STATE_LOGID=" + std::to_string(log_id),
            "QEL_STATE_SEGMENTS=" + std::to_string(segments_),
            "QEL_STATE_DOCTYPE=" + std::to_string(doc_type_),
        };
        // Inherited QEL_STATE_ variables are dropped; a duplicate name would leave it open which
        // value the child's getenv finds.
        for (char **e = environ; *e != nullptr; ++e)
            if (strncmp(*e, "QEL_STATE_", 10) != 0)
                env.push_back(*e);
        // Pointers are taken only after env is complete, because a later push_back could move the
        // strings they point into.
        std::vector<char *> envp;
        for (std::string &e : env)
            envp.push_back(&e[0]);
        envp.push_back(nullptr);
        std::string                filter = "--gtest_filter=RestoreChild.*";
        std::vector<char *>        argv = {self, &filter[0], nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // Standard output goes to the log, and the next action sends standard error to the same
        // place, so the messages of both stay in order in one file.
        posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        pid_t pid = -1;
        int   rc = posix_spawn(&pid, self, &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0)
            return "no spawn";
        int status = 0;
        // The child must have ended before its log is read, or the result line could be missing.
        waitpid(pid, &status, 0);
        std::string out = Slurp(log);
        unlink(log.c_str());
        // Exit status 0 is not enough: a run in which the test was skipped or the filter matched
        // nothing ends with 0 too. The summary must name one passed test.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
            out.find("[  PASSED  ] 1 test") == std::string::npos)
            return out.empty() ? "child failed" : out;
        return "";
    }
};

TEST_F(Restore, LogonThenTheNextRequestInAFreshProcessNeedsNoLogon)
{
    ASSERT_TRUE(started_);
    logon(bedt::kAdmin);
    long id = s()->lLogID;
    save();
    // Names like "..._ADMIN_<id>.srv" are fixed here while the session still has its user and log
    // id.
    StateNames n = names();
    EXPECT_NE(n.srv.find("_ADMIN_" + std::to_string(id) + ".srv"), std::string::npos) << n.srv;
    for (const std::string &f : {n.srv, n.fnm, n.fld}) {
        struct stat st {
        };
        ASSERT_EQ(stat(f.c_str(), &st), 0) << f;
        // Read and write for the owner and nothing for group or others.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
        /* Only a verifier of the password travels, and sealed. */
        EXPECT_EQ(Slurp(f).find(bedt::kAdmin.passwd), std::string::npos) << f;
        EXPECT_EQ(Slurp(f).find(bedt::kAdmin.userid), std::string::npos) << f;
    }
    // The folder file must not be older than the server file, since a restore treats an older one
    // as stale, as the last part of this test shows.
    EXPECT_GE(MTime(n.fld), MTime(n.srv));
    /* A retrieval keeps its open document. */
    CsvHit *hit = FirstHit(s());
    ASSERT_NE(hit, nullptr);
    ASSERT_EQ(CsvOpenDoc(s()->csv.pServer, s()->csv.pFolder, hit, &s()->csv.pDoc, 0, 0, IgnoreData,
                         nullptr)
                  .RC,
              CSV_RC_OKAY);
    // The child has no other way to know what the document looked like; both values go to it in
    // the environment and are compared with what it restores.
    segments_ = s()->csv.pDoc->NumSegments;
    doc_type_ = s()->csv.pDoc->Type;
    c()->bDocCaching = 1;
    CS_SaveCsvDocument(c(), s(), false, "D1");
    char idoc[QELCOMM_NAME_SIZE];
    ASSERT_TRUE(Util_GetIdocFilename(c(), s(), idoc, "D1"));
    EXPECT_TRUE(Exists(idoc));
    EXPECT_EQ(r.body(), "");
    // The connection is closed before the child starts, so the child depends on the files alone.
    end();

    /* The next request, in a process that never logged on. */
    EXPECT_EQ(child(bedt::kAdmin, id, "restored"), "");

    /* A server file newer than the folder file: the folder is opened anew
     * and written again. */
    SetMTime(n.fld, MTime(n.srv) - 10);
    next(bedt::kAdmin, id);
    ASSERT_TRUE(CS_RestoreState(c(), s(), true, true, false)) << r.body();
    EXPECT_EQ(s()->RestoreState, QELCOMM_RESTORE_FOLDER);
    EXPECT_NE(s()->csv.pFolder, nullptr);
    EXPECT_FALSE(s()->bSendLogidCookie);
    EXPECT_EQ(CsvGetLogId(s()->csv.pServer), id);
    time_t srv_time = MTime(n.srv);
    save();
    // The server came from its file, so save must leave that file alone; writing it again would
    // also change its time against the folder file.
    EXPECT_EQ(MTime(n.srv), srv_time) << "only what was made anew is written";
    EXPECT_GE(MTime(n.fld), srv_time);
    end();
}

/* The half of the fresh-process road that runs in the child. */
TEST(RestoreChild, SessionAndFolderComeBackFromTheFiles)
{
    const char *expect = getenv("QEL_STATE_CHILD");
    // In an ordinary run of the program the variable is missing and the test is skipped. Its value
    // is not examined, only that it is set.
    if (expect == nullptr)
        GTEST_SKIP() << "runs only inside the restore road";
    ArcDBP_SetUserProfile(getenv("QEL_STATE_PROFILE"));
    Request  r;
    CONFIG  *c = r.config.get();
    SESSION *s = r.session.get();
    sesst::ConfigDir();
    QelYb_GetLocaleDir(c->szLocaleDir, sizeof c->szLocaleDir);
    ASSERT_TRUE(CS_Init(c, s, 0));
    std::string cache = getenv("QEL_STATE_CACHE");
    // Cache, key directory, server and user are those of the parent. They have to be set before
    // the restore, which looks for the files under names built from the session.
    snprintf(c->szCacheDir, sizeof c->szCacheDir, "%s", cache.c_str());
    snprintf(c->szCgiLockFile, sizeof c->szCgiLockFile, "%s", (cache + "/qelwww.lck").c_str());
    snprintf(c->szCgiDir, sizeof c->szCgiDir, "%s", getenv("QEL_STATE_KEYS"));
    c->ulCacheSize = 64UL * 1048576UL;
    c->iCacheMax = 80;
    c->iCacheMin = 40;
    c->thread_mutex = ArcOS_CreateMutex();
    s->process_lock = -1;
    snprintf(s->szServer, sizeof s->szServer, "%s", getenv("QEL_STATE_SERVER"));
    snprintf(s->szUser, sizeof s->szUser, "%s", getenv("QEL_STATE_USER"));
    snprintf(s->szPassword, sizeof s->szPassword, "%s", getenv("QEL_STATE_PASSWORD"));
    snprintf(s->szLocalDir, sizeof s->szLocalDir, "%s", getenv("QEL_STATE_ROOT"));
    snprintf(s->szFolder, sizeof s->szFolder, "%s", bedt::kBedFolder);
    s->cConnectType = 'L';
    s->lLogID = atol(getenv("QEL_STATE_LOGID"));

    ASSERT_TRUE(CS_RestoreState(c, s, true, true, false)) << r.body();
    // 0 means that neither the server nor the folder had to be made anew, so no logon took place
    // in this process.
    EXPECT_EQ(s->RestoreState, 0);
    ASSERT_NE(s->csv.pServer, nullptr);
    EXPECT_TRUE(CsvLoggedOnToLocalServer(s->csv.pServer));
    EXPECT_EQ(CsvGetLogId(s->csv.pServer), s->lLogID);
    // The browser already holds the right log id and password, so nothing is sent again.
    EXPECT_FALSE(s->bSendLogidCookie || s->bSendPWCookie);
    /* The restored session reads the archive. */
    int folders = 0;
    // A call to the archive over the restored server shows that it works and is not just a filled
    // record.
    EXPECT_EQ(sesst::FolderCount(&sesst::Rec(s->csv.pServer)->Server, &folders), ARCCS_OKAY);
    EXPECT_GT(folders, 0);
    /* And its restored folder searches; the document of its first hit
     * comes back from its file. */
    ASSERT_NE(s->csv.pFolder, nullptr);
    CsvHit *hit = FirstHit(s);
    ASSERT_NE(hit, nullptr);
    c->bDocCaching = 1;
    // The document is restored against a hit, so the search has to come first; afterwards the
    // document must point back to that very hit.
    ASSERT_TRUE(CS_RestoreCsvDocument(c, s, false, "D1", hit));
    ASSERT_NE(s->csv.pDoc, nullptr);
    EXPECT_EQ(CsvGetHitForDoc(s->csv.pDoc), hit);
    EXPECT_EQ(s->csv.pDoc->NumSegments, atol(getenv("QEL_STATE_SEGMENTS")));
    EXPECT_EQ(static_cast<long>(s->csv.pDoc->Type), atol(getenv("QEL_STATE_DOCTYPE")));
    EXPECT_EQ(r.body(), "");
    CsvLogoff(s->csv.pServer, 1);
    s->csv = CSV{};
    // The library is shut down last, after the server has been logged off and the session's
    // pointers cleared.
    CsvTerm();
}

// Each case starts from intact files, damages one thing and expects exact bits. A fault in the
// server or folder-names file costs both server and folder; a fault in the folder file alone costs
// just the folder.
TEST_F(Restore, DamagedForeignOrStaleFilesAreNotUsed)
{
    ASSERT_TRUE(started_);
    /* CLERK's files, to be passed off as ADMIN's. */
    logon(bedt::kClerk);
    save();
    StateNames clerk = names();
    long       clerk_id = s()->lLogID;
    end();
    logon(bedt::kAdmin);
    save();
    long       id = s()->lLogID;
    StateNames n = names();
    end();
    // Copies of the intact files, put back before each case.
    const std::string srv = Slurp(n.srv), fnm = Slurp(n.fnm), fld = Slurp(n.fld);
    ASSERT_FALSE(srv.empty() || fnm.empty() || fld.empty());
    // Changes one bit of one byte, so the byte is sure to differ: 0x41 becomes 0x61. The remainder
    // keeps the index inside the file, which must not be empty.
    auto flip = [](const std::string &path, size_t at) {
        std::string b = Slurp(path);
        b[at % b.size()] ^= 0x20;
        Put(path, b);
    };

    const int anew = QELCOMM_RESTORE_SERVER | QELCOMM_RESTORE_FOLDER;
    // folder asks for the folder file as well, from_request marks the password as coming with the
    // request, and bits is what the restore must report as still to be made.
    struct Case {
        const char           *what;
        std::function<void()> damage;
        bool                  folder;
        bool                  from_request;
        int                   bits;
    };
    const Case cases[] = {
        {"whole", [] {}, false, false, 0},
        {"whole, with the folder", [] {}, true, false, 0},
        {"server byte changed", [&] { flip(n.srv, srv.size() / 2); }, false, false, anew},
        {"server nonce changed", [&] { flip(n.srv, 0); }, false, false, anew},
        {"server cut by one", [&] { Put(n.srv, srv.substr(0, srv.size() - 1)); }, false, false,
         anew},
        {"server cut in half", [&] { Put(n.srv, srv.substr(0, srv.size() / 2)); }, false, false,
         anew},
        {"server empty", [&] { Put(n.srv, ""); }, false, false, anew},
        {"server missing", [&] { unlink(n.srv.c_str()); }, false, false, anew},
        {"folder names byte changed", [&] { flip(n.fnm, fnm.size() / 2); }, false, false, anew},
        {"folder names missing", [&] { unlink(n.fnm.c_str()); }, false, false, anew},
        {"folder names in the server file", [&] { Put(n.srv, fnm); }, false, false, anew},
        {"server file under the folder names", [&] { Put(n.fnm, srv); }, false, false, anew},
        {"another user's files",
         [&] {
             Put(n.srv, Slurp(clerk.srv));
             Put(n.fnm, Slurp(clerk.fnm));
         },
         false, false, anew},
        {"a password from the request", [] {}, false, true, anew},
        {"folder older than the server", [&] { SetMTime(n.fld, MTime(n.srv) - 10); }, true, false,
         QELCOMM_RESTORE_FOLDER},
        {"folder byte changed", [&] { flip(n.fld, fld.size() / 2); }, true, false,
         QELCOMM_RESTORE_FOLDER},
        {"folder cut", [&] { Put(n.fld, fld.substr(0, fld.size() - 1)); }, true, false,
         QELCOMM_RESTORE_FOLDER},
        {"folder missing", [&] { unlink(n.fld.c_str()); }, true, false, QELCOMM_RESTORE_FOLDER},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // The folder file is written last so that it is not older than the server file; in another
        // order the intact case could count as stale.
        Put(n.srv, srv);
        Put(n.fnm, fnm);
        Put(n.fld, fld);
        k.damage();
        next(bedt::kAdmin, id);
        // Called directly and not through CS_RestoreState, which would log on again and hide what
        // was refused.
        int bits = CS_RestoreStateFromFile(c(), s(), true, k.folder, k.from_request);
        EXPECT_EQ(bits, k.bits);
        if (bits & QELCOMM_RESTORE_SERVER) {
            EXPECT_EQ(s()->csv.pServer, nullptr);
            // A refused file must leave no half-built server behind, neither in the session nor in
            // the library's list.
            EXPECT_EQ(CsvGetServer(instance_.c_str(), "ADMIN"), nullptr) << "nothing is listed";
        } else {
            EXPECT_NE(s()->csv.pServer, nullptr);
        }
        if (bits & QELCOMM_RESTORE_FOLDER) {
            EXPECT_EQ(s()->csv.pFolder, nullptr);
        }
        EXPECT_EQ(r.body(), "");
        end();
    }

    /* A file of another log id, and a wrong password, each under its own
     * name: logged on anew. */
    Put(n.srv, srv);
    Put(n.fnm, fnm);
    next(bedt::kAdmin, id + 1);
    // With id + 1 in the session the names differ, while the content put there is still that of
    // id. The name fits the request, so the log id inside must cause the refusal.
    StateNames other = names();
    Put(other.srv, srv);
    Put(other.fnm, fnm);
    EXPECT_EQ(CS_RestoreStateFromFile(c(), s(), true, false, false), anew);
    end();
    next(bedt::kClerk, clerk_id);
    // CLERK's own intact files under their right name: just the password differs, and it has to
    // fail against the verifier in the file.
    strcpy(s()->szPassword, "Wrong123");
    EXPECT_EQ(CS_RestoreStateFromFile(c(), s(), true, false, false), anew);
    EXPECT_EQ(s()->csv.pServer, nullptr);
    end();
}

// With reporting on, the cookie's time decides: 3600 seconds exceed the time-out of 60 and end the
// request, 5 do not, although the saved time is an hour old. With reporting off, the saved time
// decides, and the old session is replaced by a new logon without a message.
TEST_F(Restore, TimeOutEndsTheRequestOnlyWhenReported)
{
    ASSERT_TRUE(started_);
    struct Case {
        const char *what;
        bool        report;
        int64_t     cookie_age; /* seconds before now of the "UXATO" time */
        int         bits;
    };
    const Case cases[] = {
        {"reported, cookie older than the time-out", true, 3600, QELCOMM_RESTORE_TIMEOUT},
        {"reported, recent cookie", true, 5, 0},
        {"not reported, the session's own time is old", false, 0,
         QELCOMM_RESTORE_SERVER | QELCOMM_RESTORE_FOLDER},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        logon(bedt::kAdmin);
        long id = s()->lLogID;
        /* A server inactivity time-out of a minute, the session last used an
         * hour ago. */
        CommonServerInternalServer *rec = sesst::Rec(s()->csv.pServer);
        ASSERT_NE(rec->Server.system, nullptr);
        ASSERT_NE(rec->Server.sec_id, nullptr);
        // Set in the live record before save, so that both values travel in the server file to the
        // next request.
        rec->Server.system->time_out = 60;
        rec->Server.sec_id->last_used = ArcDate_GetCurrent('Z') - 3600;
        save();
        end();

        next(bedt::kAdmin, id);
        c()->bReportServerTimeout = k.report;
        s()->lLastUsed = ArcDate_GetCurrent('Z') - k.cookie_age;
        int bits = CS_RestoreStateFromFile(c(), s(), true, false, false);
        EXPECT_EQ(bits, k.bits);
        end();

        // The same state once more through CS_RestoreState, to see what the browser gets: a
        // refusal with a message, or a logon done without one.
        next(bedt::kAdmin, id);
        s()->lLastUsed = ArcDate_GetCurrent('Z') - k.cookie_age;
        bool go = CS_RestoreState(c(), s(), true, false, false);
        if (k.bits == QELCOMM_RESTORE_TIMEOUT) {
            EXPECT_FALSE(go);
            EXPECT_EQ(s()->csv.pServer, nullptr);
            char text[QELHTML_MSG_SIZE];
            int  msg = 0;
            // Looks up the text and its number, 2088, so that the page is searched for the
            // catalogue's own wording.
            CmGuiGetString(423, text, sizeof text, &msg);
            EXPECT_EQ(msg, 2088);
            EXPECT_NE(r.body().find(text), std::string::npos) << r.body();
        } else {
            EXPECT_TRUE(go) << r.body();
            EXPECT_NE(s()->csv.pServer, nullptr);
        }
        end();
        // The flag is in the config, which serves the following cases too, and the next logon
        // should start without it.
        c()->bReportServerTimeout = 0;
    }
}

TEST_F(Restore, CacheUserKeepsOneFileAndARequestPasswordIsCompared)
{
    ASSERT_TRUE(started_);
    logon(bedt::kAdmin);
    // Set before save because it changes the file name: "0_ADMIN.srv" in place of a name with the
    // log id, so a later request finds the file without knowing an id.
    s()->bCacheUserID = 1;
    save();
    StateNames n = names();
    EXPECT_NE(n.srv.find(instance_ + "0_ADMIN.srv"), std::string::npos) << n.srv;
    EXPECT_TRUE(Exists(n.srv));
    end();

    /* The same password in the request: restored, with a new log id. */
    next(bedt::kAdmin, -1);
    s()->bCacheUserID = 1;
    // The password comes with the request, which for an ordinary session forces a new logon; with
    // bCacheUserID it is compared with the file and the session is restored.
    ASSERT_TRUE(CS_RestoreState(c(), s(), true, false, true)) << r.body();
    EXPECT_EQ(s()->RestoreState, 0);
    // The request came without a log id, so the new one has to reach the browser; the password is
    // unchanged and is not sent.
    EXPECT_TRUE(s()->bSendLogidCookie);
    EXPECT_FALSE(s()->bSendPWCookie);
    EXPECT_GT(s()->lLogID, 0);
    EXPECT_EQ(CsvGetLogId(s()->csv.pServer), s()->lLogID);
    end();

    /* A changed password in the request fails the comparison; its logon
     * is refused and shown. */
    next(bedt::kAdmin, -1);
    s()->bCacheUserID = 1;
    strcpy(s()->szPassword, "Changed9");
    // This call reports just the bits. The same request goes through CS_RestoreState below, where
    // the logon that follows is refused and written to the response.
    EXPECT_EQ(CS_RestoreStateFromFile(c(), s(), true, false, true),
              QELCOMM_RESTORE_SERVER | QELCOMM_RESTORE_FOLDER);
    end();
    next(bedt::kAdmin, -1);
    s()->bCacheUserID = 1;
    strcpy(s()->szPassword, "Changed9");
    EXPECT_FALSE(CS_RestoreState(c(), s(), true, false, true));
    EXPECT_NE(r.body(), "");
    EXPECT_EQ(s()->csv.pServer, nullptr);
    end();
}

TEST_F(Restore, SaveFailureIsShownAndStopsTheLaterFiles)
{
    ASSERT_TRUE(started_);
    logon(bedt::kAdmin);
    StateNames n = names();
    /* A directory in the place of the folder-names file: its write fails. */
    ASSERT_EQ(mkdir(n.fnm.c_str(), 0700), 0);
    // Not through save, which expects an empty response; here the error text is what is wanted.
    CS_SaveState(c(), s(), true);
    std::string body = r.body();
    EXPECT_NE(body.find("errno: "), std::string::npos) << body;
    // The file name is escaped in the page, so the expected text has to be escaped in the same
    // way.
    EXPECT_NE(body.find(QelWWW_EscapeStr(QELWWW_ESC_TEXT, n.fnm.c_str())), std::string::npos)
        << body;
    EXPECT_TRUE(Exists(n.srv));
    // The files are written in the order server, folder names, folder. The failure at the second
    // leaves the first in place and the third unwritten.
    EXPECT_FALSE(Exists(n.fld)) << "later files are not written";
    rmdir(n.fnm.c_str());
    end();
}

TEST_F(Restore, DocumentComesBackOnlyWholeForItsOwnUser)
{
    ASSERT_TRUE(started_);
    c()->bDocCaching = 1;
    logon(bedt::kAdmin);
    save();
    long    id = s()->lLogID;
    CsvHit *hit = FirstHit(s());
    ASSERT_NE(hit, nullptr);
    ASSERT_EQ(CsvOpenDoc(s()->csv.pServer, s()->csv.pFolder, hit, &s()->csv.pDoc, 0, 0, IgnoreData,
                         nullptr)
                  .RC,
              CSV_RC_OKAY);
    CS_SaveCsvDocument(c(), s(), true, "D1");
    char idoc[QELCOMM_NAME_SIZE];
    ASSERT_TRUE(Util_GetIdocFilename(c(), s(), idoc, "D1"));
    // The intact bytes of the saved document, from which the cases make their damaged versions.
    const std::string image = Slurp(idoc);
    ASSERT_FALSE(image.empty());
    /* Nothing is written for a name with a slash. */
    CS_SaveCsvDocument(c(), s(), false, "a/b");
    EXPECT_FALSE(Exists(cache_.file("a")));
    end();

    struct Case {
        const char           *what;
        std::function<void()> damage;
        const e2e::Login     *user;
        bool                  caching;
        bool                  back;
    };
    const e2e::Login *admin = &bedt::kAdmin, *clerk = &bedt::kClerk;
    long              clerk_id = 0;
    {
        /* CLERK, with state files of his own. */
        logon(bedt::kClerk);
        save();
        clerk_id = s()->lLogID;
        end();
    }
    const Case cases[] = {
        {"whole", [] {}, admin, true, true},
        {"caching off", [] {}, admin, false, false},
        {"byte changed",
         [&] {
             std::string b = image;
             b[b.size() / 2] ^= 1;
             Put(idoc, b);
         },
         admin, true, false},
        {"cut", [&] { Put(idoc, image.substr(0, image.size() - 1)); }, admin, true, false},
        {"missing", [&] { unlink(idoc); }, admin, true, false},
        {"another user's request", [] {}, clerk, true, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Put(idoc, image);
        k.damage();
        // Users are compared by address, which works because the cases use the same two pointers
        // declared above.
        next(*k.user, k.user == admin ? id : clerk_id);
        c()->bDocCaching = k.caching;
        ASSERT_TRUE(CS_RestoreState(c(), s(), true, true, false)) << r.body();
        // The session must come back whole in each case, so a failure below belongs to the
        // document file alone.
        ASSERT_EQ(s()->RestoreState, 0);
        CsvHit *h = FirstHit(s());
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(CS_RestoreCsvDocument(c(), s(), false, "D1", h), k.back);
        // The return value and the pointer must agree: a refused document leaves csv.pDoc null.
        EXPECT_EQ(s()->csv.pDoc != nullptr, k.back);
        end();
    }
}

TEST_F(Restore, CacheFilesOfARetrieval)
{
    ASSERT_TRUE(started_);
    logon(bedt::kAdmin);
    CsvServer *srv = s()->csv.pServer;
    CsvRtn rc = CsvSearchFolderWithSQL(srv, s()->csv.pFolder, "BRANCH = 'NORTH'", "", "", nullptr,
                                       nullptr, 0, nullptr, nullptr);
    ASSERT_EQ(rc.RC, CSV_RC_OKAY) << rc.Msg.ID;
    CsvHit *hit = CsvGetFirstHit(srv, s()->csv.pFolder);
    ASSERT_NE(hit, nullptr);
    long agid = 0, aid = 0, rid = 0;
    CsvGetApplGroupAndApplIds(hit, &agid, &aid);
    CsvGetRidForHit(hit, &rid);
    char res[QELCOMM_NAME_SIZE];
    // The resource file is named by application group and resource id, not by document, so the
    // cases share a single file.
    ASSERT_TRUE(
        Util_GetResCacheFilename(c(), s(), res, static_cast<int>(agid), static_cast<int>(rid)));

    // The document depends on caching and on an id that is usable as a file name; the resource is
    // written without caching too. The extended no-HTML mode writes neither.
    struct Case {
        const char *what;
        bool        caching, ascii, ext_nohtml;
        const char *doc_id;
        bool        doc_back; /* the document data comes back */
        bool        res_written;
    } const cases[] = {
        {"caching", true, false, false, "D1", true, true},
        {"caching, ASCII", true, true, false, "D2", true, true},
        {"no caching: only the resource", false, false, false, "D3", false, true},
        {"extended no-HTML: nothing", true, false, true, "D4", false, false},
        {"a document id with a slash", true, false, false, "a/b", false, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // Removes what the previous case wrote, or the check for a written resource would find the
        // old file.
        unlink(res);
        c()->bDocCaching = k.caching;
        s()->bAscii = k.ascii;
        s()->bExtNoHTML = k.ext_nohtml;
        CS_SaveCacheFiles(c(), s(), k.doc_id, hit, "document", 8, "resource", 8);
        EXPECT_EQ(Exists(res), k.res_written);
        char doc[QELCOMM_NAME_SIZE];
        // No name is made for the id "a/b", so the file checks are skipped for it; the restore
        // below must still return nothing.
        if (Util_GetDocCacheFilename(c(), s(), doc, k.doc_id)) {
            EXPECT_EQ(Exists(doc), k.doc_back);
            // ASCII data has its own ending, which keeps the two forms of a document apart in the
            // cache.
            EXPECT_NE(strstr(doc, k.ascii ? ".asc" : ".doc"), nullptr);
        }
        // Deliberately wrong starting values: the restore has to overwrite them, with null where
        // nothing is found, or the checks and the free calls below would use a bad pointer.
        char           *dd = reinterpret_cast<char *>(1), *rd = reinterpret_cast<char *>(1);
        size_t          ds = 9, rs = 9;
        ArcCompressType dc = 0, rcomp = 0;
        CS_RestoreCacheFiles(c(), s(), k.doc_id, srv, hit, &dd, &ds, &dc, &rd, &rs, &rcomp);
        EXPECT_EQ(dd != nullptr ? std::string(dd, ds) : "<none>",
                  k.doc_back ? "document" : "<none>");
        /* A resource is read only for a hit that has one, never in ASCII. */
        bool res_back = k.res_written && rid > 0 && !k.ascii;
        EXPECT_EQ(rd != nullptr ? std::string(rd, rs) : "<none>", res_back ? "resource" : "<none>");
        // For a hit without a resource the compression type is set to 255, whereas it started as
        // 0.
        if (!k.ext_nohtml && rid <= 0) {
            EXPECT_EQ(rcomp, 255);
        }
        // Both buffers belong to the caller after the restore; free accepts the null of a case
        // that found nothing.
        free(dd);
        free(rd);
    }
    s()->bAscii = 0;
    s()->bExtNoHTML = 0;
    end();
}

} // namespace

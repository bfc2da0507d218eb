/*
 * qelsms.cpp - the removable volume set (sadb/qelsms.h).
 *
 * The file-creation mask is left as the call frame set it (077, under the
 * process-wide lock): the set only reads, so it has nothing of its own to
 * create.
 */
#include "sadb/qelsms.h"

#include "os/qelos.h"
#include "sadb/qeldb.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr const char *kVolumeFile = "volume";
// Longest text one fgets call takes from the volume file; the buffer is one byte larger for the
// terminator. A longer line is read in pieces, and each piece is then judged as a line of its own.
constexpr int         kVolumeLineMax = 1023;
/* A path piece (group, object name) longer than this is refused. */
constexpr size_t kPieceMax = 255;

bool qelsms_Cancelled(ArcServer *srvr)
{
    return (ArcCS_Flags1Get(srvr) & ARC_FLAGS1_CANCEL) != 0;
}

/* A group or object name that may go into a path: not empty, no slash, not
 * "." or "..", bounded. */
bool qelsms_SafePiece(const char *p)
{
    // The order matters: strcmp and strnlen below need a non-null pointer. Refusing the slash here
    // and the dot names next keeps each piece to exactly one directory level.
    if (p == nullptr || *p == '\0' || strchr(p, '/') != nullptr)
        return false;
    if (strcmp(p, ".") == 0 || strcmp(p, "..") == 0)
        return false;
    // strnlen stops after 256 bytes, so 255 passes, 256 fails, and a very long name is not scanned
    // to its end.
    return strnlen(p, kPieceMax + 1) <= kPieceMax;
}

/* The volume number of a decimal text; -1 when it is none. */
long qelsms_VolNumber(const char *vol)
{
    if (vol == nullptr)
        return -1;
    // strtol skips leading blanks and stops at the first non-digit, so "007" and "7\n" both give
    // 7. That lets a line from fgets be compared without trimming its newline. Text without
    // leading digits leaves end at vol and gives -1.
    char *end = nullptr;
    errno = 0;
    long n = strtol(vol, &end, 10);
    if (end == vol || errno == ERANGE)
        return -1;
    return n;
}

/* Whether the volume file of drive shows volume vol of the set: its first
 * line begins with set_name, and a later line's number equals vol. */
bool qelsms_Mounted(const char *drive, const char *set_name, const char *vol)
{
    std::string path = drive != nullptr ? drive : "";
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += kVolumeFile;
    FILE *f = fopen(path.c_str(), "r");
    if (f == nullptr)
        return false;
    char   line[kVolumeLineMax + 1];
    bool   found = false;
    size_t set_len = set_name != nullptr ? strlen(set_name) : 0;
    long   want = qelsms_VolNumber(vol);
    // This is a prefix test over set_len bytes: an empty set name accepts any first line, and
    // "SET1" also accepts "SET10". An empty file fails at the first fgets.
    if (fgets(line, sizeof line, f) != nullptr && strncmp(line, set_name, set_len) == 0) {
        while (!found && fgets(line, sizeof line, f) != nullptr) {
            long n = qelsms_VolNumber(line);
            // The n >= 0 test keeps two unreadable numbers from matching: a bad vol gives want =
            // -1, and a text line gives n = -1 as well.
            found = n >= 0 && n == want;
        }
    }
    fclose(f);
    return found;
}

// Frees the first driveCnt strings, then the array and the handle. It also serves a half-filled
// handle, provided driveCnt counts only the entries already stored.
void qelsms_FreeStartup(ArcSMSStartupHandle *h)
{
    if (h == nullptr)
        return;
    for (int i = 0; i < h->driveCnt; ++i)
        free(h->driveList[i]);
    free(h->driveList);
    free(h);
}

} // namespace

/* ---- start and stop ------------------------------------------------------------------ */

ArcSM ArcSMS_Startup(ArcServer *srvr, ArcSMSStartupHandle **startup, const char *)
{
    if (srvr == nullptr || startup == nullptr)
        return ARCSM_FAILED;
    *startup = nullptr;
    // The drive list uses C++ containers that can throw; the catch below turns running out of
    // memory into a result code.
    try {
        std::vector<std::string> drives = ArcDBP_ReadDrives(srvr);
        if (drives.empty())
            return ARCSM_NOT_AVAILABLE;
        auto *h = static_cast<ArcSMSStartupHandle *>(calloc(1, sizeof(ArcSMSStartupHandle)));
        if (h == nullptr)
            return ARCSM_FAILED;
        h->driveList = static_cast<char **>(calloc(drives.size(), sizeof(char *)));
        if (h->driveList == nullptr) {
            free(h);
            return ARCSM_FAILED;
        }
        for (const std::string &d : drives) {
            char *copy = strdup(d.c_str());
            if (copy == nullptr) {
                qelsms_FreeStartup(h);
                return ARCSM_FAILED;
            }
            // The count rises only after the copy succeeded, so a failed strdup leaves a handle
            // that qelsms_FreeStartup can release exactly.
            h->driveList[h->driveCnt++] = copy;
        }
        *startup = h;
        return ARCSM_OKAY;
    } catch (const std::bad_alloc &) {
        return ARCSM_FAILED;
    }
}

// Releases the drive list. Handles from ArcSMS_Init keep a plain pointer to it, so they must not
// be used for retrieval afterwards.
ArcSM ArcSMS_Shutdown(ArcServer *, ArcSMSStartupHandle *startup)
{
    qelsms_FreeStartup(startup);
    return ARCSM_OKAY;
}

ArcSM ArcSMS_Init(ArcServer *, ArcSMSStartupHandle *startup, ArcSMSInitHandle **init, ArcSMType,
                  const char *, const char *node_name, const char *node_logon, const char *)
{
    if (init == nullptr)
        return ARCSM_FAILED;
    *init = nullptr;
    if (startup == nullptr || node_name == nullptr || node_logon == nullptr)
        return ARCSM_FAILED;
    // The set name is what follows the first dot of the node name: "N1.SET.A" gives "SET.A", and a
    // name without a dot gives an empty set name. The volume comes from the logon text.
    const char *dot = strchr(node_name, '.');
    auto       *h = static_cast<ArcSMSInitHandle *>(calloc(1, sizeof(ArcSMSInitHandle)));
    if (h == nullptr)
        return ARCSM_FAILED;
    // Borrowed, not owned: ArcSMS_Term leaves the startup handle alone, so it must outlive this
    // one.
    h->startup = startup;
    h->setName = strdup(dot != nullptr ? dot + 1 : "");
    h->volName = strdup(node_logon);
    // calloc left both pointers null, so ArcSMS_Term can free a handle on which either copy
    // failed.
    if (h->setName == nullptr || h->volName == nullptr) {
        (void)ArcSMS_Term(nullptr, h);
        return ARCSM_FAILED;
    }
    *init = h;
    return ARCSM_OKAY;
}

// Accepts null and partly filled handles, because free ignores null pointers.
ArcSM ArcSMS_Term(ArcServer *, ArcSMSInitHandle *init)
{
    if (init != nullptr) {
        free(init->setName);
        free(init->volName);
        free(init);
    }
    return ARCSM_OKAY;
}

/* ---- the volume check ------------------------------------------------------------------ */

int ArcSMS_InformUser(ArcServer *srvr, const char *drive, const char *set_name, const char *vol)
{
    ArcLocalMessageHandle handler =
        srvr != nullptr ? srvr->con_info.u.local.local_msg_hndlr : nullptr;
    if (handler == nullptr)
        return 2;
    std::string shortname = set_name != nullptr ? set_name : "";
    // Keeps the part before the first dot. Without a dot, find returns npos and substr keeps the
    // whole name.
    shortname = shortname.substr(0, shortname.find('.'));
    int answer;
    // A drive text of more than three characters selects the incomplete-volume message, which
    // carries only the set name; a shorter or null one selects the insert message with volume, set
    // and drive.
    if (drive != nullptr && strlen(drive) > 3)
        answer = handler(ARC_LOCAL_MESSAGE_INCOMPLETE_VOLUME, shortname.c_str(),
                         static_cast<const char *>(nullptr), static_cast<const char *>(nullptr), 0);
    else
        answer = handler(ARC_LOCAL_MESSAGE_INSERT_VOLUME, vol != nullptr ? vol : "",
                         shortname.c_str(), drive != nullptr ? drive : "", 0);
    return answer != 0 ? 1 : 0;
}

ArcSM ArcSMSPri_CheckDrive(ArcServer *srvr, const char *drive, const char *set_name,
                           const char *vol)
{
    try {
        if (qelsms_Mounted(drive, set_name != nullptr ? set_name : "", vol))
            return ARCSM_OKAY;
        // Only answer 1 ends the wait. Both 0 and 2 become NOT_EXIST, which
        // ArcSMSPri_WaitForVolume takes as a reason to look again; the drive is not re-read here.
        return ArcSMS_InformUser(srvr, drive, set_name, vol) == 1 ? ARCSM_CANCEL : ARCSM_NOT_EXIST;
    } catch (const std::bad_alloc &) {
        return ARCSM_FAILED;
    }
}

ArcSM ArcSMSPri_WaitForVolume(ArcServer *srvr, const char *drive, const char *set_name,
                              const char *vol)
{
    // With a handler the number of rounds has no limit: the loop ends when the volume is found,
    // the user or the cancel flag stops it, or memory runs out. Without one, ARCSMS_UNASKED_TRIES
    // bounds it.
    const bool asked = srvr != nullptr && srvr->con_info.u.local.local_msg_hndlr != nullptr;
    for (int tries = 1;; ++tries) {
        // Tested before every look, so a cancelled call neither opens the volume file nor prompts
        // again.
        if (srvr != nullptr && qelsms_Cancelled(srvr))
            return ARCSM_CANCEL;
        ArcSM rc = ArcSMSPri_CheckDrive(srvr, drive, set_name, vol);
        if (rc != ARCSM_NOT_EXIST)
            return rc;
        /* Nobody can mount it: looking again forever would hang the call. */
        if (!asked && tries >= ARCSMS_UNASKED_TRIES)
            return ARCSM_NOT_EXIST;
    }
}

/* ---- objects --------------------------------------------------------------------------- */

const char *ArcSMSPri_ChooseDrive(const ArcSMSStartupHandle *startup, const char *vol)
{
    if (startup == nullptr || startup->driveCnt < 1)
        return nullptr;
    // A single drive serves every volume, so the volume text is not even parsed.
    if (startup->driveCnt == 1)
        return startup->driveList[0];
    long n = qelsms_VolNumber(vol);
    if (n < 1)
        return nullptr;
    // Index 1 exists because at least two drives remain at this point. With three drives, volumes
    // 1 to 3 use entries 0 to 2, while volume 5 uses entry 1.
    if (n > startup->driveCnt)
        return startup->driveList[1];
    return startup->driveList[n - 1];
}

// Decides by the second-to-last character, or by the only one: a digit there means a resource.
// "A1T" and "7" give 0, "12AB" gives 1.
int ArcSMS_IsDocName(const char *name)
{
    if (name == nullptr)
        return 1;
    size_t n = strlen(name);
    if (n == 1)
        return ArcOS_isdigit(static_cast<unsigned char>(name[0])) ? 0 : 1;
    if (n > 1 && ArcOS_isdigit(static_cast<unsigned char>(name[n - 2])))
        return 0;
    return 1;
}

size_t ArcSMSPri_AssembleName(char *out, size_t size, const char *drive, const char *group,
                              const char *obj_name)
{
    if (out == nullptr || size == 0)
        return 0;
    out[0] = '\0';
    if (drive == nullptr || !qelsms_SafePiece(group) || !qelsms_SafePiece(obj_name))
        return 0;
    const char *kind = ArcSMS_IsDocName(obj_name) ? "DOC" : "RES";
    // The drive text goes in unchanged and supplies its own separator: "/v/" with group "G" and
    // object "A1T" gives "/v/data/G/RES/A1T".
    int         n = snprintf(out, size, "%sdata/%s/%s/%s", drive, group, kind, obj_name);
    // A cut-off path could name a different file, so it is cleared and reported as length 0.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        out[0] = '\0';
        return 0;
    }
    return static_cast<size_t>(n);
}

ArcSM ArcSMS_Retrieve(ArcServer *srvr, ArcSMSInitHandle *init, const char *ag_name,
                      const char *group, const char *obj_name, const char *, char **buf,
                      size_t buf_len, uint64_t off, size_t *len, int *last)
{
    if (init == nullptr || buf == nullptr || len == nullptr || last == nullptr)
        return ARCSM_FAILED;
    *last = 0;
    const char *drive = ArcSMSPri_ChooseDrive(init->startup, init->volName);
    if (drive == nullptr)
        return ARCSM_FAILED;
    const char *grp = group != nullptr && *group != '\0' ? group : ag_name;
    char        path[ARCDB_PATH_MAX + 1];
    // Built before the wait, so a bad name fails without asking anybody to mount a volume.
    if (ArcSMSPri_AssembleName(path, sizeof path, drive, grp, obj_name) == 0)
        return ARCSM_FAILED;

    ArcSM rc = ArcSMSPri_WaitForVolume(srvr, drive, init->setName, init->volName);
    if (rc == ARCSM_CANCEL)
        return ARCSM_CANCEL;
    // The other failures, including NOT_EXIST from an unasked wait, reach the caller as FAILED.
    if (rc != ARCSM_OKAY)
        return ARCSM_FAILED;

    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ARCSM_FAILED;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return ARCSM_FAILED;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    /* A length of 0 asks for the rest of the file. */
    uint64_t want = *len != 0 ? *len : (off <= size ? size - off : 0);
    // off is compared first so that size - off cannot wrap below zero. For a 100-byte file, offset
    // 90 with length 20 is refused because only 10 bytes remain; offset 100 with length 0 succeeds
    // with nothing read.
    if (off > size || want > size - off) {
        close(fd);
        return ARCSM_FAILED;
    }
    const uint64_t kPiece = ARCSMS_PIECE_MAX;
    uint64_t       piece = want < kPiece ? want : kPiece;
    bool           allocated = false;
    if (*buf == nullptr) {
        *buf = static_cast<char *>(malloc(piece > 0 ? piece : 1));
        if (*buf == nullptr) {
            close(fd);
            return ARCSM_FAILED;
        }
        // Remembers who owns the buffer: on a read error only one allocated here is freed and
        // reset to null. On success it passes to the caller.
        allocated = true;
    } else if (piece > buf_len) {
        piece = buf_len;
    }
    size_t got = 0;
    while (got < piece) {
        // pread may deliver less than asked, so each round continues at off + got until the piece
        // is full. A zero result means the file ended early, and the shorter count is kept.
        ssize_t r = pread(fd, *buf + got, piece - got, static_cast<off_t>(off + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            close(fd);
            if (allocated) {
                free(*buf);
                *buf = nullptr;
            }
            return ARCSM_FAILED;
        }
        if (r == 0)
            break;
        got += static_cast<size_t>(r);
    }
    // The last flag compares with the full request, not the piece. Asking for 10000 bytes with a
    // 4096-byte buffer, itself within ARCSMS_PIECE_MAX, returns at most 4096 and last = 0; the
    // caller then asks again at a higher offset with the remaining length.
    close(fd);
    *len = got;
    *last = got == want ? 1 : 0;
    return ARCSM_OKAY;
}

ArcSM ArcSMS_Query(ArcServer *, ArcSMSInitHandle *init, const char *, const char *, const char *,
                   const char *, uint64_t, uint64_t, int, ArcSMQueryOrder *order)
{
    if (init == nullptr || order == nullptr)
        return ARCSM_FAILED;
    long n = qelsms_VolNumber(init->volName);
    *order = ArcSMQueryOrder{};
    // Only the volume number is filled in, so sorting on it groups reads by volume. An unreadable
    // or negative number becomes 0.
    order->ul1 = static_cast<uint32_t>(n > 0 ? n : 0);
    return ARCSM_OKAY;
}

ArcSM ArcSMS_Store(ArcServer *, ArcSMSInitHandle *, const char *, const char *, const char *,
                   const char *, size_t)
{
    return ARCSM_FAILED;
}

ArcSM ArcSMS_Delete(ArcServer *, ArcSMSInitHandle *, const char *, const char *, const char *,
                    unsigned long *count)
{
    // Nothing is removed from the volume; the call succeeds and reports zero deleted objects.
    if (count != nullptr)
        *count = 0;
    return ARCSM_OKAY;
}

ArcSM ArcSMS_Support(ArcServer *, ArcSMSStartupHandle *, ArcSMSSupport)
{
    return ARCSM_FAILED;
}

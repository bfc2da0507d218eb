/*
 * qelmsgs.cpp - the built-in message table and the message catalogs.
 */
#include "qelmsgs.h"

#include "config/qelyb.h"
#include "os/qelos.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

/* The rows come from msgs/qelmsgs.dat through tools/gen_msgtable.py. */
extern "C" const ArcMessage ArcMsgsPInfo[ARCMSGS_NUM_ROWS] = {
#include "qelmsgs_table.inc"
};

namespace
{

const nl_catd CAT_NONE = reinterpret_cast<nl_catd>(-1);
const int     CAT_SET = 1;
const char    CAT_NAME[] = "qel.cat";
const char    DEFAULT_LANG[] = "enu";
const char    NOT_FOUND[] = "***MESSAGE NOT FOUND***";

/* A catalog of every row's text stays far below this. */
const int64_t CAT_MAX_SIZE = 16 * 1024 * 1024;

/* Guards the handle and the loaded texts. It exists for the whole life of
 * the process, whether or not a catalog is open, so that every caller locks
 * the same mutex. */
std::mutex msgsp_Mutex;

ArcMsgHandlePri msgsp_Handle = {0, "", CAT_NONE, &msgsp_Mutex, ""};

/* The texts handed out: heap copies loaded from the catalog (or fallback
 * texts), null until a row's text is first asked for. They live until
 * ArcMSGS_Term. */
char *msgsp_Loaded[ARCMSGS_NUM_ROWS];

void msgsp_FreeLoaded()
{
    for (char *&text : msgsp_Loaded) {
        free(text);
        text = nullptr;
    }
}

/* Opens the catalog of lang below locale_dir; the caller holds the mutex. */
int msgsp_Open(const char *locale_dir, const char *lang)
{
    ArcMsgHandlePri &h = msgsp_Handle;
    if (h.cat_fd != CAT_NONE)
        return 0;

    std::string dir;
    if (locale_dir != nullptr && *locale_dir != '\0') {
        dir = locale_dir;
    } else {
        char buf[sizeof h.cat_file];
        QelYb_GetLocaleDir(buf, sizeof buf);
        dir = buf;
    }
    if (dir.empty() || dir.back() != '/')
        dir += '/';

    char        id[sizeof h.lang_id];
    const char *src = (lang != nullptr && *lang != '\0') ? lang : DEFAULT_LANG;
    size_t      n = 0;
    for (; n < sizeof id - 1 && src[n] != '\0'; ++n) {
        char c = src[n];
        id[n] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    id[n] = '\0';
    memcpy(h.lang_id, id, sizeof id);

    /* Any language but English takes every text from its catalog: drop the
     * built-in texts and whatever was loaded before. */
    if (strcmp(id, DEFAULT_LANG) != 0) {
        h.alloc_text = 1;
        msgsp_FreeLoaded();
    }

    std::string path = dir + id + '/' + CAT_NAME;
    if (path.size() >= sizeof h.cat_file)
        return 1;
    memcpy(h.cat_file, path.c_str(), path.size() + 1);

    /* The catalog is opened only when it is a regular file of a sane size:
     * the platform's open would wait on a pipe or read a device. It is then
     * opened through the descriptor that was checked, where the platform
     * offers that; else by its path. */
    int checked = ArcOS_OpenTextFile(h.cat_file, CAT_MAX_SIZE);
    if (checked < 0)
        return 1;
    std::string via = "/proc/self/fd/" + std::to_string(checked);
    nl_catd     fd = catopen(via.c_str(), 0);
    if (fd == CAT_NONE)
        fd = catopen(h.cat_file, 0);
    close(checked);
    if (fd == CAT_NONE)
        return 1;
    h.cat_fd = fd;
    return 0;
}

/* The text of row id, loading it on first use; the caller holds the mutex. */
const char *msgsp_Text(int id)
{
    if (msgsp_Loaded[id] != nullptr)
        return msgsp_Loaded[id];
    if (msgsp_Handle.alloc_text == 0 && ArcMsgsPInfo[id].text != nullptr)
        return ArcMsgsPInfo[id].text;

    char fallback[64];
    snprintf(fallback, sizeof fallback, "Unable to find message number (%#8.8X)",
             static_cast<unsigned int>(ArcMsgsPInfo[id].id));
    const char *text = fallback;
    if (msgsp_Handle.cat_fd != CAT_NONE)
        text = catgets(msgsp_Handle.cat_fd, CAT_SET, ArcMsgsPInfo[id].id, fallback);
    char *copy = strdup(text);
    if (copy == nullptr)
        return nullptr;
    msgsp_Loaded[id] = copy;
    return copy;
}

/* Puts the inserts ins[0] to ins[count - 1] into fmt; an insert beyond them
 * is empty and never read. Writes at most size - 1 characters and a
 * terminator into out (nothing when size is 0) and answers the full length
 * of the result, so that a caller can size a buffer first. */
size_t msgsp_Expand(const char *fmt, const char *const *ins, int count, char *out, size_t size)
{
    size_t full = 0;
    auto   put = [&](const char *s, size_t len) {
        if (size > 0 && full < size - 1) {
            size_t room = size - 1 - full;
            memcpy(out + full, s, len < room ? len : room);
        }
        full += len;
    };
    if (fmt == nullptr)
        fmt = "";
    const char *p = fmt;
    while (*p != '\0') {
        if (p[0] == '%' && p[1] == '%') {
            put("%", 1);
            p += 2;
        } else if (p[0] == '%' && p[1] >= '1' && p[1] <= '9' && p[2] == '$' && p[3] == 's') {
            const int   at = p[1] - '1';
            const char *s = ins != nullptr && at < count ? ins[at] : nullptr;
            if (s != nullptr)
                put(s, strlen(s));
            p += 4;
        } else {
            const char *q = p + 1;
            while (*q != '\0' && *q != '%')
                ++q;
            put(p, static_cast<size_t>(q - p));
            p = q;
        }
    }
    if (size > 0)
        out[full < size - 1 ? full : size - 1] = '\0';
    return full;
}

} // namespace

extern "C" {

int ArcMSGS_Init(const char *locale_dir, const char *lang)
{
    std::lock_guard<std::mutex> lock(msgsp_Mutex);
    return msgsp_Open(locale_dir, lang);
}

int ArcMSGS_Term(void)
{
    std::lock_guard<std::mutex> lock(msgsp_Mutex);
    ArcMsgHandlePri            &h = msgsp_Handle;
    int                         rc = 0;
    msgsp_FreeLoaded();
    if (h.cat_fd != CAT_NONE)
        rc = catclose(h.cat_fd);
    h.alloc_text = 0;
    h.cat_file[0] = '\0';
    h.cat_fd = CAT_NONE;
    h.lang_id[0] = '\0';
    return rc;
}

int ArcMSGS_GetCodePage(void)
{
    static const struct {
        const char *lang;
        int         ccsid;
    } pages[] = {{"ara", 1089}, {"chs", 1383}, {"cht", 964},
                 {"cze", 912},  {"jpn", 954},  {"kor", 970}};
    std::lock_guard<std::mutex> lock(msgsp_Mutex);
    for (const auto &p : pages)
        if (strcmp(msgsp_Handle.lang_id, p.lang) == 0)
            return p.ccsid;
    return 819;
}

ArcMsgHandlePri *ArcMSGS_GetHandle(void)
{
    return &msgsp_Handle;
}

void ArcMSGS_SetHandle(const ArcMsgHandlePri *hndl)
{
    if (hndl == nullptr || hndl == &msgsp_Handle)
        return;
    std::lock_guard<std::mutex> lock(msgsp_Mutex);
    if (hndl->alloc_text != 0 && msgsp_Handle.alloc_text == 0)
        msgsp_FreeLoaded();
    msgsp_Handle = *hndl;
    msgsp_Handle.cat_file[sizeof msgsp_Handle.cat_file - 1] = '\0';
    msgsp_Handle.lang_id[sizeof msgsp_Handle.lang_id - 1] = '\0';
    msgsp_Handle.mutex = &msgsp_Mutex;
}

int ArcMSGS_GetMessage(int id, ArcMessage *msg)
{
    if (id < 0 || id >= ARCMSGS_NUM_ROWS || msg == nullptr)
        return 1;
    std::lock_guard<std::mutex> lock(msgsp_Mutex);
    if (msgsp_Handle.cat_fd == CAT_NONE)
        msgsp_Open(nullptr, nullptr); /* without a catalog the fallback texts serve */
    *msg = ArcMsgsPInfo[id];
    msg->text = msgsp_Text(id);
    return 0;
}

const char *ArcMSGS_GetMessageText(int id)
{
    ArcMessage msg;
    if (ArcMSGS_GetMessage(id, &msg) != 0)
        return NOT_FOUND;
    return msg.text != nullptr ? msg.text : ""; /* no memory for the text */
}

int ArcMSGS_FormatString(char *msg_str, size_t msg_size, const char *format_str,
                         const char *const *fld_strs, int fld_count)
{
    if (msg_str == nullptr || msg_size == 0)
        return 0;
    size_t full = msgsp_Expand(format_str, fld_strs, fld_count, msg_str, msg_size);
    return static_cast<int>(full < msg_size - 1 ? full : msg_size - 1);
}

int ArcMSGS_VPrintString(FILE *fd, int id, va_list va_ptr)
{
    if (fd == nullptr)
        return -1;
    ArcMessage msg;
    if (ArcMSGS_GetMessage(id, &msg) != 0)
        return fprintf(fd, "%s (%d)", NOT_FOUND, id);

    const char *ins[9] = {};
    int         count = 0;
    while (count < 9 && (ins[count] = va_arg(va_ptr, const char *)) != nullptr)
        ++count;
    size_t      len = msgsp_Expand(msg.text, ins, count, nullptr, 0);
    std::string text(len + 1, '\0');
    msgsp_Expand(msg.text, ins, count, &text[0], text.size());
    if (fwrite(text.data(), 1, len, fd) != len)
        return -1;
    return static_cast<int>(len);
}

int ArcMSGS_PrintString(FILE *fd, int id, ...)
{
    va_list ap;
    va_start(ap, id);
    int rc = ArcMSGS_VPrintString(fd, id, ap);
    va_end(ap);
    return rc;
}

int ArcMSGS_GetNumberOfFormatInserts(const char *format_str)
{
    int count = 0;
    if (format_str == nullptr)
        return 0;
    for (const char *p = format_str; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] >= '0' && p[1] <= '9') {
            ++count;
            ++p;
        }
    }
    return count;
}

} // extern "C"

/*
 * qelcsmsghook.cpp - the one entry of system-log messages for every layer.
 *
 * ArcCS_Msg and ArcCS_Msgv hand the message to the handler that the
 * system-log facility registers (ArcCS_MsgSetHandler). Before one is
 * registered (a program that never starts the facility, or a message from
 * the foundation before the first API call), the row's text is formatted
 * with its inserts, read exactly as the facility reads them
 * (cs/rec/qelcsmsg.h), and written as one line to standard error; nothing is
 * stored, sent to a server, written to the console or passed to a log exit.
 */
#include "cs/rec/qelcsmsg.h"

#include "msgs/qelmsgs.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

constexpr int    kMaxInserts = 9;
constexpr size_t kInsertMax = 512;     /* longer 'S' inserts are cut */
constexpr size_t kMessageBytes = 8192; /* the formatted text */

struct Insert {
    const char *str; /* the 'S' text, or not_str */
    char        not_str[33];
};

std::atomic<ArcCSMsgvHandler> qelcsmsg_handler{nullptr};

ArcCS qelcsmsg_ToStderr(int msg, int type, va_list va_ptr)
{
    Insert ins[kMaxInserts];
    int    count = 0;
    for (int letter = type; count < kMaxInserts; ++count) {
        Insert &in = ins[count];
        in.not_str[0] = '\0';
        in.str = in.not_str;
        if (letter == 'V')
            break;
        switch (letter) {
        case 'B':
            snprintf(in.not_str, sizeof in.not_str, "%lld",
                     static_cast<long long>(va_arg(va_ptr, int64_t)));
            break;
        case 'D':
            snprintf(in.not_str, sizeof in.not_str, "%.3f", va_arg(va_ptr, double));
            break;
        case 'I':
            snprintf(in.not_str, sizeof in.not_str, "%ld", static_cast<long>(va_arg(va_ptr, int)));
            break;
        case 'N':
            snprintf(in.not_str, sizeof in.not_str, "%hd", static_cast<short>(va_arg(va_ptr, int)));
            break;
        case 'S': {
            const char *s = va_arg(va_ptr, const char *);
            in.str = s != nullptr ? s : "";
            break;
        }
        default:
            return ARCCS_FAILED;
        }
        if (count + 1 < kMaxInserts)
            letter = va_arg(va_ptr, int);
    }

    /* Inserts are cut to their first 512 characters. */
    std::vector<std::vector<char>> cut;
    cut.reserve(kMaxInserts);
    const char *fld[kMaxInserts] = {};
    for (int i = 0; i < count; ++i) {
        fld[i] = ins[i].str;
        if (strlen(fld[i]) > kInsertMax) {
            cut.emplace_back(fld[i], fld[i] + kInsertMax);
            cut.back().push_back('\0');
            fld[i] = cut.back().data();
        }
    }

    ArcMessage  row;
    const char *text = "Message Error";
    if (ArcMSGS_GetMessage(msg, &row) == 0 && row.num != 0)
        text = row.text != nullptr ? row.text : "Message has no text";

    std::vector<char> out(kMessageBytes);
    ArcMSGS_FormatString(out.data(), out.size(), text, fld, count);
    fprintf(stderr, "%s\n", out.data());
    return ARCCS_OKAY;
}

} // namespace

void ArcCS_MsgSetHandler(ArcCSMsgvHandler handler)
{
    qelcsmsg_handler.store(handler);
}

ArcCS ArcCS_Msgv(ArcServer *srvr, int msg, int type, va_list va_ptr)
{
    ArcCSMsgvHandler handler = qelcsmsg_handler.load();
    if (handler != nullptr)
        return handler(srvr, msg, type, va_ptr);
    return qelcsmsg_ToStderr(msg, type, va_ptr);
}

ArcCS ArcCS_Msg(ArcServer *srvr, int msg, int type, ...)
{
    va_list va_ptr;
    va_start(va_ptr, type);
    ArcCS rc = ArcCS_Msgv(srvr, msg, type, va_ptr);
    va_end(va_ptr);
    return rc;
}

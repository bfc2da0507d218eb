/*
 * msgrec.h - records the system-log messages of a test: the row of each
 * ArcCS_Msg and its inserts as text (the source position, the last two
 * inserts, left out). Install() registers the recorder as the handler of
 * the system log; the destructor removes it.
 */
#ifndef QEL_MSGREC_H
#define QEL_MSGREC_H

#include "cs/rec/qelcsmsg.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

struct MsgRecord {
    int                      row;
    std::vector<std::string> inserts;
};

class MsgRecorder
{
  public:
    MsgRecorder() { ArcCS_MsgSetHandler(Handle); }
    ~MsgRecorder() { ArcCS_MsgSetHandler(nullptr); }
    MsgRecorder(const MsgRecorder &) = delete;
    MsgRecorder &operator=(const MsgRecorder &) = delete;

    static std::vector<MsgRecord> &All()
    {
        static std::vector<MsgRecord> all;
        return all;
    }
    static void Clear() { All().clear(); }
    /* The rows in order. */
    static std::vector<int> Rows()
    {
        std::vector<int> rows;
        for (const MsgRecord &r : All())
            rows.push_back(r.row);
        return rows;
    }

  private:
    static ArcCS Handle(ArcServer *, int msg, int type, va_list va)
    {
        MsgRecord rec{msg, {}};
        char      text[64];
        for (int letter = type; letter != 'V'; letter = va_arg(va, int)) {
            switch (letter) {
            case 'S': {
                const char *s = va_arg(va, const char *);
                rec.inserts.push_back(s != nullptr ? s : "");
                continue;
            }
            case 'B':
                snprintf(text, sizeof text, "%" PRId64, va_arg(va, int64_t));
                break;
            case 'D':
                snprintf(text, sizeof text, "%.3f", va_arg(va, double));
                break;
            default:
                snprintf(text, sizeof text, "%d", va_arg(va, int));
                break;
            }
            rec.inserts.push_back(text);
        }
        if (rec.inserts.size() >= 2)
            rec.inserts.resize(rec.inserts.size() - 2);
        All().push_back(rec);
        return ARCCS_OKAY;
    }
};

#endif

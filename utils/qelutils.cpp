/*
 * qelutils.cpp - wildcard matcher, stopwatch and small text functions.
 */
#include "qelutils.h"

#include <cstring>
#include <vector>

namespace
{

/* One element of a compiled pattern. */
enum Clss { Star, Question, Character };

struct ExpEle {
    Clss   type;
    char   c;   /* the character of a Character */
    size_t max; /* the run length of a Question */
};

bool utilp_IsStar(char c)
{
    return c == '%' || c == '*';
}
bool utilp_IsWild(char c)
{
    return c == '%' || c == '*' || c == '?' || c == '_';
}

/* Compiles the pattern left to right. A Star absorbs every wildcard directly
 * after it; a run of '?'/'_' is one Question, or a Star when a '%' or '*'
 * follows the run. */
std::vector<ExpEle> utilp_Compile(const char *s)
{
    std::vector<ExpEle> ele;
    const char         *p = s;
    while (*p != '\0') {
        if (utilp_IsStar(*p)) {
            while (utilp_IsWild(*p))
                ++p;
            ele.push_back({Star, 0, 0});
        } else if (*p == '?' || *p == '_') {
            const char *q = p;
            while (*q == '?' || *q == '_')
                ++q;
            if (utilp_IsStar(*q)) {
                while (utilp_IsWild(*q))
                    ++q;
                ele.push_back({Star, 0, 0});
            } else {
                ele.push_back({Question, 0, static_cast<size_t>(q - p)});
            }
            p = q;
        } else {
            ele.push_back({Character, *p, 0});
            ++p;
        }
    }
    return ele;
}

} // namespace

extern "C" {

/* The match keeps, for each text position j, whether the elements so far can
 * take exactly the first j characters; each element maps that set to the
 * next in one pass over the text, so no split is ever tried twice. */
int ArcUTIL_Substring(const char *s, const char *n)
{
    if (s == nullptr || n == nullptr)
        return 0;
    std::vector<ExpEle> ele = utilp_Compile(s);
    size_t              len = strlen(n);
    std::vector<char>   reach(len + 1, 0), next(len + 1, 0);
    reach[0] = 1;

    for (const ExpEle &e : ele) {
        bool any = false;
        switch (e.type) {
        case Character:
            next[0] = 0;
            for (size_t j = 0; j < len; ++j)
                next[j + 1] = reach[j] && n[j] == e.c;
            break;
        case Question: {
            /* next[j]: some reach[i] with j - max <= i <= j */
            size_t live = 0;
            for (size_t j = 0; j <= len; ++j) {
                live += reach[j] ? 1 : 0;
                if (j > e.max)
                    live -= reach[j - e.max - 1] ? 1 : 0;
                next[j] = live > 0;
            }
            break;
        }
        case Star: {
            char seen = 0;
            for (size_t j = 0; j <= len; ++j) {
                seen = static_cast<char>(seen | reach[j]);
                next[j] = seen;
            }
            break;
        }
        }
        reach.swap(next);
        for (char r : reach)
            any = any || r;
        if (!any)
            return 0;
    }
    return reach[len] ? 1 : 0;
}

int ArcUTIL_StartTime(ArcUtilTimeVal *t)
{
    if (t == nullptr)
        return -1;
    memset(t, 0, sizeof *t);
    return ArcOS_ftime(t);
}

double ArcUTIL_StopTime(const ArcUtilTimeVal *t)
{
    ArcUtilTimeVal now;
    if (t == nullptr)
        return 0.0;
    memset(&now, 0, sizeof now);
    ArcOS_ftime(&now);
    return static_cast<double>(now.time - t->time) +
           (static_cast<int>(now.millitm) - static_cast<int>(t->millitm)) / 1000.0;
}

char *ArcUTIL_StripTrailingSpaces(char *s)
{
    if (s == nullptr)
        return s;
    size_t len = strlen(s);
    while (len > 0 && s[len - 1] == ' ')
        s[--len] = '\0';
    return s;
}

int ArcUTIL_GetNextChar(int character)
{
    return static_cast<signed char>(static_cast<unsigned char>(character + 1));
}

} // extern "C"

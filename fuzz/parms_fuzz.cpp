/* Application parameter text from outside: every finder and getter reads
 * it, then the editors change it inside a buffer of fixed capacity, which
 * must never be overrun; the first input byte picks the capacity slack and
 * the view name. */
#include "cs/base/qelparms.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    size_t            slack = data[0] % 64;
    std::vector<char> buf(size + slack, '\0');
    memcpy(buf.data(), data + 1, size - 1);
    char       *t = buf.data();
    size_t      cap = buf.size();
    const char *view = (data[0] & 1) ? "v" : "a,b";

    free(ParmsGetFields(t));
    free(ParmsGetViewNames(t));
    free(ParmsGetViewFieldDisplayOrder(t, view));
    free(ParmsGetPreProcessField(t, "F"));
    free(ParmsGetRecordDelimiter(t));
    free(ParmsGetDefaultViewName(t));
    free(ParmsGetPrtOptionsSenderFrom(t));
    char *name = nullptr, *file = nullptr;
    free(ParmsGetLocalPrintImageOverlay(t, &name, &file, 1));
    free(name);
    ParmsNamedQueryField q[8];
    (void)ParmsGetNamedQuery(t, "Q", q, 8);
    (void)ParmsGetNumFields(t);
    (void)ParmsGetNumViews(t);
    (void)ParmsGetPaperWidth(t);
    (void)ParmsGetCCType(t);
    (void)ParmsGetViewHeadingColor(t, view);
    long b = 0, e = 0;
    ParmsGetPrtOptionsPageRange(t, &b, &e, 1);

    (void)ParmsSetCodepage(t, cap, 37);
    (void)ParmsAddView(t, cap, view);
    (void)ParmsSetViewZoom(t, cap, view, 120);
    ParmsField f[2] = {{1, 2, "A", "a"}, {3, 4, "B", "b"}};
    (void)ParmsSetFields(t, cap, 2, f);
    (void)ParmsDeleteView(t, cap, view);
    (void)ParmsSetPrtOptionsPageRange(t, cap, 1, 2, 1);
    ParmsDeleteSection(t, "@_FIXED_@");
    ParmsFixBuffer(t, 420);
    (void)ParmsAddOrReplaceEntry(t, cap, "A", "K", "value");
    if (strlen(t) >= cap)
        abort();
    return 0;
}

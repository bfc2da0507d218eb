/* Logical views from outside view texts: the first input byte picks the
 * number of line-data fields and which of the two texts (public, private)
 * the rest of the input becomes, the view name runs to the first NUL; every
 * view read from the text must hold letters of its settings' lists and a
 * field order of -1 to 30 entries. Nothing here reaches a server. */
#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

void Check(const CsvLogView &v)
{
    auto in = [](unsigned char c, const char *set) {
        return c != '\0' && strchr(set, c) != nullptr;
    };
    if (!in(v.BackgroundColor, "WBRLGYOX") || !in(v.HeadingColor, "DBRLGYO") ||
        !in(v.SelectedAreaColor, "YWBRLGO") || !in(v.ImageColor, "DNWBRLGYMCO") ||
        !in(v.ImageIntensity, "MLN") || !in(v.TextFidelity, "LWCD2") || !in(v.Grayscale, "SC") ||
        !in(v.Overstrike, "SMF") || v.NumLDFieldDisplayOrders < -1 ||
        v.NumLDFieldDisplayOrders > CSV_MAX_LD_FIELD_ORDERS)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    CsvNum      fields = data[0] & 0x7;
    bool        isPublic = (data[0] & 0x8) != 0;
    std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    size_t      nul = rest.find('\0');
    std::string name = nul == std::string::npos ? std::string("V") : rest.substr(0, nul);
    std::string text = nul == std::string::npos ? rest : rest.substr(nul + 1);
    text = std::string(text.c_str()); /* a text ends at its first NUL */

    CsvLogView v{};
    qelcsv::BuildLogicalView(text.c_str(), name.c_str(), fields, &v);
    Check(v);

    /* The same text as a document's public or private views. */
    ArcAppl                      appl{};
    ArcApplGroup                 group{};
    CommonServerInternalUserView uv{};
    CommonServerInternalDoc      d{};
    d.UserDoc.Reserved = &d;
    d.UserDoc.NumLDFields = fields;
    d.pAppl = &appl;
    d.pApplGroup = &group;
    d.pUserView = &uv;
    std::string empty;
    appl.fixed_view = isPublic ? &text[0] : &empty[0];
    uv.pIdInfoView = isPublic ? &empty[0] : &text[0];

    CsvLogView def{};
    (void)CsvGetDefaultLogView(&d.UserDoc, &def, 0);
    Check(def);
    CsvNum n = CsvGetNumLogViews(&d.UserDoc);
    if (n < 0 || n > 2 * CSV_MAX_PRIVATE_LOGVIEWS)
        abort();
    CsvLogViewName names[2 * CSV_MAX_PRIVATE_LOGVIEWS];
    CsvGetLogViewNames(&d.UserDoc, names);
    for (CsvNum i = 0; i < n; i++) {
        CsvLogView one{};
        one.Public = names[i].Public;
        if (!CsvGetLogView(&d.UserDoc, names[i].Name, &one))
            abort(); /* every listed view is found */
        Check(one);
    }
    return 0;
}

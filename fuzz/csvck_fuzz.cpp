/* Search values from outside: the input is up to four records, each a
 * criterion byte, an operator byte and two texts ending at NUL, put into a
 * folder with a field of every kind (numbers with and without a date
 * qualifier, a decimal, a text, an annotation colour, choices from aliases
 * and of groups). The check must either accept, with every value text of
 * at most 254 characters, or refuse with the place inside the folder and
 * nothing kept. Every first text also goes through the today shorthand.
 * Nothing here reaches a server. */
#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Builds one in-memory folder and runs each input's criteria through CsCheckSearchValues against
// it. The Bed is built on the first call and kept for the process, so every run first clears the
// search fields of its criteria, then points up to four of them at the input's texts. The returned
// code then selects which conditions are tested, and a broken one aborts. Accepted values are
// freed before the next input.
struct Bed {
    ArcFieldInfo                flds[9] = {};
    ArcFieldFixedInfo           gflds[9] = {};
    ArcField                    in[2] = {}, ex[2] = {};
    char                        texts[4][8] = {"O", "S", "Open", "Shut"};
    ArcApplGroup                groups[2] = {};
    ArcFolAgFld                 map0[9], map1[9];
    ArcFolAgFld                *maps[2] = {map0, map1};
    ArcFolder                   def = {};
    CsvFolder                   cf = {};
    CommonServerInternalFolder  folder = {};
    CommonServerInternalServer *pS = nullptr;
    char                       *choices[2] = {texts[2], texts[3]};
    char                       *gchoices[2] = {groups[0].name, groups[1].name};

    // The maps, the choices and the links between folder, definition and records point into this
    // same object, so a Bed must stay where it was built; a copy would still refer to the first
    // one.
    Bed()
    {
        // Read the two arrays as columns: field 1 is an 'I' with qualifier 'D', field 2 an 'N'
        // with 'T', field 3 a 'B' with 'Z'; the others have no qualifier.
        const char types[] = {'I', 'I', 'N', 'B', 'D', 'S', 'C', 'S', 'G'};
        const char quals[] = {0, 'D', 'T', 'Z', 0, 0, 0, 0, 0};
        for (int i = 0; i < 9; ++i) {
            ArcFieldInfo &f = flds[i];
            snprintf(f.name, sizeof f.name, "F%d", i);
            f.type = types[i];
            f.qual = quals[i];
            f.id_info.query_order = static_cast<ArcIndex>(i + 1);
            f.id_info.ops = 0xFFF;
            if (f.type == 'D') {
                f.id_info.info.d.min = -1e6;
                f.id_info.info.d.max = 1e6;
                f.id_info.info.d.right = 2;
            } else if (f.type == 'B') {
                f.id_info.info.b.min = 1;
                f.id_info.info.b.max = INT64_MAX;
            } else {
                // A qualified number starts at 1, so field 2 accepts 1 to 32767, while the
                // unqualified field 0 goes down to -1000.
                f.id_info.info.i.min = f.qual != 0 ? 1 : -1000;
                f.id_info.info.i.max = f.type == 'N' ? 32767 : 2147483647;
            }
            strcpy(f.id_info.info.i.qual.date.def_fmt, "%Y-%m-%d");
            f.id_info.info.i.qual.date.def = 'D';
            gflds[i].type = f.type == 'G' || f.type == 'C' ? 'S' : f.type;
            gflds[i].qual = f.qual;
            gflds[i].info.str.len = 10;
            map0[i] = map1[i] = {static_cast<ArcIndex>(i), 0xFFFF};
        }
        flds[1].id_info.info.i.qual.date.def = 'M';
        // Aliases pair by index: "O" inside stands for "Open" outside, "S" for "Shut". The choices
        // of criterion 7 use the same outside texts.
        in[0].str = texts[0];
        in[1].str = texts[1];
        ex[0].str = texts[2];
        ex[1].str = texts[3];
        gflds[7].alias_num = 2;
        gflds[7].internal = in;
        gflds[7].external = ex;
        for (int g = 0; g < 2; ++g) {
            groups[g].agid = g + 1;
            snprintf(groups[g].name, sizeof groups[g].name, "G%d", g);
            groups[g].flds_num = 9;
            groups[g].flds = gflds;
        }
        map1[3].first = 0xFFFF; /* the 64-bit field: one group only */
        def.flds_num = 9;
        def.flds = flds;
        def.appl_grp_num = 2;
        def.appl_grps = groups;
        def.appl_flds = maps;
        folder.pArcFolder = &def;
        folder.pCsvFolder = &cf;
        cf.Reserved = &folder;
        cf.NumCrit = 9;
        cf.NumQueryCrit = 9;
        for (int i = 0; i < 9; ++i) {
            // The order is the identity, so criterion i always belongs to field i.
            cf.QueryOrder[i] = i;
            CsvCrit &c = cf.Crit[i];
            c.Type = flds[i].type == 'C' ? 'Z' : 'N';
            c.PermittedSearchOperators = 0xFFF;
            c.MaxEntryChars = 10;
        }
        cf.Crit[7].Type = 'C';
        cf.Crit[7].NumChoices = 2;
        cf.Crit[7].ppChoices = choices;
        cf.Crit[8].Type = 'C';
        cf.Crit[8].NumChoices = 2;
        cf.Crit[8].ppChoices = gchoices;
        pS = static_cast<CommonServerInternalServer *>(
            calloc(1, sizeof(CommonServerInternalServer)));
        pS->UserServer.Reserved = pS;
        pS->pSavedSubs = static_cast<SAVED_SUB *>(calloc(CSV_NUM_MSG_SUBS, sizeof(SAVED_SUB)));
        // These settings are globals, not part of the Bed; they are set once here and not again
        // for each input.
        strcpy(qelcsv::CharacterForToday, "T");
        strcpy(qelcsv::CharacterForDays, "D");
        strcpy(qelcsv::CharacterForMonths, "M");
        strcpy(qelcsv::CharacterForYears, "Y");
        strcpy(qelcsv::StringForLatest, "LA");
        qelcsv::CharacterForDecimalPoint = ',';
    }
};

// No operator, each of the twelve permitted bits alone, two bits at once, and a value with bits
// outside the 0xFFF mask.
const CsvOp kOps[] = {0,     0x001, 0x002, 0x004, 0x008, 0x010, 0x020, 0x040,
                      0x080, 0x100, 0x200, 0x400, 0x800, 0x003, 0xFFFF};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Bed bed;
    // The pointers left by the previous input refer to strings that died with its vector, so they
    // must go before the check runs.
    for (CsvCrit &c : bed.cf.Crit) {
        c.pSearchValue[0] = c.pSearchValue[1] = nullptr;
        c.SearchOperator = 0;
        c.pSearchSegment = nullptr;
    }
    std::vector<std::string> texts;
    // Four records of two texts make at most eight strings. Growing the vector would move them,
    // and the pointers taken below would dangle.
    texts.reserve(8);
    size_t at = 0;
    for (int r = 0; r < 4 && at + 2 <= size; ++r) {
        int   crit = data[at] % 9;
        CsvOp op = kOps[data[at + 1] % (sizeof kOps / sizeof kOps[0])];
        at += 2;
        char *v[2] = {nullptr, nullptr};
        for (int k = 0; k < 2; ++k) {
            // Without a NUL the text takes the rest of the input; once the input is used up it is
            // empty. After the two leading bytes, 'O' 0 'S' gives "O" and then "S".
            const void *nul = memchr(data + at, 0, size - at);
            size_t      end = nul != nullptr
                                  ? static_cast<size_t>(static_cast<const uint8_t *>(nul) - data)
                                  : size;
            texts.emplace_back(reinterpret_cast<const char *>(data + at), end - at);
            v[k] = &texts.back()[0];
            at = end < size ? end + 1 : size;
        }
        // A later record for the same criterion replaces the earlier one.
        CsvCrit &c = bed.cf.Crit[crit];
        c.SearchOperator = op;
        c.pSearchValue[0] = v[0];
        c.pSearchValue[1] = v[1];
        ArcDateType lo = 0, hi = 0;
        (void)CsTryShorthandForToday(v[0], 'D', 'D', "%Y-%m-%d", &lo, &hi);
    }
    // The server record outlives the input, so this is reset each time.
    bed.pS->LatestCritNum = -1;
    qelcsv::CsSearchValues values;
    // Starting at -1 makes a refusal that never fills in the place fail the test below.
    CsvInvlSearchInfo      where = {-1, -1};
    CsvRtn                 rc = qelcsv::CsCheckSearchValues(bed.pS, &bed.folder, &values, &where);
    if (rc.RC == CSV_RC_OKAY) {
        for (qelcsv::Value *list : values.pValues)
            for (qelcsv::Value *v = list; v != nullptr; v = v->pNext)
                if (strlen(v->pString) > CSV_MAX_VALUE_CHARS)
                    abort();
        // The folder has two groups, so an accepted search must include one or both.
        if (values.pInclude == nullptr || values.NumIncluded < 1 || values.NumIncluded > 2)
            abort();
        qelcsv::CsFreeSearchValues(&values);
    } else {
        if (rc.RC != CSV_RC_INVALID_SEARCH || where.CritNum < 0 || where.CritNum > 9 ||
            where.ValueNum < 0 || where.ValueNum > 1 || values.pInclude != nullptr)
            abort();
        for (qelcsv::Value *list : values.pValues)
            if (list != nullptr)
                abort();
    }
    return 0;
}

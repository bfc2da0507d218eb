/*
 * hit_bed.h - an application group, a folder over it and a session record
 * in memory, with document records made by the document allocator, for the
 * tests of the hit list and the hit insertion that need exact values
 * (orders, equal keys, NaN, aliases, limits) rather than a sample's.
 *
 * Group fields (and folder criteria, criterion i maps group field i):
 *   0 CUST  'S'      1 SDATE 'I' qual 'D'   2 AMOUNT 'D' (2 places)
 *   3 BIG   'B'      4 SMALL 'N'            5 KIND 'S' variable, aliases
 *   6 APPL_ID 'S' (mask 0x08)
 * Criterion 7 is the group-name criterion 'G' (maps nothing). Two
 * applications: "Statement" (alias "ST", type 'L') and "Index only" (alias
 * "IX", type 'N').
 */
#ifndef QEL_TESTS_COM_CSV_HIT_BED_H
#define QEL_TESTS_COM_CSV_HIT_BED_H

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"

namespace hitbed
{

enum { CUST, SDATE, AMOUNT, BIG, SMALL, KIND, APPL_ID, NUM_AG_FIELDS, GROUPNAME = NUM_AG_FIELDS };

/* The values of one document. */
struct Values {
    std::string cust;
    int32_t     sdate = 0;
    double      amount = 0;
    int64_t     big = 0;
    int16_t     small = 0;
    std::string kind;
    std::string appl = "ST";
};

struct Bed {
    ArcFieldFixedInfo            agf[NUM_AG_FIELDS]{};
    ArcAppl                      appls[2]{};
    ArcApplGroup                 ag{};
    ArcFieldInfo                 ff[NUM_AG_FIELDS + 1]{};
    ArcFolAgFld                  map[NUM_AG_FIELDS + 1]{};
    ArcFolAgFld                 *maps[1]{};
    ArcFolder                    def{};
    CsvFolder                    cf{};
    CommonServerInternalFolder   folder{};
    CommonServerInternalServer  *pS = nullptr;
    CommonServerInternalHitInfo *info = nullptr;
    ArcField                     internal[3]{}, external[3]{};
    unsigned                     next_name = 1;

    Bed()
    {
        const char *names[] = {"CUST", "SDATE", "AMOUNT", "BIG", "SMALL", "KIND", "APPL_ID"};
        const char  types[] = {'S', 'I', 'D', 'B', 'N', 'S', 'S'};
        for (int i = 0; i < NUM_AG_FIELDS; i++) {
            strcpy(agf[i].db_name, names[i]);
            agf[i].type = types[i];
            agf[i].qual = 'B';
            agf[i].info.str.len = 20;
            agf[i].mask = ARC_FLD_QUERY1;
        }
        agf[SDATE].qual = 'D';
        agf[KIND].info.str.type = 'V';
        agf[APPL_ID].mask = ARC_FLD_APPL_ID;
        internal[0].str = const_cast<char *>("R");
        external[0].str = const_cast<char *>("Retail");
        internal[1].str = const_cast<char *>("B");
        external[1].str = const_cast<char *>("Business");
        internal[2].str = const_cast<char *>("X%");
        external[2].str = const_cast<char *>("Experimental");
        agf[KIND].alias_num = 3;
        agf[KIND].internal = internal;
        agf[KIND].external = external;

        appls[0].aid = 11;
        strcpy(appls[0].name, "Statement");
        appls[0].alias.str = const_cast<char *>("ST");
        appls[0].doc_type = 'L';
        appls[1].aid = 12;
        strcpy(appls[1].name, "Index only");
        appls[1].alias.str = const_cast<char *>("IX");
        appls[1].doc_type = 'N';

        ag.agid = 5001;
        strcpy(ag.name, "Bed Statements");
        ag.flds_num = NUM_AG_FIELDS;
        ag.flds = agf;
        ag.appl_num = 2;
        ag.appls = appls;

        for (int i = 0; i <= NUM_AG_FIELDS; i++) {
            snprintf(ff[i].name, sizeof ff[i].name, "Crit %d", i);
            ff[i].type = i < NUM_AG_FIELDS ? types[i] : 'G';
            ff[i].qual = 'B';
            map[i].first = i < NUM_AG_FIELDS ? static_cast<ArcIndex>(i) : 65535;
            map[i].second = 65535;
        }
        ff[SDATE].qual = 'D';
        strcpy(ff[SDATE].id_info.info.i.qual.date.dspl_fmt, "%Y-%m-%d");
        ff[AMOUNT].id_info.info.d.right = 2;
        maps[0] = map;
        strcpy(def.name, "Bed Folder");
        def.flds_num = NUM_AG_FIELDS + 1;
        def.flds = ff;
        def.appl_grp_num = 1;
        def.appl_grps = &ag;
        def.appl_flds = maps;
        def.id_info.hits = -1;

        cf.NumCrit = NUM_AG_FIELDS + 1;
        for (int i = 0; i <= NUM_AG_FIELDS; i++) {
            cf.Crit[i].Type = 'N';
            cf.QueryOrder[i] = i;
        }
        cf.NumQueryCrit = NUM_AG_FIELDS + 1;
        cf.Crit[KIND].Type = 'C';
        cf.Reserved = &folder;
        folder.pArcFolder = &def;
        folder.pCsvFolder = &cf;

        pS = static_cast<CommonServerInternalServer *>(calloc(1, sizeof *pS));
        pS->UserServer.Reserved = pS;
        pS->pFolderCallback = &folder;
        pS->pCallbackApplGroup = &ag;
        pS->CallbackAg = 0;
        pS->ApplCritNum = APPL_ID;
        pS->LatestCritNum = -1;
        info = CsAllocateHitInfo(pS, &folder);

        qelcsv::SuppressDuplicatesOnFolderSearchAppend = 1;
        qelcsv::IncludeDocTypeNoneOnFolderSearch = 1;
        qelcsv::HitlistSortDuringSearchSupported = 1;
        qelcsv::CharacterForDecimalPoint = '.';
    }
    ~Bed()
    {
        qelcsv::DestroyHitInfos(&folder);
        for (CommonServerInternalHit *e = pS->pHitLatestFirst; e != nullptr;) {
            CommonServerInternalHit *next = e->pNext;
            CsFreeArcDoc(e->pApplGroup, e->pADoc);
            free(e);
            e = next;
        }
        free(pS);
    }
    Bed(const Bed &) = delete;
    Bed &operator=(const Bed &) = delete;

    CsvServer *srv() { return &pS->UserServer; }

    void Sort(std::vector<CsvHitSort> keys)
    {
        cf.NumSortCrit = static_cast<CsvNum>(keys.size());
        for (size_t i = 0; i < keys.size(); i++)
            cf.SortOrder[i] = keys[i];
    }

    /* A compact document record with hit room, as a query delivers it; each
     * gets an object name of its own, so no two are the same document. */
    ArcDoc *Doc(const Values &v)
    {
        ArcDoc *d = nullptr;
        if (ArcCS_DocAllocate(&ag, &d, CS_HIT_EXTRA, ARC_DOC_ALLOC_METHOD_CREATE) != ARCCS_OKAY)
            abort();
        snprintf(d->handle->name, sizeof d->handle->name, "%uFAAA", next_name++);
        d->handle->comp_type = 'N';
        auto put = [&](int i, const std::string &s) {
            snprintf(d->flds[i].str, 41, "%s", s.c_str());
        };
        put(CUST, v.cust);
        put(KIND, v.kind);
        put(APPL_ID, v.appl);
        d->flds[SDATE].i = v.sdate;
        d->flds[AMOUNT].d = v.amount;
        d->flds[BIG].b = v.big;
        d->flds[SMALL].n = v.small;
        if (ArcCS_DocAllocate(&ag, &d, CS_HIT_EXTRA, ARC_DOC_ALLOC_METHOD_MINIMIZE) != ARCCS_OKAY)
            abort();
        return d;
    }

    /* Hands the record to the search callback as the query would, freeing a
     * record given back. Answers the callback's result. */
    int Deliver(ArcDoc *d)
    {
        int r = qelcsv::DocQueryCallback(pS, d);
        if (r != 0)
            ArcCS_DocFree(&ag, d);
        return r;
    }

    std::vector<CommonServerInternalHit *> Hits() const
    {
        std::vector<CommonServerInternalHit *> out;
        for (CommonServerInternalHit *h = info->pHitFirst; h != nullptr; h = h->pNext)
            out.push_back(h);
        return out;
    }
};

} // namespace hitbed

#endif

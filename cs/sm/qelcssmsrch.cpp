/*
 * qelcssmsrch.cpp - bulk text search: every document is fetched into a work
 * file of its own, the installation's document-search exit looks for the
 * search strings in it, each hit is reported and the work file removed
 * (inc/qelarcdb.h ArcCSSM_DocBulkSearch, cs/sm/qelcssmprt.h).
 *
 * A document stored in parts is searched in its first part first; when the
 * strings are not there it is expanded into all its parts and searched
 * once more in the file that then holds them. Only documents whose
 * application's type is 'A', 'L', 'S' or 'R' are searched.
 */
#include "cs/sm/qelcssmprt.h"
#include "cs/base/qelcsx.h"
#include "inc/qelarcdb.h"

#include <cstring>

namespace
{

bool qelcssmsrch_Searchable(char doc_type)
{
    return doc_type != '\0' && strchr("ALSR", doc_type) != nullptr;
}

} // namespace

ArcCS ArcCSSMP_SearchPass(PrintRun &run, bool first)
{
    ArcServer *srvr = run.srvr;
    for (PrintFile &pf : run.parms.files) {
        /* The first pass looks at every file; the second only at the
         * expanded large objects. */
        if (pf.is_lo == -1 || (!first && pf.is_lo != 0) || (first && !pf.created))
            continue;
        if (ArcCS_IsCancelled(srvr))
            return ARCCS_CANCEL;
        int found = 0;
        if (qelcssmsrch_Searchable(pf.appl->doc_type)) {
            ArcCS rc = ArcCSX_DocSearch(srvr, pf.appl_grp, pf.appl, run.text_search,
                                        &pf.filename[0], &found);
            if (rc != ARCCS_OKAY)
                return rc;
            pf.printed = 1;
            if (found == 0 && first && pf.is_lo == 1)
                continue; /* its other parts are still to be searched */
            if (found != 0 && run.found_func != nullptr)
                run.found_func(run.pri_cb, pf.id, found);
        }
        pf.is_lo = -1;
        ArcCSSMP_RemovePrintFile(run, pf);
    }
    return ARCCS_OKAY;
}

ArcCS ArcCSSM_DocBulkSearch(ArcServer *srvr, int free_data, ArcTextSearch *text_search,
                            ArcDocSearchFunc func, ArcDocSearchFoundFunc found_func)
{
    if (func == nullptr)
        return ARCCS_FAILED;
    return ArcCSSMP_DocBulkPrintSearch(srvr, free_data, nullptr, nullptr, nullptr, text_search,
                                       nullptr, func, found_func);
}

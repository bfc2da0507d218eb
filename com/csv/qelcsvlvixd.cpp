/*
 * qelcsvlvixd.cpp - the viewer index table of an open document: the table
 * builder of qelcsvlvix.cpp over the document's own page identifiers and
 * attribute walk.
 */
#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"

namespace
{

/* The readers over an open document (the attribute walk of the document
 * module). */
const char *DocPageIdentifier(void *c, long page)
{
    return CsvGetPageIdentifierForPage(static_cast<CsvDoc *>(c), page);
}
const char *DocFirstAttribute(void *c)
{
    return CsvGetFirstDocAttribute(static_cast<CsvDoc *>(c));
}
const char *DocNextAttribute(void *c)
{
    return CsvGetNextDocAttribute(static_cast<CsvDoc *>(c));
}
CsvBool DocFirstValue(void *c, const char *attr, CsvDocAttributeValue *out)
{
    CsvDocAttributeValue *v = CsvGetFirstDocAttributeValue(static_cast<CsvDoc *>(c), attr);
    if (v == nullptr)
        return 0;
    *out = *v;
    return 1;
}
CsvBool DocNextValue(void *c, CsvDocAttributeValue *out)
{
    CsvDocAttributeValue *v = CsvGetNextDocAttributeValue(static_cast<CsvDoc *>(c));
    if (v == nullptr)
        return 0;
    *out = *v;
    return 1;
}

} // namespace

char *CsvBuildIndexTable(CsvDoc *pCsvDoc, const char *pURL, const char *pURLParms,
                         unsigned long *pLength)
{
    if (pLength != nullptr)
        *pLength = 0;
    if (pCsvDoc == nullptr)
        return nullptr;
    const CsIndexTableReader reader = {pCsvDoc,          DocPageIdentifier, DocFirstAttribute,
                                       DocNextAttribute, DocFirstValue,     DocNextValue};
    return CsBuildIndexTableFrom(&reader, pCsvDoc->NumSegments, pCsvDoc->NumPagesInSegment,
                                 pCsvDoc->NumPagesInLastSegment, pURL, pURLParms, pLength);
}

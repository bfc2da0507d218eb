/*
 * qelcsblk.h - bulk operations and maintenance.
 *
 * Layer: qel_csapi.
 */
#ifndef QELCSBLK_H
#define QELCSBLK_H

#include "inc/qelcs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Searches the documents that doc_search_func hands out for the texts of
 * text_search on the session's object server; doc_search_found_func hears
 * of each document in which they were found. */
ArcCS ArcCS_DocBulkSearch(ArcServer *srvr, ArcTextSearch *text_search,
                          ArcDocSearchFunc doc_search_func,
                          ArcDocSearchFoundFunc doc_search_found_func);

#ifdef __cplusplus
}
#endif

#endif /* QELCSBLK_H */

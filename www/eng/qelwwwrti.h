/*
 * qelwwwrti.h - what the retrieve action (qelwwwrt.cpp) and its output
 * selection (qelwwwro.cpp) share for one call, and that the segment
 * action (qelwwwsg.cpp) reuses. Private to those files.
 *
 * The document data is SESSION.pDocData / DocDataSize (malloc'ed, owned by
 * the session while the action runs; the delivery or the converter it is
 * handed to releases it). Everything else is owned by the record.
 */
#ifndef QELWWWRTI_H
#define QELWWWRTI_H

#include "com/lg/qelcsv.h"
#include "comp/qelcomp.h"
#include "www/base/qelwww.h"

#include <string>

typedef struct _QELWWW_RETRIEVE {
    bool            applet = false; /* "_applet" 1: the applet's record form */
    std::string     link_id;        /* the signed id, as links carry it */
    std::string     cache_key;      /* the id up to its first 0x01 */
    CsvHit         *hit = nullptr;
    char            hit_type = 0;
    bool            restored = false; /* data and record from the cache files */
    ArcCompressType doc_comp = 'N';
    std::string     res; /* resources of AFP and Metacode */
    ArcCompressType res_comp = 'N';
    bool            res_from_cache = false;
    std::string     email_index;
    std::string     content_type;
    bool            stream = false; /* a viewer data stream */
    bool            attachment = false;
    std::string     headers; /* the stream's header bytes */
    std::string     toc;     /* the index table as sent */
} QELWWW_RETRIEVE;

/* The end of a request whose document cannot be answered: unless the
 * program keeps them ("_extnohtml"), the folder is closed and freed and
 * the connection dropped. */
void QelWWWP_Release(SESSION *session);
/* Frees SESSION.pDocData. */
void QelWWWP_FreeData(SESSION *session);

/* The hit of "_d"/"_docid" (refused with row 501 unless its signature
 * holds; restored into the open folder) or, without an id, the first hit
 * of a search with the request's values of the query criteria. Sets hit,
 * cache_key and link_id, and *from_id when an id was given; false after
 * the answer is in the response (or there is nothing to answer). */
bool QelWWWP_FindHit(CONFIG *config, SESSION *session, QELWWW_RETRIEVE &w, bool *from_id);
/* The permission and type-'N' test (rows 501, 503); false after the
 * message, with the document closed and the data freed. */
bool QelWWWP_MayView(CONFIG *config, SESSION *session, QELWWW_RETRIEVE &w);
/* Opens the hit's document into csv.pDoc with the data callbacks (a large
 * document spills to a temporary file); false after row 169 and/or the
 * client-services message, with the folder released. */
bool QelWWWP_OpenDoc(CONFIG *config, SESSION *session, QELWWW_RETRIEVE &w);
/* Prepares the fetched data (pDocData, uncompressed unless it is a small
 * document outside text mode): its compression into doc_comp, line data
 * to text and everything to UTF-8 in text mode, recompression, the e-mail
 * index. false after the message (rows 497, 544), folder released. */
bool QelWWWP_PrepareDoc(CONFIG *config, SESSION *session, QELWWW_RETRIEVE &w);
/* The resource group of an AFP or Metacode document outside text mode
 * (into res, res_comp), under CONFIG.resource_mutex from the test of the
 * document's group until its copy is attached or taken; false after the
 * client-services message, folder released. */
bool QelWWWP_Resources(CONFIG *config, SESSION *session, QELWWW_RETRIEVE &w);

/* Uncompresses the document data to 'N' unless it is not compressed or
 * it goes to the applet as stored (applet mode without converter_wants);
 * text for no-HTML output goes back from UTF-8 to the configured code
 * page. */
void QelWWWP_PlainData(CONFIG *config, SESSION *session, QELWWW_RETRIEVE &w, bool converter_wants);
/* Uncompresses the resources to 'N'. */
void QelWWWP_PlainResources(QELWWW_RETRIEVE &w);
/* A converter's failure: the converter put its message on an error page;
 * one that did not gets row 497, so no empty body of the converter's type
 * is answered. */
void QelWWWP_ConverterFailed(CONFIG *config, SESSION *session, int rc);

/* Step 1: the content type and the stream switch. */
void QelWWWP_OutputType(CONFIG *config, SESSION *session, QELWWW_RETRIEVE &w);
/* Steps 2 and 3: the segment link, the index table and the header bytes. */
void QelWWWP_StreamHeaders(CONFIG *config, SESSION *session, QELWWW_RETRIEVE &w);
/* Steps 4 to 7: decompression, framing and delivery; releases the data. */
void QelWWWP_Deliver(CONFIG *config, SESSION *session, QELWWW_RETRIEVE &w);

#endif /* QELWWWRTI_H */

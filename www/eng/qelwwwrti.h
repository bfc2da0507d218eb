/*
 * qelwwwrti.h - what the retrieve action (qelwwwrt.cpp) and its output
 * selection (qelwwwro.cpp) share for one call. Private to those two files.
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

/* Step 1: the content type and the stream switch. */
void QelWWWP_OutputType(CONFIG *config, SESSION *session, QELWWW_RETRIEVE &w);
/* Steps 2 and 3: the segment link, the index table and the header bytes. */
void QelWWWP_StreamHeaders(CONFIG *config, SESSION *session, QELWWW_RETRIEVE &w);
/* Steps 4 to 7: decompression, framing and delivery; releases the data. */
void QelWWWP_Deliver(CONFIG *config, SESSION *session, QELWWW_RETRIEVE &w);

#endif /* QELWWWRTI_H */

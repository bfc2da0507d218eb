/*
 * qelsm.h - what the storage back ends of the local server (the disk cache,
 * the removable volume set) and the storage manager above them share: the
 * back ends' result codes, the kind of an archive node and the sort key of
 * an archived object.
 *
 * Layer: qel_sadb; the storage manager (qel_cssm) maps every back-end result
 * to an ArcCS code before it looks at it.
 */
#ifndef QELSM_H
#define QELSM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Back-end results. FAILED is also the answer of an operation that a back
 * end does not support. The storage manager maps them to ArcCS: 0 OKAY,
 * 1 CANCEL, 3 EXISTS, 4 NOT_EXIST, 5 NOT_AVAILABLE, anything else FAILED. */
typedef enum ArcSM {
    ARCSM_OKAY = 0,
    ARCSM_CANCEL = 1,
    ARCSM_FAILED = 2,
    ARCSM_EXISTS = 3,
    ARCSM_NOT_EXIST = 4,
    ARCSM_NOT_AVAILABLE = 5
} ArcSM;

/* Kind of an archive node (from the node's status bits). */
typedef enum ArcSMType {
    ARCSM_TYPE_TRAQ = 0,
    ARCSM_TYPE_PLIM = 1,
    ARCSM_TYPE_UNKNOWN = 2
} ArcSMType;

/* Sort key of an archived object: where the back end will find it, so that
 * bulk runs can order their reads. */
typedef struct ArcSMQueryOrder {
    uint32_t ul1;
    uint32_t ul2;
    uint32_t ul3;
    uint32_t ul4;
    uint32_t ul5;
} ArcSMQueryOrder;

#ifdef __cplusplus
}
#endif

#endif /* QELSM_H */

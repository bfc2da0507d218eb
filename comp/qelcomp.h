/*
 * qelcomp.h - the compression front end.
 *
 * Every compressed byte stream of the system passes through here: transport
 * records, stored document and resource data, the web engine's cached
 * objects. A type letter names each stream's form. The front end offers the
 * choice of a type for an object, a one-stage coder that compresses or
 * expands one type incrementally, and a two-stage pipeline that expands one
 * type and recompresses to another, optionally passing on only a byte range
 * of the expanded data.
 *
 * Layer: calls the LZW coder (qellzw.h) and zlib; used by the transport, the
 * client/server API and the storage manager, which map ArcCompRC to their
 * own codes. Stages and pipelines are made by their init calls, owned by the
 * caller and freed by ArcCOMP_Term / ArcCOMP_CompressTerm. Nothing is logged.
 */
#ifndef QELCOMP_H
#define QELCOMP_H

#include <stddef.h>
#include <stdint.h>

/*
 * Compression types, one letter each:
 *   '3' '4' '5' 'L' 'Z'  LZW with codes of at most 13, 14, 15, 12, 16 bits
 *   'O'                  zlib stream (RFC 1950 around RFC 1951 deflate)
 *   'D'                  not compressed
 *   'N'                  not compressed; in a request: no type chosen yet
 * Any other letter is not supported.
 */
typedef unsigned char   ArcCompressByte;
typedef ArcCompressByte ArcCompressType;

#define ARC_COMP_LZW_13 '3'
#define ARC_COMP_LZW_14 '4'
#define ARC_COMP_LZW_15 '5'
#define ARC_COMP_LZW_12 'L'
#define ARC_COMP_LZW_16 'Z'
#define ARC_COMP_ZLIB 'O'
#define ARC_COMP_NONE 'D'
#define ARC_COMP_NOT_CHOSEN 'N'

/* Objects below this many bytes are not compressed. */
#define ARC_COMP_MIN_SIZE 200

/*
 * Results. 0 to 3 are working states of a stream, 4 and above failures.
 *   NEED_INPUT    all input consumed: give more, or an empty input to end
 *   OUTPUT_FULL   an output chunk is ready (its length is reported): call
 *                 again with the same input and a fresh output buffer
 *   FINISHED      the stream has ended; nothing more
 *   INVALID_BITS  an LZW stream uses wider codes than its type allows
 *   NOT_COMPRESSED an LZW stream lacks its header
 *   NOT_SUPPORTED unknown type letter
 */
typedef enum _ArcCompRC {
    ARC_COMP_RC_OKAY = 0,
    ARC_COMP_RC_NEED_INPUT = 1,
    ARC_COMP_RC_OUTPUT_FULL = 2,
    ARC_COMP_RC_FINISHED = 3,
    ARC_COMP_RC_INVALID_BITS = 4,
    ARC_COMP_RC_MEMORY = 5,
    ARC_COMP_RC_NOT_COMPRESSED = 6,
    ARC_COMP_RC_NOT_SUPPORTED = 7,
    ARC_COMP_RC_FAILED = 8
} ArcCompRC;

/* One stage: compresses (z_compress 1) or expands (0) one type. */
struct _ArcCompress {
    ArcCompressByte comp_type;
    int             z_compress;
    int             done;    /* the stage has delivered its last output */
    int             flush;   /* zlib: output filled after all input was taken */
    size_t          in_off;  /* bytes of the current input consumed */
    size_t          out_off; /* bytes of the current output chunk written */
    void           *pri;     /* ArcCompHandle, ArcExpandHandle or z_stream */
};

/*
 * Pipeline: expands the input type into an intermediate buffer, passes the
 * byte range [off, off + len) of the expanded data (len 0: to the end) and
 * compresses it into the output type.
 * buf_loc says where the intermediate data lives:
 *    0  an own buffer of ARC_COMP_BUF_SIZE bytes
 *   -1  the caller's input (input type uncompressed, off 0)
 *    1  the caller's output (output type uncompressed, off 0)
 *   -2  both (both types uncompressed, off 0)
 * done: 0 running, -1 the expanding side has ended or the range is
 * complete, 1 the pipeline has ended.
 */
#define ARC_COMP_BUF_SIZE 32767

struct _ArcComp {
    ArcCompRC            rc;         /* the pipeline's state; a failure sticks */
    struct _ArcCompress *comp_hndl;  /* compressing stage, output type */
    struct _ArcCompress *expnd_hndl; /* expanding stage, input type */
    size_t               size;
    unsigned char       *buf;    /* intermediate data */
    unsigned char       *in_buf; /* private copy of an input that the output overwrites */
    size_t               bytes;  /* what the expanding stage produced last */
    int                  buf_loc;
    int                  done;
    size_t               buf_off; /* where the compressing stage starts reading */
    uint64_t             cur_off; /* expanded bytes seen so far */
    uint64_t             off;
    uint64_t             len;
};
typedef struct _ArcComp *ArcCompressHandle;

/* Callbacks of ArcCOMP_CompressDataWFunc. The input callback gives the next
 * input and its size (an empty one ends the stream) and answers 0, or
 * nonzero when it has nothing more; the output callback takes a chunk and
 * answers 0 to go on, nonzero to stop. */
typedef int (*ArcCompressInFunc)(char **in_buf, size_t *in_size);
typedef int (*ArcCompressOutFunc)(char *out_buf, size_t out_size);

#ifdef __cplusplus
extern "C" {
#endif

/* ---- choosing a type ---------------------------------------------------- */

/*
 * 1 when a stream of `bytes` bytes is to be compressed with comp_type (an
 * LZW type or 'O', at least 200 bytes), 0 for a smaller one or for 'D' and
 * 'N', -1 for an unknown letter. -1 is a failure: test for 1, never for
 * nonzero. ArcCOMP_DoICompress is the same for 200 bytes.
 */
int ArcCOMP_DoICompressWithSize(ArcCompressType comp_type, uint64_t bytes);
int ArcCOMP_DoICompress(ArcCompressType comp_type);

/* The LZW code width limit of a type; 0 for a type that is not LZW. */
int ArcCOMP_Bits(ArcCompressType comp_type);

/*
 * Settles the type in which an object stored as act_comp_type, of len bytes
 * (0 when unknown), is sent for the request *req_comp_type:
 *  - a request '3' '4' '5' 'D' 'L' 'O' 'Z' stands, the answer is 'D';
 *  - a request 'N' with a stored 'D' answers 'D'; with a stored LZW type or
 *    'O' it chooses by length with the stored type as default; with a
 *    stored 'N' by length with 'Z' as default;
 *  - anything else changes nothing.
 * By length (request and answer both get the choice): 0 the default, 1-199
 * request 'N' and answer 'D', 200-29,999 'L', 30,000-59,999 '3',
 * 60,000-89,999 '4', 90,000-119,999 '5', more 'Z'.
 */
void ArcCOMP_CompType(ArcCompressType act_comp_type, ArcCompressType *req_comp_type,
                      ArcCompressType *resp_comp_type, uint64_t len);

/* Chooses a type for an object of len bytes by length, default 'Z'; an
 * object below 200 bytes gets 'D'. */
void ArcCOMP_DetermineCompType(ArcCompressType *comp_type, uint64_t len);

/* ---- one stage ---------------------------------------------------------- */

/* Makes a stage in *hndl, or re-arms one of the same type and direction (one
 * of another kind is ended first). On failure *hndl is null. */
ArcCompRC ArcCOMP_Init(ArcCompressType comp_type, int z_compress, struct _ArcCompress **hndl);

/* One step; *out_bytes is the chunk length with ARC_COMP_RC_OUTPUT_FULL. */
ArcCompRC ArcCOMP_Data(struct _ArcCompress *hndl, unsigned char *in_buf, size_t in_size,
                       unsigned char *out_buf, size_t out_size, size_t *out_bytes);

/* Ends and frees a stage. */
ArcCompRC ArcCOMP_Term(struct _ArcCompress *hndl);

/* ---- pipeline ----------------------------------------------------------- */

/*
 * Makes a pipeline in *hndl, or re-arms an existing one keeping stages of
 * the same type and direction. *use_same_buf (may be null) becomes 1 when
 * both types are uncompressed and off is 0: the caller may skip the
 * pipeline. On failure *hndl is null.
 */
ArcCompRC ArcCOMP_CompressInit(ArcCompressType in_comp_type, ArcCompressType out_comp_type,
                               uint64_t off, uint64_t len, int *use_same_buf,
                               ArcCompressHandle *hndl);

/*
 * One pipeline step. After ARC_COMP_RC_NEED_INPUT call with the next input
 * and the same output buffer (a partial chunk may lie in it); after
 * ARC_COMP_RC_OUTPUT_FULL (*out_bytes ready) with the same input and a fresh
 * output buffer; at the end once with an empty input, until
 * ARC_COMP_RC_FINISHED. Input and output may be the same buffer.
 */
ArcCompRC ArcCOMP_CompressData(ArcCompressHandle hndl, unsigned char *in_buf, size_t in_size,
                               unsigned char *out_buf, size_t out_size, size_t *out_bytes);

/* Drives a pipeline with callbacks; the last answer (0 when the input
 * callback gave nothing). */
ArcCompRC ArcCOMP_CompressDataWFunc(ArcCompressHandle hndl, unsigned char *out_buf, size_t out_size,
                                    ArcCompressInFunc in_func, ArcCompressOutFunc out_func);

/* Ends both stages and frees the pipeline: the first stage's failure, else
 * the second's. */
ArcCompRC ArcCOMP_CompressTerm(ArcCompressHandle hndl);

#ifdef __cplusplus
}
#endif

#endif /* QELCOMP_H */

/*
 * qelxportargs.h - the call form of every request code, as data.
 *
 * ArcXPORT_ClientRequest takes variable arguments that depend on the request
 * code (cs/xport/qelxportclnt.h lists them). One row per code, ArcXPORTP_CallForm,
 * says the same as data:
 *   - in order, what each variable argument is (its kind) and where it goes:
 *     a member of the request's parameters (by offset), a slot of the call
 *     (the caller's record, an output, a callback, ...), or both;
 *   - the shape of the exchange (one answer, a stream of records, a
 *     download, an upload, a bulk operation, ...);
 *   - for streams, the response member that holds each result;
 *   - which response members are taken into which of the caller's records,
 *     outputs or the connection's ArcServer (the take rows);
 *   - the few things that are not rows, named (ArcXPortSpecial).
 * The client driver walks these rows to build its request and to take its
 * results. The server half reads the same rows backwards: the argument rows
 * name the request members that hold the operation's arguments, and the take
 * rows name the response members it must fill from the operation's results,
 * so that both halves agree on where every value sits.
 *
 * Offsets are into ArcXPortRequestParms (argument members, XPORT_TO_REQ
 * holders), ArcXPortResponseParms (take sources, stream slots), the
 * destination record (take targets) and the streamed record (the migration
 * server's member); XPORT_NO_MEMBER stands for none.
 *
 * Layer: cs/, library qel_xport, beside the envelopes (cs/xport/qelxportreq.h);
 * used by the client request driver and the server half.
 */
#ifndef QELXPORTARGS_H
#define QELXPORTARGS_H

#include <stdint.h>

#include "cs/xport/qelxportreq.h"
#include "inc/qelcs.h"

enum { XPORT_NO_MEMBER = 0xFFFF };

/* The shape of an exchange: which requests go out and how the answer comes
 * back. The acknowledgement windows and whether the requests may be
 * compressed follow from the shape. */
typedef enum ArcXPortShape : uint8_t {
    XPORT_SHAPE_SINGLE,      /* one request, one response */
    XPORT_SHAPE_STREAM,      /* one record per response (at slot) until a null record */
    XPORT_SHAPE_IDS,         /* one 32-bit id per response (at slot) until the id -1 */
    XPORT_SHAPE_DOC_QUERY,   /* one document per response until none */
    XPORT_SHAPE_DOWNLOAD,    /* a compression letter and a data block per response until an
                                empty block; the data decompressed for the data callback */
    XPORT_SHAPE_SM_DATA,     /* data blocks handed on as they are until an empty one */
    XPORT_SHAPE_UPLOAD,      /* the description, then data requests; one response */
    XPORT_SHAPE_BULK,        /* the call, then one request per document; per document a handle
                                response and data responses */
    XPORT_SHAPE_BULK_PRINT,  /* the call, then one request per document; one response */
    XPORT_SHAPE_BULK_SEARCH, /* the call, then one request per document; one found flag and id
                                per response until the id -1 */
    XPORT_SHAPE_UNIFIED      /* rounds of exchange blocks until the user id comes back */
} ArcXPortShape;

/* What one variable argument is, and how it is stored in its member. */
typedef enum ArcXPortArgKind : uint8_t {
    XPORT_ARG_INT,  /* int, stored in a member of 1, 2 or 4 bytes (size) */
    XPORT_ARG_U32,  /* uint32_t */
    XPORT_ARG_DATE, /* a date as two uint32_t words, low first, into an ArcDateType */
    XPORT_ARG_PTR,  /* a pointer (record, text, output), stored as it is */
    XPORT_ARG_TEXT, /* a text copied into the member's buffer of size bytes (null: empty) */
    XPORT_ARG_SIZE, /* size_t */
    XPORT_ARG_ROWS, /* uint32_t * in and out: its value goes into the member (if any), and
                       it is zeroed before the call */
    XPORT_ARG_CB,   /* a callback; a member named is set to 1 when one is given, else 0 */
    XPORT_ARG_MARK  /* no argument: the member, the marker of a sequence's first request,
                       is set to 1 */
} ArcXPortArgKind;

/* The slot of the call that an argument also fills. */
typedef enum ArcXPortSlot : uint8_t {
    XPORT_SLOT_NONE,
    XPORT_SLOT_RECORD,   /* the caller's record that results are written into */
    XPORT_SLOT_OUT,      /* the first output */
    XPORT_SLOT_OUT2,     /* the second output */
    XPORT_SLOT_MIGR,     /* the migration server set into every streamed record */
    XPORT_SLOT_EXTRA,    /* the user-area size of each query document */
    XPORT_SLOT_GROUP,    /* the application group that types the documents of the answers */
    XPORT_SLOT_DOC,      /* the document whose handle a download marks with the notes type */
    XPORT_SLOT_COMP,     /* the member holds the description's compression type (uploads) */
    XPORT_SLOT_RESULT,   /* the result callback (ArcXPortRecordCB) */
    XPORT_SLOT_DATA,     /* the data callback (ArcXPortDataCB) */
    XPORT_SLOT_SOURCE,   /* the source callback (ArcXPortSourceCB) */
    XPORT_SLOT_HANDLE,   /* the handle callback (ArcXPortHandleCB) */
    XPORT_SLOT_EXCHANGE, /* the exchange callback (ArcXPortExchangeCB) */
    XPORT_SLOT_COUNT
} ArcXPortSlot;

typedef struct ArcXPortArg {
    ArcXPortArgKind kind;
    ArcXPortSlot    slot;
    uint16_t        off;  /* the request member, or XPORT_NO_MEMBER */
    uint16_t        size; /* the member's size */
} ArcXPortArg;

/* How a result is taken, and where to. A row whose destination is null is
 * passed over. */
typedef enum ArcXPortTakeKind : uint8_t {
    XPORT_TAKE_COPY,  /* size bytes of the response member, copied */
    XPORT_TAKE_DEREF, /* size bytes of the record the response member points at, copied
                         (nothing when it is null) */
    XPORT_TAKE_HAND   /* the pointer in the response member, handed over: the destination
                         owns it, the response no longer does */
} ArcXPortTakeKind;

typedef enum ArcXPortTakeTo : uint8_t {
    XPORT_TO_RECORD, /* the caller's record (XPORT_SLOT_RECORD) */
    XPORT_TO_OUT,    /* the first output */
    XPORT_TO_OUT2,   /* the second output */
    XPORT_TO_SERVER, /* the connection's ArcServer */
    XPORT_TO_REQ     /* the record that the request member at req points at */
} ArcXPortTakeTo;

typedef struct ArcXPortTake {
    ArcXPortTakeKind kind;
    ArcXPortTakeTo   to;
    uint16_t         req;  /* XPORT_TO_REQ: the request member holding the destination */
    uint16_t         at;   /* the offset in the destination */
    uint16_t         from; /* the response member */
    uint16_t         size;
} ArcXPortTake;

/* What a code does that is not rows; each names one small handler. */
typedef enum ArcXPortSpecial : uint8_t {
    XPORT_SPECIAL_NONE,
    XPORT_SPECIAL_LOGIN,      /* the security id (its usr_time_out from the user's time_out)
                                 and the system record move into the ArcServer */
    XPORT_SPECIAL_USER,       /* the user copied back on ARCCS_OKAY only; the password result
                                 kept inside its enumeration */
    XPORT_SPECIAL_IDS,        /* the ArcServer's security-id text replaced by the answer's */
    XPORT_SPECIAL_HANDLE,     /* the caller's document handle replaced, its old extra text
                                 freed */
    XPORT_SPECIAL_NEED_GROUP, /* refused (ARCCS_FAILED) without an application group: the
                                 documents of the answers cannot be read without one */
    XPORT_SPECIAL_ANN_STREAM, /* with a result callback a stream of notes (the take rows are
                                 not applied); without one a single answer */
    XPORT_SPECIAL_COUNT
} ArcXPortSpecial;

/* Flags of a call form. */
enum {
    XPORT_FORM_NO_SERVER = 0x01,        /* the request goes without a server part */
    XPORT_FORM_CLOSE_ON_FAILURE = 0x02, /* a result whose answer is not taken closes the
                                           connection */
    XPORT_FORM_LETTER0_AS_IS = 0x04,    /* a data block whose compression letter is 0 (or not
                                           sent) is taken as it is */
    XPORT_FORM_NO_LOCATION = 0x08       /* the documents of the answers have location 0 */
};

typedef struct ArcXPortCallForm {
    int32_t         func;
    ArcXPortShape   shape;
    uint8_t         flags; /* XPORT_FORM_* */
    ArcXPortSpecial special;
    uint8_t         nargs;
    uint8_t         ntakes;
    ArcCS           also_taken; /* besides ARCCS_OKAY, the result whose answer is taken
                                   (ARCCS_OKAY: none) */
    uint16_t slot;              /* streams and ids: the response member of each result */
    uint16_t migr;              /* streams: the member of each record that takes the
                                   migration server */
    const ArcXPortArg  *args;
    const ArcXPortTake *takes;
} ArcXPortCallForm;

#ifdef __cplusplus
extern "C" {
#endif

/* The call form of a request code, or null for a code no caller sends
 * (94, 98, codes above 121). Single answers are taken after their one
 * response; the take rows of streams and downloads after every response. */
const ArcXPortCallForm *ArcXPORTP_CallForm(int32_t func);

#ifdef __cplusplus
}
#endif

#endif /* QELXPORTARGS_H */

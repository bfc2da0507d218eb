/*
 * qelxdrcs.h - the record codecs of the client/server protocol.
 *
 * Every catalogue and document record that crosses the wire has exactly one
 * codec, named ArcXDR_ plus its type name, that encodes, decodes or frees the
 * record by the stream's direction and answers 1 or 0 (xdr/qelxdr.h). The
 * records are declared in inc/qelcs.h. Each record's wire form is one field
 * list in qelxdrcs.cpp that also says at which protocol level a field
 * appears; encode, decode and free all walk that list.
 *
 * Protocol levels: six independent bits of the stream's resv3 word, set by
 * the transport for every message. A field marked with a level travels only
 * when that bit is set (two marks: both); in free mode every field is visited
 * as if all bits were set, so whatever it owns is released.
 *
 * Releasing: records decoded from the wire are freed with ArcXDR_Free(codec,
 * record), which frees what the record owns but not the record itself.
 * Documents need the application group that types their field values and are
 * freed with ArcXDR_FreeDoc and its siblings, which free the record too.
 *
 * Layer: cs/, above xdr/; used by the request envelopes and the API.
 */
#ifndef QELXDRCS_H
#define QELXDRCS_H

#include "inc/qelcs.h"
#include "xdr/qelxdr.h"

/* Protocol-level bits of ArcXDR.resv3. */
enum {
    ARCXDR_LEVEL_2114 = 0x01u, /* document location, handle extra information */
    ARCXDR_LEVEL_2208 = 0x02u, /* server support bits */
    ARCXDR_LEVEL_2209 = 0x04u, /* envelopes only */
    ARCXDR_LEVEL_2210 = 0x08u, /* 64-bit dates, later user fields, note images */
    ARCXDR_LEVEL_2219 = 0x10u, /* envelopes only */
    ARCXDR_LEVEL_7100 = 0x20u  /* 129-character ids, longer queue, updater tails */
};

/* Cap on the documents of one decoded document array. */
enum { ARCXDR_MAX_DOCS = 16 * 1024 * 1024 };

#ifdef __cplusplus
extern "C" {
#endif

/* ---- protocol levels and the document group ---------------------------------------- */

void ArcXDR_SetVersion2114(ArcXDR *xdrs, int version_2114);
void ArcXDR_SetVersion2208(ArcXDR *xdrs, int version_2208);
void ArcXDR_SetVersion2209(ArcXDR *xdrs, int version_2209);
void ArcXDR_SetVersion2210(ArcXDR *xdrs, int version_2210);
void ArcXDR_SetVersion2219(ArcXDR *xdrs, int version_2219);
void ArcXDR_SetVersion7100(ArcXDR *xdrs, int version_7100);
/* The group whose field types drive the coding of document field values. */
void ArcXDR_SetArcApplicationGroup(ArcXDR *xdrs, ArcApplGroup *appl_grp);

/* ---- scalar codecs ------------------------------------------------------------------- */

/* 4-byte signed */
int ArcXDR_ArcCS(ArcXDR *xdrs, ArcCS *objp);
int ArcXDR_ArcPasswdRC(ArcXDR *xdrs, ArcPasswdRC *objp);
int ArcXDR_ArcOS(ArcXDR *xdrs, ArcOS *objp);
int ArcXDR_ArcIdLong(ArcXDR *xdrs, ArcIdLong *objp);
int ArcXDR_ArcId(ArcXDR *xdrs, ArcId *objp);
int ArcXDR_ArcFid(ArcXDR *xdrs, ArcFid *objp);
int ArcXDR_ArcAgid(ArcXDR *xdrs, ArcAgid *objp);
int ArcXDR_ArcAid(ArcXDR *xdrs, ArcAid *objp);
int ArcXDR_ArcRid(ArcXDR *xdrs, ArcRid *objp);
int ArcXDR_ArcSid(ArcXDR *xdrs, ArcSid *objp);
int ArcXDR_ArcPid(ArcXDR *xdrs, ArcPid *objp);
int ArcXDR_ArcCDid(ArcXDR *xdrs, ArcCDid *objp);
int ArcXDR_ArcMsgLogId(ArcXDR *xdrs, ArcMsgLogId *objp);
/* 4-byte unsigned */
int ArcXDR_ArcConnectFlags1(ArcXDR *xdrs, ArcConnectFlags1 *objp);
int ArcXDR_ArcConnectFlags2(ArcXDR *xdrs, ArcConnectFlags2 *objp);
int ArcXDR_ArcClientFlags(ArcXDR *xdrs, ArcClientFlags *objp);
int ArcXDR_ArcMsgLogMask(ArcXDR *xdrs, ArcMsgLogMask *objp);
int ArcXDR_ArcSystemMask(ArcXDR *xdrs, ArcSystemMask *objp);
int ArcXDR_ArcUsrGrpIdPerms(ArcXDR *xdrs, ArcUsrGrpIdPerms *objp);
int ArcXDR_ArcNodeStatus(ArcXDR *xdrs, ArcNodeStatus *objp);
int ArcXDR_ArcApplGroupLog(ArcXDR *xdrs, ArcApplGroupLog *objp);
int ArcXDR_ArcSegMask(ArcXDR *xdrs, ArcSegMask *objp);
int ArcXDR_ArcAnnMask(ArcXDR *xdrs, ArcAnnMask *objp);
int ArcXDR_ArcApplGroupMaintMask(ArcXDR *xdrs, ArcApplGroupMaintMask *objp);
int ArcXDR_ArcSMMaintMask(ArcXDR *xdrs, ArcSMMaintMask *objp);
/* 16-bit in 4 bytes, signed */
int ArcXDR_ArcIdShort(ArcXDR *xdrs, ArcIdShort *objp);
int ArcXDR_ArcNid(ArcXDR *xdrs, ArcNid *objp);
/* 16-bit in 4 bytes, unsigned */
int ArcXDR_ArcUsrAdmin(ArcXDR *xdrs, ArcUsrAdmin *objp);
int ArcXDR_ArcOps(ArcXDR *xdrs, ArcOps *objp);
int ArcXDR_ArcFldMask(ArcXDR *xdrs, ArcFldMask *objp);
int ArcXDR_ArcFldIdMask(ArcXDR *xdrs, ArcFldIdMask *objp);
int ArcXDR_ArcIndex(ArcXDR *xdrs, ArcIndex *objp);
int ArcXDR_ArcFieldMapType(ArcXDR *xdrs, ArcFieldMapType *objp);
int ArcXDR_ArcFolderIdPerms(ArcXDR *xdrs, ArcFolderIdPerms *objp);
int ArcXDR_ArcApplGroupIdPerms(ArcXDR *xdrs, ArcApplGroupIdPerms *objp);
int ArcXDR_ArcDataPerms(ArcXDR *xdrs, ArcDataPerms *objp);
int ArcXDR_ArcApplGroupType(ArcXDR *xdrs, ArcApplGroupType *objp);
/* one byte as 1-byte opaque data (4 bytes on the wire) */
int ArcXDR_ArcByte(ArcXDR *xdrs, ArcByte *objp);
int ArcXDR_ArcFieldType(ArcXDR *xdrs, ArcFieldType *objp);
int ArcXDR_ArcFieldTypeQual(ArcXDR *xdrs, ArcFieldTypeQual *objp);
int ArcXDR_ArcFieldDateDefault(ArcXDR *xdrs, ArcFieldDateDefault *objp);
int ArcXDR_ArcFieldStringType(ArcXDR *xdrs, ArcFieldStringType *objp);
int ArcXDR_ArcFieldStringCase(ArcXDR *xdrs, ArcFieldStringCase *objp);
int ArcXDR_ArcFieldStringWild(ArcXDR *xdrs, ArcFieldStringWild *objp);
int ArcXDR_ArcSortType(ArcXDR *xdrs, ArcSortType *objp);
int ArcXDR_ArcPrinterType(ArcXDR *xdrs, ArcPrinterType *objp);
int ArcXDR_ArcCompressType(ArcXDR *xdrs, unsigned char *objp);
int ArcXDR_ArcDocType(ArcXDR *xdrs, ArcDocType *objp);
int ArcXDR_ArcIndexType(ArcXDR *xdrs, ArcIndexType *objp);
int ArcXDR_ArcStorageLoadType(ArcXDR *xdrs, ArcStorageLoadType *objp);
int ArcXDR_ArcApplGroupDBSeg(ArcXDR *xdrs, ArcApplGroupDBSeg *objp);
int ArcXDR_ArcAnnType(ArcXDR *xdrs, ArcAnnType *objp);
int ArcXDR_ArcExpireType(ArcXDR *xdrs, ArcExpireType *objp);
int ArcXDR_ArcSMMask(ArcXDR *xdrs, ArcSMMask *objp);
int ArcXDR_ArcSearchType(ArcXDR *xdrs, ArcSearchType *objp);
int ArcXDR_ArcDocLocation(ArcXDR *xdrs, ArcDocLocation *objp);
int ArcXDR_ArcAnnColor(ArcXDR *xdrs, ArcAnnColor *objp);
int ArcXDR_ArcFolderQueryType(ArcXDR *xdrs, ArcFolderQueryType *objp);
/* compound scalars */
int ArcXDR_ArcOSInfo(ArcXDR *xdrs, void *objp, long extra);             /* ArcOSInfo */
int ArcXDR_ArcConnectInfoPartial(ArcXDR *xdrs, void *objp, long extra); /* ArcConnectInfo */
int ArcXDR_ArcServerSupport(ArcXDR *xdrs, ArcServerSupport *objp);      /* at 2208 only */

/* A date: 8 bytes at level 2210 (and in free mode), else 4 signed bytes
 * (dates above 0x7FFFFFFF go as 0x7FFFFFFF, dates below -0x80000000 as
 * -0x80000000; decoding sign-extends). */
int ArcXDR_ArcDateType(ArcXDR *xdrs, ArcDateType *objp);
/* A data block: length, then the bytes. Decoding into a given *buf needs
 * buf_cap to hold the length; into a null *buf allocates. Free mode frees
 * *buf and nulls it. */
int ArcXDR_DATA(ArcXDR *xdrs, char **buf, uint32_t *buf_len, size_t buf_cap);
/* One field value of type letter type ('S' and 'T': capacity 255). */
int ArcXDR_ArcField(ArcXDR *xdrs, ArcField *value, ArcFieldType type);

/* ---- record codecs (arcxdr_proc_t: stream, record, extra word ignored) --------------- */

int ArcXDR_ArcSecId(ArcXDR *xdrs, void *objp, long extra);
int ArcXDR_ArcSecIdOld(ArcXDR *xdrs, void *objp, long extra); /* ArcSecId, server part */
int ArcXDR_ArcMsgInfo(ArcXDR *xdrs, void *objp, long extra);
int ArcXDR_ArcMsgInfo1(ArcXDR *xdrs, ArcMsgInfo *objp, int mod_7100);
int ArcXDR_ArcSystem(ArcXDR *xdrs, void *objp, long extra);
int ArcXDR_ArcServer(ArcXDR *xdrs, void *objp, long extra);
int ArcXDR_ArcUsrGrpId(ArcXDR *xdrs, void *objp, long extra);
int ArcXDR_ArcUser(ArcXDR *xdrs, void *objp, long extra);
int ArcXDR_ArcGroup(ArcXDR *xdrs, void *objp, long extra);
int ArcXDR_ArcFieldFixedInfo(ArcXDR *xdrs, void *objp, long extra);
int ArcXDR_ArcFieldInfo(ArcXDR *xdrs, void *objp, long extra);
int ArcXDR_ArcPrinter(ArcXDR *xdrs, void *objp, long extra);
int ArcXDR_ArcPrinterOptions(ArcXDR *xdrs, void *objp, long extra);
int ArcXDR_ArcIdAppl(ArcXDR *xdrs, void *objp, long extra);
int ArcXDR_ArcAppl(ArcXDR *xdrs, void *objp, long extra);
int ArcXDR_ArcStorageNode(ArcXDR *xdrs, void *objp, long extra);
int ArcXDR_ArcStorageSet(ArcXDR *xdrs, void *objp, long extra);
int ArcXDR_ArcIdApplGroup(ArcXDR *xdrs, void *objp, long extra);
int ArcXDR_ArcApplGroup(ArcXDR *xdrs, void *objp, long extra);
int ArcXDR_ArcIdFolder(ArcXDR *xdrs, void *objp, long extra);
int ArcXDR_ArcFolderPartial(ArcXDR *xdrs, void *objp, long extra); /* ArcFolder */
int ArcXDR_ArcFolAgFld(ArcXDR *xdrs, void *objp, long extra);
int ArcXDR_ArcFolder(ArcXDR *xdrs, void *objp, long extra);
int ArcXDR_ArcDocHandle(ArcXDR *xdrs, void *objp, long extra);
int ArcXDR_ArcResHandle(ArcXDR *xdrs, void *objp, long extra);
int ArcXDR_ArcDoc(ArcXDR *xdrs, void *objp, long extra); /* needs the group (resv2) */
int ArcXDR_ArcDocList(ArcXDR *xdrs, void *objp, long extra);
int ArcXDR_ArcDocArray(ArcXDR *xdrs, void *objp, long extra);
int ArcXDR_ArcSegment(ArcXDR *xdrs, void *objp, long extra);
int ArcXDR_ArcDBSeg(ArcXDR *xdrs, void *objp, long extra);
int ArcXDR_ArcTextSearch(ArcXDR *xdrs, void *objp, long extra);
int ArcXDR_ArcAnnSearch(ArcXDR *xdrs, void *objp, long extra);
int ArcXDR_ArcAnn(ArcXDR *xdrs, void *objp, long extra);
int ArcXDR_ArcNamedQuery(ArcXDR *xdrs, void *objp, long extra);
int ArcXDR_ArcLoad(ArcXDR *xdrs, void *objp, long extra);
int ArcXDR_ArcMsgField(ArcXDR *xdrs, void *objp, long extra);
int ArcXDR_ArcApplGroupList(ArcXDR *xdrs, void *objp, long extra);

/* Parts whose form depends on the owning field's type (and qualifier). */
int ArcXDR_ArcFieldTypeFixedInfo(ArcXDR *xdrs, ArcFieldTypeFixedInfo *objp, ArcFieldType type);
int ArcXDR_ArcFieldTypeInfo(ArcXDR *xdrs, ArcFieldTypeInfo *objp, ArcFieldType type,
                            ArcFieldTypeQual qual);
int ArcXDR_ArcFieldIdInfo(ArcXDR *xdrs, ArcFieldIdInfo *objp, ArcFieldType type,
                          ArcFieldTypeQual qual);

/* Below level 2210 a 'B' segment condition travels as 'I': ARCCS_VERSION when a
 * bound does not fit 32 bits (its codec then fails rather than cut it). */
ArcCS ArcXDR_ArcDBSegCheck(const ArcXDR *xdrs, const ArcDBSeg *seg);

/* ---- releasing documents (the record itself included; null is left alone) -------------- */

/* A fresh heap copy of rec (a record of size bytes) made by running codec to
 * encode it into memory and decode it into a zeroed record, at every protocol
 * level; null when either direction fails. The caller owns the copy and frees
 * it with ArcXDR_Free(codec, copy) and free(copy). */
void *ArcXDR_CopyRecord(arcxdr_proc_t codec, const void *rec, size_t size);
void  ArcXDR_FreeDoc(ArcApplGroup *appl_grp, ArcDoc *doc);
void  ArcXDR_FreeDocList(ArcApplGroup *appl_grp, ArcDocList *doc_list);
void  ArcXDR_FreeDocArray(ArcApplGroup *appl_grp, ArcDocArray *doc_array);

#ifdef __cplusplus
}
#endif

#endif /* QELXDRCS_H */

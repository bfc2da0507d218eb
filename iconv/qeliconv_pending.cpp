/*
 * Placeholder for the conversion interface until its implementation lands:
 * every call answers failure, so layers above can link and test their
 * conversion-free paths. Delete this file when qeliconv.cpp arrives.
 */
#include "qeliconv.h"

// Answers the conversion interface without converting anything or keeping any state, so no call
// depends on an earlier one. Calls that would hand back a handle or a buffer set the caller's
// pointer to null, when one is given, and return ARCICONV_FAILED. The closing calls report success
// whatever they are passed, so cleanup after a failed open raises no second error.
ArcIconvRC ArcICONV_Startup(ArcIconvStartupHandle *h, const char *)
{
    if (h != nullptr)
        *h = nullptr;
    return ARCICONV_FAILED;
}
int        ArcICONV_Shutdown(ArcIconvStartupHandle) { return 0; }
ArcIconvRC ArcICONV_Init(ArcIconvStartupHandle, ArcIconvCP, ArcIconvCP, ArcIconvHandle **h)
{
    if (h != nullptr)
        *h = nullptr;
    return ARCICONV_FAILED;
}
ArcIconvRC ArcICONV_InitWithParms(ArcIconvStartupHandle, ArcIconvCP, ArcIconvCP, ArcIconvPrMode,
                                  ArcIconvHandle **h)
{
    if (h != nullptr)
        *h = nullptr;
    return ARCICONV_FAILED;
}
ArcIconvRC ArcICONV_Term(ArcIconvHandle *) { return ARCICONV_OKAY; }
// Each pointer is tested on its own, so a null for one still leaves the other cleared.
ArcIconvRC ArcICONV_InitCpAndUnicode(ArcIconvStartupHandle, ArcIconvCP, ArcIconvHandle **a,
                                     ArcIconvHandle **b)
{
    if (a != nullptr)
        *a = nullptr;
    if (b != nullptr)
        *b = nullptr;
    return ARCICONV_FAILED;
}
ArcIconvRC ArcICONV_TermCpAndUnicode(ArcIconvHandle *, ArcIconvHandle *) { return ARCICONV_OKAY; }
ArcIconvRC ArcICONV_BIDICopyInit(ArcIconvStartupHandle, ArcIconvCP, ArcIconvHandle **h)
{
    if (h != nullptr)
        *h = nullptr;
    return ARCICONV_FAILED;
}
ArcIconvRC ArcICONV_BIDICopyTerm(ArcIconvStartupHandle, ArcIconvHandle *) { return ARCICONV_OKAY; }
ArcIconvRC ArcICONV_BIDIFindString(ArcIconvStartupHandle, ArcIconvCP, const char *, size_t, char *,
                                   size_t *)
{
    return ARCICONV_FAILED;
}
// Neither out nor *out_size is written: after the failure *out_size still holds the capacity, not
// a length.
ArcIconvRC ArcICONV_Convert(ArcIconvHandle *, const char *, size_t, char *, size_t *)
{
    return ARCICONV_FAILED;
}
// Clearing *out makes a later free() of it harmless; *out_size stays as the caller set it.
ArcIconvRC ArcICONV_ConvertAndAlloc(ArcIconvHandle *, const char *, size_t, char **out, size_t *)
{
    if (out != nullptr)
        *out = nullptr;
    return ARCICONV_FAILED;
}
// cs is left unwritten, so it must not be read as a string after this result.
ArcIconvRC ArcICONV_CodePageToCodeSet(ArcIconvStartupHandle, ArcIconvCP, char *)
{
    return ARCICONV_UNSUPPORTED_CP;
}
ArcIconvCP ArcICONV_CodeSetToCodePage(ArcIconvStartupHandle, const char *) { return 0; }
int        ArcICONV_IsEBCDICStatefull(ArcIconvCP) { return 0; }
int        ArcICONV_IsEBCDIC(ArcIconvCP) { return 0; }
// UTF-8 is kept apart: 1208 gives 0 here and 1 from ArcICONV_IsUTF8.
int        ArcICONV_IsUNICODE(ArcIconvCP cp) { return cp == 1200 || cp == 13488; }
int        ArcICONV_IsUTF8(ArcIconvCP cp) { return cp == 1208; }
// A 0 here does not imply EBCDIC: page 37, for one, gets 0 from every class test.
int        ArcICONV_IsASCII(ArcIconvCP) { return 0; }
int        ArcICONV_IsBIDI(ArcIconvCP) { return 0; }
int        ArcICONV_IsDBCS(ArcIconvCP) { return 0; }
int        ArcICONV_IsMBCS(ArcIconvCP) { return 0; }
int        ArcICONV_IsSBCS(ArcIconvCP) { return 0; }

/*
 * A stand-in for the outside AFP converter libraries: built as the
 * AFP-to-HTML library (A2WGetFuncPtr) or, with STANDIN_A2P, as the
 * AFP-to-PDF library (A2PGetFuncPtr); with STANDIN_NO_DOCEND its entry
 * does not answer the DocEnd function.
 *
 * Every call appends one line to the file named by QEL_STANDIN_AFPLIB_LOG
 * (when set): what it was given. The HTML library has
 * QEL_STANDIN_AFPLIB_PAGES pages (2 without); each page's HTML names the
 * page, the rotation, the scale and the image reference, and with
 * fCreateGIF a page also has an image "GIF89a<page>". DocStart with
 * QEL_STANDIN_AFPLIB_FAIL set answers no handle. The buffers it hands out
 * are its own: DocEnd overwrites and frees them and logs how many were
 * still held by then ("live=").
 */
#include "www/eng/qelafpif.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

struct StandinDoc {
    std::string            data;
    std::vector<uint8_t *> held; /* buffers handed out, freed at DocEnd */
};

void standin_Log(const std::string &line)
{
    const char *path = getenv("QEL_STANDIN_AFPLIB_LOG");
    if (path == nullptr)
        return;
    FILE *f = fopen(path, "a");
    if (f == nullptr)
        return;
    fprintf(f, "%s\n", line.c_str());
    fclose(f);
}

uint8_t *standin_Hold(StandinDoc *d, const std::string &text, int32_t *len)
{
    uint8_t *b = static_cast<uint8_t *>(malloc(text.size() + 1));
    memcpy(b, text.c_str(), text.size() + 1);
    d->held.push_back(b);
    *len = static_cast<int32_t>(text.size());
    return b;
}

void *standin_DocStart(const uint8_t *data, int32_t length, const char *dir)
{
    standin_Log("DocStart len=" + std::to_string(length) + " dir=" + (dir != nullptr ? dir : "-"));
    if (getenv("QEL_STANDIN_AFPLIB_FAIL") != nullptr)
        return nullptr;
    StandinDoc *d = new StandinDoc;
    d->data.assign(reinterpret_cast<const char *>(data), static_cast<size_t>(length));
    return d;
}

int32_t standin_DocEnd(void *doc)
{
    StandinDoc *d = static_cast<StandinDoc *>(doc);
    size_t      live = d->held.size();
    for (uint8_t *b : d->held) {
        memset(b, 0xdd, 1);
        free(b);
    }
    standin_Log("DocEnd live=" + std::to_string(live));
    delete d;
    return 0;
}

#ifndef STANDIN_A2P
int32_t standin_PageCount(void *)
{
    const char *p = getenv("QEL_STANDIN_AFPLIB_PAGES");
    return p != nullptr ? atoi(p) : 2;
}

std::string standin_Opts(const A2WCvtOpts *o)
{
    return std::string("rot=") + std::to_string(o->iRotation) + " scale=" + o->szScale +
           " gif=" + std::to_string(o->fCreateGIF) + " shade=" + std::to_string(o->fShadeFlag) +
           " color=" + o->szDefShadeColor + " fonts=" + std::to_string(o->fSuppressFonts) +
           " fontmap=" + o->szFontMapFile + " imagemap=" + o->szImageMapFile;
}

int32_t standin_XFormPage(void *doc, A2WCvtOpts *o)
{
    StandinDoc *d = static_cast<StandinDoc *>(doc);
    standin_Log("XFormPage page=" + std::to_string(o->iPageNumber) + " ref=" + o->szImageRef + " " +
                standin_Opts(o));
    *o->ppHtmlOutBuf = standin_Hold(d,
                                    "<p>page " + std::to_string(o->iPageNumber) + " rot " +
                                        std::to_string(o->iRotation) + " scale " + o->szScale +
                                        " img " + o->szImageRef + "</p>",
                                    o->piHtmlOutLen);
    if (o->fCreateGIF)
        *o->ppImgOutBuf =
            standin_Hold(d, "GIF89a" + std::to_string(o->iPageNumber), o->piImgOutLen);
    else
        *o->piImgOutLen = 0;
    return 0;
}

int32_t standin_XFormDoc(void *doc, A2WCvtOpts *o)
{
    StandinDoc *d = static_cast<StandinDoc *>(doc);
    standin_Log("XFormDoc " + standin_Opts(o));
    *o->ppHtmlOutBuf =
        standin_Hold(d,
                     "<html>doc of " + std::to_string(d->data.size()) + " bytes rot " +
                         std::to_string(o->iRotation) + " scale " + o->szScale + "</html>",
                     o->piHtmlOutLen);
    return 0;
}

[[maybe_unused]] int32_t standin_A2WDocEnd(void *doc, A2WCvtOpts *)
{
    return standin_DocEnd(doc);
}

QelAfpFunc standin_Get(const char *name)
{
    std::string n = name != nullptr ? name : "";
    if (n == QELAFP_A2W_DOCSTART)
        return reinterpret_cast<QelAfpFunc>(&standin_DocStart);
    if (n == QELAFP_A2W_PAGECOUNT)
        return reinterpret_cast<QelAfpFunc>(&standin_PageCount);
    if (n == QELAFP_A2W_XFORMPAGE)
        return reinterpret_cast<QelAfpFunc>(&standin_XFormPage);
    if (n == QELAFP_A2W_XFORMDOC)
        return reinterpret_cast<QelAfpFunc>(&standin_XFormDoc);
#ifndef STANDIN_NO_DOCEND
    if (n == QELAFP_A2W_DOCEND)
        return reinterpret_cast<QelAfpFunc>(&standin_A2WDocEnd);
#endif
    return nullptr;
}
#else
int32_t standin_A2PXFormDoc(void *doc, A2PCvtOpts *o)
{
    StandinDoc *d = static_cast<StandinDoc *>(doc);
    standin_Log("A2PXFormDoc rot=" + std::to_string(o->iRotation) + " page=" +
                std::to_string(o->iPageNumber) + " last=" + std::to_string(o->iLastPageFlag) +
                " options=" + o->szOptionsFile + " imagemap=" + o->szImageMapFile);
    *o->ppPdfOutBuf = standin_Hold(d,
                                   "%PDF-standin " + std::to_string(d->data.size()) +
                                       " bytes rot " + std::to_string(o->iRotation),
                                   o->piPdfOutLen);
    return 0;
}

[[maybe_unused]] int32_t standin_A2PDocEnd(void *doc, A2PCvtOpts *)
{
    return standin_DocEnd(doc);
}

QelAfpFunc standin_Get(const char *name)
{
    std::string n = name != nullptr ? name : "";
    if (n == QELAFP_A2P_DOCSTART)
        return reinterpret_cast<QelAfpFunc>(&standin_DocStart);
    if (n == QELAFP_A2P_XFORMDOC)
        return reinterpret_cast<QelAfpFunc>(&standin_A2PXFormDoc);
#ifndef STANDIN_NO_DOCEND
    if (n == QELAFP_A2P_DOCEND)
        return reinterpret_cast<QelAfpFunc>(&standin_A2PDocEnd);
#endif
    return nullptr;
}
#endif

} // namespace

extern "C" {
#ifndef STANDIN_A2P
__attribute__((visibility("default"))) QelAfpFunc A2WGetFuncPtr(const char *name);
QelAfpFunc                                        A2WGetFuncPtr(const char *name)
{
    return standin_Get(name);
}
#else
__attribute__((visibility("default"))) QelAfpFunc A2PGetFuncPtr(const char *name);
QelAfpFunc                                        A2PGetFuncPtr(const char *name)
{
    return standin_Get(name);
}
#endif
}

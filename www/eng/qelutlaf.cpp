/*
 * qelutlaf.cpp - AFP to HTML and to PDF through the outside converters,
 * as a library loaded for the call or as a program; and the converter
 * configuration keys.
 */
#include "qelconv.h"

#include "qelafpif.h"
#include "qelcomm.h"
#include "qelhtml.h"

#include "os/qelos.h"
#include "profile/qelprof.h"
#include "www/base/qelout.h"
#include "www/base/qelutil.h"
#include "www/base/qelutlcv.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

/* Lengths of the keys as the converter configuration holds them. */
constexpr int afp_ScaleLen = 10;
constexpr int afp_SwitchLen = 255;
constexpr int afp_PathLen = 4095;

/* Pages read back from the program are numbered 1, 2, ...; a program that
 * writes more than this many is cut off there. */
constexpr int afp_MaxProgramPages = 1000000;

// Issues a message that takes one text insert. A null insert becomes an empty text, so the message
// data holds a valid string pointer in either case.
void afp_Issue(CONFIG *c, SESSION *s, int row, const char *insert)
{
    CsvMsgData d[1] = {{const_cast<char *>(insert != nullptr ? insert : ""), CSV_STRING}};
    CmGuiIssueMessage(c, s, 1, row, 0, d);
}

// Reports a program that did not run properly, with its path and errno value. The second insert is
// the address of the parameter err, which lives only until this call returns.
void afp_IssueExec(CONFIG *c, SESSION *s, const char *program, int err)
{
    CsvMsgData d[2] = {{const_cast<char *>(program), CSV_STRING}, {&err, CSV_INT}};
    CmGuiIssueMessage(c, s, 1, QELCONV_ROW_EXEC, 0, d);
}

// Upper and lower case count alike, so "true" and "True" switch a setting on; other texts, such as
// "1", "yes" or an empty one, mean off.
bool afp_True(const char *value)
{
    return ArcOS_stricmp(value, "TRUE") == 0;
}

/* dir joined with name by one '/'; empty when dir is not an absolute path,
 * so that a library is never searched for along the loader's paths. */
std::string afp_InDir(const char *dir, const char *name)
{
    if (dir == nullptr || dir[0] != '/')
        return "";
    std::string p = dir;
    // "/opt/conv" and "/opt/conv/" both give "/opt/conv/afp2pdf" for the name "afp2pdf".
    if (p.back() != '/')
        p += '/';
    return p + name;
}

/* One buffer of the resources followed by the document. */
bool afp_Joined(const char *res, long res_len, const char *doc, long doc_len,
                std::vector<uint8_t> *out)
{
    // A null pointer or a length of zero or less counts as an empty part, not as an error.
    size_t r = res != nullptr && res_len > 0 ? static_cast<size_t>(res_len) : 0;
    size_t d = doc != nullptr && doc_len > 0 ? static_cast<size_t>(doc_len) : 0;
    // The callers pass the joined size on as int32_t, so the sum must not exceed INT32_MAX.
    // Subtracting keeps the test itself from overflowing: with r = 2147483000, d may be at most
    // 647.
    if (r > static_cast<size_t>(INT32_MAX) || d > static_cast<size_t>(INT32_MAX) - r)
        return false;
    out->resize(r + d);
    // An empty part may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (r > 0)
        memcpy(out->data(), res, r);
    if (d > 0)
        memcpy(out->data() + r, doc, d);
    return true;
}

/* The shade colour of a logical view's image colour; 'N' switches images
 * and shading off and drops the image map. */
void afp_Shade(CsvColor color, A2WCvtOpts *o)
{
    static const struct {
        CsvColor    letter;
        const char *name;
    } colors[] = {{'C', "cyan"}, {'G', "green"}, {'L', "blue"},  {'M', "maroon"},
                  {'R', "red"},  {'W', "white"}, {'Y', "yellow"}};
    // Cleared first, so a letter that is not in the table leaves the colour name empty.
    o->szDefShadeColor[0] = '\0';
    if (color == 'N') {
        o->fCreateGIF = 0;
        o->fShadeFlag = 0;
        o->szImageMapFile[0] = '\0';
        return;
    }
    for (const auto &c : colors)
        if (c.letter == color)
            snprintf(o->szDefShadeColor, sizeof o->szDefShadeColor, "%s", c.name);
}

/* A page record of the applet: "YbA2HP_<page>=<bytes>" and a line feed (added by addFormatData),
 * the page's HTML compressed with zlib (as it is when that fails), a line feed. */
void afp_PageRecord(SESSION *s, int page, const char *html, size_t len)
{
    char  *packed = nullptr;
    size_t packed_len = 0;
    // Compression has to come first because the record's heading states the number of bytes that
    // really follow. When it fails, html and len still describe the plain page.
    if (CS_CompressData(html, len, ARC_COMP_NOT_CHOSEN, ARC_COMP_ZLIB, &packed, &packed_len) &&
        packed != nullptr) {
        html = packed;
        len = packed_len;
    }
    s->pOutDrv->addFormatData("YbA2HP_%d=%zu", page, len);
    s->pOutDrv->addData(html, len);
    s->pOutDrv->addData("\n", 1);
    // html may point into packed, so the buffer is released only after addData has taken the
    // bytes; when nothing was packed this frees a null pointer, which does nothing.
    free(packed);
}

// Framed like a page record, with a heading of name and byte count, the bytes and a line feed, but
// the image bytes go out as they are, without zlib.
void afp_ImageRecord(SESSION *s, const std::string &name, const char *bytes, size_t len)
{
    s->pOutDrv->addFormatData("%s=%zu", name.c_str(), len);
    s->pOutDrv->addData(bytes, len);
    s->pOutDrv->addData("\n", 1);
}

/* A loaded converter library with its Get* entry. */
struct AfpLibrary {
    // Owned by this object once it is set. The pointers obtained through get are code inside the
    // library and must not be called after the object is gone.
    ArcLLibHandle   *handle = nullptr;
    QelAfpGetFuncPtr get = nullptr;
    // Unloading here covers each early return of the converter functions, including the one where
    // the library loaded but an entry is missing.
    ~AfpLibrary()
    {
        if (handle != nullptr)
            ArcOS_FreeLibrary(handle);
    }
    // The cast is unchecked: Fn must be the type that belongs to name. The caller must have tested
    // get for null before calling this.
    template <typename Fn>
    Fn func(const char *name) const
    {
        return reinterpret_cast<Fn>(get(name));
    }
};

/* Loads library of dir; false after row 422 was issued. */
bool afp_Load(CONFIG *c, SESSION *s, const char *dir, const char *library, const char *entry,
              const char *tag, AfpLibrary *lib)
{
    // A directory that is not absolute gives an empty path; the load is then skipped and ends in
    // the same message as a library that failed to load.
    std::string path = afp_InDir(dir, library);
    if (!path.empty())
        lib->handle = ArcOS_LoadLibrary(path.c_str());
    if (lib->handle == nullptr) {
        if (c->bLog)
            log_message(c, "%s: failed to load library: '%s'", tag, path.c_str());
        afp_Issue(c, s, QELCONV_ROW_NO_LIBRARY, library);
        return false;
    }
    /* Through the generic function type, which converts to any other. */
    lib->get = reinterpret_cast<QelAfpGetFuncPtr>(
        reinterpret_cast<QelAfpFunc>(ArcOS_GetProcAddress(lib->handle, entry, nullptr)));
    // True means only that the library is loaded. lib->get can still be null when the entry was
    // not found, which is why the callers test it before they ask for functions.
    return true;
}

// Reports a library that loaded but lacks an entry, with the same message row as one that failed
// to load. The callers drop the answer through the comma operator and return 1 themselves.
bool afp_NoFunction(CONFIG *c, SESSION *s, const char *library, const char *tag)
{
    if (c->bLog)
        log_message(c, "%s: failed to get function pointer", tag);
    afp_Issue(c, s, QELCONV_ROW_NO_LIBRARY, library);
    return false;
}

/* The settings of one HTML conversion. */
struct HtmlSettings {
    char scale[afp_ScaleLen + 1];
    char gif[afp_SwitchLen + 1];
    char shade[afp_SwitchLen + 1];
    char fonts[afp_SwitchLen + 1];
    char fontmap[afp_PathLen + 1];
    char imagemap[afp_PathLen + 1];
    // Degrees as Util_AfpRotation answers them: 0, 90, 180 or 270.
    int  rotation;
};

// Converts inside this process. The joined resources and document are opened once, then
// transformed page by page for the applet or in one piece otherwise, and the results go straight
// to the output driver. Returns 0 when at least one piece of HTML was sent, else 1 after a message
// was issued.
int afp_HtmlLibrary(CONFIG *c, SESSION *s, const HtmlSettings &st, const char *res, long res_len,
                    const char *doc, long doc_len, int first_page, int use_applet)
{
    const char *tag = "afp2html";
    // Unloads the library when the function returns, so the document must have been ended and the
    // answered bytes copied by then.
    AfpLibrary  lib;
    if (!afp_Load(c, s, c->szAfp2HtmlDir, QELAFP_A2W_LIBRARY, QELAFP_A2W_GETFUNC, tag, &lib))
        return 1;
    A2WDocStartFn     start = nullptr;
    A2WGetPageCountFn count = nullptr;
    A2WXFormPageFn    page = nullptr;
    A2WXFormDocFn     whole = nullptr;
    A2WDocEndFn       end = nullptr;
    // Without the Get entry the five pointers stay null and fall into the check below.
    if (lib.get != nullptr) {
        start = lib.func<A2WDocStartFn>(QELAFP_A2W_DOCSTART);
        count = lib.func<A2WGetPageCountFn>(QELAFP_A2W_PAGECOUNT);
        page = lib.func<A2WXFormPageFn>(QELAFP_A2W_XFORMPAGE);
        whole = lib.func<A2WXFormDocFn>(QELAFP_A2W_XFORMDOC);
        end = lib.func<A2WDocEndFn>(QELAFP_A2W_DOCEND);
    }
    // All five entries are required, although one call uses either the page or the whole-document
    // transform.
    if (start == nullptr || count == nullptr || page == nullptr || whole == nullptr ||
        end == nullptr)
        return afp_NoFunction(c, s, QELAFP_A2W_LIBRARY, tag), 1;

    // Zeroed memory gives each option not set below a defined value. From here on the function has
    // a single way out, which frees it.
    A2WCvtOpts *o = static_cast<A2WCvtOpts *>(calloc(1, sizeof(A2WCvtOpts)));
    if (o == nullptr) {
        afp_Issue(c, s, QELCONV_ROW_CONVERT, nullptr);
        return 1;
    }
    int32_t  html_len = 0, img_len = 0;
    uint8_t *html = nullptr, *img = nullptr;
    o->fCreateGIF = afp_True(st.gif);
    o->fShadeFlag = afp_True(st.shade);
    snprintf(o->szImageMapFile, sizeof o->szImageMapFile, "%s", st.imagemap);
    // Must follow the settings of fCreateGIF, fShadeFlag and szImageMapFile, because the colour
    // 'N' overrides all three. With shading off, the view's colour is not looked at.
    if (o->fShadeFlag && s->csv.pDoc != nullptr)
        afp_Shade(s->csv.pDoc->LogView.ImageColor, o);
    o->fSuppressFonts = afp_True(st.fonts);
    snprintf(o->szFontMapFile, sizeof o->szFontMapFile, "%s", st.fontmap);
    o->iRotation = st.rotation;
    snprintf(o->szScale, sizeof o->szScale, "%s", st.scale);
    // The library answers through these addresses of local variables, so o must not be used after
    // this function returns.
    o->piHtmlOutLen = &html_len;
    o->piImgOutLen = &img_len;
    o->ppHtmlOutBuf = &html;
    o->ppImgOutBuf = &img;

    int                  rc = 1;
    std::vector<uint8_t> buf;
    void                *handle = nullptr;
    // buf is declared outside this block so that the input bytes stay in place until the document
    // has been ended. If joining fails, handle stays null and the common failure message follows.
    if (afp_Joined(res, res_len, doc, doc_len, &buf))
        handle = start(buf.data(), static_cast<int32_t>(buf.size()), c->szAfp2HtmlDir);
    if (handle != nullptr) {
        /* Every buffer the library answers is copied into the response at
         * once, before its DocEnd frees it. */
        int produced = 0;
        if (use_applet) {
            // One number serves the whole call; the page number added to it tells the images of
            // this answer apart.
            int random = ArcOS_RandomNumber();
            int pages = count(handle);
            for (int i = 1; i <= pages; ++i) {
                // The library counts pages within this segment, the applet through the whole
                // document. With first_page = 100, i = 3 and random = 77, the library is asked for
                // page 3, the record is numbered 103 and the image is named "YbA2HI77_103".
                int number = first_page + i;
                o->iPageNumber = i;
                snprintf(o->szImageRef, sizeof o->szImageRef, "YbA2HI%d_%d", random, number);
                // Reset for each page, since a page that yields nothing would otherwise seem to
                // have the previous page's output and send it again.
                html = img = nullptr;
                html_len = img_len = 0;
                page(handle, o);
                if (html != nullptr && html_len > 0) {
                    afp_PageRecord(s, number, reinterpret_cast<const char *>(html),
                                   static_cast<size_t>(html_len));
                    ++produced;
                }
                // The record bears the name given to the library as szImageRef, so the applet can
                // match it with the page's reference. An image alone does not count as a converted
                // page.
                if (img != nullptr && img_len > 0)
                    afp_ImageRecord(s, o->szImageRef, reinterpret_cast<const char *>(img),
                                    static_cast<size_t>(img_len));
            }
        } else {
            html = nullptr;
            html_len = 0;
            whole(handle, o);
            if (html != nullptr && html_len > 0) {
                s->pOutDrv->setContentType("text/html");
                s->pOutDrv->addData(reinterpret_cast<const char *>(html),
                                    static_cast<size_t>(html_len));
                ++produced;
            }
        }
        end(handle, o);
        // Pages without HTML are skipped; the conversion fails only when none of them gave any.
        rc = produced > 0 ? 0 : 1;
    }
    // Reached alike when the input could not be joined, when the document did not open and when
    // nothing was produced, so each of these issues one message.
    if (rc != 0) {
        if (c->bLog)
            log_message(c, "%s: the library converted nothing", tag);
        afp_Issue(c, s, QELCONV_ROW_CONVERT, nullptr);
    }
    free(o);
    return rc;
}

// Does the same conversion through the outside program: input and output pass through files in a
// private work directory, and the output files are read back into the response after the program
// has ended. Returns 0 when output was sent, else 1 or the program call's nonzero result, in each
// case after a message.
int afp_HtmlProgram(CONFIG *c, SESSION *s, const HtmlSettings &st, const char *res, long res_len,
                    const char *doc, long doc_len, int first_page, int use_applet)
{
    // Checked before the work directory exists, so this return has nothing to remove.
    if (doc == nullptr || doc_len <= 0) {
        if (c->bLog)
            log_message(c, "afp2html: Error, not valid data to transform");
        afp_Issue(c, s, QELCONV_ROW_CONVERT, nullptr);
        return 1;
    }
    QELWWW_WORKDIR dir;
    int            err = Util_WorkDirMake(c, &dir);
    if (err != 0) {
        if (c->bLog)
            log_message(c, "afp2html: Error creating temp files");
        afp_Issue(c, s, QELCONV_ROW_CONVERT, nullptr);
        return 1;
    }
    std::string docfile = Util_WorkDirFile(&dir, "doc");
    std::string resfile = Util_WorkDirFile(&dir, "res");
    // The name serves twice: joined to the directory it is the program's output base, and alone it
    // begins the names of the image records.
    std::string name = "YbA2HI" + std::to_string(ArcOS_RandomNumber()) + "_";
    std::string base = Util_WorkDirFile(&dir, name.c_str());
    int         rc = 0;
    // The resource file is written even when there are no resources, then with zero bytes, because
    // the command line below names it in any case. A failed document write skips the second write
    // and leaves its error in err.
    if ((err = Util_WorkFileWrite(docfile.c_str(), doc, static_cast<size_t>(doc_len))) != 0 ||
        (err = Util_WorkFileWrite(resfile.c_str(), res != nullptr ? res : "",
                                  res != nullptr && res_len > 0 ? static_cast<size_t>(res_len)
                                                                : 0)) != 0) {
        if (c->bLog)
            log_message(c, "afp2html: unable to open '%s', errno = %d", docfile.c_str(), err);
        afp_Issue(c, s, QELCONV_ROW_CONVERT, nullptr);
        rc = 1;
    }
    std::string program = afp_InDir(c->szAfp2HtmlDir, "afp2web");
    std::string rot = std::to_string(st.rotation);
    if (rc == 0) {
        // With rotation 90 and scale "1.0" an applet call passes -a -g -t 90 -s 1.0 -o base -r
        // resfile docfile. The choice of -g or -h must agree with the reading below, which expects
        // numbered page files for the applet and one file otherwise. The null pointer ends the
        // variable argument list.
        rc = QelWWW_CallExe(c, program.c_str(), "-a", use_applet ? "-g" : "-h", "-t", rot.c_str(),
                            "-s", st.scale, "-o", base.c_str(), "-r", resfile.c_str(),
                            docfile.c_str(), static_cast<const char *>(nullptr));
        if (rc != 0) {
            // Saved at once, because log_message may itself change errno before the message is
            // issued.
            err = errno;
            if (c->bLog)
                log_message(c, "afp2html: unable to invoke exe, rc = %d, errno = %d", rc, err);
            afp_IssueExec(c, s, program.c_str(), err);
        }
    }
    if (rc == 0) {
        int produced = 0;
        if (use_applet) {
            // The number of pages is not known beforehand: files are read as 1, 2, 3 and so on
            // until one is missing. A first failed read ends the loop with produced still 0.
            for (int n = 1; n <= afp_MaxProgramPages; ++n) {
                char       *bytes = nullptr;
                size_t      len = 0;
                std::string page = base + std::to_string(n);
                if (Util_WorkFileRead((page + ".html").c_str(), &bytes, &len) != 0)
                    break;
                // For base "YbA2HI77_" and n = 2 the file read is "YbA2HI77_2.html"; with
                // first_page = 100 its record is numbered 102.
                afp_PageRecord(s, first_page + n, bytes, len);
                // Freed before the image is read, because the same pointer takes the next file's
                // buffer.
                free(bytes);
                ++produced;
                // A page need not have an image, so a failed read here is no error. The record
                // keeps the name of the program's file, numbered by n and not by first_page + n.
                if (Util_WorkFileRead((page + ".gif").c_str(), &bytes, &len) == 0) {
                    afp_ImageRecord(s, name + std::to_string(n) + ".gif", bytes, len);
                    free(bytes);
                }
            }
        } else {
            char  *bytes = nullptr;
            size_t len = 0;
            if (Util_WorkFileRead((base + ".html").c_str(), &bytes, &len) == 0) {
                s->pOutDrv->setContentType("text/html");
                s->pOutDrv->addData(bytes, len);
                free(bytes);
                ++produced;
            }
        }
        // A program that ended with 0 but left no readable output counts as a failed conversion.
        if (produced == 0) {
            if (c->bLog)
                log_message(c, "afp2html: the program wrote no output");
            afp_Issue(c, s, QELCONV_ROW_CONVERT, nullptr);
            rc = 1;
        }
    }
    // Every path after the directory was made comes through here. A return added in between would
    // leave the document's files on disk.
    Util_WorkDirRemove(&dir);
    return rc;
}

// Follows the HTML library conversion, but with three entries and without pages: the whole
// document becomes one PDF. It returns 0 only when PDF bytes were sent, else 1 after a message.
int afp_PdfLibrary(CONFIG *c, SESSION *s, const char *options, const char *imagemap, int rotation,
                   const char *res, long res_len, const char *doc, long doc_len)
{
    const char *tag = "afp2pdf";
    AfpLibrary  lib;
    if (!afp_Load(c, s, c->szAfp2PdfDir, QELAFP_A2P_LIBRARY, QELAFP_A2P_GETFUNC, tag, &lib))
        return 1;
    A2PDocStartFn start = nullptr;
    A2PXFormDocFn whole = nullptr;
    A2PDocEndFn   end = nullptr;
    // As with HTML, a missing Get entry leaves the pointers null for the test below.
    if (lib.get != nullptr) {
        start = lib.func<A2PDocStartFn>(QELAFP_A2P_DOCSTART);
        whole = lib.func<A2PXFormDocFn>(QELAFP_A2P_XFORMDOC);
        end = lib.func<A2PDocEndFn>(QELAFP_A2P_DOCEND);
    }
    if (start == nullptr || whole == nullptr || end == nullptr)
        return afp_NoFunction(c, s, QELAFP_A2P_LIBRARY, tag), 1;

    A2PCvtOpts *o = static_cast<A2PCvtOpts *>(calloc(1, sizeof(A2PCvtOpts)));
    if (o == nullptr) {
        afp_Issue(c, s, QELCONV_ROW_CONVERT, nullptr);
        return 1;
    }
    int32_t  pdf_len = 0;
    uint8_t *pdf = nullptr;
    o->iRotation = rotation;
    snprintf(o->szOptionsFile, sizeof o->szOptionsFile, "%s", options);
    snprintf(o->szImageMapFile, sizeof o->szImageMapFile, "%s", imagemap);
    // The library stores its result through these pointers to locals; starting them at null and 0
    // makes "nothing answered" recognizable after the transform.
    o->piPdfOutLen = &pdf_len;
    o->ppPdfOutBuf = &pdf;

    int                  rc = 1;
    std::vector<uint8_t> buf;
    void                *handle = nullptr;
    if (afp_Joined(res, res_len, doc, doc_len, &buf))
        handle = start(buf.data(), static_cast<int32_t>(buf.size()), c->szAfp2PdfDir);
    if (handle != nullptr) {
        whole(handle, o);
        // The PDF bytes are handed to the output driver before end is called, because the buffer
        // belongs to the library and may go with the document. The content type is set only once
        // there is something to send.
        if (pdf != nullptr && pdf_len > 0) {
            s->pOutDrv->setContentType("application/pdf");
            s->pOutDrv->addData(reinterpret_cast<const char *>(pdf), static_cast<size_t>(pdf_len));
            rc = 0;
        }
        end(handle, o);
    }
    if (rc != 0) {
        if (c->bLog)
            log_message(c, "%s: the library converted nothing", tag);
        afp_Issue(c, s, QELCONV_ROW_CONVERT, nullptr);
    }
    free(o);
    return rc;
}

// Runs the outside PDF program on files of a work directory. It receives the options file but
// neither the image map nor the rotation, which only the library conversion takes as arguments.
int afp_PdfProgram(CONFIG *c, SESSION *s, const char *options, const char *res, long res_len,
                   const char *doc, long doc_len)
{
    if (doc == nullptr || doc_len <= 0) {
        if (c->bLog)
            log_message(c, "No valid data to transform!");
        afp_Issue(c, s, QELCONV_ROW_CONVERT, nullptr);
        return 1;
    }
    QELWWW_WORKDIR dir;
    int            err = Util_WorkDirMake(c, &dir);
    if (err != 0) {
        if (c->bLog)
            log_message(c, "tempnam failed - '%s', errno = %d", c->szTempDir, err);
        afp_Issue(c, s, QELCONV_ROW_CONVERT, nullptr);
        return 1;
    }
    std::string docfile = Util_WorkDirFile(&dir, "doc");
    std::string outfile = Util_WorkDirFile(&dir, "out.pdf");
    std::string resfile = Util_WorkDirFile(&dir, "res");
    int         rc = 0;
    // A failed write only sets rc: the later steps test it and are skipped, the message is issued
    // once further down, and the work directory is still removed.
    if ((err = Util_WorkFileWrite(docfile.c_str(), doc, static_cast<size_t>(doc_len))) != 0) {
        if (c->bLog)
            log_message(c, "open failed - '%s', errno = %d", docfile.c_str(), err);
        rc = 1;
    }
    // Decides both whether the resource file is written and whether -r is passed, so the program
    // is not pointed at a file that was never made.
    bool with_res = res != nullptr && res_len > 0;
    if (rc == 0 && !with_res && c->bLog)
        log_message(c, "afp2pdf: No Resource Data");
    if (rc == 0 && with_res &&
        (err = Util_WorkFileWrite(resfile.c_str(), res, static_cast<size_t>(res_len))) != 0) {
        if (c->bLog)
            log_message(c, "Error writing resource data %d ", err);
        rc = 1;
    }
    if (rc != 0)
        afp_Issue(c, s, QELCONV_ROW_CONVERT, nullptr);
    std::string program = afp_InDir(c->szAfp2PdfDir, "afp2pdf");
    if (rc == 0) {
        // The vector holds bare pointers into program, outfile, resfile and docfile, so those
        // strings must stay unchanged until the call returns. With resources and options the order
        // is program, -o outfile, -r resfile, -i options, docfile, and a null that marks the end.
        std::vector<const char *> argv = {program.c_str(), "-o", outfile.c_str()};
        if (with_res) {
            argv.push_back("-r");
            argv.push_back(resfile.c_str());
        }
        if (options[0] != '\0') {
            argv.push_back("-i");
            argv.push_back(options);
        }
        argv.push_back(docfile.c_str());
        argv.push_back(nullptr);
        rc = QelWWW_CallExeV(c, argv.data());
        if (rc != 0) {
            // Taken before logging, which could overwrite errno.
            err = errno;
            if (c->bLog)
                log_message(c, "exec failed, rc = %d, errno = %d", rc, err);
            afp_IssueExec(c, s, program.c_str(), err);
        }
    }
    if (rc == 0) {
        char  *bytes = nullptr;
        size_t len = 0;
        // An output file of zero length counts as no output. In that case bytes may still hold a
        // buffer, so it is freed after both branches and not only after success.
        if (Util_WorkFileRead(outfile.c_str(), &bytes, &len) == 0 && len > 0) {
            s->pOutDrv->setContentType("application/pdf");
            s->pOutDrv->addData(bytes, len);
        } else {
            if (c->bLog)
                log_message(c, "afp2pdf: the program wrote no output");
            afp_Issue(c, s, QELCONV_ROW_CONVERT, nullptr);
            rc = 1;
        }
        free(bytes);
    }
    Util_WorkDirRemove(&dir);
    return rc;
}

} // namespace

// Looks for key in the section of the hit's application group and application, then in "default",
// and falls back on def. The text "z" is the mark for "not found", so a key whose value is exactly
// "z" is treated as missing. Without a usable buffer nothing is done.
void Util_GetConverterKey(const char *config_file, CsvHit *hit, const char *key, const char *def,
                          char *buffer, int size)
{
    if (buffer == nullptr || size <= 0)
        return;
    buffer[0] = '\0';
    const char *file = config_file != nullptr ? config_file : "";
    char       *group = nullptr, *appl = nullptr;
    if (hit != nullptr)
        CsvGetApplGroupAndApplNames(hit, &group, &appl);
    // Both names are needed to form the section: group "Bank" and application "Loans" give
    // "Bank-Loans". Without a hit or without either name the search begins at "default".
    if (group != nullptr && appl != nullptr) {
        std::string section = std::string(group) + "-" + appl;
        ArcPROF_GetPrivateProfileString(section.c_str(), key, "z", buffer, size, file);
        // A key present with an empty value ends the search here too, so one application can blank
        // out a setting that "default" fills.
        if (strcmp(buffer, "z") != 0)
            return;
    }
    ArcPROF_GetPrivateProfileString("default", key, "z", buffer, size, file);
    if (strcmp(buffer, "z") == 0)
        snprintf(buffer, static_cast<size_t>(size), "%s", def != nullptr ? def : "");
}

// Turns the document's rotation code into degrees. The codes do not rise with the angle: '1' is
// 180, '2' is 90 and '9' is 270. Any other code, including '0', means no rotation.
int Util_AfpRotation(CsvRotation rotation)
{
    switch (rotation) {
    case '1':
        return 180;
    case '2':
        return 90;
    case '9':
        return 270;
    default:
        return 0;
    }
}

// Takes over doc_data and frees it on each return, also when the arguments are refused, so the
// caller must not use or free it afterwards. res_data is only read and stays with the caller.
int Util_ConvertAfp2Html(CONFIG *config, SESSION *session, CsvHit *hit, const char *res_data,
                         long res_len, char *doc_data, long doc_len, int segment, int use_applet)
{
    if (config == nullptr || session == nullptr || session->pOutDrv == nullptr) {
        free(doc_data);
        return 1;
    }
    HtmlSettings st{};
    const char  *file = config->szAfp2HtmlConfig;
    Util_GetConverterKey(file, hit, "ScaleFactor", "1.0", st.scale, sizeof st.scale);
    Util_GetConverterKey(file, hit, "CreateGIF", "TRUE", st.gif, sizeof st.gif);
    Util_GetConverterKey(file, hit, "ShadeFlag", "FALSE", st.shade, sizeof st.shade);
    Util_GetConverterKey(file, hit, "SuppressFonts", "FALSE", st.fonts, sizeof st.fonts);
    // The font map is looked up only when fonts are suppressed; otherwise the zeroed settings
    // leave its name empty.
    if (afp_True(st.fonts))
        Util_GetConverterKey(file, hit, "FontMapFile", "", st.fontmap, sizeof st.fontmap);
    Util_GetConverterKey(file, hit, "ImageMapFile", "", st.imagemap, sizeof st.imagemap);
    const CsvDoc *doc = session->csv.pDoc;
    st.rotation = Util_AfpRotation(doc != nullptr ? doc->Rotation : '0');
    // Number of pages before this segment: segment 2 with 50 pages each gives 100, so its first
    // page is numbered 101. Without an open document the numbering starts at 1.
    int first_page = doc != nullptr ? segment * doc->NumPagesInSegment : 0;

    int rc = config->bA2HUseExe ? afp_HtmlProgram(config, session, st, res_data, res_len, doc_data,
                                                  doc_len, first_page, use_applet)
                                : afp_HtmlLibrary(config, session, st, res_data, res_len, doc_data,
                                                  doc_len, first_page, use_applet);
    free(doc_data);
    return rc;
}

// Owns doc_data in the same way as the HTML conversion and frees it on each return; res_data
// remains the caller's.
int Util_ConvertAfp2Pdf(CONFIG *config, SESSION *session, CsvHit *hit, const char *res_data,
                        long res_len, char *doc_data, long doc_len)
{
    if (config == nullptr || session == nullptr || session->pOutDrv == nullptr) {
        free(doc_data);
        return 1;
    }
    char        imagemap[QELAFP_PATH_TEXT], options[QELAFP_PATH_TEXT];
    const char *file = config->szAfp2PdfConfig;
    Util_GetConverterKey(file, hit, "ImageMapFile", "", imagemap, sizeof imagemap);
    Util_GetConverterKey(file, hit, "OptionsFile", "", options, sizeof options);
    // Without an open document the code '0' is used, which gives 0 degrees.
    int rotation =
        Util_AfpRotation(session->csv.pDoc != nullptr ? session->csv.pDoc->Rotation : '0');
    int rc = config->bA2PUseExe
                 ? afp_PdfProgram(config, session, options, res_data, res_len, doc_data, doc_len)
                 : afp_PdfLibrary(config, session, options, imagemap, rotation, res_data, res_len,
                                  doc_data, doc_len);
    free(doc_data);
    return rc;
}

/*
 * qelutlxn.cpp - conversion through the Xenos job-script program.
 *
 * WarningLevel keeps the unit the installations' settings are written in:
 * the raw run status of a shell, that is the exit code times 256, so "0"
 * lets only exit code 0 pass and "256" also exit code 1. A program that a
 * signal ended always fails.
 */
#include "qelconv.h"

#include "qelhtml.h"

#include "os/qelos.h"
#include "www/base/qelout.h"
#include "www/base/qelutil.h"
#include "www/base/qelutlcv.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

constexpr int xn_PathLen = 4096;
constexpr int xn_TypeLen = 10;
constexpr int xn_LevelLen = 256;

// Reports a file or directory that could not be made, in the log and as a message. The message
// data holds the addresses of path and err, so both have to live until the call returns.
void xn_IssueFile(CONFIG *c, SESSION *s, const std::string &path, int err)
{
    if (c->bLog)
        log_message(c, "Util_XenosConvert: unable to open '%s', errno = %d", path.c_str(), err);
    CsvMsgData d[2] = {{const_cast<char *>(path.c_str()), CSV_STRING}, {&err, CSV_INT}};
    CmGuiIssueMessage(c, s, 1, QELCONV_ROW_CREATE_FILE, 0, d);
}

/* WarningLevel as a decimal status; an empty or unset value the default,
 * a value that is no decimal number 0 (only a clean run passes). */
long xn_WarningLevel(CONFIG *c, const char *text)
{
    if (text[0] == '\0')
        return QELCONV_XENOS_WARNING_DEFAULT;
    char *end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    // Blanks behind the number are accepted: "256 " gives 256, while "256x" is logged and gives 0.
    while (end != nullptr && (*end == ' ' || *end == '\t'))
        ++end;
    if (errno != 0 || end == text || (end != nullptr && *end != '\0')) {
        if (c->bLog)
            log_message(c, "Util_XenosConvert: WarningLevel '%s' is not a decimal number", text);
        return 0;
    }
    return v;
}

} // namespace

// Turns resource data into plain bytes in out, whose old content is dropped. Data that is too
// short for a length field, or begins with two zero bytes, counts as already plain and is copied
// whole.
void Util_XenosUnpackResources(const char *res_data, long res_len, std::string *out)
{
    out->clear();
    if (res_data == nullptr || res_len <= 0)
        return;
    size_t len = static_cast<size_t>(res_len);
    if (len < 2 || (res_data[0] == '\0' && res_data[1] == '\0')) {
        out->assign(res_data, len);
        return;
    }
    /* Records of a 2-byte big-endian length and that many bytes; a record
     * cut by the end of the data gives what is there. */
    for (size_t at = 0; at + 2 <= len;) {
        size_t n = (static_cast<size_t>(static_cast<unsigned char>(res_data[at])) << 8) |
                   static_cast<unsigned char>(res_data[at + 1]);
        at += 2;
        // Cutting n to what is left keeps at from passing len: a record that announces 5 bytes
        // with 2 remaining gives those 2 and ends the loop.
        if (n > len - at)
            n = len - at;
        out->append(res_data + at, n);
        at += n;
    }
}

// Writes the input into a work directory, runs the program there and sends its output file. Takes
// over doc_data, which must come from malloc and is freed on every return path; res_data stays the
// caller's. Returns 0 when output was sent, 1 for a failure of its own steps, or the program's
// status when that is refused.
int Util_XenosConvert(CONFIG *config, SESSION *session, CsvHit *hit, const char *res_data,
                      long res_len, char *doc_data, long doc_len)
{
    if (config == nullptr || session == nullptr || session->pOutDrv == nullptr) {
        free(doc_data);
        return 1;
    }
    CONFIG  *c = config;
    SESSION *s = session;
    char parm[xn_PathLen], script[xn_PathLen], type_text[xn_TypeLen + 1], level_text[xn_LevelLen];
    const char *file = c->szXenosConfig;
    Util_GetConverterKey(file, hit, "ParmFile", "", parm, sizeof parm);
    Util_GetConverterKey(file, hit, "ScriptFile", "", script, sizeof script);
    Util_GetConverterKey(file, hit, "OutputType", "", type_text, sizeof type_text);
    Util_GetConverterKey(file, hit, "WarningLevel", "", level_text, sizeof level_text);
    long level = xn_WarningLevel(c, level_text);
    /* The hit's type; without a hit, the open document's. */
    CsvDocType type = hit != nullptr                 ? CsvGetDocTypeForHit(hit)
                      : session->csv.pDoc != nullptr ? session->csv.pDoc->Type
                                                     : 'A';
    int        rc = 0;

    // Other types are refused before the work directory exists, so doc_data is the one thing to
    // release here.
    if (type != 'A' && type != 'M') {
        /* No command line is defined for any other type ('C' included). */
        char *group = nullptr;
        if (hit != nullptr)
            CsvGetApplGroupAndApplNames(hit, &group, nullptr);
        CsvMsgData d[1] = {{const_cast<char *>(group != nullptr ? group : ""), CSV_STRING}};
        CmGuiIssueMessage(c, s, 1, QELCONV_ROW_NOT_VIEWABLE, 0, d);
        free(doc_data);
        if (c->bLog)
            log_message(c, "XenosConvert returning = %d", 1);
        return 1;
    }

    QELWWW_WORKDIR dir;
    int            err = Util_WorkDirMake(c, &dir);
    if (err != 0) {
        xn_IssueFile(c, s, c->szTempDir, err);
        free(doc_data);
        return 1;
    }
    // From here on a failure sets rc instead of returning, because the directory now exists and
    // Util_WorkDirRemove at the end has to run.
    std::string in = Util_WorkDirFile(&dir, "xin");
    std::string report = Util_WorkDirFile(&dir, "xre");
    std::string out = Util_WorkDirFile(&dir, "xot");
    std::string resfile = Util_WorkDirFile(&dir, "xrs");
    std::string parmfile = Util_WorkDirFile(&dir, "xpr");

    /* The input: for AFP the resources followed by the document. */
    std::string input;
    // Type 'M' gets its resources in a file of their own further down, so its input is the
    // document alone.
    if (type == 'A' && res_data != nullptr && res_len > 0)
        input.assign(res_data, static_cast<size_t>(res_len));
    if (doc_data != nullptr && doc_len > 0)
        input.append(doc_data, static_cast<size_t>(doc_len));
    if ((err = Util_WorkFileWrite(in.c_str(), input.data(), input.size())) != 0) {
        xn_IssueFile(c, s, in, err);
        rc = 1;
    }
    if (rc == 0 && type == 'M') {
        if (res_data == nullptr || res_len <= 0) {
            if (c->bLog)
                log_message(c, "Resource Size = 0");
        } else {
            std::string bytes;
            Util_XenosUnpackResources(res_data, res_len, &bytes);
            if ((err = Util_WorkFileWrite(resfile.c_str(), bytes.data(), bytes.size())) != 0) {
                xn_IssueFile(c, s, resfile, err);
                rc = 1;
            }
        }
    }
    if (rc == 0) {
        // The job file carries the ParmFile and ScriptFile settings; the program itself is given
        // the path of this file through -parm.
        std::string text = std::string("fdJobParm = ") + parm + "\nfdDmScript = " + script + "\n";
        if ((err = Util_WorkFileWrite(parmfile.c_str(), text.data(), text.size())) != 0) {
            xn_IssueFile(c, s, parmfile, err);
            rc = 1;
        }
    }

    if (rc == 0) {
        // The configuration stores szXenosDir with a final slash (www_WithSlash), so the program
        // name is appended directly.
        std::string program = std::string(c->szXenosDir) + "js.exe";
        std::string a_parm = "-parm=" + parmfile, a_report = "-report=" + report,
                    a_in = "-scriptvar=inputfile=" + in, a_out = "-scriptvar=outputfile=" + out,
                    a_res = "-scriptvar=resourcefile=" + resfile;
        /* Every document type's console output goes to the null device. */
        int exit_code = QelWWW_CallExe(
            c, program.c_str(), a_parm.c_str(), a_report.c_str(), a_in.c_str(), a_out.c_str(),
            type == 'M' ? a_res.c_str() : nullptr, static_cast<const char *>(nullptr));
        // errno is saved at once, before a later call can change it.
        err = errno;
        // Exit code 1 becomes 256, which passes at level 256 and fails at level 0. Exit code 2
        // becomes 512, fails at level 256, and 512 is then the function's result. A negative
        // result is kept as it is and fails at every level.
        long status = exit_code < 0 ? exit_code : static_cast<long>(exit_code) * 256;
        if (status < 0 || status > level) {
            CsvMsgData d[2] = {{const_cast<char *>(program.c_str()), CSV_STRING}, {&err, CSV_INT}};
            CmGuiIssueMessage(c, s, 1, QELCONV_ROW_EXEC, 0, d);
            if (c->bLog) {
                log_message(c, "Util_XenosConvert: unable to invoke exe, rc = %ld, errno = %d",
                            status, err);
                log_file(c, report.c_str());
            }
            rc = status > INT_MAX ? INT_MAX : static_cast<int>(status);
        } else {
            char  *bytes = nullptr;
            size_t len = 0;
            if (Util_WorkFileRead(out.c_str(), &bytes, &len) == 0) {
                // An OutputType other than these leaves the content type unchanged, and the output
                // is sent all the same.
                if (ArcOS_stricmp(type_text, "pdf") == 0)
                    s->pOutDrv->setContentType("application/pdf");
                else if (ArcOS_stricmp(type_text, "html") == 0)
                    s->pOutDrv->setContentType("text/html");
                else if (ArcOS_stricmp(type_text, "xml") == 0)
                    s->pOutDrv->setContentType("text/xml");
                s->pOutDrv->addData(bytes, len);
                free(bytes);
            } else {
                if (c->bLog)
                    log_message(c, "Util_XenosConvert: no output file '%s'", out.c_str());
                CmGuiIssueMessage(c, s, 1, QELCONV_ROW_CONVERT, 0, nullptr);
                rc = 1;
            }
            if (c->bLog)
                log_file(c, report.c_str());
        }
    }
    // This comes after the output was read and the report logged, because both files lie in this
    // directory.
    Util_WorkDirRemove(&dir);
    free(doc_data);
    if (c->bLog)
        log_message(c, "XenosConvert returning = %d", rc);
    return rc;
}

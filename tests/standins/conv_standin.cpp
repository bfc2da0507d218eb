/*
 * A stand-in for the outside converter programs of the web engine, one
 * program that acts by the name it was started as: "afp2web", "afp2pdf",
 * "js.exe" or "qelemail". Each writes the output files its caller expects,
 * prints a line to its standard output and error (which must lead to the
 * null device), and records what it got in the file named by
 * QEL_STANDIN_CONV_LOG: a line with its name, a line with the argument
 * count, one line "<length>:<argument>" per argument, for js.exe the lines
 * "PARM:<parameter file, line feeds as \n>" and "RES:<resource file bytes
 * or missing>", and a last line "null" or "not-null" for its three
 * standard streams.
 *
 * Scripting: QEL_STANDIN_CONV_EXIT is the exit code (0 without), given
 * after the outputs were written; QEL_STANDIN_CONV_SIGNAL set makes it kill
 * itself instead. afp2web writes QEL_STANDIN_CONV_PAGES pages (2 without)
 * with "-g", an image for every odd page. qelemail's output is the file
 * QEL_STANDIN_EMAIL_OUTPUT (else the message itself) and its index the
 * file QEL_STANDIN_EMAIL_INDEX (else one body over the whole message);
 * QEL_STANDIN_EMAIL_NOINDEX set writes no index.
 */
#include "standin_io.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include <unistd.h>

namespace
{

std::string conv_Read(const std::string &path, bool *ok)
{
    FILE *f = fopen(path.c_str(), "rb");
    *ok = f != nullptr;
    if (f == nullptr)
        return "";
    std::string out;
    char        buf[4096];
    size_t      n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    fclose(f);
    return out;
}

void conv_Write(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        exit(98);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

/* Options "-x value" of the afp2web, afp2pdf and qelemail command lines;
 * the last argument that is no option's value is the document file. */
std::map<std::string, std::string> conv_Options(int argc, char **argv, std::string *last)
{
    std::map<std::string, std::string> o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "-t" || a == "-s" || a == "-o" || a == "-r" || a == "-i" || a == "-m") &&
            i + 1 < argc)
            o[a] = argv[++i];
        else if (a.size() == 2 && a[0] == '-')
            o[a] = "1";
        else
            *last = a;
    }
    return o;
}

/* "-name=value" arguments of js.exe, by name. */
std::string conv_Eq(int argc, char **argv, const std::string &name)
{
    for (int i = 1; i < argc; ++i)
        if (strncmp(argv[i], name.c_str(), name.size()) == 0)
            return argv[i] + name.size();
    return "";
}

} // namespace

int main(int argc, char **argv)
{
    std::string self = argv[0];
    size_t      slash = self.rfind('/');
    std::string name = slash == std::string::npos ? self : self.substr(slash + 1);
    std::string record = name + "\n" + std::to_string(argc - 1) + "\n";
    for (int i = 1; i < argc; ++i)
        record += std::to_string(strlen(argv[i])) + ":" + argv[i] + "\n";
    printf("console output of %s\n", name.c_str());
    fprintf(stderr, "console errors of %s\n", name.c_str());
    fflush(stdout);

    std::string doc;
    auto        o = conv_Options(argc, argv, &doc);
    bool        ok = false;
    std::string data = conv_Read(doc, &ok);
    if (name == "afp2web") {
        std::string tail = " rot " + o["-t"] + " scale " + o["-s"] + " res " +
                           std::to_string(conv_Read(o["-r"], &ok).size());
        if (o.count("-g") != 0) {
            const char *p = getenv("QEL_STANDIN_CONV_PAGES");
            int         pages = p != nullptr ? atoi(p) : 2;
            for (int n = 1; n <= pages; ++n) {
                conv_Write(o["-o"] + std::to_string(n) + ".html",
                           "<p>page " + std::to_string(n) + tail + "</p>");
                if (n % 2 == 1)
                    conv_Write(o["-o"] + std::to_string(n) + ".gif", "GIF89a" + std::to_string(n));
            }
        } else {
            conv_Write(o["-o"] + ".html",
                       "<html>doc " + std::to_string(data.size()) + tail + "</html>");
        }
    } else if (name == "afp2pdf") {
        conv_Write(o["-o"], "%PDF-standin " + std::to_string(data.size()) + " res " +
                                (o.count("-r") != 0 ? std::to_string(conv_Read(o["-r"], &ok).size())
                                                    : std::string("none")) +
                                " options " + o["-i"]);
    } else if (name == "js.exe") {
        std::string in = conv_Read(conv_Eq(argc, argv, "-scriptvar=inputfile="), &ok);
        conv_Write(conv_Eq(argc, argv, "-scriptvar=outputfile="),
                   "XENOS " + std::to_string(in.size()) + " bytes");
        conv_Write(conv_Eq(argc, argv, "-report="), "js report line\n");
        record += "PARM:" + standin_FileText(conv_Eq(argc, argv, "-parm="), "missing") + "\n";
        std::string res = conv_Eq(argc, argv, "-scriptvar=resourcefile=");
        bool        has = false;
        std::string bytes = conv_Read(res, &has);
        record += "RES:" + (has ? std::to_string(bytes.size()) : std::string("missing")) + "\n";
    } else if (name == "qelemail") {
        std::string msg = conv_Read(o["-m"], &ok);
        const char *out = getenv("QEL_STANDIN_EMAIL_OUTPUT");
        const char *idx = getenv("QEL_STANDIN_EMAIL_INDEX");
        conv_Write(o["-o"], out != nullptr ? conv_Read(out, &ok) : msg);
        if (getenv("QEL_STANDIN_EMAIL_NOINDEX") == nullptr)
            conv_Write(o["-i"], idx != nullptr ? conv_Read(idx, &ok)
                                               : "CODEPAGE:819\nGROUP_OFFSET:0\nGROUP_LENGTH:" +
                                                     std::to_string(msg.size()) + "\n");
    }

    record += standin_ToNull(0) && standin_ToNull(1) && standin_ToNull(2) ? "null\n" : "not-null\n";
    const char *log = getenv("QEL_STANDIN_CONV_LOG");
    if (log != nullptr && !standin_Append(log, record))
        return 99;
    if (getenv("QEL_STANDIN_CONV_SIGNAL") != nullptr)
        raise(SIGKILL);
    const char *code = getenv("QEL_STANDIN_CONV_EXIT");
    return code != nullptr ? atoi(code) : 0;
}

/*
 * qelutlcv.h - what the outside converters of the web engine share at the
 * engine's base: private work directories for their files, and the e-mail
 * helpers (the e-mail program's run, the line splitter, the link to one
 * byte range of a document, the attachment answer, and the image types of
 * the hit list).
 *
 * Work files: every conversion makes its own directory (mkdtemp, 0700) in
 * CONFIG.szTempDir and creates its files inside it with
 * O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600; an outside program writes its
 * outputs there too, so no other user can place or read a file among them.
 * Util_WorkDirRemove removes everything the directory holds, whatever the
 * outcome of the conversion.
 *
 * Outside programs run through QelWWW_CallExe (qelutil.h): an argument
 * vector, never a shell, with their output on the null device.
 *
 * Ownership: texts and buffers these calls answer are new and freed by the
 * caller with free(). CONFIG and SESSION are borrowed.
 */
#ifndef QELUTLCV_H
#define QELUTLCV_H

#include "qelwww.h"

#include <stddef.h>
#include <stdint.h>
#include <string>

/* ---- work directories ---------------------------------------------------------- */

/* Files read back from a work directory are at most this large. */
#define QELWWW_WORK_MAX_READ ((size_t)0x7fffffff)

typedef struct _QELWWW_WORKDIR {
    char szPath[QELWWW_PATH_SIZE]; /* empty while none was made */
} QELWWW_WORKDIR;

/* Makes a new private directory in CONFIG.szTempDir (the system's temporary
 * directory when that is empty). 0, or the errno value of the failure. */
int Util_WorkDirMake(CONFIG *config, QELWWW_WORKDIR *dir);
/* The path of name inside the directory. */
std::string Util_WorkDirFile(const QELWWW_WORKDIR *dir, const char *name);
/* Removes every file of the directory and the directory itself. */
void Util_WorkDirRemove(QELWWW_WORKDIR *dir);

/* Creates path (exclusive, 0600) and writes the bytes. 0, or the errno
 * value of the failure (EIO for a short write); a file whose writing
 * failed is removed again. */
int Util_WorkFileWrite(const char *path, const char *data, size_t length);
/* The whole file in a new buffer followed by one zero byte (*length
 * without it). 0, or the errno value (ENOENT for a missing file, EFBIG past
 * QELWWW_WORK_MAX_READ); *data is then null. */
int Util_WorkFileRead(const char *path, char **data, size_t *length);

/* ---- e-mail and archive-document helpers ----------------------------------------- */

/* Splits the next line off text in place: the line ends at a line feed (a
 * carriage return just before it is cut too) and *next points behind it,
 * or is null when the text has no line feed left. With a separator other
 * than 0 the line is cut at its first separator: *name is the line and
 * *value the text behind the separator; without one in the line both are
 * null. Answers the line, or null for a null text. */
char *getLine(char *text, char separator, char **name, char **value, char **next);

/* Runs the e-mail program (QEL_QELEMAIL, qelbuild.h) on SESSION.pDocData
 * with "-m" message file, "-o" output file, "-i" index file. When it
 * answers 0: the document data becomes the program's output (empty
 * without one) and the index text (followed by a zero byte; *index_len its
 * length) is answered; null when there is no index. On any failure the
 * document data stays and null is answered. Every work file is removed. */
char *Util_RunQelemail(CONFIG *config, SESSION *session, long *index_len);

/* The link that retrieves one byte range of a document: script path, "/"
 * and the link name (URL-escaped) when given, then "?_a=" action, "_h"
 * (the request's page, when named), "_eoff", "_elen", "_f" (the folder in
 * UTF-8; not for Internet Explorer), "_d" (the document id in UTF-8) and
 * "_ext" when given; every value URL-escaped, and a blank of the script
 * path a '+'. A new text, or null when a text is missing or the link would
 * pass 4,095 bytes. */
char *Util_BuildDocLink(CONFIG *config, SESSION *session, const char *folder, const char *doc_id,
                        const char *script, const char *link_name, const char *extension,
                        int64_t offset, int64_t length, const char *action);

/* Answers bytes [offset, offset + length) of SESSION.pDocData unchanged in
 * the HTML body, with both code pages of the response UTF-8. 0, or 1 with
 * nothing added when the range is not inside the document data (the check
 * cannot overflow). */
int Util_GetEmailAttachment(CONFIG *config, SESSION *session, int64_t offset, int64_t length);

/* The extension and MIME type of an image document of type letter type:
 * the MIME type from [mimetypes] of the configuration text, else the
 * built-in one; the extension "tif" for the MIME type "image/ZEL_Kestrova".
 * Both new texts (null when memory runs out). */
void Util_GetImageExtAndMimeType(CONFIG *config, SESSION *session, char type, char **extension,
                                 char **mime_type);

#endif /* QELUTLCV_H */

/*
 * qelutil.h - the web engine's utilities: the web log, outside commands,
 * code-page conversion of buffers and files, and the chunked file reader
 * and writer that file conversion works through.
 *
 * The web log is CONFIG.szLogFile, opened for appending and closed again
 * for every line, so processes and threads share it without a lock and it
 * may be moved or removed at any time. Callers test CONFIG.bLog before
 * logging; texts that may hold a password are masked first
 * (Util_MaskVarInQueryString).
 *
 * Conversions use the SESSION's cache of conversion handles (one per
 * source and target CCSID pair, made on first use from the process's
 * start-up handle pWWWIconvStartupHandle); whoever frees the SESSION closes
 * them with QelWWW_FreeIconvHandles. Converted buffers belong to the caller
 * (free()).
 */
#ifndef QELUTIL_H
#define QELUTIL_H

#include "qelwww.h"

#include <stddef.h>
#include <stdint.h>

/* ---- web log ------------------------------------------------------------------ */

/* Appends one line: thread id, ':', process id, " - ", the local date and
 * time, " - ", the text (formatted, at most 8,191 characters) and a line
 * feed. A log that cannot be opened loses the line. */
void log_message(CONFIG *config, const char *format, ...) __attribute__((format(printf, 2, 3)));

/* Appends the whole content of the named file between two separator lines;
 * 0, or the errno of examining the file when it cannot be read (nothing is
 * written then). */
int log_file(CONFIG *config, const char *file_name);

/* Blanks, in place, every value of name= in the text (also where a longer
 * name ends with name) up to the next '&', ';' or the end; the text keeps
 * its length. True when name= was found; false for a null text or name. */
int Util_MaskVarInQueryString(char *text, const char *name);

/* ---- outside commands -----------------------------------------------------------
 * The program (a path) runs with the given arguments as its argument
 * vector, never through a shell, so blanks, quotes and ';' in an argument
 * reach the program as they stand. Its standard input, output and error are
 * the null device; the call waits for it. The answer is the program's exit
 * code (0 to 255), minus the number of the signal that ended it, or 127
 * when it could not be started. QelWWW_CallExe takes the arguments up to a
 * terminating null; QelWWW_CallExeV takes a null-terminated vector whose
 * first entry is the program. */
int QelWWW_CallExe(CONFIG *config, const char *program, ...);
int QelWWW_CallExeV(CONFIG *config, const char *const *argv);

/* ---- conversion of buffers --------------------------------------------------------- */

/* The SESSION's handle for the pair, made on first use; null when there is
 * no start-up handle or the pair cannot be converted. */
ArcIconvHandle *GetIconvHandle(SESSION *session, uint32_t in_cp, uint32_t out_cp);

/* Closes and frees every cached handle of the SESSION. */
void QelWWW_FreeIconvHandles(SESSION *session);

/* Converts one whole value (it starts and ends in the initial shift state)
 * into a new buffer (*result, caller frees) of *result_len bytes.
 * ARCICONV_OKAY, the conversion's failure code, or ARCICONV_FAILED when
 * there is no start-up handle or no handle for the pair. Callers that get a
 * nonzero code go on with the unconverted text. */
ArcIconvRC Util_Convert(SESSION *session, uint32_t in_cp, uint32_t out_cp, const char *data,
                        size_t length, char **result, size_t *result_len);

/* Converts the input file into the output file (created or truncated,
 * 0600, never through a symbolic link). The input is converted in pieces of
 * up to 65,535 bytes, each cut behind the last complete character of the
 * source page (UTF-8 sequences, UCS-2 units, double-byte pairs and the
 * shift state of stateful host pages are never split), so any text converts
 * in linear time. 0 when the whole input was converted; 1 otherwise (an
 * output left by a failed conversion keeps what was converted, one whose
 * writing failed is removed); also 1 when a file cannot be opened. */
int Util_ConvertFile(CONFIG *config, SESSION *session, uint32_t in_cp, uint32_t out_cp,
                     const char *in_path, const char *out_path);

/* Display width: 2 for each character that begins with a double-byte lead
 * byte, 1 for every other character. */
size_t Util_DBCSstrlen(const char *text);

/* ---- chunked file reader and writer -------------------------------------------------
 * One open file. Reading: the first `offset` bytes are skipped (read and
 * dropped for a pipe, sought otherwise) and at most `length` bytes count
 * (0: no limit). Writing: the first `offset` bytes handed over are dropped
 * and at most `length` bytes are written (0: no limit). Failures are
 * logged when CONFIG.bLog is on. */
typedef struct _CHUNK_FILE {
    int     bEOF;     /* reading: the end was reached */
    int     fd;       /* -1 while not open */
    int     bReading; /* 1 read, 0 write */
    int     bError;   /* a step failed */
    char   *pszPath;  /* owned copy */
    int64_t offset;   /* bytes to skip before the data that counts */
    int64_t length;   /* bytes that count; 0 no limit */
} CHUNK_FILE;

/* Opens the file into a new record (*file; on failure it is released again
 * and *file is null). `unused` has no effect. 0, or 1 on failure. A file
 * for writing is created or truncated with mode 0600 and never opened
 * through a symbolic link. */
int QelWWWP_FileInit(CONFIG *config, CHUNK_FILE **file, int reading, int unused, const char *path,
                     int64_t offset, int64_t length);
/* Reading: fills buffer with up to size bytes (*count: how many; 0 at the
 * end). Writing: writes size bytes of buffer through the windows. Answers
 * the record's error flag. */
int QelWWWP_FileData(CONFIG *config, CHUNK_FILE *file, char *buffer, size_t size, size_t *count);
/* Closes and frees the record; a file being written is removed when a step
 * failed, the close failed or remove is set. 0, or 1 when the close failed. */
int QelWWWP_FileTerm(CONFIG *config, CHUNK_FILE *file, int remove);

/* 0 when exactly size bytes were read, 1 when a read ended or failed first. */
int QelWWWP_ReadFile(int fd, char *buffer, size_t size);
/* 0 when all bytes were written, 1 when a write failed. */
int QelWWWP_WriteFile(const char *data, size_t length, int fd);

#endif /* QELUTIL_H */

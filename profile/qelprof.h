/*
 * qelprof.h - the INI profile engine.
 *
 * Reads one value, tests for a section, and adds, replaces or deletes an
 * entry or a whole section of INI text, either on a heap buffer or on a file,
 * with the same rules in both cases. Stands on the portability layer only.
 *
 * The text: lines end with a line feed (the last one may lack it). A line
 * whose first character is '[' is a section header naming the text up to the
 * first ']'; lines beginning with ';', a line feed or a carriage return are
 * comments or blank; any other line holding '=' is an entry "name=value".
 * Section and entry names compare case-blind. Lines are handled in a buffer
 * of 32,767 bytes: only the first 32,766 characters of a line take part in
 * any comparison or value.
 *
 * Null arguments:
 *   read,  entry given: the value, else def_value (empty when that is null);
 *   read,  entry null:  "1" when the section exists, else "0" (def_value
 *                       given) or "" (def_value null);
 *   write, entry and value given: set the entry (add the section if missing);
 *   write, value null:  delete the entry;
 *   write, entry null:  delete the whole section.
 *
 * A write whose section, entry or value holds a carriage return or a line
 * feed is refused (answer 1, nothing changes): no value can start a line.
 * So is a write whose names no line could carry: a section holding ']', an
 * entry holding '=', beginning with '[' or with a blank or tab at either end,
 * and a write whose header line or entry line would pass the 32,766
 * characters that take part in a comparison (such a write could never find
 * its own line again, and would answer success for a value that no read
 * gives back).
 *
 * Files: only a regular file of at most ARCPROF_MAX_FILE bytes is read or
 * written; anything else at the path (a pipe, a device, a directory, a
 * larger file) answers failure and is left as it is, and opening never
 * waits. A symbolic link is written through only to a regular file in the
 * link's own directory.
 *
 * File writes read the whole file, change it in memory and replace it
 * atomically (the new text goes into "." + name + ".tmp" in the same
 * directory, is flushed to disk and renamed over the old file). Each write
 * holds an fcntl write lock on the side file name + ".lck" in the same
 * directory from before the read until after the rename, so that a crash
 * never leaves a half-written file and concurrent writers, in this or other
 * processes, never lose each other's change; a writer waits for the lock as
 * long as it takes. The lock file stays; the work file of a writer that was
 * killed is removed by the next one. Readers need no lock.
 */
#ifndef QELPROF_H
#define QELPROF_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The largest INI file that is read: a text the system writes stays far
 * below it, and a larger one is taken for a damaged or hostile file rather
 * than read into memory. */
#define ARCPROF_MAX_FILE (16L * 1024 * 1024)

/* Reads from the text ini_buf (null: the empty text) into buffer (buf_len
 * bytes, always terminated when buf_len > 0) and answers the length written.
 * The value is trimmed of white space and of one pair of enclosing quotes
 * (single or double), and cut to buf_len - 1 characters. */
int ArcPROF_BufferGetPrivateProfileString(const char *section, const char *entry,
                                          const char *def_value, char *buffer, int buf_len,
                                          const char *ini_buf);

/* The same on a file. A missing file reads as the empty text. A file that
 * exists but cannot be read answers 0 with the default of the table above
 * in buffer. A file of up to 4 MiB is parsed once and kept (at most 256 of
 * them): each read checks with one stat that the file is the same one
 * (device, inode, size, change and modification times; a kept file stays
 * open, so its inode is not reused) and answers from the parse; inside a
 * call (ArcPROFP_CallBegin) a file checked once is not checked again until
 * this process writes an INI file. */
int ArcPROF_GetPrivateProfileString(const char *section, const char *entry, const char *def_value,
                                    char *buffer, int buf_len, const char *ini_file);
int ArcPROF_XGetPrivateProfileString(const char *section, const char *entry, const char *def_value,
                                     char *buffer, int buf_len, const char *ini_file);

/* Changes the text at *ini_buf (a malloc'ed string, or null for the empty
 * text); the text may move and the caller frees it with free(). Answers 0,
 * or 1 when the change is refused, when memory runs out (the text is then
 * unchanged) or when an entry to delete is not in its section. Deleting from
 * a section that does not exist answers 0. */
int ArcPROF_BufferWritePrivateProfileString(const char *section, const char *entry,
                                            const char *value, char **ini_buf);

/* The same on a file (created when missing), written back with CR LF line
 * ends; the ...OS forms write line feeds only. Answer 0, 1 (refused, memory,
 * or the buffer write's 1), or the errno value of the failing file call; on
 * any nonzero answer the file is as it was. */
int ArcPROF_WritePrivateProfileString(const char *section, const char *entry, const char *value,
                                      const char *ini_file);
int ArcPROF_XWritePrivateProfileString(const char *section, const char *entry, const char *value,
                                       const char *ini_file);
int ArcPROF_WritePrivateProfileStringOS(const char *section, const char *entry, const char *value,
                                        const char *ini_file);
int ArcPROF_XWritePrivateProfileStringOS(const char *section, const char *entry, const char *value,
                                         const char *ini_file);

/* ---- for the modules of the foundation ----------------------------------------- */

/* ArcPROF_WritePrivateProfileString of n entries of one section at once:
 * one read, the n changes in order, one replace. When any of them is
 * refused nothing is written (answer 1). */
int ArcPROFP_WriteEntries(const char *section, const char *const *entries,
                          const char *const *values, size_t n, const char *ini_file);

/* Removes the work file that a writer of ini_file killed between its
 * work file and the rename left behind (taken under the file's lock, so no
 * live writer's); *removed (may be null) 1 when there was one. 0 or the
 * failing call's errno. */
int ArcPROFP_ClearWork(const char *ini_file, int *removed);

/* Reads the whole INI file ini_file under the file rules above. 0 with a new
 * terminated text in *text (the caller frees it; it may hold NUL bytes, *len
 * counts them all); ENOENT when the file is missing, EINVAL when the path
 * names no regular file, EFBIG when the file is larger than
 * ARCPROF_MAX_FILE, ENOMEM, or the failing call's errno. */
int ArcPROFP_ReadFile(const char *ini_file, char **text, size_t *len);

/* A call of this thread begins: each kept file is checked once in it (its
 * first read), not again, so that another process's change is seen at the
 * next call. CallEnd ends it (every read checks again). Nested begins start
 * a new call. */
void ArcPROFP_CallBegin(void);
void ArcPROFP_CallEnd(void);
/* This process changed an INI file by other means than the writes above
 * (which say so themselves): every kept file is checked at its next read. */
void ArcPROFP_Changed(void);
/* The call of this thread and the count of this process's INI writes:
 * answers 1 inside a call (see ArcPROFP_CallBegin), else 0. A reader that
 * keeps parsed files of its own may skip its check of one that it checked
 * under the same two numbers. */
int ArcPROFP_CallState(unsigned long long *call, unsigned long long *writes);
/* Files read and parsed into the kept set since the process started. */
unsigned long ArcPROFP_FilesParsed(void);
/* Lets every kept file go. */
void ArcPROFP_Forget(void);

/* 1 when a write of entry = value into section would be taken (the rules
 * above), 0 when it would be refused; value may be null (a delete). */
int ArcPROFP_Storable(const char *section, const char *entry, const char *value);

/* Called for each entry line of a section: the name as it stands before the
 * first '=' and the value as a read answers it (trimmed, one pair of quotes
 * removed), each with its length, both within the 32,766 characters of the
 * line that take part. A nonzero answer ends the walk. */
typedef int (*ArcProfEntryFunc)(void *arg, const char *name, size_t name_len, const char *value,
                                size_t value_len);

/* Walks the first section named section of the text (len bytes, which may
 * hold NUL bytes) in one pass, calling func for each of its entry lines in
 * text order (comment, blank and malformed lines are passed over, as a read
 * passes them). Answers 1 when the section exists, else 0. A read of entry
 * E answers the value of the first line whose name equals E case-blind. */
int ArcPROFP_WalkSection(const char *text, size_t len, const char *section, ArcProfEntryFunc func,
                         void *arg);

#ifdef __cplusplus
}
#endif

#endif /* QELPROF_H */

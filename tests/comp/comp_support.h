/*
 * comp_support.h - shared by the compression tests and benchmark: sample
 * data, whole-buffer drivers of the LZW coder and of the front end, files in
 * a private temporary directory, and outside programs started without a
 * shell.
 */
#ifndef COMP_SUPPORT_H
#define COMP_SUPPORT_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "testdir.h"

typedef std::vector<unsigned char> Bytes;

/* Deterministic samples: report lines like those of line data (headers,
 * account lines with numbers, blank lines), and bytes that do not compress. */
Bytes SampleText(size_t size, uint32_t seed);
Bytes SampleRandom(size_t size, uint32_t seed);

struct _ArcCompHandle;
struct _ArcExpandHandle;

/* The LZW coder over a whole buffer, fed in_chunk input bytes and out_chunk
 * output bytes per call. The expander answers its last result code in *rc.
 * Given a handle (`reuse`), the coder re-arms and keeps it instead of
 * making and freeing one. */
Bytes LzwCompress(const Bytes &in, int bits, size_t in_chunk = 65535, size_t out_chunk = 65535,
                  struct _ArcCompHandle **reuse = nullptr);
Bytes LzwExpand(const Bytes &in, int bits, int *rc, size_t in_chunk = 65535,
                size_t out_chunk = 65535, struct _ArcExpandHandle **reuse = nullptr);

/* A pipeline from in_type to out_type over a whole buffer, fed in_chunk
 * bytes per call into out_chunk-byte output buffers; *rc is the last answer
 * (ARC_COMP_RC_FINISHED on success). */
Bytes PipelineRun(unsigned char in_type, unsigned char out_type, const Bytes &in, uint64_t off,
                  uint64_t len, size_t in_chunk, size_t out_chunk, int *rc);

bool  WriteFile(const std::string &path, const Bytes &data);
Bytes ReadFile(const std::string &path);

/* Runs a program (absolute path and arguments, no shell) with standard input
 * from in_path (or the null device when empty) and standard output into
 * out_path; standard error goes to the null device. Answers the exit
 * status, or -1 when the program could not be started or did not exit.
 * cpu_seconds, when given, receives the child's user and system time. */
int RunProgram(const std::vector<std::string> &argv, const std::string &in_path,
               const std::string &out_path, double *cpu_seconds = nullptr);

#endif /* COMP_SUPPORT_H */

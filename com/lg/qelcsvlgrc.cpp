/*
 * qelcsvlgrc.cpp - result codes: the mapping of client/server results and of
 * user-exit refusals to CsvRtn.
 */
#include "com/lg/qelcsvi.h"

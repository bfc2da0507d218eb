/*
 * jnitestbase.cpp - the library the Java tests preload into the VM
 * (LD_PRELOAD): it points the installation directories of libqelwwwsl at
 * the build's staged installation, as tests/testbase.cpp does for the test
 * programs, whatever installation base the build was configured with.
 */
#include "qelbuild.h"

#pragma GCC visibility push(default)
extern "C" {
extern const char *const qel_yb_test_exec_dir;
const char *const        qel_yb_test_exec_dir = QEL_BIN_DIR;
}
#pragma GCC visibility pop

/*
 * testbase.cpp - linked into every test program: the installation
 * directories point at the build's own staged installation (conversion
 * tables, message catalogs, test modules), whatever installation base the
 * build was configured with. The test programs see the same base through
 * their own qelbuild.h (generated/test/).
 */
#include "qelbuild.h"

extern "C" {
extern const char *const qel_yb_test_exec_dir;
}
const char *const qel_yb_test_exec_dir = QEL_BIN_DIR;

/*
 * qelcspend.cpp - placeholders for API operations that a module of the API
 * calls before the module that defines them is built.
 *
 * Each placeholder is a weak definition that answers ARCCS_FAILED, with its
 * prototype written here exactly as the header of the module that will
 * define it for real declares it (this library lies below the API and
 * cannot include the API's headers). It is linked after the API, so a real
 * definition always wins. It is removed once every operation is built.
 */
#include "inc/qelcs.h"
#include "inc/qelcsup.h"

#define QEL_PENDING __attribute__((weak))

extern "C" {
}

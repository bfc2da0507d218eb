/*
 * qelwwwsl.cpp - the shared library libqelwwwsl: its methods are those of
 * qel3wsvt.cpp and qel3wapi.cpp (library qel_jni, linked in whole); this
 * unit only pins their declarations to the library.
 */
#include "qelwwwsl.h"

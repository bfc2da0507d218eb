/*
 * qelcsapi.h - the client/server API: every ArcCS_* operation.
 *
 * One header per theme; this one includes them all for the layers above
 * (client services, the web engine, the server half). The records and
 * result codes are those of inc/qelcs.h; the free call of every record is
 * in cs/qelcsfree.h.
 */
#ifndef QELCSAPI_H
#define QELCSAPI_H

#include "cs/qelcsadd.h"
#include "cs/qelcsag.h"
#include "cs/qelcsann.h"
#include "cs/qelcsblk.h"
#include "cs/qelcsdq.h"
#include "cs/qelcsfol.h"
#include "cs/qelcsfree.h"
#include "cs/qelcsfrm.h"
#include "cs/qelcsget.h"
#include "cs/qelcsid.h"
#include "cs/qelcslgn.h"
#include "cs/qelcsseg.h"
#include "cs/qelcssto.h"
#include "cs/qelcsusr.h"
#include "cs/qelimexp.h"
#include "cs/qelmsg.h"
#include "inc/qelcs.h"

#endif /* QELCSAPI_H */

/*
 * qelcsapi.h - the client/server API: every ArcCS_* operation.
 *
 * One header per theme; this one includes them all for the layers above
 * (client services, the web engine, the server half). The records and
 * result codes are those of inc/qelcs.h; the free call of every record is
 * in cs/rec/qelcsfree.h.
 */
#ifndef QELCSAPI_H
#define QELCSAPI_H

#include "cs/api/qelcsadd.h"
#include "cs/api/qelcsag.h"
#include "cs/api/qelcsann.h"
#include "cs/api/qelcsblk.h"
#include "cs/api/qelcsdq.h"
#include "cs/api/qelcsfol.h"
#include "cs/rec/qelcsfree.h"
#include "cs/api/qelcsfrm.h"
#include "cs/api/qelcsget.h"
#include "cs/api/qelcsid.h"
#include "cs/api/qelcslgn.h"
#include "cs/api/qelcsseg.h"
#include "cs/api/qelcssto.h"
#include "cs/api/qelcsusr.h"
#include "cs/api/qelimexp.h"
#include "cs/api/qelmsg.h"
#include "inc/qelcs.h"

#endif /* QELCSAPI_H */

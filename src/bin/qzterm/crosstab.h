/*
 * crosstab.h
 *    The crosstab view of \crosstabview: a result shown as a grid of one column's values
 *    against two others.
 */
#ifndef QZTERM_CROSSTAB_H
#define QZTERM_CROSSTAB_H

#include "qz_frontend.h"

#include "libzk-fe.h"

bool show_crosstab(const ZkResult *result);

#endif /* QZTERM_CROSSTAB_H */

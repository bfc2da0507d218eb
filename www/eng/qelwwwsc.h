/*
 * qelwwwsc.h - the search form of the open folder (action "searchcrit",
 * short "s").
 *
 * QelWWW_searchcrit answers with one input per query criterion of
 * SESSION.csv.pFolder, in the folder's query order, with the criterion's
 * default operator and default values: as an HTML form that posts to the
 * hit list (action "dochitlist") or, with SESSION.bNoHTML, as the no-HTML
 * records ("ACTION=", "NUMROWS=", "DISPLAY_ORDER=", one "ROW=" per
 * criterion) from which a program builds its own form. The hit list reads
 * the inputs back by the same names: the criterion name, the name with "2"
 * for the second value of a between operator, "** All **" for no value.
 *
 * In the HTML form every criterion name, default value, choice, segment
 * text and echoed request value is escaped for its place (element text or
 * attribute value), so no folder definition or request value can become
 * markup; the browser unescapes attribute values, so a form posts the raw
 * names back. The record form carries the texts as they are.
 *
 * Answers 0, or 1 without output when no folder is open (the dispatcher
 * then reports row 506 naming "_folder"). The handler signature is the one
 * of the dispatcher's action table (qelwwwreq.h).
 */
#ifndef QELWWWSC_H
#define QELWWWSC_H

#include "www/base/qelwww.h"

#include <stddef.h>
#include <string>
#include <vector>

int QelWWW_searchcrit(CONFIG *config, SESSION *session);

/* The options of a choice list, in the order the form shows them: the
 * first (the selected one) is the default, or `all` when the default is
 * empty or null; then the choices sorted by byte comparison, leaving out
 * those equal to the default; with a default, `all` comes last. */
std::vector<std::string> QelWWWP_ChoiceOptions(const char *const *choices, size_t count,
                                               const char *def, const char *all);

#endif /* QELWWWSC_H */

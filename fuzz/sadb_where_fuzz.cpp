/*
 * Fuzz target for the where-clause reader: the input is a condition text
 * over the fields F1 (text), F2 (32-bit), F3 (16-bit), F4 (double) and F5
 * (64-bit). The tree reader gets the bytes with their length (NULs and all);
 * buildSQLNode gets a terminated copy and must move forward at every node.
 */
#include "sadb/qelsql.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FieldMap   names[QELSQL_MAX_FIELDS];
    static FieldTypes types[QELSQL_MAX_FIELDS];
    static bool       ready = false;
    if (!ready) {
        const char      *n[] = {"F1", "F2", "F3", "F4", "F5"};
        const FieldTypes t[] = {CHARFIELD, INTFIELD, SINTFIELD, DECFIELD, BIGINTFIELD};
        for (int i = 0; i < 5; ++i) {
            strcpy(names[i].name, n[i]);
            types[i] = t[i];
        }
        ready = true;
    }
    const char *text = reinterpret_cast<const char *>(data);

    std::unique_ptr<SQLExpr> tree;
    qelsql_Parse(text, size, types, names, 5, tree);

    std::vector<char> buf(text, text + size);
    buf.push_back('\0');
    char    *p = buf.data();
    SQLTypes lOp = SQL_AND;
    for (;;) {
        char    *before = p;
        SQLNode *n = buildSQLNode(p, lOp, types, names);
        if (n == nullptr)
            break;
        delete n;
        if (p <= before)
            abort(); /* a node must consume text */
    }
    return 0;
}

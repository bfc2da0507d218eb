/*
 * The layout object interface: every call checks the object's validation key
 * and hands on to the engine's method. Also the creation modifier "@ls".
 */
#include "qellayoutp.h"

#include <errno.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>

namespace qellayout
{

namespace
{

// Each list ends with a null name, which is where findValue stops; a list without that entry would
// be read past its end.
struct ValueName {
    const char *name;
    uint32_t    value;
};

const ValueName kOrientation[] = {{"ltr", ORIENTATION_LTR},
                                  {"rtl", ORIENTATION_RTL},
                                  {"ttbrl", ORIENTATION_TTBRL},
                                  {"ttblr", ORIENTATION_TTBLR},
                                  {"contextual", ORIENTATION_CONTEXTUAL},
                                  {nullptr, 0}};
const ValueName kContext[] = {{"ltr", CONTEXT_LTR}, {"rtl", CONTEXT_RTL}, {nullptr, 0}};
const ValueName kTypeOfText[] = {{"implicit", TEXT_IMPLICIT},
                                 {"explicit", TEXT_EXPLICIT},
                                 {"visual", TEXT_VISUAL},
                                 {nullptr, 0}};
const ValueName kImplicitAlg[] = {
    {"basic", ALGOR_BASIC}, {"implicit", ALGOR_IMPLICIT}, {nullptr, 0}};
const ValueName kSwapping[] = {{"no", SWAPPING_NO}, {"yes", SWAPPING_YES}, {nullptr, 0}};
const ValueName kNumerals[] = {{"nominal", NUMERALS_NOMINAL},
                               {"national", NUMERALS_NATIONAL},
                               {"contextual", NUMERALS_CONTEXTUAL},
                               {nullptr, 0}};
// The first match wins, so "sh" means shaped and "shform" means shform1; shform2 to shform4 have
// to be written in full.
const ValueName kShaping[] = {{"shaped", TEXT_SHAPED},
                              {"nominal", TEXT_NOMINAL},
                              {"shform1", TEXT_SHFORM1},
                              {"shform2", TEXT_SHFORM2},
                              {"shform3", TEXT_SHFORM3},
                              {"shform4", TEXT_SHFORM4},
                              {nullptr, 0}};
const ValueName kCheckMode[] = {{"stream", MODE_STREAM}, {"edit", MODE_EDIT}, {nullptr, 0}};

/* The attributes of the modifier in the order in which an abbreviation is
 * matched; values is null for "shapcharset", whose value is a CCSID text. */
struct AttributeName {
    const char      *name;
    uint32_t         mask;
    const ValueName *values;
};
// An abbreviation takes the first row it fits, so the order of the rows is part of the syntax: "s"
// is swapping, "sh" to "shap" are shaping, "shapc" is shapcharset, "c" is context and "ch" is
// checkmode.
const AttributeName kAttributes[] = {
    {"orientation", LAYOUT_ORIENTATION, kOrientation},
    {"context", LAYOUT_CONTEXT, kContext},
    {"typeoftext", LAYOUT_TYPEOFTEXT, kTypeOfText},
    {"implicitalg", LAYOUT_IMPLICITALG, kImplicitAlg},
    {"swapping", LAYOUT_SWAPPING, kSwapping},
    {"numerals", LAYOUT_NUMERALS, kNumerals},
    {"shaping", LAYOUT_TEXTSHAPING, kShaping},
    {"shapcharset", LAYOUT_SHAPECHARSET, nullptr},
    {"checkmode", LAYOUT_CHECKMODE, kCheckMode},
};

const int kMaxItems = 9;

bool isSeparator(char c)
{
    return c == ',' || c == '=' || c == ' ' || c == '\t' || c == ':';
}

/* The token at *p (up to a separator or the end); *p moves past it. */
size_t token(const char **p)
{
    // Nothing is copied: a token is its start in the modifier and a length, which is 0 at a
    // separator or at the end.
    const char *s = *p;
    while (**p != '\0' && !isSeparator(**p))
        (*p)++;
    return (size_t)(*p - s);
}

// Case counts. Without the test for an empty token, strncmp over zero characters would match every
// name.
bool isPrefix(const char *text, size_t len, const char *name)
{
    return len > 0 && len <= strlen(name) && strncmp(text, name, len) == 0;
}

const AttributeName *findAttribute(const char *text, size_t len)
{
    for (const AttributeName &a : kAttributes)
        if (isPrefix(text, len, a.name))
            return &a;
    return nullptr;
}

const ValueName *findValue(const ValueName *values, const char *text, size_t len)
{
    for (const ValueName *v = values; v->name != nullptr; v++)
        if (isPrefix(text, len, v->name))
            return v;
    return nullptr;
}

} // namespace

/* "@ls" then up to nine items "name value[:value]" with any of , = blank tab
 * and colon between them. 0, or -1 for a text that cannot be parsed. */
int ParseModifier(LayoutObject plh, const char *modifier)
{
    if (strncmp(modifier, "@ls", 3) != 0)
        return -1;
    // list points into descr and charset, so both are declared outside the loop and stay valid
    // until m_setvalues_layout is called. list has one place more for the end entry.
    LayoutTextDescriptorRec descr[kMaxItems];
    char                    charset[kMaxItems][LAYOUT_CHARSET_SIZE];
    LayoutValueRec          list[kMaxItems + 1];
    int                     items = 0;
    const char             *p = modifier + 3;
    for (;;) {
        while (isSeparator(*p))
            p++;
        if (*p == '\0')
            break;
        // Tested after the separators and the end, so nine items followed by blanks still parse;
        // the start of a tenth is refused.
        if (items == kMaxItems)
            return -1;
        const char          *name = p;
        const AttributeName *attr = findAttribute(name, token(&p));
        if (attr == nullptr)
            return -1;
        while (isSeparator(*p))
            p++;
        const char *v1 = p;
        size_t      len1 = token(&p);
        if (len1 == 0)
            return -1;
        if (attr->values == nullptr) {
            // The text is kept as written and not checked as a CCSID here; the limit leaves room
            // for the terminator.
            if (len1 >= LAYOUT_CHARSET_SIZE)
                return -1;
            memcpy(charset[items], v1, len1);
            charset[items][len1] = '\0';
            list[items] = {attr->mask, charset[items]};
            items++;
            continue;
        }
        const ValueName *first = findValue(attr->values, v1, len1);
        if (first == nullptr)
            return -1;
        // One value serves both halves of the descriptor: "orientation=rtl" gives {rtl, rtl} and
        // "orientation=ltr:rtl" gives {ltr, rtl}.
        const ValueName *second = first;
        if (*p == ':') {
            const char      *q = p + 1;
            const char      *v2 = q;
            const ValueName *found = findValue(attr->values, v2, token(&q));
            // A word after the colon that is no value of this attribute stays unread, and the
            // colon counts as a separator. In "swapping=yes:numerals=national" swapping gets yes
            // twice and numerals starts the next item.
            if (found != nullptr) {
                second = found;
                p = q;
            }
        }
        descr[items] = {first->value, second->value};
        list[items] = {attr->mask, &descr[items]};
        items++;
    }
    // The zero name ends the list. Nothing is set before this point, so a modifier that fails to
    // parse changes no value of the object.
    list[items] = {0, nullptr};
    int index = 0;
    (void)m_setvalues_layout(plh, list, &index);
    return 0;
}

} // namespace qellayout

using namespace qellayout;

LayoutObject m_create_layout(const char *attrobj, const char *modifier)
{
    // With a null locale setlocale changes nothing and answers the name of the current LC_CTYPE
    // locale.
    if (attrobj == nullptr)
        attrobj = setlocale(LC_CTYPE, nullptr);
    return BidiCreate(attrobj, modifier);
}

// The methods are function pointers inside the object, so the key is compared before one of them
// is called. The null test comes first because the key is read through plh.
static bool keyOk(LayoutObject plh)
{
    return plh != nullptr && plh->validation_key == LAYOUT_VALIDATION_KEY;
}

// A refused object gives EBADF here and in the two transform calls, but EINVAL in the calls that
// set and get values.
int m_destroy_layout(LayoutObject plh)
{
    if (!keyOk(plh)) {
        errno = EBADF;
        return -1;
    }
    return plh->methods.destroy(plh);
}

int m_setvalues_layout(LayoutObject plh, LayoutValues values, int *index_returned)
{
    if (!keyOk(plh)) {
        errno = EINVAL;
        return -1;
    }
    return plh->methods.setvalues(plh, values, index_returned);
}

int m_getvalues_layout(LayoutObject plh, LayoutValues values, int *index_returned)
{
    if (!keyOk(plh)) {
        errno = EINVAL;
        return -1;
    }
    return plh->methods.getvalues(plh, values, index_returned);
}

int m_transform_layout(LayoutObject plh, const char *InpBuf, size_t InpSize, void *OutBuf,
                       size_t *OutSize, size_t *ToTarget, size_t *ToSource, unsigned char *BidiLvl,
                       size_t *InpBufIndex)
{
    if (!keyOk(plh)) {
        errno = EBADF;
        return -1;
    }
    return plh->methods.transform(plh, InpBuf, InpSize, OutBuf, OutSize, ToTarget, ToSource,
                                  BidiLvl, InpBufIndex);
}

int m_wtransform_layout(LayoutObject plh, const LayoutWChar *InpBuf, size_t InpSize, void *OutBuf,
                        size_t *OutSize, size_t *ToTarget, size_t *ToSource, unsigned char *BidiLvl,
                        size_t *InpBufIndex)
{
    if (!keyOk(plh)) {
        errno = EBADF;
        return -1;
    }
    return plh->methods.wcstransform(plh, InpBuf, InpSize, OutBuf, OutSize, ToTarget, ToSource,
                                     BidiLvl, InpBufIndex);
}

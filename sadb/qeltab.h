/*
 * qeltab.h - the catalogue tables of the local database: how every table is
 * read and changed, and the column rows that describe each table's keys.
 *
 * A catalogue table is an INI file of the table directory (sadb/qeldb.h).
 * Its records are sections; a record's fields are keys described once, as a
 * table of ArcDBCol rows (key, C type, place in the record, when written,
 * how read). One reader and one writer walk those rows for every table.
 *
 * Reading: ArcDBP_TextRead takes the table's text once (a missing file is
 * the empty text); ArcDBP_IniGet reads a value from it with the INI engine's
 * rules (names case-blind, value trimmed and unquoted). A key whose value is
 * empty reads as missing.
 *
 * Changing: every change runs under the archive lock (ArcDBLockGuard) and
 * through ArcDBEdit: the table's text is read once, changed in memory with
 * the INI engine's buffer calls, and written back once by ArcDBP_EditCommit
 * as one atomic replacement of the file (a new file in the table directory,
 * flushed, renamed over the old one; CR LF line ends as the engine writes
 * them; a new table gets mode 0600). Every writer of a catalogue table holds
 * the archive lock, so the commit needs no lock of the engine's own. A
 * change of several tables takes the
 * lock once and commits table after table, the table holding the entry of
 * the master list last on an add, and a deletion removes the master-list
 * entry last. Writes marked checked are the checked write of the core:
 * quoted, and read back from the file after the commit (ARCCS_READ_ONLY
 * when it differs).
 *
 * Refused texts (ARCCS_FAILED, nothing written): sections, keys and values
 * holding CR or LF or beginning with '['; entries of comma lists holding a
 * comma or a double quote; lists that would reach ARCDB_LIST_MAX entries or
 * pass the engine's line.
 *
 * Layer: qel_sadb, internal to the catalogue modules (sadb/qeltab*.cpp).
 */
#ifndef QELTAB_H
#define QELTAB_H

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <unordered_map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "sadb/qeldb.h"

/* ---- INI text by sections --------------------------------------------------------- */

/* An INI text cut into its sections: each chunk is one header line with the
 * lines up to the next line that begins with '[' (the first chunk may be the
 * lines before any header). Gets and puts go to the first chunk of the
 * section's name (case-blind) and apply the INI engine's buffer calls to that
 * chunk alone, so a table of many sections is read and changed without
 * scanning all of it for every key, with exactly the engine's rules. */
struct ArcDBIni {
    /* The values of one section by lower-cased key (the first line of each
     * key), as the engine's read answers them. */
    typedef std::unordered_map<std::string, std::string> Keys;
    struct Chunk {
        std::string name; /* lower-cased section name; empty for no name */
        bool        named = false;
        std::string text;
        /* The keys of text, made at the first get (and at once for a table
         * kept between reads); dropped by every change of text. */
        mutable std::shared_ptr<const Keys> keys;
    };
    std::vector<Chunk>            chunks;
    std::map<std::string, size_t> index; /* name -> first chunk */
};

void        ArcDBP_IniParse(ArcDBIni &ini, const std::string &text);
std::string ArcDBP_IniText(const ArcDBIni &ini);
/* The value of key in section; def when missing. Callers treat the empty
 * value as missing. */
std::string ArcDBP_IniGet(const ArcDBIni &ini, const char *section, const char *key,
                          const char *def = "");
bool        ArcDBP_IniHasSection(const ArcDBIni &ini, const char *section);
bool        ArcDBP_IniHasKey(const ArcDBIni &ini, const char *section, const char *key);
/* The engine's write on the text: value null removes key, key null removes
 * the section; removing what is not there succeeds. 0, or 1 when refused or
 * without memory. */
int ArcDBP_IniPut(ArcDBIni &ini, const char *section, const char *key, const char *value);

/* ---- reading ------------------------------------------------------------------------- */

/* The table's text (empty when the file is missing). ARCCS_FAILED before the
 * database is set up or when the file exists but cannot be read. */
ArcCS ArcDBP_TextRead(ArcDBTable table, ArcDBIni &ini);

/* ---- changing ------------------------------------------------------------------------ */

/* One table being changed (under the archive lock). */
struct ArcDBEdit {
    struct Check {
        std::string section, key, value;
    };
    ArcDBTable         table = ARCDB_TBL_COUNT;
    ArcDBIni           ini;
    bool               dirty = false;
    std::vector<Check> checks;
};

/* How a value is written: as it is, in double quotes, or checked (quoted
 * unless already quoted, and read back after the commit). */
enum ArcDBPut { ARCDB_PUT_PLAIN = 0, ARCDB_PUT_QUOTED = 1, ARCDB_PUT_CHECKED = 2 };

/* Reads the table into e (the archive lock must be held). */
ArcCS ArcDBP_EditOpen(ArcDBEdit &e, ArcDBTable table);
/* Sets key = value in section (added when missing). ARCCS_FAILED for a
 * refused text or without memory. */
ArcCS ArcDBP_EditPut(ArcDBEdit &e, const char *section, const char *key, const char *value,
                     ArcDBPut how = ARCDB_PUT_PLAIN);
/* Removes key from section, or with key null the whole section; removing
 * what is not there succeeds. */
ArcCS ArcDBP_EditDrop(ArcDBEdit &e, const char *section, const char *key);
/* Writes a changed table back (nothing when unchanged) and checks the
 * checked values: 0, 6 or 14. */
ArcCS ArcDBP_EditCommit(ArcDBEdit &e);

/* Opens every edit of the list (the archive lock must be held) and
 * commits a list of edits in its order; the first failure is the answer
 * (a commit stops there: the tables after it keep their old text). */
ArcCS ArcDBP_EditOpenAll(std::initializer_list<std::pair<ArcDBEdit *, ArcDBTable>> edits);
ArcCS ArcDBP_EditCommitAll(std::initializer_list<ArcDBEdit *> edits);

/* ---- comma lists --------------------------------------------------------------------- */

/* How list entries compare: as texts, as texts without regard to case, or
 * as decimal numbers. */
enum ArcDBCmp { ARCDB_CMP_TEXT = 0, ARCDB_CMP_NOCASE = 1, ARCDB_CMP_NUMBER = 2 };

std::vector<std::string> ArcDBP_Split(const std::string &list);
std::string              ArcDBP_Join(const std::vector<std::string> &entries);
/* The index of the first entry equal to entry, or -1. */
int ArcDBP_Find(const std::vector<std::string> &entries, const std::string &entry, ArcDBCmp cmp);
/* Inserts entry before the first entry greater than it (numbers, or texts
 * without regard to case), else at the end. */
void ArcDBP_InsertSorted(std::vector<std::string> &entries, const std::string &entry, ArcDBCmp cmp);
/* Nonzero when an entry of a comma list would break it (a comma, a double
 * quote, an empty text) or holds a refused text. */
int ArcDBP_EntryRefused(const std::string &entry);
/* Writes a list (checked): refused (6) when it would reach ARCDB_LIST_MAX
 * entries or not fit one INI line. */
ArcCS ArcDBP_PutList(ArcDBEdit &e, const char *section, const char *key,
                     const std::vector<std::string> &entries);

/* The next entry of a walk with the text of its table: ARCCS_NOT_EXIST
 * once the walk is used up, else the read's answer. */
ArcCS ArcDBP_ListNextText(ArcDBList &list, ArcDBTable table, ArcDBIni &ini, std::string &entry);

/* Inserts id into the ascending id list key of section: ARCCS_EXISTS when
 * it is listed already (compared as text). */
ArcCS ArcDBP_IdListInsert(ArcDBEdit &e, const char *section, const char *key, long id);

/* The entries of an owner: the ids in IDS of [<owner>], each with a section
 * [<id>|<owner>]. Id 0 removes the list's section and every listed entry's;
 * another id its entry and its place in IDS. ARCCS_FAILED without IDS; an id
 * that IDS lacks gives ARCCS_NOT_EXIST with nothing removed when
 * listed_only, else its section is removed all the same. */
ArcCS ArcDBP_EntryDrop(ArcDBEdit &e, long owner, long id, bool listed_only);

/* The checks of adding or updating the entity of section sec that the
 * master list key of list_sec holds: an add answers ARCCS_EXISTS when the
 * entity is listed or has a NAME, or when name is given and another listed
 * entity has exactly that NAME (ARCCS_FAILED for one without NAME), and
 * puts sec into entries in ascending order; an update answers
 * ARCCS_NOT_EXIST unless the entity is listed and has a NAME. entries gets
 * the master list. */
ArcCS ArcDBP_MasterAdmit(const ArcDBEdit &e, const char *list_sec, const char *list_key,
                         const std::string &sec, bool add, const char *name,
                         std::vector<std::string> &entries);

/* The candidate ids of a permission lookup: the ids of the ids text from its
 * first digit on (the user, then the user's groups), then ugid. */
std::vector<long> ArcDBP_Candidates(const char *ids, long ugid);
/* A decimal number at the start of text (blanks skipped, trailing text
 * ignored; no digits: 0). */
int64_t ArcDBP_Number(const std::string &text);
/* "%ld", "%ld|%ld", "%ld|%ld|%ld" section names. */
std::string ArcDBP_Sec(long a);
std::string ArcDBP_Sec(long a, long b);
std::string ArcDBP_Sec(long a, long b, long c);

/* ---- column rows ----------------------------------------------------------------------- */

/* The C type of a field, and so how its value is written and parsed. */
enum ArcDBColKind : uint8_t {
    ARCDB_COL_TEXT, /* char[size], cut at size - 1 */
    ARCDB_COL_STRP, /* char * (malloc'ed; null when missing), cut at size - 1 */
    ARCDB_COL_S8,   /* char: letters as their decimal code */
    ARCDB_COL_U8,
    ARCDB_COL_S16,
    ARCDB_COL_U16,
    ARCDB_COL_S32,
    ARCDB_COL_U32,
    ARCDB_COL_S64,
    ARCDB_COL_DBL,  /* double, written "%f" */
    ARCDB_COL_EMPTY /* no field: an empty value */
};

/* When a column is written (add, update), how (checked, in quotes) and how
 * it is read. A row with types applies only to records of those type
 * letters; ARCDB_DATEQ only to a date qualifier ('C', 'D', 'T', 'Z'). */
enum : uint16_t {
    ARCDB_ADD = 0x001,
    ARCDB_UPD = 0x002,
    ARCDB_BOTH = 0x003,
    ARCDB_CHECKED = 0x004,   /* checked write */
    ARCDB_QUOTED = 0x008,    /* plain write in double quotes */
    ARCDB_REQ = 0x010,       /* required when read: missing gives ARCCS_FAILED */
    ARCDB_NOREAD = 0x020,    /* written, never read */
    ARCDB_DATEQ = 0x040,     /* only with a date qualifier */
    ARCDB_ADD_SET = 0x080,   /* on add written only when not empty */
    ARCDB_ZERO_NEG1 = 0x100, /* a field of 0 is written as -1 */
    ARCDB_SET_ONLY = 0x200,  /* written only when not empty */
    ARCDB_BARE_EMPTY = 0x400 /* quoted, but an empty value goes without quotes */
};

struct ArcDBCol {
    const char  *key;
    ArcDBColKind kind;
    uint32_t     off;
    uint32_t     size;
    uint16_t     flags;
    const char  *def;   /* read when missing (optional columns); null: left as is */
    const char  *types; /* type letters the row applies to; null: all */
};

template <class T>
struct ArcDBKindOf;
template <size_t N>
struct ArcDBKindOf<char[N]> {
    static constexpr ArcDBColKind kind = ARCDB_COL_TEXT;
};
template <>
struct ArcDBKindOf<char *> {
    static constexpr ArcDBColKind kind = ARCDB_COL_STRP;
};
template <>
struct ArcDBKindOf<char> {
    static constexpr ArcDBColKind kind = ARCDB_COL_S8;
};
template <>
struct ArcDBKindOf<unsigned char> {
    static constexpr ArcDBColKind kind = ARCDB_COL_U8;
};
template <>
struct ArcDBKindOf<int16_t> {
    static constexpr ArcDBColKind kind = ARCDB_COL_S16;
};
template <>
struct ArcDBKindOf<uint16_t> {
    static constexpr ArcDBColKind kind = ARCDB_COL_U16;
};
template <>
struct ArcDBKindOf<int32_t> {
    static constexpr ArcDBColKind kind = ARCDB_COL_S32;
};
template <>
struct ArcDBKindOf<uint32_t> {
    static constexpr ArcDBColKind kind = ARCDB_COL_U32;
};
template <>
struct ArcDBKindOf<int64_t> {
    static constexpr ArcDBColKind kind = ARCDB_COL_S64;
};
template <>
struct ArcDBKindOf<double> {
    static constexpr ArcDBColKind kind = ARCDB_COL_DBL;
};

#define ARCDB_FIELD_T(R, field) std::remove_reference_t<decltype(std::declval<R &>().field)>

/* A row for member field of record type R (the kind follows its C type). */
#define ARCDB_COL(R, field, key, flags, def)                                                       \
    ArcDBCol                                                                                       \
    {                                                                                              \
        key, ArcDBKindOf<ARCDB_FIELD_T(R, field)>::kind, offsetof(R, field),                       \
            sizeof(ARCDB_FIELD_T(R, field)), flags, def, nullptr                                   \
    }
/* The same, for records of the type letters types only. */
#define ARCDB_COLT(R, field, key, flags, def, types)                                               \
    ArcDBCol                                                                                       \
    {                                                                                              \
        key, ArcDBKindOf<ARCDB_FIELD_T(R, field)>::kind, offsetof(R, field),                       \
            sizeof(ARCDB_FIELD_T(R, field)), flags, def, types                                     \
    }

/* A row whose field is written and parsed as another kind of the same
 * width (an unsigned field stored as signed decimal), or a row without a
 * field (ARCDB_COL_EMPTY: off 0, size 0). */
#define ARCDB_COLK(R, field, key, kind, flags, def, types)                                         \
    ArcDBCol                                                                                       \
    {                                                                                              \
        key, kind, offsetof(R, field), sizeof(ARCDB_FIELD_T(R, field)), flags, def, types          \
    }

/* A row for a text pointer (ARCDB_COL_STRP) read up to cap - 1 characters. */
#define ARCDB_COLS(R, field, key, cap, flags, types)                                               \
    ArcDBCol                                                                                       \
    {                                                                                              \
        key, ARCDB_COL_STRP, offsetof(R, field), cap, flags, nullptr, types                        \
    }

template <size_t N>
constexpr size_t ArcDBP_Count(const ArcDBCol (&)[N])
{
    return N;
}

/* The record's type letter and qualifier that select rows (0: every row
 * without types). */
struct ArcDBColSel {
    char type = 0;
    char qual = 0;
};

/* Reads the columns of section into rec: a missing required column makes
 * the answer ARCCS_FAILED and the reading goes on; a missing optional one
 * takes its default. */
ArcCS ArcDBP_ReadCols(const ArcDBIni &ini, const char *section, const ArcDBCol *cols, size_t n,
                      void *rec, ArcDBColSel sel = ArcDBColSel());
/* Writes the columns of section that mode (ARCDB_ADD or ARCDB_UPD) names,
 * in row order; stops at the first refused text (ARCCS_FAILED). */
ArcCS ArcDBP_WriteCols(ArcDBEdit &e, const char *section, const ArcDBCol *cols, size_t n,
                       const void *rec, uint16_t mode, ArcDBColSel sel = ArcDBColSel());
/* The value of one column of rec as its text ("" for a null text). */
std::string ArcDBP_ColText(const ArcDBCol &col, const void *rec);
/* Frees the ARCDB_COL_STRP texts of rec that the rows name and nulls them. */
void ArcDBP_FreeCols(const ArcDBCol *cols, size_t n, void *rec);

/* A malloc'ed copy (null without memory). */
char *ArcDBP_Dup(const std::string &s);

/* ---- shared by the catalogue modules ------------------------------------------------- */

/* Frees what ArcDB_ApplGroupGetInfo allocated into a group record of this
 * layer's own (fields with their aliases, the restriction text). */
void ArcDBP_ApplGroupRelease(ArcApplGroup *ag);
/* The text of a query restriction: at most this many bytes with the
 * terminator (the record codec's capacity). */
enum { ARCDB_RESTRICT_SIZE = 32701 };
/* Reads the field settings of ugid for the fields of folder fid (in
 * folder->flds): 0, or 6 with the default texts released. */
ArcCS ArcDBP_FolderFieldsRead(ArcFid fid, ArcId ugid, ArcFolder *folder);

#endif /* QELTAB_H */

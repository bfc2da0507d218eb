#!/usr/bin/env python3
"""Collect the message-table rows named in the project's Markdown documents.

Usage: gather_messages.py OUTPUT.dat DOCUMENT.md...

Reads every row that the documents give (row index, message number, severity,
log mask, output location, English text) and writes them, together with the
row-to-number ranges, into the message data file that the build turns into
the built-in message table (see msgs/qelmsgs.dat for the format). It is run
by hand when the documents change; the data file is checked in.

Rows come from these forms in the documents:
  - Markdown tables with a "row" column and a "text" column (and, where
    present, "number" or "message", "severity", "mask" and "location"), such
    as "| row | number | severity | mask | location | text |";
  - tables whose "row" column holds 'N "text"' items;
  - inline references such as: row 52 (message 69, "text"), row 16 ("text"),
    row 139 "text", row 302, "text", row 505 is message 2170, "text",
    Row 505 has number 2170 ("text"), and lists continued with ", 115 (...)"
    or ', 1658 "Black"';
  - ranges with every text listed: rows 348-352 ("T", "D", "M", "Y", "L");
  - ranges of month and day names given by their first or last name.
A row given twice must have the same number and text everywhere, except that
a text which only follows the row number gives way to one given with the
row's message number (such a place may quote an insert instead; the script
reports it). A number must agree with the ranges. Any other disagreement
stops the script.

A few rows that no document names carry this system's own texts (OWN_ROWS
below); a document that comes to name one of them stops the script.

Severity, mask and location are given only by the table; the other rows get
them by one rule: a failure text (it reports that something was not possible)
gets severity '2', general mask 0x1 and location 0x7 (System Log, the calling
program and the server name), an audit text of document activity severity
'4', mask 0x10 and location 0x1, any other text severity '4', mask 0x1 and
location 0x1.
"""

import re
import sys

ROW_COUNT = 1819

# Rows that no document names, with the texts this system gives them:
# row -> (severity, mask, location, text). A document that names one of
# these rows stops the script: its text then takes the row's place.
OWN_ROWS = {
    128: ("3", 0x1, 0x3,
          "The setting >%1$s< of server >%2$s< differs from the value already in use "
          "and is ignored"),
}

RANGE_LINE = re.compile(r"rows? (\d+)(?:-(\d+))?: (\d+)(?:-(\d+))?")
CELL_ROW_TEXT = re.compile(r'(\d+) "([^"]*)"')

TEXT = r'"([^"]*)"'
# What may follow a row number: (message N, "text"), (message N), ("text"),
# "text", , "text", is message N, "text", has number N ("text").
PAYLOAD = re.compile(
    r' \(message (\d+)(?:, ' + TEXT + r')?[^)]*?\)'
    r'| \(' + TEXT + r'(?:\)|(?=,))'
    r'| ' + TEXT +
    r'|, ' + TEXT +
    r'| is message (\d+)(?:, ' + TEXT + r')?'
    r'| has number (\d+)(?: \(' + TEXT + r'\))?'
    r'|, message (\d+)(?:, ' + TEXT + r')?')
ROW_START = re.compile(r'\b[Rr]ows? (\d+)(?![-\d])')
CONTINUE = re.compile(r'(?:,| and|, and| or|, or) (\d+)(?![-\d])')
RANGE_LIST = re.compile(r'\b[Rr]ows (\d+)-(\d+) \((' + TEXT + r'(?:, ' + TEXT + r')*)\)')
RANGE_SEQ = re.compile(r'\b[Rr]ows (\d+)-(\d+) \((?:' + TEXT + r' …|… ' + TEXT + r')\)')

SEQUENCES = [
    ["January", "February", "March", "April", "May", "June", "July", "August",
     "September", "October", "November", "December"],
    ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"],
    ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"],
    ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"],
]

FAILURE = re.compile(
    r"unable|failed|logic error|cannot|could not|not found|not valid|not permitted|"
    r"not have|not allowed|not available|invalid|insufficient|incompatible|"
    r"no logical place|not specified|no arguments|timed out|error|is not|does not|"
    r"no cache defined|unknown", re.I)
# A label such as "Cannot be copied to another server" states a property.
LABEL = re.compile(r"Cannot be copied")

# Audit texts of document activity (retrievals, stores, updates, deletes,
# bulk runs) carry the document-activity log mask 0x10, as in the table.
DOC_ACTIVITY = re.compile(r"(ApplGroup (Doc\w+|ResGet|Obj\w+)|Bulk\w+): ")


def fail(msg):
    sys.stderr.write("gather_messages: %s\n" % msg)
    sys.exit(1)


class Rows:
    def __init__(self):
        self.ranges = []   # (first row, last row, first number)
        self.rows = {}     # row -> dict(num, sev, mask, loc, text, strong, where)
        self.notes = []

    def number(self, row):
        for first, last, num in self.ranges:
            if first <= row <= last:
                return num + (row - first)
        return 0

    def add(self, row, num, text, where, sev=None, mask=None, loc=None, strong=True):
        """Record what one place says of a row. A text given together with
        the row's message number (or in a table) is strong; a text that only
        follows the row number is weak and gives way to a strong one, since
        such a place may quote an insert rather than the text."""
        if row < 0 or row >= ROW_COUNT:
            fail("%s: row %d out of range" % (where, row))
        expect = self.number(row)
        if num is not None and num != expect:
            fail("%s: row %d has number %d, the ranges give %d" % (where, row, num, expect))
        if expect == 0 and text is not None:
            fail("%s: row %d lies outside every range" % (where, row))
        cur = self.rows.get(row)
        if cur is None:
            cur = dict(num=expect, sev=None, mask=None, loc=None, text=None,
                       strong=False, where=where)
            self.rows[row] = cur
        if text is not None:
            if cur["text"] is None or (strong and not cur["strong"]):
                if cur["text"] is not None and cur["text"] != text:
                    self.notes.append("%s: row %d: %r replaces %r (%s)" %
                                      (where, row, text, cur["text"], cur["where"]))
                cur["text"], cur["strong"], cur["where"] = text, strong, where
            elif cur["text"] != text:
                if strong or not cur["strong"]:
                    fail("%s: row %d text %r differs from %r (%s)" %
                         (where, row, text, cur["text"], cur["where"]))
                self.notes.append("%s: row %d: %r ignored for %r (%s)" %
                                  (where, row, text, cur["text"], cur["where"]))
        for key, val in (("sev", sev), ("mask", mask), ("loc", loc)):
            if val is not None:
                if cur[key] is not None and cur[key] != val:
                    fail("%s: row %d %s differs" % (where, row, key))
                cur[key] = val


def read_ranges(lines, rows):
    for line in lines:
        if line.startswith("rows 1-4: 13-16;"):
            for piece in line.rstrip(".\n").split("; "):
                m = RANGE_LINE.fullmatch(piece.strip())
                if not m:
                    fail("unreadable range %r" % piece)
                first = int(m.group(1))
                last = int(m.group(2) or m.group(1))
                num = int(m.group(3))
                num_last = int(m.group(4) or m.group(3))
                if num_last - num != last - first:
                    fail("range %r is uneven" % piece)
                rows.ranges.append((first, last, num))
    if not rows.ranges:
        fail("no row ranges found")


def inline_refs(line, where, rows):
    for m in RANGE_LIST.finditer(line):
        first, last = int(m.group(1)), int(m.group(2))
        texts = re.findall(TEXT, m.group(3))
        if len(texts) != last - first + 1:
            fail("%s: rows %d-%d list %d texts" % (where, first, last, len(texts)))
        for i, text in enumerate(texts):
            rows.add(first + i, None, text, where, strong=False)
    for m in RANGE_SEQ.finditer(line):
        first, last = int(m.group(1)), int(m.group(2))
        head, tail = m.group(3), m.group(4)
        seq = [s for s in SEQUENCES if len(s) == last - first + 1 and
               (s[0] == head if head else s[-1] == tail)]
        if len(seq) != 1:
            fail("%s: rows %d-%d name no known sequence" % (where, first, last))
        for i, text in enumerate(seq[0]):
            rows.add(first + i, None, text, where, strong=False)
    pos = 0
    while True:
        m = ROW_START.search(line, pos)
        if not m:
            break
        row = int(m.group(1))
        pos = m.end()
        while True:
            p = PAYLOAD.match(line, pos)
            if p:
                g = p.groups()
                num = g[0] or g[5] or g[7] or g[9]
                text = next((t for t in (g[1], g[2], g[3], g[4], g[6], g[8], g[10]) if t is not None), None)
                if num is not None or text is not None:
                    rows.add(row, int(num) if num else None, text, where,
                             strong=num is not None)
                pos = p.end()
            c = CONTINUE.match(line, pos)
            if not c or not PAYLOAD.match(line, c.end()):
                break
            row = int(c.group(1))
            pos = c.end()


def table_row(header, cells, where, rows):
    """One line of a Markdown table whose header names a "row" column: with
    a "text" column the row's text (and its number, severity, mask and
    location where those columns exist); without one, the row cell itself
    may hold 'N "text"' items."""
    if "row" not in header or len(cells) != len(header):
        return
    col = dict((h, cells[i]) for i, h in enumerate(header))
    if "text" in header:
        m = re.fullmatch(r'(\d+)', col["row"])
        t = re.fullmatch(TEXT, col["text"])
        if not m or not t:
            return
        num = col.get("number") or col.get("message")
        sev = col.get("severity")
        mask = col.get("mask")
        loc = col.get("location")
        rows.add(int(m.group(1)), int(num) if num else None, t.group(1), where,
                 sev, int(mask, 16) if mask else None, int(loc, 16) if loc else None)
        return
    for m in CELL_ROW_TEXT.finditer(col["row"]):
        rows.add(int(m.group(1)), None, m.group(2), where)


def default_kind(text):
    if text is not None and FAILURE.search(text) and not LABEL.match(text):
        return "2", 0x1, 0x7
    if text is not None and DOC_ACTIVITY.match(text):
        return "4", 0x10, 0x1
    return "4", 0x1, 0x1


def main():
    if len(sys.argv) < 3:
        fail("usage: gather_messages.py OUTPUT.dat DOCUMENT.md...")
    rows = Rows()
    files = []
    for path in sys.argv[2:]:
        with open(path, encoding="utf-8") as f:
            files.append((path, f.readlines()))
    for _, lines in files:
        if any(l.startswith("rows 1-4: 13-16;") for l in lines):
            read_ranges(lines, rows)
    for path, lines in files:
        name = path.rsplit("/", 1)[-1]
        header = None
        for n, line in enumerate(lines, 1):
            where = "%s:%d" % (name, n)
            if line.startswith("|"):
                cells = [c.strip() for c in line.strip().strip("|").split("|")]
                if header is None:
                    header = [c.split(" ")[0].strip("`").lower() for c in cells]
                elif not set(line.strip()) <= set("|-: "):
                    table_row(header, cells, where, rows)
                continue
            header = None
            inline_refs(line, where, rows)

    for row, (sev, mask, loc, text) in sorted(OWN_ROWS.items()):
        if row in rows.rows:
            fail("row %d is named by %s; drop it from OWN_ROWS" % (row, rows.rows[row]["where"]))
        if rows.number(row) == 0:
            fail("own row %d lies outside every range" % row)
        rows.rows[row] = dict(num=rows.number(row), sev=sev, mask=mask, loc=loc, text=text,
                              strong=True, where="OWN_ROWS")

    out = []
    out.append("# The built-in message table: one line per row that has data.\n")
    out.append("# Made by tools/gather_messages.py from the Markdown documents; the build\n")
    out.append("# turns it into the table of msgs/qelmsgs.cpp and the English catalog.\n")
    out.append("#\n")
    out.append("# @range FIRST_ROW LAST_ROW FIRST_NUMBER: row r of the range has number\n")
    out.append("#   FIRST_NUMBER + (r - FIRST_ROW); its id equals its number.\n")
    out.append("# @default SEVERITY MASK LOCATION: rows inside a range that have no line\n")
    out.append("#   of their own (no built-in text: the catalog or the fallback gives it).\n")
    out.append("# @empty SEVERITY MASK LOCATION: row 0 and the rows outside every range\n")
    out.append("#   (number 0, id 0, no built-in text).\n")
    out.append("# ROW<TAB>NUMBER<TAB>SEVERITY<TAB>MASK<TAB>LOCATION<TAB>TEXT: one row; the\n")
    out.append("#   text runs to the end of the line (\"-\" alone: no built-in text).\n")
    out.append("@default 4 0x1 0x1\n")
    out.append("@empty 5 0x1 0x1\n")
    for first, last, num in rows.ranges:
        out.append("@range %d %d %d\n" % (first, last, num))
    for row in sorted(rows.rows):
        r = rows.rows[row]
        sev, mask, loc = default_kind(r["text"])
        sev = r["sev"] or sev
        mask = r["mask"] if r["mask"] is not None else mask
        loc = r["loc"] if r["loc"] is not None else loc
        text = r["text"] if r["text"] is not None else "-"
        if "\t" in text or "\n" in text:
            fail("row %d: text holds a tab or newline" % row)
        out.append("%d\t%d\t%s\t0x%x\t0x%x\t%s\n" % (row, r["num"], sev, mask, loc, text))
    with open(sys.argv[1], "w", encoding="utf-8") as f:
        f.writelines(out)
    for note in rows.notes:
        sys.stderr.write("gather_messages: note: %s\n" % note)
    sys.stderr.write("gather_messages: %d rows with data, %d with text\n" %
                     (len(rows.rows), sum(1 for r in rows.rows.values() if r["text"] is not None)))


if __name__ == "__main__":
    main()

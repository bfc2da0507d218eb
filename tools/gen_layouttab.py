#!/usr/bin/env python3
"""Generates the character and page tables of the bidirectional layout engine.

Usage: gen_layouttab.py <unicode data dir> <output .cpp>

Sources (read at build time, nothing is downloaded):
  - UnicodeData.txt: the bidirectional class of every UCS-2 character and the
    decompositions of the Arabic presentation forms (U+FE70 to U+FEFC);
  - ArabicShaping.txt: the joining type of the Arabic letters;
  - the CCSID tables that ICU ships, through ICU's converter API: the host
    (EBCDIC) pages 420 and 424, as for the conversion tables;
  - glibc iconv(3): the other single-byte pages of the layout engine's page
    classes.

The page tables keep their source's mappings with these changes:
  - 864: 0x1A holds U+001C, 0x1C U+007F and 0x7F U+001A (the PC control
    rotation that 856 and the other PC pages use);
  - 425 has no glibc converter: its table holds the EBCDIC characters that it
    shares with 420 below U+0080 and marks every other byte as no character;
  - the twelfth table is the 864 table with its base letters turned into their
    isolated forms (visual to visual conversions);
  - every page converts U+F000 plus a byte back into that byte (the engine
    writes bytes that have no character of their own that way), a page that
    lacks a presentation form takes its base letter, and a page that lacks a
    base letter takes its isolated form; a page without a final (medial) form
    takes the isolated (initial) one, as the 864 page shows one glyph for both.
"""

import ctypes
import ctypes.util
import os
import sys

UNICODE_CLASS = 11
# Page classes in class-number order and their source's names: "ibm-" names
# are ICU's converters, the others glibc's.
PAGES = [
    (420, "ibm-420"),
    (425, None),
    (864, "IBM864"),
    (1046, "IBM1046"),
    (1089, "IBM1089"),
    (1256, "CP1256"),
    (424, "ibm-424"),
    (862, "IBM862"),
    (856, "IBM856"),
    (916, "IBM916"),
    (1255, "CP1255"),
]
NOCHAR = 0x001A

# Character classes of the reordering automaton.
BIDI_CLASS = {
    "B": 0, "S": 1, "L": 2, "R": 3, "AL": 3, "EN": 4, "AN": 5, "ET": 6, "ES": 7,
    "CS": 8, "WS": 9, "ON": 10, "NSM": 10, "BN": 10,
    "LRE": 11, "RLE": 11, "LRO": 11, "RLO": 11, "PDF": 11,
    "LRI": 11, "RLI": 11, "FSI": 11, "PDI": 11,
}


class Iconv:
    def __init__(self):
        self.libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        self.libc.iconv_open.restype = ctypes.c_void_p
        self.libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        self.libc.iconv.restype = ctypes.c_size_t
        self.libc.iconv.argtypes = [ctypes.c_void_p,
                                    ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t),
                                    ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)]
        self.libc.iconv_close.argtypes = [ctypes.c_void_p]

    def convert(self, tocode, fromcode, data):
        cd = self.libc.iconv_open(tocode.encode(), fromcode.encode())
        if cd is None or cd == ctypes.c_void_p(-1).value:
            raise SystemExit("gen_layouttab: iconv has no %s to %s" % (fromcode, tocode))
        try:
            inbuf = ctypes.create_string_buffer(data, len(data))
            outbuf = ctypes.create_string_buffer(16)
            inp = ctypes.c_char_p(ctypes.addressof(inbuf))
            outp = ctypes.c_char_p(ctypes.addressof(outbuf))
            inleft = ctypes.c_size_t(len(data))
            outleft = ctypes.c_size_t(16)
            r = self.libc.iconv(cd, ctypes.byref(inp), ctypes.byref(inleft),
                                ctypes.byref(outp), ctypes.byref(outleft))
            if r == ctypes.c_size_t(-1).value or inleft.value != 0:
                return None
            # Some converters (CP1255) hold a letter back until they know no
            # combining mark follows: flush it.
            r = self.libc.iconv(cd, None, None, ctypes.byref(outp), ctypes.byref(outleft))
            if r == ctypes.c_size_t(-1).value:
                return None
            return outbuf.raw[:16 - outleft.value]
        finally:
            self.libc.iconv_close(cd)


class Icu:
    """ICU's converters with the stop call-backs: an unassigned or illegal
    sequence gives no result, never a substitute."""

    def __init__(self):
        path = ctypes.util.find_library("icuuc")
        if path is None:
            raise SystemExit("gen_layouttab: ICU's common library is not installed")
        self.lib = ctypes.CDLL(path)
        # ICU's exported names carry its major version.
        self.suffix = None
        for v in range(40, 200):
            if hasattr(self.lib, "ucnv_open_%d" % v):
                self.suffix = "_%d" % v
                break
        if self.suffix is None:
            raise SystemExit("gen_layouttab: no ucnv_open in %s" % path)
        self.open = self.fn("ucnv_open", ctypes.c_void_p, [ctypes.c_char_p, ctypes.c_void_p])
        self.close = self.fn("ucnv_close", None, [ctypes.c_void_p])
        cb = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p,
              ctypes.c_void_p, ctypes.c_void_p]
        self.set_to_u = self.fn("ucnv_setToUCallBack", None, cb)
        self.set_from_u = self.fn("ucnv_setFromUCallBack", None, cb)
        conv = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int32, ctypes.c_char_p,
                ctypes.c_int32, ctypes.c_void_p]
        self.to_uchars = self.fn("ucnv_toUChars", ctypes.c_int32, conv)
        self.from_uchars = self.fn("ucnv_fromUChars", ctypes.c_int32, conv)
        self.stop_to_u = ctypes.cast(getattr(self.lib, "UCNV_TO_U_CALLBACK_STOP" + self.suffix),
                                     ctypes.c_void_p)
        self.stop_from_u = ctypes.cast(
            getattr(self.lib, "UCNV_FROM_U_CALLBACK_STOP" + self.suffix), ctypes.c_void_p)

    def fn(self, name, restype, argtypes):
        f = getattr(self.lib, name + self.suffix)
        f.restype = restype
        f.argtypes = argtypes
        return f

    def converter(self, name):
        err = ctypes.c_int(0)
        cnv = self.open(name.encode(), ctypes.byref(err))
        if err.value > 0 or not cnv:
            raise SystemExit("gen_layouttab: ICU has no converter %s" % name)
        old_action = ctypes.c_void_p()
        old_context = ctypes.c_void_p()
        for setter, action in ((self.set_to_u, self.stop_to_u),
                               (self.set_from_u, self.stop_from_u)):
            setter(cnv, action, None, ctypes.addressof(old_action), ctypes.addressof(old_context),
                   ctypes.addressof(err))
        return cnv

    def convert(self, tocode, fromcode, data):
        """UTF-16LE to or from one ICU page, as Iconv.convert."""
        to_page = fromcode == "UTF-16LE"
        cnv = self.converter(tocode if to_page else fromcode)
        try:
            err = ctypes.c_int(0)
            out = ctypes.create_string_buffer(16)
            if to_page:
                n = self.from_uchars(cnv, out, 16, data, len(data) // 2, ctypes.addressof(err))
                result = out.raw[:n]
            else:
                n = self.to_uchars(cnv, out, 8, data, len(data), ctypes.addressof(err))
                result = out.raw[:2 * n]
            if err.value > 0 or not result:
                return None
            return result
        finally:
            self.close(cnv)


class Sources:
    """ICU for its "ibm-" names, glibc for the others."""

    def __init__(self):
        self.glibc = Iconv()
        self.icu = Icu()

    def convert(self, tocode, fromcode, data):
        icu = tocode.startswith("ibm-") or fromcode.startswith("ibm-")
        return (self.icu if icu else self.glibc).convert(tocode, fromcode, data)


def read_unicode_data(path):
    classes = {}
    decomp = {}
    category = {}
    first = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            cp = int(fields[0], 16)
            if cp > 0xFFFF:
                break
            if fields[1].endswith(", First>"):
                first = cp
                continue
            start = first if fields[1].endswith(", Last>") else cp
            first = None
            for c in range(start, cp + 1):
                classes[c] = fields[4]
                category[c] = fields[2]
            if fields[5]:
                decomp[cp] = fields[5]
    return classes, decomp, category


def default_bidi_class(cp):
    if 0x0590 <= cp <= 0x05FF or 0x07C0 <= cp <= 0x085F or 0xFB1D <= cp <= 0xFB4F:
        return "R"
    if (0x0600 <= cp <= 0x07BF or 0x0860 <= cp <= 0x08FF or 0xFB50 <= cp <= 0xFDCF
            or 0xFDF0 <= cp <= 0xFDFF or 0xFE70 <= cp <= 0xFEFF):
        return "AL"
    if 0x20A0 <= cp <= 0x20CF:
        return "ET"
    return "L"


def read_joining(path):
    joining = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#")[0].strip()
            if not line:
                continue
            fields = [x.strip() for x in line.split(";")]
            joining[int(fields[0], 16)] = fields[2]
    return joining


def page_tables(ic):
    forward = []
    for ccsid, name in PAGES:
        row = [NOCHAR] * 256
        if name is not None:
            for b in range(256):
                out = ic.convert("UTF-16LE", name, bytes([b]))
                if out is not None and len(out) == 2:
                    row[b] = int.from_bytes(out, "little")
        forward.append(row)
    # 425: the bytes it shares with 420 below U+0080.
    forward[1] = [u if u < 0x80 else NOCHAR for u in forward[0]]
    # 864: the PC control rotation.
    forward[2][0x1A] = 0x001C
    forward[2][0x1C] = 0x007F
    forward[2][0x7F] = 0x001A
    return forward


def reverse_tables(ic, forward, form_kind, base_of, iso_of, ini_of):
    reverse = []
    for cls, (ccsid, name) in enumerate(PAGES):
        rev = {}
        for b in range(255, -1, -1):
            u = forward[cls][b]
            if u != NOCHAR or b in (0x1A, 0x3F, 0x7F):
                rev[u] = b
        if name is not None:
            for u in list(rev):
                if cls == 2 and u in (0x1A, 0x1C, 0x7F):
                    continue
                out = ic.convert(name, "UTF-16LE", u.to_bytes(2, "little"))
                if out is not None and len(out) == 1:
                    rev[u] = out[0]
        for u, base in base_of.items():
            if u in rev:
                continue
            # A page that shows one glyph for two forms has only the
            # isolated (for final) or the initial (for medial) one.
            kind = form_kind[u]
            if kind == "final" and iso_of.get(base) in rev:
                rev[u] = rev[iso_of[base]]
            elif kind == "medial" and ini_of.get(base) in rev:
                rev[u] = rev[ini_of[base]]
            elif base in rev:
                rev[u] = rev[base]
        for base, iso in iso_of.items():
            if base not in rev and iso in rev:
                rev[base] = rev[iso]
        for b in range(256):
            rev.setdefault(0xF000 + b, b)
        reverse.append(rev)
    return reverse


def main():
    udir, outpath = sys.argv[1], sys.argv[2]
    classes, decomp, category = read_unicode_data(os.path.join(udir, "UnicodeData.txt"))
    joining = read_joining(os.path.join(udir, "ArabicShaping.txt"))
    ic = Sources()

    # Presentation forms U+FE70..U+FEFC: their form and base letter.
    form_kind = {}
    base_of = {}
    for u in range(0xFE70, 0xFEFD):
        d = decomp.get(u, "")
        if not d.startswith("<"):
            continue
        kind, rest = d[1:].split(">")
        cps = [int(x, 16) for x in rest.split()]
        cps = [c for c in cps if c not in (0x0020, 0x0640)]
        if len(cps) == 1:
            form_kind[u] = kind
            base_of[u] = cps[0]
        elif len(cps) == 2 and cps[0] == 0x0644:
            form_kind[u] = kind
    iso_of = {}
    ini_of = {}
    for u, b in base_of.items():
        if form_kind[u] == "isolated":
            iso_of.setdefault(b, u)
        elif form_kind[u] == "initial":
            ini_of.setdefault(b, u)

    def join_bits(cp):
        t = joining.get(cp)
        if t is None:
            t = "T" if category.get(cp) in ("Mn", "Me", "Cf") else "U"
        return {"R": 0x01, "D": 0x03, "C": 0x03, "L": 0x02, "T": 0x04}.get(t, 0)

    lam_alef_code = {0x0622: 0x065C, 0x0623: 0x065D, 0x0625: 0x065E, 0x0627: 0x065F}
    lig_iso = {0x065C: 0xFEF5, 0x065D: 0xFEF7, 0x065E: 0xFEF9, 0x065F: 0xFEFB}

    ara_link = []
    for cp in range(0x0622, 0x06D4):
        if cp in lig_iso:
            ara_link.append(((lig_iso[cp] - 0xFE70) << 8) | 0x01)
            continue
        bits = join_bits(cp)
        if cp == 0x0644:
            bits |= 0x10
        if cp in lam_alef_code:
            bits |= 0x20
        high = iso_of[cp] - 0xFE70 if cp in iso_of and cp <= 0x065F else 0
        ara_link.append((high << 8) | bits)

    pres_link = []
    fe_to_06 = []
    for u in range(0xFE70, 0xFEFD):
        if 0xFEF5 <= u <= 0xFEFC:
            code = 0x065C + (u - 0xFEF5) // 2
            bits = 0x01 if (u - 0xFEF5) % 2 else 0x00
            pres_link.append(((code - 0x0600) << 8) | bits)
            fe_to_06.append(u)
            continue
        if u not in base_of:
            pres_link.append(0)
            fe_to_06.append(u)
            continue
        b = base_of[u]
        bits = join_bits(b)
        flags = bits & 0x04
        if form_kind[u] != "isolated":
            flags |= bits & 0x03
        if b == 0x0644:
            flags |= 0x10
        if b in lam_alef_code:
            flags |= 0x20
        pres_link.append(((b - 0x0600) << 8) | flags)
        fe_to_06.append(b)

    base_iso = []
    base_ini = []
    for cp in range(0x0621, 0x064B):
        if 0x063B <= cp <= 0x0640:
            base_iso.append(0)
            base_ini.append(0)
            continue
        iso = iso_of.get(cp, 0)
        base_iso.append(iso)
        base_ini.append(ini_of.get(cp, iso))

    forward = page_tables(ic)
    reverse = reverse_tables(ic, forward, form_kind, base_of, iso_of, ini_of)
    twelfth = [iso_of.get(u, u) if 0x0621 <= u <= 0x064A else u for u in forward[2]]
    forward.append(twelfth)

    # Two-level Unicode to single-byte table; row 0 is never used.
    ext_rows = [[0] * 256]
    row_index = {}
    master_u2s = []
    for cls in range(12):
        master = [0] * 256
        if cls != UNICODE_CLASS:
            rev = reverse[cls]
            sub = rev.get(NOCHAR, 0x3F)
            highs = sorted({u >> 8 for u in rev} | {0})
            for h in highs:
                row = tuple(rev.get((h << 8) | lo, sub) for lo in range(256))
                if row not in row_index:
                    row_index[row] = len(ext_rows)
                    ext_rows.append(list(row))
                master[h] = row_index[row]
        master_u2s.append(master)
    if len(ext_rows) > 255:
        raise SystemExit("gen_layouttab: too many rows")

    # Character classes.
    bidi_master = []
    bidi_rows = []
    bidi_row_index = {}
    for h in range(256):
        row = tuple(BIDI_CLASS[classes.get((h << 8) | lo) or default_bidi_class((h << 8) | lo)]
                    for lo in range(256))
        if all(x == row[0] for x in row):
            bidi_master.append(row[0])
            continue
        if row not in bidi_row_index:
            bidi_row_index[row] = len(bidi_rows)
            bidi_rows.append(list(row))
        bidi_master.append(16 + bidi_row_index[row])
    if len(bidi_rows) > 239:
        raise SystemExit("gen_layouttab: too many class rows")

    out = []
    w = out.append
    w("/* Generated by tools/gen_layouttab.py from the Unicode data files, ICU's CCSID tables and glibc iconv. */")
    w('#include "qellayouttab.h"')
    w("")
    w("namespace qellayout")
    w("{")
    w("")

    def array(decl, values, per_line=16, fmt="0x%04X"):
        w(decl + " = {")
        for i in range(0, len(values), per_line):
            w("    " + ", ".join(fmt % v for v in values[i:i + per_line]) + ",")
        w("};")

    def array2(decl, rows, fmt):
        w(decl + " = {")
        for row in rows:
            w("    {")
            for i in range(0, 256, 16):
                w("        " + ", ".join(fmt % v for v in row[i:i + 16]) + ",")
            w("    },")
        w("};")

    array2("const uint16_t FromSingleByteToUnicode[12][256]", forward, "0x%04X")
    array2("const uint8_t MasterUnicodeToSingleByte[12][256]", master_u2s, "%d")
    w("const unsigned ExtendedUnicodeToSingleByteRows = %d;" % len(ext_rows))
    array2("const uint8_t ExtendedUnicodeToSingleByte[%d][256]" % len(ext_rows), ext_rows, "0x%02X")
    array("const uint8_t MasterTable[256]", bidi_master, 16, "%d")
    w("const unsigned ExtendedTableRows = %d;" % len(bidi_rows))
    array2("const uint8_t ExtendedTable[%d][256]" % max(1, len(bidi_rows)),
           bidi_rows or [[0] * 256], "%d")
    array("const uint16_t araLink[%d]" % len(ara_link), ara_link, 8)
    array("const uint16_t presLink[%d]" % len(pres_link), pres_link, 8)
    array("const uint16_t BaseToIsolated[%d]" % len(base_iso), base_iso, 8)
    array("const uint16_t BaseToInitial[%d]" % len(base_ini), base_ini, 8)
    array("const uint16_t convertFEto06[%d]" % len(fe_to_06), fe_to_06, 8)
    w("")
    w("} // namespace qellayout")

    tmp = outpath + ".tmp"
    with open(tmp, "w", encoding="ascii") as f:
        f.write("\n".join(out) + "\n")
    os.replace(tmp, outpath)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Compares torvel's object file with the object llvm-ml-14 makes from
torvel's assembly file: the code instruction by instruction (llvm-objdump-14
-d), the data word by word with its relocations.

Usage: assembly_compare.py TORVEL_OBJECT TEXT_OBJECT SCRATCH_FILE_PREFIX

The two objects differ where the two writers are allowed to differ; each of
these is normalised below and nothing else:
- branch sizes: both sides shorten branches on their own, so a branch is
  compared by its mnemonic and its target instruction, not its bytes;
- encodings of one instruction (8B or 89 for mov, imm8 or imm32, C1 or D1
  for a shift by 1, movabs or mov for a small constant): compared as the
  disassembler prints them, which does not show the choice;
- padding: torvel's object keeps its code sections 4 bytes apart with nops
  and mov rbp,rbp, the text aligns node entries with align 4; nops are
  dropped on both sides;
- address loads: the object writer uses mov r,imm32 (and cmp/mov with an
  imm32) on an absolute address where the text uses lea r,[rip+L] through
  rbp (mov rbp,offset L for the profiler); both become "address of L";
- data: torvel's sections are 4-aligned pieces, the text aligns descriptor
  words and constants to 8 with zero words, writes a descriptor word with
  one 64-bit relocation, aligns single constants to 8 where the object
  packs them 4 apart, and names the float masks as external labels that
  torvel's object places in its own data (a mask is known by the
  instructions that use it, since doubles can hold the same words);
- data addresses: a data target is named by its rank among the data
  addresses the program names, except one before its label (an eqAC string
  is passed 8 bytes before its length word) and in an earlier piece, which
  is named by its label's rank and the distance: the object's pieces and
  the text's aligned labels lie apart by different paddings, so the bytes
  before a piece may belong to different neighbours on the two sides.
Exit status 0 when equal; otherwise the first difference is printed.
"""
import re
import struct
import subprocess
import sys

MASKS = {
    (0, 0x80000000, 0, 0x80000000): "sign_real_mask",
    (0xFFFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF, 0x7FFFFFFF): "abs_real_mask",
    (0x80000000,) * 4: "sign_float_mask",
    (0x7FFFFFFF,) * 4: "abs_float_mask",
}
ADDR64, ADDR32, REL32 = 1, 2, 4


class Coff:
    def __init__(self, path):
        raw = open(path, "rb").read()
        _, nsec, _, symptr, nsym, opt, _ = struct.unpack_from("<HHIIIHH", raw, 0)
        strtab = raw[symptr + 18 * nsym:]
        self.sections = []
        for k in range(nsec):
            h = 20 + opt + 40 * k
            name = raw[h:h + 8].rstrip(b"\0").decode()
            size, pdata, prel = struct.unpack_from("<I I I", raw, h + 16)
            nrel, = struct.unpack_from("<H", raw, h + 32)
            flags, = struct.unpack_from("<I", raw, h + 36)
            relocs = [struct.unpack_from("<IIH", raw, prel + 10 * r) for r in range(nrel)]
            align = 1 << (((flags >> 20) & 15) - 1) if (flags >> 20) & 15 else 1
            self.sections.append(dict(name=name, data=raw[pdata:pdata + size], relocs=relocs, align=align,
                                      pointer=pdata))
        self.symbols = {}
        k = 0
        while k < nsym:
            e = raw[symptr + 18 * k: symptr + 18 * k + 18]
            if e[:4] == b"\0\0\0\0":
                off, = struct.unpack_from("<I", e, 4)
                name = strtab[off:strtab.index(b"\0", off)].decode()
            else:
                name = e[:8].rstrip(b"\0").decode()
            value, secno, _, sclass, naux = struct.unpack_from("<IhHBB", e, 8)
            self.symbols[k] = (name, value, secno, sclass)
            k += 1 + naux
        # Sections of a kind laid end to end as a linker would, each at its
        # alignment: one address space for code and one for data.
        for kind in (".text", ".data"):
            at = 0
            for s in self.sections:
                if s["name"] == kind:
                    at = (at + s["align"] - 1) // s["align"] * s["align"]
                    s["base"] = at
                    at += len(s["data"])

    def target(self, symbol_index, addend):
        """(kind, address) of a relocation: kind '.text', '.data' or an external name."""
        name, value, secno, _ = self.symbols[symbol_index]
        if secno <= 0:
            return (name, addend)
        s = self.sections[secno - 1]
        anchor = s["base"] + value
        if s["name"] == ".data" and addend < 0:
            return (s["name"], anchor + addend, anchor)
        return (s["name"], anchor + addend)


def data_words(coff):
    """Words of the data space: [address, value, relocation target or None]."""
    words = []
    for s in coff.sections:
        if s["name"] != ".data":
            continue
        while len(words) * 4 < s["base"]:
            words.append([len(words) * 4, 0, None])
        relocs = {}
        for offset, symbol, kind in s["relocs"]:
            addend, = struct.unpack_from("<i" if kind == ADDR32 else "<q", s["data"], offset)
            relocs[offset] = coff.target(symbol, addend)
            if kind == ADDR64:
                relocs[offset + 4] = "high"
        for k in range(0, len(s["data"]), 4):
            value, = struct.unpack_from("<I", s["data"], k)
            target = relocs.get(k)
            if target == "high":
                target = None
            words.append([s["base"] + k, 0 if target else value, target])
    return words


def check_data(object_words, text_words, object_masks):
    """Zero words may be padding on either side; the masks that the
    object's code uses (at the addresses in object_masks) exist only in the
    object.  They are known by their users, not by their bits: two doubles
    -0.0 at a 16-byte boundary hold the words of sign_real_mask."""
    mask_words = {m + 4 * k for m in object_masks for k in range(4)}
    object_words = [w for w in object_words if w[0] not in mask_words]
    i = j = 0
    def plain_zero(w): return w[1] == 0 and w[2] is None
    while i < len(object_words) or j < len(text_words):
        o = object_words[i] if i < len(object_words) else None
        t = text_words[j] if j < len(text_words) else None
        if o and t and o[1] == t[1] and (o[2] is None) == (t[2] is None):
            i += 1
            j += 1
        elif t and plain_zero(t):
            j += 1
        elif o and plain_zero(o):
            i += 1
        else:
            fail("data differ at object word 0x%x %s, text word 0x%x %s"
                 % (o[0] if o else -1, o[1:] if o else None, t[0] if t else -1, t[1:] if t else None))


def disassemble(path, coff, work):
    """Instructions of the code space: [address, length, mnemonic, operands,
    target]; the target of a relocated or rip-relative field is (kind,
    address) as Coff.target gives it.  Relocated fields are zeroed for the
    disassembler: words of data in the code (descriptor words) then decode
    alike on both sides whatever addend each writer stored."""
    raw = bytearray(open(path, "rb").read())
    for s in coff.sections:
        for offset, _, kind in s["relocs"]:
            width = 8 if kind == ADDR64 and s["name"] == ".data" else 4
            if kind:
                raw[s["pointer"] + offset: s["pointer"] + offset + width] = bytes(width)
    open(work + ".labelled", "wb").write(raw)
    # Labels in the code would restart the disassembly at every one (the
    # text's object has them, torvel's none): both are read straight on.
    patched = work + ".zeroed"
    subprocess.run(["llvm-objcopy-14", "--discard-all", work + ".labelled", patched], check=True)
    out = subprocess.run(["llvm-objdump-14", "-d", "-M", "intel", patched], check=True,
                         capture_output=True, text=True).stdout
    code = [s for s in coff.sections if s["name"] == ".text"]
    instructions, section = [], -1
    for line in out.splitlines():
        if line.startswith("Disassembly of section"):
            section += 1
            continue
        # address: bytes<TAB>mnemonic<TAB>operands
        m = re.match(r"\s*([0-9a-f]+):\s+((?:[0-9a-f]{2} ?)+)\s*\t(\S*)\s*(.*)$", line)
        if not m:
            continue
        address = int(m.group(1), 16)
        length = len(m.group(2).split())
        mnemonic = m.group(3)
        operands = m.group(4).split("<")[0].split("#")[0].strip()
        s = code[section]
        target = None
        for offset, symbol, kind in s["relocs"]:
            if not address <= offset < address + length:
                continue
            field, = struct.unpack_from("<i", s["data"], offset)
            if kind == ADDR32:
                target = coff.target(symbol, field)
            elif REL32 <= kind <= REL32 + 5:
                # The processor adds the end of the instruction, COFF the
                # end of the field plus the n of REL32_n.
                target = coff.target(symbol, field + (address + length) - (offset + 4 + kind - REL32))
        comment = re.search(r"# 0x([0-9a-f]+)", m.group(4))
        branch = re.match(r"0x([0-9a-f]+)", operands)
        if target is None and comment and "rip" in operands:
            target = (".text", s["base"] + int(comment.group(1), 16))
        if target is None and branch and (mnemonic.startswith("j") or mnemonic == "call"):
            target = (".text", s["base"] + int(branch.group(1), 16))
        instructions.append([s["base"] + address, length, mnemonic, operands, target])
    return instructions


MASK_USERS = ("xorpd", "andpd", "xorps", "andps")


def normalise(instructions, data_rank, mask_at):
    """(mnemonic, operands) lines with every field that names something
    turned into that thing: code as an index into the list itself, data as
    the rank of the address among the data addresses the program names."""
    lines = []   # [addresses, mnemonic, operands, target]
    padding = []  # dropped padding: a branch to it reaches the next line
    for address, length, mnemonic, operands, target in instructions:
        if mnemonic == "nop" or (mnemonic == "mov" and operands == "rbp, rbp"):
            padding.append(address)
            continue
        address, padding = [address] + padding, []
        if mnemonic == "movabs":
            mnemonic = "mov"
        if mnemonic in ("shl", "shr", "sar", "rol", "ror") and "," not in operands:
            operands += ", 1"
        if target is not None:
            if mnemonic.startswith("j") or mnemonic == "call":
                operands = "@"
            else:
                operands = re.sub(r"\[rip(?: [-+] \d+)?\]", "[@]", operands)
                operands = re.sub(r"(?<=, )-?(0x[0-9a-f]+|\d+)$", "@", operands)
        # The text loads an address with lea (mov rbp,offset L for the
        # profiler) where the object file has an immediate; cmp, mov and
        # push with an address immediate go through rbp in the text.
        m = re.match(r"(\w+), (?:\[@\]|@)$", operands)
        if target is not None and mnemonic in ("lea", "mov") and m:
            mnemonic, operands = "address", m.group(1) + ", @"
        elif (mnemonic in ("cmp", "mov") and operands.endswith(", rbp") and lines
              and lines[-1][1] == "address" and lines[-1][2] == "rbp, @"):
            previous = lines.pop()
            lines.append([previous[0] + address, mnemonic, operands[:-3] + "@", previous[3]])
            continue
        lines.append([address, mnemonic, operands, target])
    index = {a: n for n, line in enumerate(lines) for a in line[0]}
    def name(target, mnemonic):
        kind, address = target[:2]
        if len(target) == 3:
            return "data#%d%+d" % (data_rank[target[2]], address - target[2])
        if kind == ".text":
            return "code#%s" % index.get(address, "?%x" % address)
        if kind == ".data":
            if mnemonic in MASK_USERS and address in mask_at:
                return mask_at[address]
            return "data#%d" % data_rank[address]
        return kind if address == 0 else "%s%+d" % (kind, address)
    result = [(mnemonic, operands if target is None else operands + " " + name(target, mnemonic))
              for _, mnemonic, operands, target in lines]
    return result, index


def fail(message):
    print("assembly_compare: " + message)
    sys.exit(1)


def side(path, work):
    coff = Coff(path)
    words = data_words(coff)
    instructions = disassemble(path, coff, work)
    mask_at = {}
    by_address = {w[0]: w[1] for w in words}
    for i in instructions:
        if i[2] in MASK_USERS and i[4] and i[4][0] == ".data":
            block = tuple(by_address.get(i[4][1] + 4 * k) for k in range(4))
            if block in MASKS:
                mask_at[i[4][1]] = MASKS[block]
    # A target before its symbol (kind, address, symbol's address) stays
    # tied to the symbol only when it lies before another named address,
    # that is in another piece; otherwise (a descriptor's prefix word) it is
    # a plain address.  The start of the data space is no piece boundary:
    # the text's one section begins with the unlabelled words of its first
    # piece.
    targets = [i[4] for i in instructions] + [w[2] for w in words]
    starts = {t[-1] for t in targets if t and t[0] == ".data"} - {0}
    def plain(t):
        if t and len(t) == 3 and not any(t[1] <= a < t[2] for a in starts):
            return t[:2]
        return t
    for i in instructions:
        i[4] = plain(i[4])
    for w in words:
        w[2] = plain(w[2])
    named = sorted({t[-1] for t in [i[4] for i in instructions] + [w[2] for w in words]
                    if t and t[0] == ".data" and t[-1] not in mask_at})
    rank = {address: n for n, address in enumerate(named)}
    lines, index = normalise(instructions, rank, mask_at)
    relocations = []
    for w in words:
        if w[2]:
            kind, address = w[2][:2]
            relocations.append("code#%s" % index.get(address, "?") if kind == ".text"
                               else "data#%d%+d" % (rank[w[2][2]], address - w[2][2]) if len(w[2]) == 3
                               else "data#%d" % rank[address] if kind == ".data"
                               else "%s%+d" % (kind, address))
    return words, lines, relocations, mask_at


def main():
    object_words, a, object_relocations, object_masks = side(sys.argv[1], sys.argv[3])
    text_words, b, text_relocations, _ = side(sys.argv[2], sys.argv[3] + "_text")
    check_data(object_words, text_words, object_masks)
    if object_relocations != text_relocations:
        for x, y in zip(object_relocations, text_relocations):
            if x != y:
                fail("data relocations differ: object %s, text %s" % (x, y))
        fail("%d data relocations in the object, %d in the text"
             % (len(object_relocations), len(text_relocations)))
    for n, (x, y) in enumerate(zip(a, b)):
        if x != y:
            context = "\n".join("   %s %s | %s %s" % (p[0], p[1], q[0], q[1])
                                for p, q in zip(a[max(0, n - 4):n + 3], b[max(0, n - 4):n + 3]))
            fail("instruction %d differs: object %s, text %s\n%s" % (n, x, y, context))
    if len(a) != len(b):
        fail("%d instructions in the object, %d in the text" % (len(a), len(b)))


main()

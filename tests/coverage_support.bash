# Shared by the coverage tests: translate an ABC file and check the object
# file with tools that do not share our code.
#
#   check_object ABC OBJECT OPTIONS...   -> 0 when every check holds, else
#                                           the reasons on standard output
#
# Checks, in order:
#  1. torvel exits 0 and writes nothing on standard error;
#  2. a second run writes the same bytes;
#  3. llvm-readobj reads the file without complaint; the section
#     characteristics, relocation types, symbol classes are the ones the
#     writer may produce;
#  4. the raw symbol table keeps names of up to 7 characters in the entry and
#     longer ones in the string table, and those names are the ones readobj
#     resolves;
#  5. llvm-objdump disassembles every byte of code (no "(bad)");
#  6. GNU ld links it at image base 0x400000 with an object that defines every
#     label the file imports.
# The caller sets torvel (absolute path) and work (a scratch directory).

coverage_link_flags=-Wl,--image-base=0x400000,--disable-dynamicbase,--disable-high-entropy-va,--disable-reloc-section

# Raw COFF symbol table: one line per symbol entry, "short NAME" or
# "long NAME", auxiliary entries skipped; errors on a malformed table.
coverage_raw_symbols() {
	python3 - "$1" <<'EOF'
import struct, sys
data = open(sys.argv[1], 'rb').read()
machine, sections, stamp, symtab, count, opt, flags = struct.unpack_from('<HHIIIHH', data, 0)
if machine != 0x8664 or opt != 0 or flags != 0x0104 or stamp != 0:
    sys.exit('bad file header')
strtab = symtab + 18 * count
if strtab < len(data):
    size = struct.unpack_from('<I', data, strtab)[0]
    if strtab + size != len(data):
        sys.exit('string table size %d does not reach the end of the file' % size)
    if size <= 4:
        sys.exit('string table present but empty')
elif strtab != len(data):
    sys.exit('symbol table runs past the end of the file')
i = 0
while i < count:
    entry = data[symtab + 18 * i: symtab + 18 * i + 18]
    aux = entry[17]
    if entry[0:4] == b'\0\0\0\0':
        offset = struct.unpack_from('<I', entry, 4)[0]
        end = data.index(b'\0', strtab + offset)
        name = data[strtab + offset:end].decode('latin-1')
        if len(name) < 8:
            sys.exit('name %r of fewer than 8 characters in the string table' % name)
        print('long', name)
    else:
        name = entry[0:8]
        if b'\0' not in name:
            sys.exit('name %r of 8 characters kept in the entry' % name)
        print('short', name[:name.index(b'\0')].decode('latin-1'))
    i += 1 + aux
EOF
}

# The structural checks of llvm-readobj's view, on its output file.
coverage_check_readobj() {
	awk '
	/^  Section \{/ { in_section = 1 }
	in_section && /^    Name:/ { section_name = $2 }
	in_section && /^    Characteristics \[/ {
		c = $3; gsub(/[()]/, "", c)
		if (section_name == ".text" && c != "0x300020") { print "code section characteristics " c; bad = 1 }
		if (section_name == ".data" && c != "0x300040" && c != "0x400040" && c != "0x500040") { print "data section characteristics " c; bad = 1 }
		if (section_name != ".text" && section_name != ".data") { print "section " section_name; bad = 1 }
		in_section = 0
	}
	/^  Section \([0-9]+\) / { relocations_of = $3 }
	/^    0x[0-9A-F]+ IMAGE_REL_AMD64_/ {
		type = $2
		if (relocations_of == ".text" && type != "IMAGE_REL_AMD64_REL32" && type != "IMAGE_REL_AMD64_ADDR32" && type != "IMAGE_REL_AMD64_ABSOLUTE") { print "code relocation " type; bad = 1 }
		if (relocations_of == ".data" && type != "IMAGE_REL_AMD64_ADDR32") { print "data relocation " type; bad = 1 }
		if ($3 == "") { print "relocation without symbol"; bad = 1 }
	}
	/^  Symbol \{/ { symbol = 1; name = ""; class = ""; aux = "" }
	symbol && /^    Name:/ { name = $2 }
	symbol && /^    StorageClass:/ { class = $2 }
	symbol && /^    AuxSymbolCount:/ {
		aux = $2
		if (name == ".text" || name == ".data") {
			if (class != "Static" || aux != 1) { print "section symbol " name " " class " " aux; bad = 1 }
		} else if (class != "External" || aux != 0) { print "symbol " name " " class " " aux; bad = 1 }
		symbol = 0
	}
	END { exit bad }' "$1"
}

check_object() {
	local abc=$1 object=$2
	shift 2
	local base=${abc%.abc}
	if ! "$torvel" "$@" "$base" -o "$object" 2>"$object.err" >/dev/null || [ -s "$object.err" ]; then
		echo "torvel $*: status or messages:"; head -5 "$object.err"; return 1
	fi
	if ! "$torvel" "$@" "$base" -o "$object.again" 2>/dev/null >/dev/null || ! cmp -s "$object" "$object.again"; then
		echo "torvel $*: a second run writes a different object file"; return 1
	fi
	if ! llvm-readobj-14 --file-headers --sections --relocations --symbols "$object" >"$object.readobj" 2>"$object.readobj.err" ||
		[ -s "$object.readobj.err" ]; then
		echo "llvm-readobj rejects the object:"; head -5 "$object.readobj.err"; return 1
	fi
	coverage_check_readobj "$object.readobj" || return 1
	if ! coverage_raw_symbols "$object" >"$object.raw_symbols"; then
		echo "raw symbol table: $(cat "$object.raw_symbols")"; return 1
	fi
	if ! diff <(awk '{print $2}' "$object.raw_symbols") <(awk '/^Symbols \[/ { s = 1 } s && /^    Name: / { print $2 }' "$object.readobj") >/dev/null; then
		echo "raw symbol names differ from readobj's"; return 1
	fi
	if ! llvm-objdump-14 -d -r "$object" >"$object.dis" 2>"$object.dis.err" || [ -s "$object.dis.err" ]; then
		echo "llvm-objdump fails:"; head -5 "$object.dis.err"; return 1
	fi
	if grep -q '(bad)' "$object.dis"; then
		echo "undecodable bytes:"; grep -B2 '(bad)' "$object.dis" | head -10; return 1
	fi
	{
		echo '.intel_syntax noprefix'
		echo '.text'
		echo '.globl coverage_entry'
		echo 'coverage_entry: ret'
		llvm-nm-14 -u "$object" | awk '{ printf ".globl \"%s\"\n\"%s\": ret\n", $2, $2 }'
	} >"$object.stub.S"
	if ! x86_64-w64-mingw32-gcc-posix -c "$object.stub.S" -o "$object.stub.o" 2>"$object.link.err"; then
		echo "stub object:"; head -5 "$object.link.err"; return 1
	fi
	if ! x86_64-w64-mingw32-gcc-posix -nostdlib -o "$object.exe" "$object" "$object.stub.o" \
		-Wl,-e,coverage_entry $coverage_link_flags 2>"$object.link.err" || [ -s "$object.link.err" ]; then
		echo "GNU ld:"; head -5 "$object.link.err"; return 1
	fi
	return 0
}

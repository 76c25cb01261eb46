#!/bin/bash
# Big integer literals in the object file: the limbs, counts and signs
# appear as immediates of the code that builds the arrays or compares with
# them, and the arrays refer to __ARRAY__ and dINT.  Each case is a block of
# ABC lines and the byte runs (hex, as llvm-objdump -s prints them, spaces
# removed) that its .text sections must contain; the encodings were read
# off the disassembly by hand.  Literals beyond the largest node are a
# reader error with exit status 255.
build=$1
torvel=$(cd "$build" && pwd)/torvel
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# The concatenated bytes of every .text section.
text_bytes() {
	llvm-objdump-14 -s -j .text "$1" | grep '^ [0-9a-f]\{4\} ' | cut -c7-41 | tr -d ' \n'
}

check() {
	local name=$1 body=$2
	shift 2
	printf '\t.start start1\nstart1\n%b' "$body" >"$work/$name.abc"
	if ! (cd "$work" && "$torvel" "$name" 2>"$name.err"); then
		echo "FAIL $name: torvel failed"; failures=$((failures + 1)); return
	fi
	local bytes
	bytes=$(text_bytes "$work/$name.o")
	for run in "$@"; do
		case $run in
		reloc:*)
			if ! llvm-readobj-14 --relocations "$work/$name.o" | grep -q "IMAGE_REL_AMD64_REL32 ${run#reloc:} ("; then
				echo "FAIL $name: no REL32 relocation to ${run#reloc:}"; failures=$((failures + 1))
			fi ;;
		*)
			if [[ $bytes != *"$run"* ]]; then
				echo "FAIL $name: bytes $run not found in $bytes"; failures=$((failures + 1))
			fi ;;
		esac
	done
}

# 1e-20: denominator 10^20, count 2 at +8, limb 0 (movabs rbp) stored at
# +24, limb 1 = 5 at +32; numerator 1 with an empty array.
check rational_limbs '\tpushZR 1e-20\n\t.d 2 2 ii\n\trtn\n' \
	48c7470802000000 48bd000010632d5ec76b 48896f18 48c7472005000000 \
	48c7c301000000 reloc:__ARRAY__ reloc:dINT
# 2^64 - 1 as one limb (-1 as an immediate), sign 0.
check one_limb '\tpushZ 18446744073709551615\n\t.d 1 1 i\n\trtn\n' \
	48c7470801000000 48c74718ffffffff
# Two limbs compared with 32-bit immediates: count 2, -1 at +24, 1 at +32,
# then the sign word (the B top, in memory) against 0.
check compare_two_limbs '\tjmp_not_eqZ 0x1ffffffffffffffff other\n\t.d 1 1 i\n\trtn\nother\n\t.d 1 1 i\n\trtn\n' \
	4883790802 48837918ff 4883792001 48833c2400
# A limb of 2^63 needs a register: movabs rax, then cmp rax,[rcx+24].
check compare_wide_limb '\tjmp_not_eqZ 9223372036854775808 other\n\t.d 1 1 i\n\trtn\nother\n\t.d 1 1 i\n\trtn\n' \
	4883790801 48b80000000000000080 483b4118

# Reader errors: the line of the literal, exit status 255, no long work.
zeros_65488=$(head -c 65488 /dev/zero | tr '\0' 0)
while IFS='|' read -r name line; do
	printf '\t.start start1\nstart1\n\t%s\n\t.d 2 2 ii\n\trtn\n' "$line" >"$work/$name.abc"
	(cd "$work" && timeout 10 "$torvel" "$name" 2>"$name.err")
	status=$?
	if [ "$status" != 255 ] || [ "$(cat "$work/$name.err")" != "Node too large at line 3" ]; then
		echo "FAIL $name: status $status, $(head -c 200 "$work/$name.err")"; failures=$((failures + 1))
	fi
done <<EOF
hex_4094_limbs|pushZ 0x1$zeros_65488
negative_4094_limbs|jmp_not_eqZ -0x1$zeros_65488 start1
huge_exponent|pushZR 1e99999999999999999999
tiny_exponent|pushZR 1e-99999999999999999999
EOF
[ "$failures" = 0 ]

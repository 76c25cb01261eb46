#!/bin/bash
# Imported labels spelled like MASM's reserved words (or beginning with a
# digit) keep their names in the MASM text's object: a word the writer can
# switch off (option nokeyword) stays as it is, one it prints itself goes
# through an alias.  For each name, the object llvm-ml-14 makes from the
# text (filtered by assembly_filter.pl) must import the name, and nothing
# ours does not import; an exported label of that name must be found under
# it (or under the filter's renaming for llvm-ml, which has no nokeyword).
# llvm-ml reads cs, st, type and proc as its own words wherever they stand,
# so these are imported only by ml64's text and checked as exports.
build=$1
source_dir=$2
torvel=$(cd "$build" && pwd)/torvel
source_dir=$(cd "$source_dir" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL [$1]: $2"; failures=$((failures + 1)); }
text_object() { # name: n.s to n.obj
	perl "$source_dir/tests/assembly_filter.pl" <n.s >n.asm &&
		llvm-ml-14 -m64 -c -Fo n.obj - <n.asm >ml.out 2>&1
}
for name in loop lods cmova jz inc proc mask type if cs st mov rax jmp lea xmm6 alias ptr 0 9abc; do
	case $name in cs | st | type | proc) ;; *)
	printf '\t.start s\ns\n.d 0 0\n\tjsr %s\n.o 0 0\n.d 0 0\n\trtn\n' "$name" >n.abc
	"$torvel" -a n 2>err || { fail "$name" "torvel: $(cat err)"; continue; }
	text_object || { fail "$name" "llvm-ml-14: $(head -3 ml.out)"; continue; }
	theirs=$(llvm-nm-14 -u n.obj | awk '{print $2}')
	[ "$theirs" = "$name" ] || fail "$name" "the text imports $(echo $theirs)"
	llvm-nm-14 -u n.o | awk '{print $2}' | grep -qxF -- "$name" || fail "$name" "the object does not import it"
	esac
	printf '\t.start s\ns\n.d 0 0\n\trtn\n\t.export %s\n%s\n.d 0 0\n\trtn\n' "$name" "$name" >n.abc
	"$torvel" -a n 2>err || { fail "$name" "torvel: $(cat err)"; continue; }
	text_object || { fail "$name export" "llvm-ml-14: $(head -3 ml.out)"; continue; }
	llvm-nm-14 n.o | awk '{print $3}' | grep -qxF -- "$name" || fail "$name" "not exported by the object"
	llvm-nm-14 n.obj | awk '{print $3}' | grep -qxF -- "$name" ||
		llvm-nm-14 n.obj | awk '{print $3}' | grep -qxF -- "$name\$m" ||
		fail "$name" "not exported by the text: $(llvm-nm-14 n.obj | tr '\n' ' ')"
done
echo "$failures failed"
[ "$failures" = 0 ]

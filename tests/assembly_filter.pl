#!/usr/bin/perl
# Rewrites torvel's ml64 text into the dialect llvm-ml-14 accepts with the
# same bytes (tool-chain notes, MASM section).  Each rule names the ml64
# construct it stands for; the writer's formats are fixed, so a line-wise
# match on them is enough.
use strict;
use warnings;

my $register = qr/(?:r[abcd]x|r[sd]i|r[bs]p|r\d+[dbw]?|e[abcd]x|e[sd]i|e[bs]p|[abcd]l|[sd]il|[bs]pl|xmm\d+)/;
# The writer appends '?' to a label spelled like one of its own words; the
# renaming below appends "$m".
my $name = qr/[A-Za-z_?\@][A-Za-z0-9_?\$\@]*/;
my $temporary = 0;
my $after_jmp_rax = 0;

# Label names llvm-ml reads as something else: the reserved words the text
# switches off with "option nokeyword" (llvm-ml has no such option), and
# names that ml64 takes as labels but llvm-ml, sharing the parser of LLVM's
# Intel syntax, takes as size types (double, float, xword) or as registers
# ml64 does not have (df, the direction flag: "lea rdx,[rip+dF-8]" silently
# loses its relocation; rip, eip, riz, mxcsr, the AVX-512 registers ...).
# Such a label is renamed throughout the file: a public one is then exported
# under the new name, which the tests' single-module programs never need.
my @lines = <STDIN>;
my %renamed;
my $llvm_words = qr/^(?:double|float|xword|df|rip|eip|ip|riz|eiz|mxcsr|ssp|k[0-7]|tmm[0-7]|zmm\d+|[xy]mm(?:1[6-9]|2\d|3[01]))$/i;
for my $line (@lines) {
	$renamed{$1} = 1 if $line =~ /^\toption\tnokeyword:<($name)>$/;
	my ($label) = $line =~ /^($name)(?::|\s+label ptr)$/;
	$renamed{$label} = 1 if defined $label && $label =~ $llvm_words;
}
# An imported name must stay as it is to link; llvm-ml has to read it.
for my $line (@lines) {
	delete $renamed{$1} if $line =~ /^\textrn\t($name):near$/;
}
my $renamed_names = join "|", map { quotemeta } sort keys %renamed;

for my $line (@lines) {
	next if $line =~ /^\toption\tnokeyword:/;
	# Names never stand in db lines, whose quoted runs may spell one.
	$line =~ s/(?<![\w?\$\@])($renamed_names)(?![\w?\$\@])/$1\$m/g
		if %renamed && $line !~ /^\tdb\t/;
	# extrn X:near: llvm-ml has no extrn and no near type.
	$line =~ s/^\textrn\t($name):near$/\textern\t$1:proc/;
	# X label ptr: LABEL is broken for every type in llvm-ml.
	$line =~ s/^($name)\s+label ptr$/$1:/;
	# dd with a real: llvm-ml wants a real4 directive for a single.
	$line =~ s/^\tdd\t([-+]?\d+\.\d+e[-+]\d+)$/\treal4\t$1/;
	# dq with a real: llvm-ml negates a negative one as an integer (and
	# loses the sign of -0.0); real8 reads it as ml64 does.
	$line =~ s/^\tdq\t([-+]?\d+\.\d+e[-+]\d+)$/\treal8\t$1/;
	# oword ptr: llvm-ml's name is xmmword ptr.
	$line =~ s/\boword ptr\b/xmmword ptr/g;
	# jmp near ptr L (the fixed 5-byte jump of an apply entry): llvm-ml
	# knows no near type; {disp32} keeps the 5-byte form.
	$line =~ s/^\t(jmp|call)\tnear ptr ($name)$/\t{disp32} $1\t$2/ unless $line =~ /near ptr $register$/;
	# jmp near ptr rbp, call near ptr [rcx]: an indirect near jump or call.
	$line =~ s/^\t(jmp|call)\tnear ptr ($register)$/\t$1\t$2/;
	$line =~ s/^\t(jmp|call)\tnear ptr (.*\])$/\t$1\tqword ptr $2/;
	# jmp $-19: llvm-ml turns $ into an undefined symbol; a label at the
	# jump stands for it.
	if ($line =~ /^\tjmp\t\$([-+]\d+)$/) {
		my $label = "tmp_" . $temporary++;
		$line = "$label:\n\tjmp\t$label$1\n";
	}
	# The three filler bytes after jmp rax are never executed; the object
	# file has nops there, and so does the filtered text, so that both
	# disassemble alike.
	$line = "\tnop\n\tnop\n\tnop\n" if $after_jmp_rax && $line eq "\tdb\t0,0,0\n";
	$after_jmp_rax = $line eq "\tjmp\trax\n";
	# Memory operands that name a label: ml64 makes them rip-relative,
	# llvm-ml only for typed data labels.
	$line =~ s/\b(qword|dword|xmmword) ptr ($name)(?=,|$)/$1 ptr [rip+$2]/g
		unless $line =~ /ptr $register(?:,|$)/;
	if ($line =~ /^\tlea\t($register),($name)([-+]\d+)?$/ && $2 !~ /^$register$/) {
		my $offset = defined $3 ? $3 : "";
		$line = "\tlea\t$1,[rip+$2$offset]\n";
	}
	if ($line =~ /^\tmov\t($name),($register)$/ && $1 !~ /^$register$/) {
		$line = "\tmov\tqword ptr [rip+$1],$2\n";
	}
	if ($line =~ /^\tcmp\t($register),($name)$/ && $2 !~ /^$register$/) {
		$line = "\tcmp\t$1,qword ptr [rip+$2]\n";
	}
	print $line;
}

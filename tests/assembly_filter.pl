#!/usr/bin/perl
# Rewrites torvel's ml64 text into the dialect llvm-ml-14 accepts with the
# same bytes (tool-chain notes, MASM section).  Each rule names the ml64
# construct it stands for; the writer's formats are fixed, so a line-wise
# match on them is enough.
use strict;
use warnings;

my $register = qr/(?:r[abcd]x|r[sd]i|r[bs]p|r\d+[dbw]?|e[abcd]x|e[sd]i|e[bs]p|[abcd]l|[sd]il|[bs]pl|xmm\d+)/;
my $name = qr/[A-Za-z_][A-Za-z0-9_]*/;
my $temporary = 0;
my $after_jmp_rax = 0;

while (my $line = <STDIN>) {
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

#!/usr/bin/env python3
"""Writes division_divisors.abc and division_divisors.out into a directory.

Every division and remainder instruction (divI, remI, floordivI, modI,
divU, remU) by every kind of divisor the code generator treats apart
(positive and negative powers of two, two set bits, -1, other constants,
the extremes), with the divisor reaching the division in one of six ways:

  block  the constant pushed in the block that divides: the rewrites of
         constant divisors apply
  eval   the constant pushed before an evaluation call that really calls:
         it crosses the call in a register and the machine divides
  node   the same with an evaluation of a node that holds the dividend
  call   the constant pushed before a jsr: it is stored and read back from
         the B stack as a memory operand
  label  the constant passed into a label in a register
  wide   the constant passed into a label below six other words (beyond the
         register budget under -p) with the dividend and the six words live
         across the division

The same divisor must give the same result every way.  Each case is a
function of its dividend that returns the quotient or remainder and the
dividend (still needed below the result); wide also returns the sum of
its six words.  The smallest integer divided by -1 is left out where the
machine divides (the processor's divide error); where the constant is
rewritten it gives the smallest integer (floordivI) and 0 (modI, remI).

The expected lines are computed here from the meaning of the instructions
(64-bit two's complement integers), never by running generated code.

Usage: division_divisors.py DIRECTORY
"""
import os
import sys

MASK = (1 << 64) - 1
MIN = -(1 << 63)
MAX = (1 << 63) - 1


def wrap(v):
    v &= MASK
    return v - (1 << 64) if v >> 63 else v


def trunc_div(x, d):
    q = abs(x) // abs(d)
    return q if (x < 0) == (d < 0) else -q


OPS = {
    'divI': lambda x, d: wrap(trunc_div(x, d)),
    'remI': lambda x, d: wrap(x - d * trunc_div(x, d)),
    'floordivI': lambda x, d: wrap(x // d),
    'modI': lambda x, d: wrap(x % d),
    'divU': lambda x, d: wrap((x & MASK) // (d & MASK)),
    'remU': lambda x, d: wrap((x & MASK) % (d & MASK)),
}

DIVISORS = [1, 2, 8, 1 << 62, 3, 6, 7, 10, (1 << 32) + 1, 1000003, MAX,
            -1, -2, -8, -3, -6, -7, -10, -(1 << 31), -(1 << 32) - 1, MIN]

DIVIDENDS = [0, 1, -1, 23, -23, 7, -7, MAX, MIN, (1 << 40) + 3, -(1 << 40) - 3, 123456789012345]

KINDS = ['block', 'eval', 'node', 'call', 'label', 'wide']

FILLERS = [1001, 1002, 1003, 1004, 1005, 1006]


def traps(op, kind, x, d):
    if x != MIN or d != -1 or op in ('divU', 'remU'):
        return False
    # divI by -1 always divides; the others are rewritten in their block
    return op == 'divI' or kind != 'block'


def case_name(op, d, kind):
    return '%s_%s_%s' % (op, ('m%d' % -d) if d < 0 else str(d), kind)


def wide_function(op, d):
    name = case_name(op, d, 'wide')
    lines = ['.o 0 1 i', name, '\tpushI %d' % d]
    lines += ['\tpushI %d' % f for f in FILLERS]
    # B, top first: f6 .. f1, d, x
    lines += ['.d 0 8 iiiiiiii', '\tjmp %s_in' % name, '.o 0 8 iiiiiiii', name + '_in']
    # the divisor then the dividend on top: x, d, f6 .. f1, d, x
    lines += ['\tpush_b 6', '\tpush_b 8', '\t' + op]
    # q, f6 .. f1, d, x: sum the six words above q
    lines += ['\tpush_b 1']
    for k in range(3, 8):
        lines += ['\tpush_b %d' % k, '\taddI']
    # s, q, f6 .. f1, d, x -> q, x, s
    lines += ['\tupdate_b 1 7', '\tupdate_b 9 8', '\tupdate_b 0 9', '\tpop_b 7']
    return lines + ['.d 0 3 iii', '\trtn']


def simple_function(op, d, kind):
    name = case_name(op, d, kind)
    lines = ['.o 0 1 i', name, '\tpushI %d' % d]
    if kind == 'eval':
        lines += ['\tbuild _ 0 five', '\tjsr_eval 0', '\tpop_a 1']
    elif kind == 'call':
        lines += ['.d 0 2 ii', '\tjsr keep_two', '.o 0 2 ii']
    elif kind == 'label':
        lines += ['.d 0 2 ii', '\tjmp %s_in' % name, '.o 0 2 ii', name + '_in']
    if kind == 'node':
        # the dividend read from an evaluated node: d, x -> x, d, x
        lines += ['\tbuildI_b 1', '\tjsr_eval 0', '\tpushI_a 0', '\tpop_a 1']
    else:
        lines += ['\tpush_b 1']
    # x, d, x -> q, x
    return lines + ['\t' + op, '.d 0 2 ii', '\trtn']


def main():
    directory = sys.argv[1]
    start = ['\t.start start1', 'start1']
    functions = []
    out = []
    for op, f in OPS.items():
        for d in DIVISORS:
            for kind in KINDS:
                name = case_name(op, d, kind)
                functions.append(wide_function(op, d) if kind == 'wide' else simple_function(op, d, kind))
                words = 'iii' if kind == 'wide' else 'ii'
                for x in DIVIDENDS:
                    if traps(op, kind, x, d):
                        continue
                    results = [f(x, d), x] + ([sum(FILLERS)] if kind == 'wide' else [])
                    start += ['\tpushI %d' % x, '.d 0 1 i', '\tjsr ' + name, '.o 0 %d %s' % (len(words), words),
                              '\tprint "%s %d:"' % (name, x)]
                    for _ in words:
                        start += ['\tprint " "', '\tprint_int']
                    start += ['\tprint "\\n"']
                    out.append('%s %d: %s' % (name, x, ' '.join(str(r) for r in results)))
    start += ['.d 0 0', '\trtn']
    support = [
        ['| returns its two words as they came', '.o 0 2 ii', 'keep_two', '.d 0 2 ii', '\trtn'],
        ['| a node that is evaluated when the code asks for it', '.n 0 _', '.o 1 0', 'five',
         '\tpush_node _cycle_in_spine 0', '\tpushI 5', '\tfillI_b 0 0', '\tpop_b 1', '.d 1 0', '\trtn'],
    ]
    with open(os.path.join(directory, 'division_divisors.abc'), 'w') as w:
        w.write('| Written by tests/division_divisors.py: every division by every kind of\n'
                '| divisor, reaching the division in six ways.\n')
        w.write('\n'.join(start) + '\n')
        for lines in functions + support:
            w.write('\n' + '\n'.join(lines) + '\n')
    with open(os.path.join(directory, 'division_divisors.out'), 'w') as w:
        w.write(''.join(line + '\n' for line in out))


if __name__ == '__main__':
    main()

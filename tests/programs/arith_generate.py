#!/usr/bin/env python3
"""Writes the arith_*.abc test programs and their expected output.

The expected results are computed here, from the meaning of each ABC
instruction (64-bit two's complement integers, IEEE doubles), and never by
running code that torvel generated.  Every operation runs in a function of
its own, reached through jsr with its operands in registers (or, for the
memory variants, in a B-stack slot), so that no operand is a constant of
the block that computes it unless the case is about constant operands.

Run by generate.sh in the directory the files go to (the tests put them in
the build directory, tests/programs).
"""
import math
import struct

MASK = (1 << 64) - 1
MIN = -(1 << 63)
MAX = (1 << 63) - 1


def wrap(v):
    v &= MASK
    return v - (1 << 64) if v >> 63 else v


def unsigned(v):
    return v & MASK


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def trunc_rem(a, b):
    return a - b * trunc_div(a, b)


def real_bits(d):
    return struct.unpack('<q', struct.pack('<d', d))[0]


def bits_real(i):
    return struct.unpack('<d', struct.pack('<q', i))[0]


class program:
    def __init__(self, name, comment):
        self.name = name
        self.comment = comment
        self.start = []
        self.functions = []
        self.out = []
        self.labels = 0

    def label(self, stem):
        self.labels += 1
        return '%s_%d' % (stem, self.labels)

    def function(self, entry, body):
        self.functions.append(entry + body)

    # A call: pushes (deepest first), the jsr with its .d/.o, then prints
    # the results top first, separated by blanks, ending the line.
    def call(self, title, pushes, in_types, name, out_types, expected, a_in=0, a_out=0):
        """a_in, a_out: A-stack words passed in and out; a_out 2: the A word
        out is an integer, moved to the B stack and printed first."""
        code = ['\tprint "%s"' % title]
        for p in pushes:
            code.append(p if p.startswith('.') else '\t' + p)
        code.append(('.d %d %d %s' % (a_in, len(in_types), in_types)).rstrip())
        code.append('\tjsr ' + name)
        b_out = out_types[1:] if a_out == 2 else out_types
        code.append(('.o %d %d %s' % (min(a_out, 1), len(b_out), b_out)).rstrip())
        if a_out == 2:
            code.append('\tpush_a_b 0')
        if a_out:
            code.append('\tpop_a 1')
        for t in out_types:
            code.append('\tprint " "')
            code.append('\tprint_real' if t == 'r' else '\tprint_int')
        code.append('\tprint "\\n"')
        self.start.extend(code)
        self.out.append(title + ''.join(' ' + str(e) for e in expected))

    def write(self):
        with open(self.name + '.abc', 'w') as f:
            for line in self.comment.strip().split('\n'):
                f.write('| ' + line + '\n')
            f.write('\t.start Start\nStart\n')
            for line in self.start:
                f.write(line + '\n')
            f.write('.d 0 0\n\trtn\n')
            for fn in self.functions:
                f.write('\n')
                for line in fn:
                    f.write(line + '\n')
        with open(self.name + '.out', 'w') as f:
            for line in self.out:
                f.write(line + '\n')


# ---- integer operations by constants ----

def mul(x, d): return wrap(x * d)
def div(x, d): return wrap(trunc_div(x, d))
def rem(x, d): return wrap(trunc_rem(x, d))
def floordiv(x, d): return wrap(x // d)
def mod(x, d): return wrap(x % d)


constant_ops = {
    'mulI': (mul, [0, 1, 2, 8, 1 << 62, MIN, 3, 10, 12, 6, (1 << 32) + 1, MIN + 1, 7, -1, -2, -(1 << 31), 1000003]),
    'divI': (div, [1, 2, 8, 1 << 62, 3, 7, 10, -1, -2, -7, -8, MIN, 1000003]),
    'remI': (rem, [1, 2, 8, 1 << 62, 3, 7, 10, -1, -2, -7, -8, MIN, 1000003]),
    'floordivI': (floordiv, [1, 2, 8, 1 << 62, -1, -2, -8, -(1 << 31), MIN, 3, 7, -7, 1000003]),
    'modI': (mod, [1, 2, 8, 1 << 62, 3, 6, 9, 10, (1 << 32) + 1, 7, 11, 1000003,
                   -1, -2, -8, MIN, -3, -6, -10, -(1 << 32) - 1, -7, -11, -1000003]),
}

xs = [0, 1, -1, 23, -23, 7, -7, 100, MAX, MIN, (1 << 40) + 3, -(1 << 40) - 3, 123456789012345]


def traps(op, x, d):
    # MIN / -1 is the machine's divide error; the other constant forms are
    # rewritten (floordivI, modI) or divide by |d| (remI)
    return op == 'divI' and x == MIN and d == -1


def constant_program(op, f, ds):
    p = program('arith_%s_constants' % op, '''
Multiplication, division and remainders by constants, one function per
constant so that each of the rewrites of constant operands is run: shifts
for powers of two, shift-and-add for two set bits, negations and masks for
negative powers of two, floor division with a fix-up otherwise.  The
constant is the second operand of mulI in the functions ending in _r and
the first in those ending in _l.  Each function is run in four shapes: the
operand used once (v1), still needed below the result (v2) and above it
(v3), and read from a B-stack slot in memory (v4).  Guards against
results written over an operand that a later instruction still reads.''')
    if True:
        for d in ds:
            tag = '%s_%s' % (op, ('m%d' % -d) if d < 0 else str(d))
            sides = ['r', 'l'] if op == 'mulI' else ['r']
            for side in sides:
                name = tag + ('_' + side if op == 'mulI' else '')
                operand = ['\tpushI %d' % d, '\tpush_b 1'] if side == 'r' else ['\tpush_b 0', '\tpushI %d' % d]
                # v1: [x] -> [x op d]
                p.function(['.o 0 1 i', name + '_v1'], operand + ['\t' + op, '\tupdatepop_b 0 1', '.d 0 1 i', '\trtn'])
                # v2: [x] -> [x op d, x]
                p.function(['.o 0 1 i', name + '_v2'], operand + ['\t' + op, '.d 0 2 ii', '\trtn'])
                # v3: [x] -> [x, x op d]
                p.function(['.o 0 1 i', name + '_v3'],
                           ['\tpush_b 0'] + operand + ['\t' + op, '\tupdate_b 0 2', '\tpop_b 1', '.d 0 2 ii', '\trtn'])
                # v4: [w0 .. w6, x] with x in memory -> [x op d, x]
                operand4 = ['\tpushI %d' % d, '\tpush_b 8'] if side == 'r' else ['\tpush_b 7', '\tpushI %d' % d]
                p.function(['.o 0 8 iiiiiiii', name + '_v4'],
                           operand4 + ['\t' + op, '\tupdatepop_b 0 7', '.d 0 2 ii', '\trtn'])
                for v in ['v1', 'v2', 'v3', 'v4']:
                    results = []
                    for x in xs:
                        if traps(op, x, d):
                            continue
                        r = f(x, d)
                        results.append((x, r))
                    title = '%s %s' % (name, v)
                    for x, r in results:
                        if v == 'v1':
                            p.call('%s %d:' % (title, x), ['pushI %d' % x], 'i', name + '_v1', 'i', [r])
                        elif v == 'v2':
                            p.call('%s %d:' % (title, x), ['pushI %d' % x], 'i', name + '_v2', 'ii', [r, x])
                        elif v == 'v3':
                            p.call('%s %d:' % (title, x), ['pushI %d' % x], 'i', name + '_v3', 'ii', [x, r])
                        else:
                            pushes = ['pushI %d' % x] + ['pushI %d' % (k + 1000) for k in range(7)]
                            p.call('%s %d:' % (title, x), pushes, 'iiiiiiii', name + '_v4', 'ii', [r, x])
    p.write()


# ---- integer operations by variables ----

def shift_count(c):
    return c & 63


def rotl(x, c):
    c &= 63
    u = unsigned(x)
    return wrap((u << c) | (u >> (64 - c))) if c else x


def rotr(x, c):
    c &= 63
    u = unsigned(x)
    return wrap((u >> c) | (u << (64 - c))) if c else x


variable_ops = {
    # name: (function of top x and second y, traps)
    'addI': lambda x, y: wrap(x + y),
    'subI': lambda x, y: wrap(x - y),
    'mulI': lambda x, y: wrap(x * y),
    'divI': lambda x, y: wrap(trunc_div(x, y)),
    'remI': lambda x, y: wrap(trunc_rem(x, y)),
    'divU': lambda x, y: wrap(unsigned(x) // unsigned(y)),
    'remU': lambda x, y: wrap(unsigned(x) % unsigned(y)),
    'floordivI': lambda x, y: wrap(x // y),
    'modI': lambda x, y: wrap(x % y),
    'and%': lambda x, y: wrap(x & y),
    'or%': lambda x, y: wrap(x | y),
    'xor%': lambda x, y: wrap(x ^ y),
    'shiftl%': lambda x, y: wrap(x << shift_count(y)),
    'shiftr%': lambda x, y: wrap(x >> shift_count(y)),
    'shiftrU': lambda x, y: wrap(unsigned(x) >> shift_count(y)),
    'rotl%': rotl,
    'rotr%': rotr,
    'eqI': lambda x, y: int(x == y),
    'gtI': lambda x, y: int(x > y),
    'ltI': lambda x, y: int(x < y),
    'gtU': lambda x, y: int(unsigned(x) > unsigned(y)),
    'ltU': lambda x, y: int(unsigned(x) < unsigned(y)),
}

dividing = {'divI', 'remI', 'divU', 'remU', 'floordivI', 'modI'}
shifting = {'shiftl%', 'shiftr%', 'shiftrU', 'rotl%', 'rotr%'}

pairs = [(23, 7), (-23, 7), (23, -7), (-23, -7), (7, 23), (0, 5), (MAX, 2), (MIN, 2), (MIN, -2),
         (MIN, 3), (1, MIN), (-1, MIN), (MIN, MIN), (-1, 1), (123456789012345, -1000003),
         ((1 << 40) + 3, (1 << 32) + 1), (-5, -5), (6, -3), (MIN, MAX), (MAX, -1)]
counts = [0, 1, 2, 31, 32, 63, 64, 65, 127, -1]
shifted = [1, -1, 0x123456789ABCDEF, MIN, -(1 << 40) - 3]


def safe_name(op):
    return op.replace('%', '_bits')


def variable_program():
    p = program('arith_variables', '''
Integer operations whose operands both arrive in registers through jsr,
in three shapes: the operands used once (v1), both still needed below the
result (v2), and the operands read from B-stack slots in memory (v3).
Shift and rotation counts include 0, 63, 64, 65 and -1: the machine masks
them to 6 bits.  Comparisons are run both as values and as the conditions
of jmp_false.  Guards against destinations chosen over operands still in
use, and against faults in the division and shift sequences.''')
    for op, f in variable_ops.items():
        name = safe_name(op)
        p.function(['.o 0 2 ii', name + '_v1'],
                   ['\tpush_b 1', '\tpush_b 1', '\t' + op, '\tupdatepop_b 0 2', '.d 0 1 i', '\trtn'])
        p.function(['.o 0 2 ii', name + '_v2'], ['\tpush_b 1', '\tpush_b 1', '\t' + op, '.d 0 3 iii', '\trtn'])
        # [w0 .. w5, x, y]: x and y in memory
        p.function(['.o 0 9 iiiiiiiii', name + '_v3'],
                   ['\tpush_b 8', '\tpush_b 8', '\t' + op, '\tupdatepop_b 0 9', '.d 0 1 i', '\trtn'])
        cases = [(c, x) for x in shifted for c in counts] if op in shifting else [(y, x) for x, y in pairs]
        for y, x in cases:
            if op in dividing and (y == 0 or (x == MIN and y == -1)):
                continue
            r = f(x, y)
            # x is the top: pushed last
            p.call('%s v1 %d %d:' % (op, x, y), ['pushI %d' % y, 'pushI %d' % x], 'ii', name + '_v1', 'i', [r])
            p.call('%s v2 %d %d:' % (op, x, y), ['pushI %d' % y, 'pushI %d' % x], 'ii', name + '_v2', 'iii',
                   [r, x, y])
            pushes = ['pushI %d' % y, 'pushI %d' % x] + ['pushI %d' % (k + 1000) for k in range(7)]
            p.call('%s v3 %d %d:' % (op, x, y), pushes, 'iiiiiiiii', name + '_v3', 'i', [r])
    # shifts by constant counts
    for op in sorted(shifting):
        f = variable_ops[op]
        for c in counts:
            name = '%s_by_%s' % (safe_name(op), ('m%d' % -c) if c < 0 else str(c))
            p.function(['.o 0 1 i', name], ['\tpushI %d' % c, '\tpush_b 1', '\t' + op, '\tupdatepop_b 0 1',
                                             '.d 0 1 i', '\trtn'])
            for x in shifted:
                p.call('%s %d by #%d:' % (op, x, c), ['pushI %d' % x], 'i', name, 'i', [f(x, c)])
    # comparisons as branch conditions, and their negations as values
    for op in ['eqI', 'gtI', 'ltI', 'gtU', 'ltU']:
        f = variable_ops[op]
        name = safe_name(op) + '_branch'
        no = p.label(name + '_no')
        p.function(['.o 0 2 ii', name],
                   ['\tpush_b 1', '\tpush_b 1', '\t' + op, '\tjmp_false ' + no, '\tpop_b 2', '\tpushI 10',
                    '.d 0 1 i', '\trtn', no, '\tpop_b 2', '\tpushI 20', '.d 0 1 i', '\trtn'])
        nname = safe_name(op) + '_not'
        p.function(['.o 0 2 ii', nname],
                   ['\tpush_b 1', '\tpush_b 1', '\t' + op, '\tnotB', '\tupdatepop_b 0 2', '.d 0 1 i', '\trtn'])
        for x, y in pairs + [(5, 5), (0, -1), (-1, 0)]:
            p.call('%s branch %d %d:' % (op, x, y), ['pushI %d' % y, 'pushI %d' % x], 'ii', name, 'i',
                   [10 if f(x, y) else 20])
            p.call('%s not %d %d:' % (op, x, y), ['pushI %d' % y, 'pushI %d' % x], 'ii', nname, 'i',
                   [1 - f(x, y)])
    # unary operations
    unary = {'negI': lambda x: wrap(-x), 'not%': lambda x: wrap(~x), 'incI': lambda x: wrap(x + 1),
             'decI': lambda x: wrap(x - 1), 'ItoC': lambda x: x & 255}
    for op, f in unary.items():
        name = safe_name(op) + '_unary'
        p.function(['.o 0 1 i', name], ['\tpush_b 0', '\t' + op, '.d 0 2 ii', '\trtn'])
        for x in [0, 1, -1, MAX, MIN, 300, -300]:
            p.call('%s %d:' % (op, x), ['pushI %d' % x], 'i', name, 'ii', [f(x), x])
    p.write()


# ---- two results and overflow ----

def two_results_program():
    p = program('arith_two_results', '''
The operations with two results: addLU and subLU (a double word plus or
minus a word), mulUUL (the 128-bit unsigned product), divLU (a double word
divided by a word), and the overflow forms addIo, subIo and mulIo (the
result below, the overflow flag on top).  Operands arrive through jsr;
the shared forms also keep the operands.  Guards against the selectors of
one operation reading registers that the other overwrote.''')
    M = 1 << 64
    # addLU: top t, second s, third u: new second = s + u, new top = t + carry
    def add_lu(t, s, u):
        lo = unsigned(s) + unsigned(u)
        return [wrap(t + (lo >> 64)), wrap(lo)]

    def sub_lu(t, s, u):
        lo = unsigned(s) - unsigned(u)
        return [wrap(t - (1 if lo < 0 else 0)), wrap(lo)]

    def mul_uul(t, s):
        prod = unsigned(t) * unsigned(s)
        return [wrap(prod >> 64), wrap(prod)]

    def div_lu(t, s, u):
        dividend = (unsigned(t) << 64) | unsigned(s)
        return [wrap(dividend % unsigned(u)), wrap(dividend // unsigned(u))]

    def overflow(v):
        return 0 if MIN <= v <= MAX else 1

    triples = [(0, 1, 2), (5, -1, 1), (5, -1, -1), (-1, -1, -1), (7, MIN, MIN), (MAX, MAX, 1),
               (0, 0, 0), (12345, MIN, 1 << 62), (-3, 3, 4)]
    for op, f in [('addLU', add_lu), ('subLU', sub_lu)]:
        p.function(['.o 0 3 iii', op + '_v1'], ['\t' + op, '.d 0 2 ii', '\trtn'])
        p.function(['.o 0 3 iii', op + '_v2'],
                   ['\tpush_b 2', '\tpush_b 2', '\tpush_b 2', '\t' + op, '.d 0 5 iiiii', '\trtn'])
        for t, s, u in triples:
            pushes = ['pushI %d' % u, 'pushI %d' % s, 'pushI %d' % t]
            p.call('%s v1 %d %d %d:' % (op, t, s, u), pushes, 'iii', op + '_v1', 'ii', f(t, s, u))
            p.call('%s v2 %d %d %d:' % (op, t, s, u), pushes, 'iii', op + '_v2', 'iiiii', f(t, s, u) + [t, s, u])
    p.function(['.o 0 2 ii', 'mulUUL_v1'], ['\tmulUUL', '.d 0 2 ii', '\trtn'])
    p.function(['.o 0 2 ii', 'mulUUL_v2'], ['\tpush_b 1', '\tpush_b 1', '\tmulUUL', '.d 0 4 iiii', '\trtn'])
    for t, s in [(0, 5), (3, 7), (-1, -1), (-1, 2), (MIN, 2), (1 << 32, 1 << 32), (MAX, MAX), (123456789, -987654321)]:
        pushes = ['pushI %d' % s, 'pushI %d' % t]
        p.call('mulUUL v1 %d %d:' % (t, s), pushes, 'ii', 'mulUUL_v1', 'ii', mul_uul(t, s))
        p.call('mulUUL v2 %d %d:' % (t, s), pushes, 'ii', 'mulUUL_v2', 'iiii', mul_uul(t, s) + [t, s])
    p.function(['.o 0 3 iii', 'divLU_v1'], ['\tdivLU', '.d 0 2 ii', '\trtn'])
    p.function(['.o 0 3 iii', 'divLU_v2'],
               ['\tpush_b 2', '\tpush_b 2', '\tpush_b 2', '\tdivLU', '.d 0 5 iiiii', '\trtn'])
    for t, s, u in [(0, 100, 7), (1, 0, 2), (6, 5, 7), (0, -1, 10), (-2, -1, -1), (12345, 678, 1 << 40), (0, 0, 1)]:
        pushes = ['pushI %d' % u, 'pushI %d' % s, 'pushI %d' % t]
        p.call('divLU v1 %d %d %d:' % (t, s, u), pushes, 'iii', 'divLU_v1', 'ii', div_lu(t, s, u))
        p.call('divLU v2 %d %d %d:' % (t, s, u), pushes, 'iii', 'divLU_v2', 'iiiii', div_lu(t, s, u) + [t, s, u])
    # two words read from a node at once (pushF_a): the node [L, x, y] is
    # built by build_u from [x, y] and returned on the A stack; it is
    # never evaluated, and too small to start a collection
    p.function(['.o 0 2 ii', 'two_words'], ['\tbuild_u _ 0 2 two_words', '.d 1 0', '\trtn'])
    # the words computed with
    p.function(['.o 1 0', 'words_v1'], ['\tpushF_a 0', '\tpop_a 1', '\tsubI', '.d 0 1 i', '\trtn'])
    # the words straight into the result registers
    p.function(['.o 1 0', 'words_v2'], ['\tpushF_a 0', '\tpop_a 1', '.d 0 2 ii', '\trtn'])
    # the node still needed beside its words
    p.function(['.o 1 0', 'words_v3'], ['\tpushF_a 0', '.d 1 2 ii', '\trtn'])
    # the second word wanted in A0, the register that holds the node
    p.function(['.o 1 0', 'words_v4'], ['\tpushF_a 0', '\tpop_a 1', '\tpush_b_a 0', '\tpop_b 1', '.d 1 1 i', '\trtn'])
    for x, y in [(100, 5), (-1, MIN), (0, 7)]:
        def build():
            return ['pushI %d' % y, 'pushI %d' % x, '.d 0 2 ii', 'jsr two_words', '.o 1 0']
        p.call('pushF_a v1 %d %d:' % (x, y), build(), '', 'words_v1', 'i', [wrap(y - x)], a_in=1)
        p.call('pushF_a v2 %d %d:' % (x, y), build(), '', 'words_v2', 'ii', [y, x], a_in=1)
        p.call('pushF_a v3 %d %d:' % (x, y), build(), '', 'words_v3', 'ii', [y, x], a_in=1, a_out=1)
        p.call('pushF_a v4 %d %d:' % (x, y), build(), '', 'words_v4', 'ii', [y, x], a_in=1, a_out=2)
    # overflow forms: [x, y] -> [flag, x op y]; the branch form tests the flag
    ops = {'addIo': lambda x, y: x + y, 'subIo': lambda x, y: x - y, 'mulIo': lambda x, y: x * y}
    for op, f in ops.items():
        p.function(['.o 0 2 ii', op + '_v1'], ['\t' + op, '.d 0 2 ii', '\trtn'])
        p.function(['.o 0 2 ii', op + '_v2'], ['\tpush_b 1', '\tpush_b 1', '\t' + op, '.d 0 4 iiii', '\trtn'])
        no = p.label(op + '_no')
        p.function(['.o 0 2 ii', op + '_branch'],
                   ['\t' + op, '\tjmp_false ' + no, '\tpushI 10', '\tupdatepop_b 0 1', '.d 0 1 i', '\trtn',
                    no, '\tpushI 20', '\tupdatepop_b 0 1', '.d 0 1 i', '\trtn'])
        for x, y in [(1, 2), (MAX, 1), (MIN, -1), (MIN, 1), (-1, MIN), (1 << 32, 1 << 31), (1 << 32, 1 << 32),
                     (-(1 << 32), 1 << 31), (MIN, 0), (3, -5)]:
            v = f(x, y)
            pushes = ['pushI %d' % y, 'pushI %d' % x]
            p.call('%s v1 %d %d:' % (op, x, y), pushes, 'ii', op + '_v1', 'ii', [overflow(v), wrap(v)])
            p.call('%s v2 %d %d:' % (op, x, y), pushes, 'ii', op + '_v2', 'iiii', [overflow(v), wrap(v), x, y])
            p.call('%s branch %d %d:' % (op, x, y), pushes, 'ii', op + '_branch', 'i', [10 if overflow(v) else 20])
    p.write()


# ---- reals ----

def real_text(d):
    return repr(d)


def real_program():
    p = program('arith_reals', '''
Real arithmetic and comparisons on reals that arrive through jsr in float
registers.  Results travel back as integer words (their bit patterns,
printed with print_int), which reads a real in a float register as an
integer.  NaN is made at run time as 0.0 / 0.0.  A comparison with a NaN
operand is false: jmp_false after eqR, gtR or ltR branches, and notB of
such a comparison is 1.''')
    nan = float('nan')

    def push_real(v):
        if v != v:
            return ['pushR 0.0', 'pushR 0.0', 'divR']
        if v == math.inf:
            return ['pushR 0.0', 'pushR 1.0', 'divR']
        if v == -math.inf:
            return ['pushR 0.0', 'pushR -1.0', 'divR']
        return ['pushR %r' % v]

    def nan_bits(v):
        # 0.0 / 0.0 on x86 is the default NaN, sign bit set
        return -0x8000000000000 if v != v else real_bits(v)

    binary = {'addR': lambda a, b: a + b, 'subR': lambda a, b: a - b, 'mulR': lambda a, b: a * b,
              'divR': lambda a, b: a / b if b != 0 else (math.copysign(math.inf, a) * math.copysign(1, b)
                                                          if a == a and a != 0 else nan)}
    reals = [(1.5, 2.25), (-3.0, 0.1), (1e300, 1e300), (0.0, -0.0), (7.0, 3.0), (2.0, 0.0), (-2.0, 0.0)]
    for op, f in binary.items():
        p.function(['.o 0 2 rr', op + '_bits'], ['\tpush_b 1', '\tpush_b 1', '\t' + op, '\tupdatepop_b 0 2',
                                                 '.d 0 1 i', '\trtn'])
        p.function(['.o 0 2 rr', op + '_shared'], ['\tpush_b 1', '\tpush_b 1', '\t' + op, '\tpush_b 0',
                                                   '\t' + op, '\tupdatepop_b 0 2', '.d 0 1 i', '\trtn'])
        for a, b in reals:
            r = f(a, b)
            pushes = push_real(b) + push_real(a)
            p.call('%s %r %r:' % (op, a, b), pushes, 'rr', op + '_bits', 'i', [nan_bits(r)])
            p.call('%s shared %r %r:' % (op, a, b), pushes, 'rr', op + '_shared', 'i', [nan_bits(f(r, r))])
    unary = {'sqrtR': lambda a: math.sqrt(a) if a >= 0 else nan, 'negR': lambda a: -a, 'absR': abs}
    for op, f in unary.items():
        p.function(['.o 0 1 r', op + '_bits'], ['\tpush_b 0', '\t' + op, '\tupdatepop_b 0 1', '.d 0 1 i', '\trtn'])
        for a in [4.0, 2.0, 0.0, -0.0, -1.0, 1e-310, 12345.678]:
            p.call('%s %r:' % (op, a), push_real(a), 'r', op + '_bits', 'i', [nan_bits(f(a))])
    p.function(['.o 0 1 i', 'ItoR_bits'], ['\tpush_b 0', '\tItoR', '\tupdatepop_b 0 1', '.d 0 1 i', '\trtn'])
    for x in [0, 1, -1, MAX, MIN, 1 << 53, (1 << 53) + 1]:
        p.call('ItoR %d:' % x, ['pushI %d' % x], 'i', 'ItoR_bits', 'i', [real_bits(float(x))])
    p.function(['.o 0 1 r', 'RtoI_value'], ['\tpush_b 0', '\tRtoI', '\tupdatepop_b 0 1', '.d 0 1 i', '\trtn'])
    for a in [2.5, 3.5, -2.5, 1.25, -7.75, 1e15]:
        p.call('RtoI %r:' % a, push_real(a), 'r', 'RtoI_value', 'i', [round(a)])
    # the bits of a real argument, read back as an integer word
    p.function(['.o 0 1 r', 'real_word'], ['.d 0 1 i', '\trtn'])
    for a in [1.0, -0.0, 0.1]:
        p.call('word %r:' % a, push_real(a), 'r', 'real_word', 'i', [real_bits(a)])
    # comparisons: values, jmp_false, jmp_true, notB
    compare = {'eqR': lambda a, b: a == b, 'gtR': lambda a, b: a > b, 'ltR': lambda a, b: a < b}
    pairs = [(1.0, 2.0), (2.0, 1.0), (1.0, 1.0), (0.0, -0.0), (nan, 1.0), (1.0, nan), (nan, nan),
             (math.inf, 1e308), (-math.inf, math.inf)]
    for op, f in compare.items():
        p.function(['.o 0 2 rr', op + '_value'], ['\tpush_b 1', '\tpush_b 1', '\t' + op, '\tupdatepop_b 0 2',
                                                  '.d 0 1 i', '\trtn'])
        p.function(['.o 0 2 rr', op + '_not'], ['\tpush_b 1', '\tpush_b 1', '\t' + op, '\tnotB',
                                                '\tupdatepop_b 0 2', '.d 0 1 i', '\trtn'])
        no = p.label(op + '_no')
        p.function(['.o 0 2 rr', op + '_false'],
                   ['\tpush_b 1', '\tpush_b 1', '\t' + op, '\tjmp_false ' + no, '\tpop_b 2', '\tpushI 10',
                    '.d 0 1 i', '\trtn', no, '\tpop_b 2', '\tpushI 20', '.d 0 1 i', '\trtn'])
        yes = p.label(op + '_yes')
        p.function(['.o 0 2 rr', op + '_true'],
                   ['\tpush_b 1', '\tpush_b 1', '\t' + op, '\tjmp_true ' + yes, '\tpop_b 2', '\tpushI 20',
                    '.d 0 1 i', '\trtn', yes, '\tpop_b 2', '\tpushI 10', '.d 0 1 i', '\trtn'])
        # the comparison used twice: as a value and as the branch condition
        both = p.label(op + '_both')
        p.function(['.o 0 2 rr', op + '_both'],
                   ['\tpush_b 1', '\tpush_b 1', '\t' + op, '\tpush_b 0', '\tupdate_b 0 3', '\tjmp_false ' + both,
                    '\tpop_b 2', '\tpushI 10', '.d 0 2 ii', '\trtn', both, '\tpop_b 2', '\tpushI 20', '.d 0 2 ii',
                    '\trtn'])
        for a, b in pairs:
            r = f(a, b)
            pushes = push_real(b) + push_real(a)
            title = '%s %s %s' % (op, real_text(a), real_text(b))
            p.call(title + ' value:', pushes, 'rr', op + '_value', 'i', [int(r)])
            p.call(title + ' not:', pushes, 'rr', op + '_not', 'i', [1 - int(r)])
            p.call(title + ' false:', pushes, 'rr', op + '_false', 'i', [10 if r else 20])
            p.call(title + ' true:', pushes, 'rr', op + '_true', 'i', [10 if r else 20])
            p.call(title + ' both:', pushes, 'rr', op + '_both', 'ii', [10 if r else 20, int(r)])
    p.write()


for op, (f, ds) in constant_ops.items():
    constant_program(op, f, ds)
variable_program()
two_results_program()
real_program()

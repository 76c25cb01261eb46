#!/usr/bin/env python3
"""Random valid ABC programs, translated (never run) by torvel under every
option set.  An internal error, a signal, a timeout or an error message on a
program made here is a finding: either torvel fails on valid input or this
generator wrote an invalid program, which the reduced case shows.

The generator keeps a typed model of both stacks of the function it writes
(node kinds on the A stack, integer, boolean, character, address, real and
float32 words on the B stack) and only emits an instruction whose operands
the model holds.  Functions have fixed signatures: every call pushes the
callee's parameters and declares them with .d, every return point and
function label has its .o.  Conditional jumps without .d only go to labels
that never get a .o (their layout is the stacks' at the first jump), and the
code between the jump and the label brings the stacks back to the shape they
had at the jump.

  valid_abc_fuzz.py TORVEL FIRST_SEED COUNT [KEEP_DIR]
      translate COUNT programs; failures are reduced and kept in KEEP_DIR
  valid_abc_fuzz.py --print SEED      write the program of SEED
  valid_abc_fuzz.py --check TORVEL FILE.abc ...
      translate given files under every option set (exit 1 on a finding)
  valid_abc_fuzz.py --reduce TORVEL FILE.abc
      shrink a failing file while its failure stays the same
"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

OPTION_SETS = [[], ['-os', '-ci'], ['-p'], ['-sane'], ['-sse64'], ['-a'],
               ['-l', '-os', '-ci', '-p', '-sane', '-sse64', '-a']]

INTS = [0, 1, 2, 3, 5, 7, 8, 10, 31, 32, 33, 63, 64, 255, 256, 1019, 1020, 1024, 2040, 2041, 8190,
        -1, -2, -3, -8, -12, 2147483647, 2147483648, -2147483648, -2147483649, 4294967295,
        4294967296, 9223372036854775807, -9223372036854775808, 72057594037927936]
REALS = ['0.0', '1.0', '-1.0', '2.5', '0.1', '1.0E300', '-4.9E-324', '3.0E38', '-0.0', '1.5']
FLOATS = ['0.0', '1.0', '-2.5', '1.0E-3', '3.0E38']
BIGS = ['9223372036854775808', '-9223372036854775809', '0x10000000000000000', '42', '-5', '0',
        '340282366920938463463374607431768211456', '9223372036854775807']

# Node kinds whose words the instructions may read: descriptor, arity.
CONSTRUCTORS = {'P': ('dP', 2), 'T': ('dT', 3), 'Q': ('dQ', 4), 'Z': ('dZ', 0), 'NIL': ('_Nil', 0),
                'CONS': ('Cons', 2), 'S1': ('dS', 1)}
BOXED = {'INT': 'I', 'BOOL': 'B', 'CHAR': 'C', 'REAL': 'R', 'FLOAT': 'Rs'}
# Array element kinds: name -> B word kind of an element ('a' for a node).
ELEMENTS = {'INT': 'i', 'INT32': 'i', 'REAL': 'r', 'REAL32': 'r', 'FLOAT': 'f', 'BOOL': 'b',
            'CHAR': 'c', '__': 'a', 'STRING': 'a'}
# Records: name -> (type letters, A fields, B field kinds, field 1 first).
RECORDS = {'rR': ('aii', 1, ['i', 'i']), 'rS': ('ri', 0, ['r', 'i']), 'rU': ('aRb', 1, ['r', 'b']),
           'rW': ('aaiir', 2, ['i', 'i', 'r'])}
UPDATABLE = ('EMPTY', 'TH', 'TH2')
LETTER = {'i': 'I', 'b': 'B', 'c': 'C', 'p': 'P', 'n': 'I', 'r': 'R', 'f': 'T'}

HEADER = """	.comp 920 010111010
	.module m_valid "valid"
	.desc dP eP _add_arg 2 0 "P"
	.desc dT eT _add_arg 3 0 "T"
	.desc dQ eQ _add_arg 4 0 "Q"
	.desc dS eS _add_arg 1 0 "S"
	.desc dZ eZ _ 0 0 "Z"
	.descexp dX eX _add_arg 2 0 "X"
	.desc0 dN 7 "N"
	.descn dD _ 1 0 "D"
	.descs dSel _ INT 1 2 "sel"
	.record rR aii 1 2 "R"
	.record rS ri 0 2 "S"
	.record rU aRb 1 2 "U"
	.record rW aaiir 2 3 "W"
	.caf cK 1 1
	.caf cB 0 2
	.string sS "str"
	.export f0
	.start f0
"""

TRAILER = """	.n 0 _
	.o 1 0
nSeven
	push_node _cycle_in_spine 0
	pushI 6
	pushI 7
	mulI
	fillI_b 0 0
	pop_b 1
	.d 1 0
	rtn
	.n 2 _
	.o 1 0
nPair
	push_node _cycle_in_spine 2
	fillh dP 2 2
	.d 1 0
	rtn
"""


def b_letters(types):
    """Type letters of B words, top first (types given bottom first)."""
    return ''.join(LETTER[t] for t in reversed(types))


class Function:
    def __init__(self, name, pa, pb, ra, rb):
        self.name, self.pa, self.pb, self.ra, self.rb = name, pa, pb, ra, rb


class Generator:
    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.lines = []
        self.label_count = 0
        self.functions = []
        self.A = []
        self.B = []

    # --- helpers -------------------------------------------------------
    def emit(self, text):
        self.lines.append('\t' + text)

    def label(self, name):
        self.lines.append(name)

    def new_label(self, prefix='l'):
        self.label_count += 1
        return '%s%d' % (prefix, self.label_count)

    def chance(self, p):
        return self.rng.random() < p

    def pick(self, seq):
        return self.rng.choice(seq)

    def a_where(self, pred):
        return [n for n in range(len(self.A)) if pred(self.A[-1 - n])]

    def b_where(self, pred):
        return [n for n in range(len(self.B)) if pred(self.B[-1 - n])]

    def b_top_is(self, *kinds):
        return len(self.B) >= len(kinds) and all(self.B[-1 - i] == k for i, k in enumerate(kinds))

    # --- making values of a kind ------------------------------------------
    def push_b_kind(self, kind, copy=True):
        if copy:
            found = self.b_where(lambda t: t == kind)
            if found and self.chance(0.6):
                self.emit('push_b %d' % self.pick(found))
                self.B.append(kind)
                return
        if kind == 'i':
            self.emit('pushI %d' % self.pick(INTS))
        elif kind == 'b':
            self.emit('pushB %s' % self.pick(['TRUE', 'FALSE']))
        elif kind == 'c':
            self.emit("pushC '%s'" % self.pick(['a', 'Z', '0']))
        elif kind == 'r':
            self.emit('pushR %s' % self.pick(REALS))
        elif kind == 'f':
            self.emit('pushRs %s' % self.pick(FLOATS))
        elif kind == 'p':
            self.emit('pushD %s' % self.pick(['dP', 'dT', 'dZ', 'dN']))
        elif kind == 'n':
            self.push_a_kind(self.pick(['INT', 'P']))
            self.emit('push_a_b 0')
            self.emit('pop_a 1')
            self.A.pop()
        self.B.append(kind)

    def push_a_kind(self, kind, copy=True):
        if copy:
            found = self.a_where(lambda t: t == kind or kind == 'ANY')
            if found and self.chance(0.4):
                n = self.pick(found)
                self.emit('push_a %d' % n)
                self.A.append(self.A[-1 - n])
                return
        rng = self.rng
        if kind == 'INT':
            if self.b_top_is('i') and self.chance(0.3):
                self.emit('buildI_b 0')
            else:
                self.emit('buildI %d' % self.pick(INTS))
        elif kind == 'BOOL':
            self.emit('buildB %s' % self.pick(['TRUE', 'FALSE']))
        elif kind == 'CHAR':
            self.emit("buildC '%s'" % self.pick(['a', 'q']))
        elif kind == 'REAL':
            self.emit('buildR %s' % self.pick(REALS))
        elif kind == 'FLOAT':
            self.emit('buildRs %s' % self.pick(FLOATS))
        elif kind == 'FILE':
            self.push_b_kind('i')
            self.push_b_kind('i')
            self.emit('buildF_b 0')
            self.emit('pop_b 2')
            del self.B[-2:]
        elif kind in CONSTRUCTORS:
            desc, arity = CONSTRUCTORS[kind]
            for _ in range(arity):
                self.push_a_kind(self.pick(['INT', 'ANY', 'Z', 'NIL']))
            self.emit('buildh %s %d' % (desc, arity))
            del self.A[len(self.A) - arity:]
        elif kind == 'TH':
            self.emit('build _ 0 nSeven')
        elif kind == 'TH2':
            self.push_a_kind('INT')
            self.push_a_kind('ANY')
            self.emit('build _ 2 nPair')
            del self.A[-2:]
        elif kind == 'EMPTY':
            self.emit('create')
        elif kind == 'FUN':
            self.emit('buildh dP 0')
        elif kind == 'BARR':
            self.push_a_kind('ARR:INT')
            self.emit('buildh ARRAY 1')
            self.A.pop()
        elif kind == 'STR':
            self.emit('buildAC "%s"' % self.pick(['', 'a', 'hello', 'x' * 9]))
        elif kind == 'ANY':
            self.push_a_kind(self.pick(['INT', 'Z', 'P', 'TH', 'NIL']))
            self.A[-1] = 'ANY'
            return
        elif kind.startswith('ARR:'):
            element = kind[4:]
            if element in RECORDS:
                letters, na, bkinds = RECORDS[element]
                self.push_b_kind('i', copy=False)
                self.emit('create_array_ %s %d %d' % (element, na, len(bkinds)))
                self.B.pop()
            elif rng.random() < 0.5 or ELEMENTS[element] == 'a':
                if ELEMENTS[element] == 'a':
                    self.push_a_kind('STR' if element == 'STRING' else 'ANY')
                else:
                    self.push_b_kind(ELEMENTS[element])
                self.push_b_kind('i', copy=False)
                self.emit('create_array %s 0 1' % element)
                self.B.pop()
                if ELEMENTS[element] == 'a':
                    self.A.pop()
                else:
                    self.B.pop()
            else:
                self.emit('pushI %d' % self.pick([0, 1, 3, 32, 33]))
                self.emit('create_array_ %s 0 1' % element)
        elif kind.startswith('REC:'):
            name = kind[4:]
            letters, na, bkinds = RECORDS[name]
            for k in reversed(bkinds):
                self.push_b_kind(k, copy=False)
            for _ in range(na):
                self.push_a_kind('ANY')
            self.emit('build_r %s %d %d 0 0' % (name, na, len(bkinds)))
            self.emit('update_a 0 %d' % na if na else 'no_op')
            if na:
                self.emit('pop_a %d' % na)
                del self.A[len(self.A) - na:]
            self.emit('pop_b %d' % len(bkinds))
            del self.B[len(self.B) - len(bkinds):]
        else:
            raise ValueError(kind)
        self.A.append(kind)

    def normalise(self, a_shape, b_shape):
        """Brings the stacks to the given kinds (bottom first)."""
        for stack, shape, kind in ((self.A, a_shape, 'a'), (self.B, b_shape, 'b')):
            common = 0
            while common < len(stack) and common < len(shape) and (
                    stack[common] == shape[common] or (kind == 'a' and shape[common] == 'ANY')):
                common += 1
            if self.chance(0.2):
                common = max(0, common - self.rng.randint(0, 2))
            extra = len(stack) - common
            if extra:
                self.emit('pop_%s %d' % (kind, extra))
                del stack[common:]
        for k in b_shape[len(self.B):]:
            self.push_b_kind(k)
        for k in a_shape[len(self.A):]:
            self.push_a_kind(k)
        # Pushing B words for A kinds (FILE, records) leaves B as it was.
        assert len(self.A) == len(a_shape) and self.B == list(b_shape), (self.A, a_shape, self.B, b_shape)
        self.A[:] = a_shape

    # --- instruction families ------------------------------------------------
    def step(self):
        rng = self.rng
        choice = rng.random()
        families = [
            (8, self.basic), (4, self.stack_moves), (4, self.build), (3, self.fill), (3, self.args),
            (3, self.arrays), (1, self.records), (1, self.strings), (1, self.descriptors),
            (1.5, self.call), (0.7, self.eval_call), (0.5, self.ccall), (0.3, self.runtime_call),
            (0.3, self.big), (0.3, self.caf), (0.2, self.misc), (2, self.fields), (0.5, self.more)]
        total = sum(w for w, _ in families)
        x = choice * total
        for w, f in families:
            x -= w
            if x <= 0:
                f()
                return
        families[0][1]()

    def basic(self):
        rng = self.rng
        ops = [
            ('addI', 'ii', 'i'), ('subI', 'ii', 'i'), ('mulI', 'ii', 'i'), ('divI', 'ii', 'i'),
            ('remI', 'ii', 'i'), ('divU', 'ii', 'i'), ('remU', 'ii', 'i'), ('floordivI', 'ii', 'i'),
            ('modI', 'ii', 'i'), ('and%', 'ii', 'i'), ('or%', 'ii', 'i'), ('xor%', 'ii', 'i'),
            ('shiftl%', 'ii', 'i'), ('shiftr%', 'ii', 'i'), ('shiftrU', 'ii', 'i'), ('rotl%', 'ii', 'i'),
            ('rotr%', 'ii', 'i'), ('negI', 'i', 'i'), ('not%', 'i', 'i'), ('incI', 'i', 'i'),
            ('decI', 'i', 'i'), ('ItoC', 'i', 'c'), ('CtoI', 'c', 'i'), ('eqI', 'ii', 'b'),
            ('gtI', 'ii', 'b'), ('ltI', 'ii', 'b'), ('gtU', 'ii', 'b'), ('ltU', 'ii', 'b'),
            ('eqC', 'cc', 'b'), ('gtC', 'cc', 'b'), ('ltC', 'cc', 'b'), ('eqB', 'bb', 'b'),
            ('andB', 'bb', 'b'), ('orB', 'bb', 'b'), ('notB', 'b', 'b'),
            ('addIo', 'ii', 'bi'), ('subIo', 'ii', 'bi'), ('mulIo', 'ii', 'bi'),
            ('addLU', 'iii', 'ii'), ('subLU', 'iii', 'ii'), ('mulUUL', 'ii', 'ii'), ('divLU', 'iii', 'ii'),
            ('addR', 'rr', 'r'), ('subR', 'rr', 'r'), ('mulR', 'rr', 'r'), ('divR', 'rr', 'r'),
            ('negR', 'r', 'r'), ('absR', 'r', 'r'), ('sqrtR', 'r', 'r'), ('eqR', 'rr', 'b'),
            ('gtR', 'rr', 'b'), ('ltR', 'rr', 'b'), ('addRs', 'ff', 'f'), ('subRs', 'ff', 'f'),
            ('mulRs', 'ff', 'f'), ('divRs', 'ff', 'f'), ('negRs', 'f', 'f'), ('absRs', 'f', 'f'),
            ('sqrtRs', 'f', 'f'), ('eqRs', 'ff', 'b'), ('gtRs', 'ff', 'b'), ('ltRs', 'ff', 'b'),
            ('ItoR', 'i', 'r'), ('RtoI', 'r', 'i'), ('ItoRs', 'i', 'f'), ('RstoI', 'f', 'i'),
            ('RstoR', 'f', 'r'), ('RtoRs', 'r', 'f'),
            ('acosR', 'r', 'r'), ('sinR', 'r', 'r'), ('expR', 'r', 'r'), ('lnR', 'r', 'r'),
            ('log10R', 'r', 'r'), ('tanR', 'r', 'r'), ('powR', 'rr', 'r'), ('entierR', 'r', 'i'),
            ('ceilingR', 'r', 'i'), ('truncateR', 'r', 'i'), ('ItoP', 'i', 'i')]
        fitting = [op for op in ops if self.b_top_is(*op[1])]
        name, ins, outs = self.pick(fitting if fitting and self.chance(0.7) else ops)
        # Operands: reuse words of the right kinds when they are on top,
        # otherwise push fresh ones (constants make the rewrites fire).
        if not self.b_top_is(*ins):
            for k in reversed(ins):
                self.push_b_kind(k)
        self.emit(name)
        del self.B[len(self.B) - len(ins):]
        self.B.extend(reversed(outs))
        if self.chance(0.15):
            self.compare_constant()

    def compare_constant(self):
        forms = []
        for n in self.b_where(lambda t: t == 'i'):
            forms.append('eqI_b %d %d' % (self.pick(INTS), n))
        for n in self.b_where(lambda t: t == 'b'):
            forms.append('eqB_b %s %d' % (self.pick(['TRUE', 'FALSE']), n))
        for n in self.b_where(lambda t: t == 'c'):
            forms.append("eqC_b 'a' %d" % n)
        for n in self.b_where(lambda t: t == 'r'):
            forms.append('eqR_b %s %d' % (self.pick(REALS), n))
        for n in self.b_where(lambda t: t == 'f'):
            forms.append('eqRs_b %s %d' % (self.pick(FLOATS), n))
        for n in self.a_where(lambda t: t == 'INT'):
            forms.append('eqI_a %d %d' % (self.pick(INTS), n))
        for n in self.a_where(lambda t: t == 'BOOL'):
            forms.append('eqB_a TRUE %d' % n)
        for n in self.a_where(lambda t: t == 'CHAR'):
            forms.append("eqC_a 'q' %d" % n)
        for n in self.a_where(lambda t: t == 'REAL'):
            forms.append('eqR_a %s %d' % (self.pick(REALS), n))
        for n in self.a_where(lambda t: t == 'FLOAT'):
            forms.append('eqRs_a %s %d' % (self.pick(FLOATS), n))
        if forms:
            self.emit(self.pick(forms))
            self.B.append('b')

    def stack_moves(self):
        rng = self.rng
        r = rng.randrange(9)
        if r == 0 and self.A:
            n = rng.randrange(len(self.A))
            self.emit('push_a %d' % n)
            self.A.append(self.A[-1 - n])
        elif r == 1 and self.B:
            n = rng.randrange(len(self.B))
            self.emit('push_b %d' % n)
            self.B.append(self.B[-1 - n])
        elif r == 2 and len(self.A) > 1:
            m, n = rng.randrange(len(self.A)), rng.randrange(len(self.A))
            op = self.pick(['update_a', 'updatepop_a'])
            if op == 'updatepop_a':
                n = max(n, 1) if len(self.A) > 1 else n
                m = rng.randrange(n + 1) if n else 0
            self.emit('%s %d %d' % (op, m, n))
            self.A[-1 - n] = self.A[-1 - m]
            if op == 'updatepop_a':
                del self.A[len(self.A) - n:]
        elif r == 3 and len(self.B) > 1:
            m, n = rng.randrange(len(self.B)), rng.randrange(len(self.B))
            op = self.pick(['update_b', 'updatepop_b'])
            if op == 'updatepop_b':
                m = rng.randrange(n + 1) if n else 0
            self.emit('%s %d %d' % (op, m, n))
            self.B[-1 - n] = self.B[-1 - m]
            if op == 'updatepop_b':
                del self.B[len(self.B) - n:]
        elif r == 4 and self.A:
            n = rng.randint(1, min(3, len(self.A)))
            self.emit('pop_a %d' % n)
            del self.A[len(self.A) - n:]
        elif r == 5 and self.B:
            n = rng.randint(1, min(3, len(self.B)))
            self.emit('pop_b %d' % n)
            del self.B[len(self.B) - n:]
        elif r == 6 and self.A:
            n = rng.randrange(len(self.A))
            self.emit('push_a_b %d' % n)
            self.B.append('n')
        elif r == 7:
            found = self.b_where(lambda t: t == 'n')
            if found:
                self.emit('push_b_a %d' % self.pick(found))
                self.A.append('ANY')
        else:
            self.push_b_kind(self.pick('iiibcrfp'))

    def build(self):
        kind = self.pick(['INT', 'BOOL', 'CHAR', 'REAL', 'FLOAT', 'FILE', 'P', 'T', 'Q', 'Z', 'NIL',
                          'CONS', 'S1', 'TH', 'TH2', 'EMPTY', 'FUN', 'STR', 'REC:rR', 'REC:rS',
                          'REC:rU', 'REC:rW'])
        rng = self.rng
        if kind == 'INT' and self.b_where(lambda t: t == 'i') and self.chance(0.5):
            self.emit('buildI_b %d' % self.pick(self.b_where(lambda t: t == 'i')))
            self.A.append('INT')
            return
        for box, letter in (('BOOL', 'B'), ('CHAR', 'C'), ('REAL', 'R'), ('FLOAT', 'Rs')):
            word = {'BOOL': 'b', 'CHAR': 'c', 'REAL': 'r', 'FLOAT': 'f'}[box]
            found = self.b_where(lambda t: t == word)
            if kind == box and found and self.chance(0.6):
                self.emit('build%s_b %d' % (letter, self.pick(found)))
                self.A.append(box)
                return
        if kind == 'TUP' or (kind == 'P' and self.chance(0.2)):
            n = rng.randint(2, 5)
            for _ in range(n):
                self.push_a_kind('ANY')
            self.emit('buildh _Tuple %d' % n)
            del self.A[len(self.A) - n:]
            self.A.append('ANY')
            return
        if kind == 'REC:rR' and self.chance(0.3):
            # build_u: a thunk with A and B words.
            self.push_a_kind('ANY')
            self.push_b_kind('i')
            self.emit('build_u _ 1 1 nU')
            self.A.pop()
            self.B.pop()
            self.A.append('ANY')
            return
        self.push_a_kind(kind, copy=False)

    def fill(self):
        rng = self.rng
        targets = self.a_where(lambda t: t in UPDATABLE)
        if not targets:
            self.push_a_kind(self.pick(['EMPTY', 'EMPTY', 'TH']))
            targets = [0]
        t = self.pick(targets)
        r = rng.randrange(24)
        if r == 0:
            self.emit('fillI %d %d' % (self.pick(INTS), t)); self.A[-1 - t] = 'INT'
        elif r == 1:
            self.emit('fillB TRUE %d' % t); self.A[-1 - t] = 'BOOL'
        elif r == 2:
            self.emit("fillC 'z' %d" % t); self.A[-1 - t] = 'CHAR'
        elif r == 3:
            self.emit('fillR %s %d' % (self.pick(REALS), t)); self.A[-1 - t] = 'REAL'
        elif r == 4:
            self.emit('fillRs %s %d' % (self.pick(FLOATS), t)); self.A[-1 - t] = 'FLOAT'
        elif r in (5, 6, 7, 8, 9):
            box, word = [('INT', 'i'), ('BOOL', 'b'), ('CHAR', 'c'), ('REAL', 'r'), ('FLOAT', 'f')][r - 5]
            found = self.b_where(lambda k: k == word)
            if not found:
                self.push_b_kind(word)
                found = [0]
            letter = BOXED[box]
            self.emit('fill%s_b %d %d' % (letter, self.pick(found), t)); self.A[-1 - t] = box
        elif r == 10:
            if not self.b_top_is('i', 'i'):
                self.push_b_kind('i'); self.push_b_kind('i')
            self.emit('fillF_b 0 %d' % t); self.A[-1 - t] = 'FILE'
        elif r in (11, 12):
            kind = self.pick(['P', 'T', 'Q', 'Z', 'S1', 'CONS'])
            desc, arity = CONSTRUCTORS[kind]
            for _ in range(arity):
                self.push_a_kind('ANY')
            t += arity
            self.emit('fillh %s %d %d' % (desc, arity, t))
            del self.A[len(self.A) - arity:]
            self.A[-1 - (t - arity)] = kind
        elif r == 13:
            self.emit('fill _ 0 nSeven %d' % t); self.A[-1 - t] = 'TH'
        elif r == 14:
            self.push_a_kind('INT'); self.push_a_kind('ANY')
            self.emit('fill _ 2 nPair %d' % (t + 2))
            del self.A[-2:]
            self.A[-1 - t] = 'TH2'
        elif r == 15:
            kind = self.pick(['P', 'T', 'Q', 'S1'])
            desc, arity = CONSTRUCTORS[kind]
            bits = '1' + ''.join(self.pick('01') for _ in range(arity))
            if kind == 'P' and self.chance(0.5):
                bits = '1' + '1' * arity
            popped = bits[1:].count('1')
            for _ in range(popped):
                self.push_a_kind('ANY')
            self.emit('fill1 %s %d %d %s' % (desc, arity, t + popped, bits))
            del self.A[len(self.A) - popped:]
            # A node whose words were not all written is only safe to read
            # where it was written: keep it out of reads.
            self.A[-1 - t] = kind if popped == arity else 'ANY'
        elif r == 16:
            found = self.a_where(lambda k: k in ('T', 'Q'))
            if found:
                s = self.pick(found)
                kind = self.A[-1 - s]
                desc, arity = CONSTRUCTORS[kind]
                bits = '1' + ''.join(self.pick('01') for _ in range(arity))
                popped = bits[1:].count('1')
                for _ in range(popped):
                    self.push_a_kind('ANY')
                self.emit('fill2 %s %d %d %s' % (desc, arity, s + popped, bits))
                del self.A[len(self.A) - popped:]
        elif r == 17:
            found = self.a_where(lambda k: k in ('T', 'Q'))
            if found:
                s = self.pick(found)
                kind = self.A[-1 - s]
                self.emit('push_a %d' % s)
                self.A.append(kind)
                desc, arity = CONSTRUCTORS[kind]
                bits = '1' + ''.join(self.pick('01') for _ in range(arity))
                popped = bits[1:].count('1')
                for _ in range(popped):
                    self.push_a_kind('ANY')
                t2 = t + 1 + popped
                self.emit('fill3 %s %d %d %s' % (desc, arity, t2, bits))
                del self.A[len(self.A) - popped - 1:]
                self.A[-1 - t] = kind
                self.A[-1 - s] = 'ANY'
        elif r == 18:
            self.push_a_kind('ANY'); self.push_b_kind('i')
            self.emit('fill_u _ 1 1 nU %d' % (t + 1))
            self.A.pop(); self.B.pop()
            self.A[-1 - t] = 'ANY'
        elif r == 19:
            bits = self.pick(['100', '111', '110', '101'])
            popped = bits[1:].count('1')
            for _ in range(popped):
                self.push_a_kind('ANY')
            self.emit('fillcp _ 2 nPair %d %s' % (t + popped, bits))
            del self.A[len(self.A) - popped:]
            self.A[-1 - t] = 'ANY'
        elif r == 20:
            sources = [n for n in range(len(self.A)) if n != t]
            if sources:
                m = self.pick(sources)
                self.emit('fill_a %d %d' % (m, t))
                self.A[-1 - t] = self.A[-1 - m]
        elif r == 21:
            self.emit('set_entry nSeven %d' % t)
            self.A[-1 - t] = 'TH'
        elif r == 22:
            name = self.pick(list(RECORDS))
            letters, na, bkinds = RECORDS[name]
            for k in reversed(bkinds):
                self.push_b_kind(k, copy=False)
            for _ in range(na):
                self.push_a_kind('ANY')
            self.emit('fill_r %s %d %d %d 0 0' % (name, na, len(bkinds), t + na))
            self.A[-1 - t - na] = 'REC:' + name
        else:
            name = self.pick(list(RECORDS))
            letters, na, bkinds = RECORDS[name]
            op = self.pick(['fill1_r', 'fill2_r', 'fill3_r']) if self.A[-1 - t] == 'REC:' + name else 'fill1_r'
            bits = '1' * (1 + na + len(bkinds))
            if op != 'fill1_r':
                bits = '0' + ''.join(self.pick('01') for _ in range(na + len(bkinds)))
            wa = bits[1:1 + na].count('1')
            wb = [k for k, c in zip(bkinds, bits[1 + na:]) if c == '1']
            for k in reversed(wb):
                self.push_b_kind(k, copy=False)
            for _ in range(wa):
                self.push_a_kind('ANY')
            if True:
                self.emit('%s %s %d %d %d %s' % (op, name, na, len(bkinds), t + wa, bits))
            del self.A[len(self.A) - wa:]
            del self.B[len(self.B) - len(wb):]
            self.A[-1 - t] = 'REC:' + name if op == 'fill1_r' and '0' not in bits else self.A[-1 - t]
            if op == 'fill1_r' and '0' in bits:
                self.A[-1 - t] = 'ANY'

    def args(self):
        rng = self.rng
        nodes = self.a_where(lambda t: t in ('P', 'T', 'Q', 'S1', 'CONS'))
        if not nodes:
            self.push_a_kind(self.pick(['P', 'T', 'Q', 'S1']), copy=False)
            nodes = [0]
        a = self.pick(nodes)
        kind = self.A[-1 - a]
        desc, n = CONSTRUCTORS[kind]
        r = rng.randrange(8)
        if r == 0:
            self.emit('push_arg %d %d %d' % (a, n, rng.randint(1, n)))
            self.A.append('ANY')
        elif r in (1, 2):
            m = rng.randint(0, n)
            self.emit('%s %d %d %d' % (self.pick(['push_args', 'push_wl_args', 'push_args_u']), a, n, m))
            self.A.extend(['ANY'] * m)
        elif r == 3:
            self.emit('push_a %d' % a)
            self.emit('repl_arg %d %d' % (n, rng.randint(1, n)))
            self.A.append('ANY')
        elif r == 4:
            self.emit('push_a %d' % a)
            m = rng.randint(0, n) if self.chance(0.3) else n
            self.emit('repl_args %d %d' % (n, m))
            self.A.extend(['ANY'] * m)
        elif r == 5:
            self.emit('eq_desc %s %d %d' % (self.pick(['dP', 'dT', 'dQ', desc]), n, a))
            self.B.append('b')
        elif r == 6:
            self.emit('create')
            self.emit('del_args %d %d 0' % (a + 1, 1 if n >= 1 else 0))
            self.A.append('ANY')
        else:
            th = self.a_where(lambda t: t in ('TH', 'TH2'))
            if th and self.A[-1] in ('TH', 'TH2'):
                count = 2 if self.A[-1] == 'TH2' else 0
                self.emit('push_node %s %d' % (self.pick(['_cycle_in_spine', '__']), count))
                self.A.extend(['ANY'] * count)
                self.A[-1 - count] = 'EMPTY' if count == 2 else self.A[-1 - count]
            elif self.A[-1] == 'TH2' or (self.A and self.A[-1] == 'EMPTY'):
                self.emit('push_node_u _cycle_in_spine 0 0')

    def fields(self):
        kinds = {'INT': ('pushI_a', 'i'), 'BOOL': ('pushB_a', 'b'), 'CHAR': ('pushC_a', 'c'),
                 'REAL': ('pushR_a', 'r'), 'FLOAT': ('pushRs_a', 'f')}
        found = self.a_where(lambda t: t in kinds or t == 'FILE' or t == 'BARR')
        if not found or self.chance(0.2):
            self.push_a_kind(self.pick(list(kinds) + ['FILE']), copy=False)
            found = [0]
        a = self.pick(found)
        kind = self.A[-1 - a]
        if kind == 'FILE':
            self.emit('pushF_a %d' % a)
            self.B.extend(['i', 'i'])
        elif kind == 'BARR':
            self.emit('%s %d' % (self.pick(['pushA_a', 'push_array']), a))
            self.A.append('ARR:INT')
        else:
            name, word = kinds[kind]
            self.emit('%s %d' % (name, a))
            self.B.append(word)

    def more(self):
        rng = self.rng
        r = rng.randrange(12)
        if r == 0:
            self.push_a_kind('ARR:INT')
            self.emit('buildh ARRAY 1')
            self.A[-1] = 'BARR'
        elif r == 1:
            self.push_b_kind('i')
            self.push_b_kind('i')
            self.emit('fillcaf cB 0 2')
        elif r == 2:
            self.push_b_kind('i')
            self.push_a_kind('ANY')
            self.emit('fillcaf cK 1 1')
        elif r == 3 and self.A:
            self.emit('%s %d' % (self.pick(['print_symbol', 'print_symbol_sc']), rng.randrange(len(self.A))))
        elif r == 4:
            self.emit('print_sc "%s"' % self.pick(['a', 'xyz']))
        elif r == 5:
            self.emit(self.pick(['pushL', 'pushLc']) + ' c_fun1')
            self.B.append('p')
        elif r == 6:
            recs = self.a_where(lambda t: t.startswith('REC:'))
            if recs:
                a = self.pick(recs)
                letters, na, bkinds = RECORDS[self.A[-1 - a][4:]]
                ao, an = (1, rng.randint(0, na)) if na else (1, 0)
                bo = 1
                bn = rng.randint(0, len(bkinds))
                self.emit('push_r_arg_u %d %d %d %d %d %d %d' % (a, na, len(bkinds), ao, an, bo, bn))
                self.B.extend(reversed(bkinds[:bn]))
                self.A.extend(['ANY'] * an)
        elif r == 7:
            recs = self.a_where(lambda t: t.startswith('REC:'))
            if recs and self.A[-1].startswith('REC:'):
                letters, na, bkinds = RECORDS[self.A[-1][4:]]
                if na:
                    n = rng.randint(0, na)
                    self.emit('repl_r_args_a %d %d 1 %d' % (na, len(bkinds), n))
                    self.A.pop()
                    self.A.extend(['ANY'] * n)
        elif r == 8:
            self.push_b_kind('p')
            self.emit('push_r_arg_t')
            self.B[-1] = 'i'
        elif r == 9:
            nodes = self.a_where(lambda t: t in ('P', 'T', 'Q', 'S1', 'CONS'))
            if nodes:
                a = self.pick(nodes)
                desc, n = CONSTRUCTORS[self.A[-1 - a]]
                self.emit('pushI %d' % n)
                self.emit('pushI %d' % self.pick([1, 2] if n >= 2 else [1]))
                if self.chance(0.5):
                    self.emit('pushI 0')
                    self.emit('addI')
                self.emit('push_arg_b %d' % a)
                self.A.append('ANY')
        elif r == 10:
            targets = self.a_where(lambda t: t in UPDATABLE)
            if targets:
                t = self.pick(targets)
                self.push_a_kind('ANY')
                self.push_b_kind('i')
                self.emit('fillcp_u _ 1 1 nU %d %s' % (t + 1, self.pick(['111', '110', '101', '100'])))
                self.A.pop()
                self.B.pop()
                self.A[-1 - t] = 'ANY'
        else:
            self.push_b_kind('r')
            self.emit(self.pick(['cosR', 'asinR', 'atanR']))


    def arrays(self):
        rng = self.rng
        arrays = self.a_where(lambda t: t.startswith('ARR:') or t == 'STR')
        if not arrays or self.chance(0.3):
            element = self.pick(list(ELEMENTS) + list(RECORDS))
            self.push_a_kind('ARR:' + element if element != 'CHAR' else 'STR', copy=False)
            arrays = [0]
        a = self.pick(arrays)
        kind = self.A[-1 - a]
        element = 'CHAR' if kind == 'STR' else kind[4:]
        if element in RECORDS:
            letters, na, bkinds = RECORDS[element]
            ab = (na, len(bkinds))
        else:
            ab = (0, 1)
            if ELEMENTS[element] == 'a':
                ab = (1, 0)
        r = rng.randrange(6)
        if r == 1 and self.chance(0.5):
            self.swap(kind, element, ab)
            return
        if r == 0 and a:
            self.emit('push_a %d' % a)
            self.A.append(kind)
            self.emit('push_arraysize %s %d %d' % (element, ab[0], ab[1]))
            self.A.pop()
            self.B.append('i')
            return
        op = self.pick(['select', 'select', 'update', 'replace'])
        if op == 'replace' and element in RECORDS:
            op = 'update'
        if op != 'select':
            self.push_element_value(element)
        # The index: a constant, a variable, or one plus or minus a constant.
        index = rng.randrange(4)
        if index == 0 or not self.b_where(lambda t: t == 'i'):
            self.emit('pushI %d' % self.pick([0, 1, 2, 3, 1019, 1020, 2040, 2041, 8190, -1, 4294967295]))
        else:
            self.emit('push_b %d' % self.pick(self.b_where(lambda t: t == 'i')))
            if index == 2:
                self.emit('pushI %d' % self.pick([1, 2, 3, 1000, 2000]))
                self.emit(self.pick(['addI', 'subI']))
            elif index == 3:
                self.emit('pushI %d' % self.pick([1, 2, 7]))
                self.emit('addI')
        na_element = self.count_element_a(element) if op != 'select' else 0
        self.emit('push_a %d' % (a + na_element))
        self.emit('%s %s %d %d' % (op, element, ab[0], ab[1]))
        if op == 'select':
            self.push_element(element, ab)
        elif op == 'update':
            self.drop_element(element)
            self.emit('update_a 0 %d' % (a + 1))
            self.emit('pop_a 1')
        elif ELEMENTS[element] != 'a':
            # The old element took the new one's place; the array is on top.
            self.emit('pop_a 1')
        else:
            # The array took the new element's place, the old element is on top.
            self.A[-1] = kind
            self.A.append('STR' if element == 'STRING' else 'ANY')

    def swap(self, kind, element, ab):
        """v = x[i]; w = y[j]; x[i] := w; y[j] := v on two arrays of one
        kind (perhaps the same one): selects before updates in one block."""
        rng = self.rng
        arrays = self.a_where(lambda t: t == kind)
        x, y = self.pick(arrays), self.pick(arrays)
        i, j = self.pick([0, 1, 3, 13]), self.pick([0, 2, 13])
        na, nb = self.count_element_a(element), self.count_element_b(element)
        self.emit('pushI %d' % i)
        self.emit('push_a %d' % x)
        self.emit('select %s %d %d' % (element, ab[0], ab[1]))
        self.emit('pushI %d' % j)
        self.emit('push_a %d' % (y + na))
        self.emit('select %s %d %d' % (element, ab[0], ab[1]))
        # Stacks: v below w (na A and nb B words each).  x[i] := w.
        self.emit('pushI %d' % i)
        self.emit('push_a %d' % (x + na + na))
        self.emit('update %s %d %d' % (element, ab[0], ab[1]))
        self.emit('update_a 0 %d' % (x + na + 1))
        self.emit('pop_a 1')
        # y[j] := v.
        self.emit('pushI %d' % j)
        self.emit('push_a %d' % (y + na))
        self.emit('update %s %d %d' % (element, ab[0], ab[1]))
        self.emit('update_a 0 %d' % (y + 1))
        self.emit('pop_a 1')

    def count_element_a(self, element):
        if element in RECORDS:
            return RECORDS[element][1]
        return 1 if ELEMENTS[element] == 'a' else 0

    def count_element_b(self, element):
        if element in RECORDS:
            return len(RECORDS[element][2])
        return 0 if ELEMENTS[element] == 'a' else 1

    def push_element(self, element, ab):
        if element in RECORDS:
            letters, na, bkinds = RECORDS[element]
            self.B.extend(reversed(bkinds))
            self.A.extend(['ANY'] * na)
        elif ELEMENTS[element] == 'a':
            self.A.append('STR' if element == 'STRING' else 'ANY')
        else:
            self.B.append(ELEMENTS[element])

    def push_element_value(self, element):
        if element in RECORDS:
            letters, na, bkinds = RECORDS[element]
            for k in reversed(bkinds):
                self.push_b_kind(k)
            for _ in range(na):
                self.push_a_kind('ANY')
        elif ELEMENTS[element] == 'a':
            self.push_a_kind('STR' if element == 'STRING' else 'ANY')
        else:
            self.push_b_kind(ELEMENTS[element])

    def drop_element(self, element):
        na, nb = self.count_element_a(element), self.count_element_b(element)
        del self.B[len(self.B) - nb:]
        del self.A[len(self.A) - na:]

    def records(self):
        recs = self.a_where(lambda t: t.startswith('REC:'))
        if not recs:
            self.push_a_kind('REC:' + self.pick(list(RECORDS)), copy=False)
            recs = [0]
        a = self.pick(recs)
        name = self.A[-1 - a][4:]
        letters, na, bkinds = RECORDS[name]
        nb = len(bkinds)
        r = self.rng.randrange(7)
        if r == 0:
            self.emit('push_r_args %d %d %d' % (a, na, nb))
            self.B.extend(reversed(bkinds)); self.A.extend(['ANY'] * na)
        elif r == 1 and nb:
            o = self.rng.randint(1, nb)
            n = self.rng.randint(0, nb - o + 1)
            self.emit('push_r_args_b %d %d %d %d %d' % (a, na, nb, o, n))
            self.B.extend(reversed(bkinds[o - 1:o - 1 + n]))
        elif r == 2 and na:
            o = self.rng.randint(1, na)
            n = self.rng.randint(0, na - o + 1)
            self.emit('push_r_args_a %d %d %d %d %d' % (a, na, nb, o, n))
            self.A.extend(['ANY'] * n)
        elif r == 3:
            self.emit('push_a %d' % a)
            self.emit('repl_r_args %d %d' % (na, nb))
            self.B.extend(reversed(bkinds)); self.A.extend(['ANY'] * na)
        elif r == 4:
            self.emit('push_r_args_u %d %d %d' % (a, na, nb))
            self.B.extend(reversed(bkinds)); self.A.extend(['ANY'] * na)
        elif r == 5:
            self.emit('push_t_r_a %d' % a)
            self.B.append('p')
        else:
            self.emit('is_record %d' % a)
            self.B.append('b')

    def strings(self):
        strs = self.a_where(lambda t: t == 'STR')
        while len(strs) < 2:
            self.push_a_kind('STR', copy=False)
            strs = self.a_where(lambda t: t == 'STR')
        a, b = self.pick(strs), self.pick(strs)
        r = self.rng.randrange(8)
        if r == 0:
            self.emit('catS %d %d %d' % (a, b, self.pick(strs)))
            self.A.append('STR')
        elif r == 1:
            self.emit('cmpS %d %d' % (a, b))
            self.B.append('i')
        elif r == 2:
            self.emit('push_a %d' % a)
            self.emit('eqAC_a "%s"' % self.pick(['', 'hello', 'abcdefghi']))
            self.B.append('b')
        elif r in (3, 4):
            self.push_b_kind('i'); self.push_b_kind('i')
            if r == 3:
                self.emit('sliceS %d %d' % (a, b))
                del self.B[-2:]
                self.A.append('STR')
            else:
                self.B[-2] = 'c'
                self.emit('pushC \'x\'')
                self.emit('update_b 0 2')
                self.emit('pop_b 1')
                self.emit('updateS %d %d' % (a, b))
                del self.B[-2:]
                self.A.append('STR')
        elif r == 5:
            self.push_b_kind('c')
            self.emit('CtoAC')
            self.B.pop()
            self.A.append('STR')
        elif r == 6:
            self.emit('eq_symbol %d %d' % (a, b))
            self.B.append('b')
        else:
            self.emit('pushzs "%s"' % self.pick(['', 'abc', 'abcd']))
            self.B.append('p')

    def descriptors(self):
        r = self.rng.randrange(7)
        if not self.A:
            self.push_a_kind('ANY')
        a = self.rng.randrange(len(self.A))
        if r == 0:
            self.emit('pushD_a %d' % a)
            self.B.append('p')
            if self.chance(0.5):
                self.emit('get_desc_flags_b')
                self.B[-1] = 'i'
        elif r == 1:
            self.emit('get_node_arity %d' % a)
            self.B.append('i')
        elif r == 2:
            self.emit('eq_nulldesc %s %d' % (self.pick(['dP', 'dT', 'Cons']), a))
            self.B.append('b')
        elif r == 3:
            self.emit('pushD_a %d' % a)
            self.emit('eq_desc_b %s %d' % (self.pick(['dP', 'INT', 'dZ']), self.rng.randint(0, 2)))
            self.B.append('b')
        elif r == 4:
            self.emit('pushD dN')
            if self.chance(0.5):
                self.emit('eqD_b dZ 0')
                self.emit('pop_b 1')
            self.emit('get_desc0_number')
            self.B.append('i')
        elif r == 5:
            b = self.rng.randrange(len(self.A))
            self.emit('.keep %d %d' % (a, b))
        else:
            self.emit('get_desc_arity %d' % a)
            self.B.append('i')

    def push_params(self, f):
        for k in f.pb:
            self.push_b_kind(k)
        for k in f.pa:
            self.push_a_kind(k)

    def call(self):
        f = self.pick(self.functions)
        self.push_params(f)
        self.emit('.d %d %d %s' % (len(f.pa), len(f.pb), b_letters(f.pb)))
        self.emit('jsr %s' % f.name)
        del self.A[len(self.A) - len(f.pa):]
        del self.B[len(self.B) - len(f.pb):]
        self.A.extend(f.ra)
        self.B.extend(f.rb)
        self.emit('.o %d %d %s' % (len(f.ra), len(f.rb), b_letters(f.rb)))

    def eval_call(self):
        rng = self.rng
        r = rng.randrange(3)
        if r == 0 or not self.A:
            if not self.A or self.chance(0.3):
                self.push_a_kind('TH')
            n = rng.randrange(len(self.A))
            self.emit('jsr_eval %d' % n)
            if self.A[-1 - n] in ('TH', 'TH2'):
                self.A[-1 - n] = 'ANY'
        elif r == 1:
            n = rng.randint(1, 3)
            for _ in range(n):
                self.push_a_kind('ANY')
            self.push_a_kind('FUN', copy=False)
            self.emit('jsr_ap %d' % n)
            del self.A[len(self.A) - n - 1:]
            self.A.append('ANY')
        else:
            self.push_a_kind('TH')
            self.emit('jsr_eval 0')
            self.A[-1] = 'ANY'

    CCALLS = [
        # type string, B arguments (top first), A arguments, B results (top first), A results
        ('I:I', 'i', 0, 'i', []), ('II:I', 'ii', 0, 'i', []), ('IIIIII:I', 'iiiiii', 0, 'i', []),
        ('IIIIIIIII:p', 'iiiiiiiii', 0, 'i', []), ('R:R', 'r', 0, 'r', []), ('RR:R', 'rr', 0, 'r', []),
        ('rI:p', 'ri', 0, 'i', []), ('RIRI:I', 'riri', 0, 'i', []), ('I-', 'i', 0, '', []),
        ('-', '', 0, '', []), ('II-', 'ii', 0, '', []), ('I-II', 'i', 0, 'ii', []),
        ('I-RI', 'i', 0, 'ri', []), ('S:I', '', 1, 'i', []), ('s:p', '', 1, 'i', []),
        ('A:I', '', 1, 'i', []), ('GI:I', 'i', 0, 'i', []), ('I:S', 'i', 0, '', ['STR']),
        ('p:Ai', 'i', 0, '', ['ARR:INT']), ('p:Ar', 'i', 0, '', ['ARR:REAL']),
        ('FI:I', 'pi', 0, 'i', []), ('IF:I', 'ip', 0, 'i', []), ('I:V:I', 'i', 0, '', []),
        ('Ip:I:p', 'ii', 0, 'i', []), (':p', '', 0, 'i', []), ('I:VI', 'i', 0, 'i', []),
        ('IRIRIRIR:R', 'iriririr', 0, 'r', []), ('pR-pR', 'ir', 0, 'ir', []),
        ('SII:S', 'ii', 1, '', ['STR']), ('II:I:II', 'ii', 0, 'i', []), ('pF*[8]:I', 'ip', 0, 'i', []),
    ]

    def ccall(self):
        types, b_args, a_args, b_results, a_results = self.pick(self.CCALLS)
        kept = types.split(':')[2] if types.count(':') == 2 else ''
        for k in kept[::-1]:
            self.push_b_kind('i')
        for k in b_args[::-1]:
            self.push_b_kind(k)
        for _ in range(a_args):
            self.push_a_kind(self.pick(['STR', 'ARR:INT']) if 'A' in types else 'STR')
        self.emit('ccall c_fun%d "%s"' % (self.rng.randrange(3), types))
        del self.B[len(self.B) - len(b_args):]
        del self.A[len(self.A) - a_args:]
        self.B.extend(reversed(b_results))
        self.A.extend(a_results)

    def runtime_call(self):
        r = self.rng.randrange(4)
        if r == 0:
            self.push_b_kind('i')
            self.emit('print_int')
            self.B.pop()
        elif r == 1:
            self.push_b_kind('r')
            self.emit('print_real')
            self.B.pop()
        elif r == 2:
            self.emit('print "%s"' % self.pick(['x', '\\n', '']))
        else:
            self.push_b_kind('c')
            self.emit('print_char')
            self.B.pop()

    def big(self):
        literal = self.pick(BIGS)
        self.emit('pushZ %s' % literal)
        self.B.append('i')
        self.A.append('ARR:INT')
        if self.chance(0.5):
            self.emit('pushZR %s' % self.pick(['1.50', '-0.0', '2.5E3', '1e-20', '0.125']))
            self.B.extend(['i', 'i'])
            self.A.extend(['ARR:INT', 'ARR:INT'])

    def caf(self):
        r = self.rng.randrange(3)
        if r == 0:
            self.emit('pushcaf cK 1 1')
            self.B.append('i')
            self.A.append('ANY')
        elif r == 1:
            self.emit('pushcaf cB 0 2')
            self.B.extend(['i', 'i'])
        else:
            self.emit('testcaf cK')
            self.B.append('i')

    def misc(self):
        r = self.rng.randrange(4)
        if r == 0:
            self.emit('no_op')
        elif r == 1:
            self.emit('pushL c_fun0')
            self.B.append('p')
        elif r == 2:
            self.emit('pushD dP')
            self.emit('load_%s 0' % self.pick(['i', 'si16', 'ui8']))
            self.B.append('i')
        else:
            self.push_b_kind('i')
            self.emit('buildI_b 0')
            self.emit('pop_b 1')
            self.B.pop()
            self.A.append('INT')

    # --- control ---------------------------------------------------------
    def condition(self, pure=False):
        """Pushes a condition; unless pure, words may be left below it."""
        rng = self.rng
        if not pure and rng.random() < 0.5:
            self.basic()
            if self.B[-1] == 'b':
                return
        if rng.random() < 0.3:
            depth = len(self.B)
            self.compare_constant()
            if len(self.B) > depth:
                return
        kind = self.pick(['ii', 'rr', 'ff', 'ii', 'cc'])
        op = {'ii': ['eqI', 'ltI', 'gtI', 'ltU', 'gtU'], 'rr': ['eqR', 'ltR', 'gtR'],
              'ff': ['eqRs', 'ltRs', 'gtRs'], 'cc': ['eqC', 'ltC']}[kind]
        for k in kind:
            self.push_b_kind(k)
        self.emit(self.pick(op))
        del self.B[-2:]
        self.B.append('b')

    def sequence(self, steps, depth):
        for _ in range(steps):
            r = self.rng.random()
            if depth < 2 and r < 0.08:
                self.diamond(depth)
            elif depth < 2 and r < 0.12:
                self.loop(depth)
            else:
                self.step()
            if len(self.A) > 12:
                self.emit('pop_a %d' % (len(self.A) - 8))
                del self.A[8:]
            if len(self.B) > 16:
                self.emit('pop_b %d' % (len(self.B) - 10))
                del self.B[10:]

    def diamond(self, depth):
        l = self.new_label('j')
        if self.chance(0.1):
            literal = self.pick(BIGS)
            self.push_b_kind('i')
            self.push_a_kind('ARR:INT')
            self.emit('jmp_not_eqZ %s %s' % (literal, l))
        else:
            self.condition()
            self.emit('%s %s' % (self.pick(['jmp_true', 'jmp_false']), l))
            self.B.pop()
        shape = (list(self.A), list(self.B))
        self.sequence(self.rng.randint(0, 6), depth + 1)
        self.normalise(*shape)
        if self.chance(0.3):
            self.emit('jmp %s' % l)
        self.label(l)

    def loop(self, depth):
        l = self.new_label('w')
        na = self.rng.randint(0, min(4, len(self.A)))
        nb = self.rng.randint(0, min(10, len(self.B)))
        shape = (list(self.A), list(self.B))
        self.emit('.o %d %d %s' % (na, nb, b_letters(self.B[len(self.B) - nb:])))
        self.label(l)
        self.sequence(self.rng.randint(1, 6), depth + 1)
        self.normalise(*shape)
        if self.chance(0.3):
            self.condition(pure=True)
            self.emit('%s %s' % (self.pick(['jmp_true', 'jmp_false']), l))
            self.B.pop()
        else:
            self.condition(pure=True)
            out = self.new_label('x')
            self.emit('jmp_false %s' % out)
            self.B.pop()
            self.emit('.d %d %d %s' % (na, nb, b_letters(self.B[len(self.B) - nb:])))
            self.emit('jmp %s' % l)
            self.label(out)

    def function_end(self, f):
        r = self.rng.random()
        same = [g for g in self.functions if g.ra == f.ra and g.rb == f.rb]
        if r < 0.15 and same:
            g = self.pick(same)
            self.normalise(g.pa, g.pb)
            self.emit('.d %d %d %s' % (len(g.pa), len(g.pb), b_letters(g.pb)))
            self.emit('jmp %s' % g.name)
        elif r < 0.22 and f.ra == ['ANY'] and not f.rb:
            self.normalise(['TH'], [])
            self.emit('jmp_eval')
        elif r < 0.27 and f.ra == ['ANY'] and not f.rb:
            self.normalise(['ANY', 'FUN'], [])
            self.emit('jmp_ap 1')
        elif r < 0.32 and f.ra == ['ANY'] and not f.rb:
            self.normalise(['EMPTY', 'ANY', 'FUN'], [])
            self.emit('jmp_ap_upd 1')
        elif r < 0.34 and f.name == 'f0':
            self.emit('halt')
        else:
            self.normalise(f.ra, f.rb)
            self.emit('.d %d %d %s' % (len(f.ra), len(f.rb), b_letters(f.rb)))
            self.emit('rtn')

    def signature(self):
        rng = self.rng
        a_kinds = ['INT', 'REAL', 'P', 'T', 'STR', 'ARR:INT', 'ARR:REAL', 'ARR:FLOAT', 'ANY', 'REC:rR',
                   'EMPTY', 'TH']
        width = rng.choice([0, 1, 2, 3, 8, 12])
        pa = [rng.choice(a_kinds) for _ in range(rng.randint(0, 4))]
        pb = [rng.choice('iiirrfbc') for _ in range(rng.randint(0, width))]
        ra = [rng.choice(a_kinds) for _ in range(rng.randint(0, 3))]
        if rng.random() < 0.2:
            ra = ['ANY']
        rb = [rng.choice('iiirrfb') for _ in range(rng.randint(0, width))]
        if ra == ['ANY'] and rng.random() < 0.5:
            rb = []
        return pa, pb, ra, rb

    def program(self):
        count = self.rng.randint(1, 5)
        self.functions = [Function('f%d' % i, *self.signature()) for i in range(count)]
        self.functions[0].pa, self.functions[0].pb = [], []
        out = HEADER.splitlines()
        self.lines = out
        if self.chance(0.3):
            self.lines[0] = '\t.comp 920 010111011'
        for f in self.functions:
            if self.chance(0.3):
                self.emit('.pb "%s"' % f.name)
            if self.chance(0.2):
                self.emit(self.pick(['.pd', '.pl', '.pld', '.pn', '.pt']))
            if self.chance(0.1):
                self.emit('.a 0 eA%s' % f.name)
            self.emit('.o %d %d %s' % (len(f.pa), len(f.pb), b_letters(f.pb)))
            self.label(f.name)
            self.A, self.B = list(f.pa), list(f.pb)
            self.sequence(self.rng.randint(1, self.pick([10, 30, 80])), 0)
            self.function_end(f)
            if self.chance(0.15):
                self.centry(f)
        self.lines.extend(TRAILER.splitlines())
        return '\n'.join(self.lines) + '\n'

    def centry(self, f):
        # centry passes I and R arguments as B words, S as strings.
        if f.pa or any(k not in 'ir' for k in f.pb) or len(f.pb) > 6:
            return
        if f.ra or len(f.rb) > 4 or any(k not in 'ir' for k in f.rb):
            return
        args = ''.join('I' if k == 'i' else 'R' for k in reversed(f.pb))
        results = ''.join('I' if k == 'i' else 'R' for k in reversed(f.rb)) or 'V'
        if results == 'V':
            return
        self.emit('centry c_%s %s "%s:%s"' % (f.name, f.name, args, results))


def generate(seed):
    return Generator(seed).program()


# --- running torvel -------------------------------------------------------
def translate(torvel, text, options, work):
    path = os.path.join(work, 'p.abc')
    with open(path, 'w') as f:
        f.write(text)
    for name in ('p.o', 'p.s'):
        if os.path.exists(os.path.join(work, name)):
            os.remove(os.path.join(work, name))
    try:
        r = subprocess.run([torvel] + options + ['p'], cwd=work, capture_output=True, timeout=20)
    except subprocess.TimeoutExpired:
        return 'timeout'
    err = r.stderr.decode(errors='replace').strip()
    if r.returncode < 0 or r.returncode > 255:
        return 'signal %d' % r.returncode
    if 'Internal error' in err or 'nternal' in err:
        return 'internal: ' + err.splitlines()[-1]
    if r.returncode != 0 or err:
        return 'error: ' + (err.splitlines()[-1] if err else 'exit %d' % r.returncode)
    if not os.path.exists(os.path.join(work, 'p.o')):
        return 'no object'
    if DEEP and '-a' in options:
        return deep_check(work)
    return None


DEEP = False
HERE = os.path.dirname(os.path.abspath(__file__))


def deep_check(work):
    """The object disassembles completely, and the MASM text, assembled by
    llvm-ml-14, gives the same code and data (assembly_compare.py)."""
    dump = subprocess.run(['llvm-objdump-14', '-d', 'p.o'], cwd=work, capture_output=True, text=True)
    if dump.returncode or '(bad)' in dump.stdout or '<unknown>' in dump.stdout:
        return 'objdump: bad code'
    with open(os.path.join(work, 'p.s'), 'rb') as text, open(os.path.join(work, 'p.asm'), 'wb') as asm:
        subprocess.run(['perl', os.path.join(HERE, 'assembly_filter.pl')], stdin=text, stdout=asm, check=True)
    with open(os.path.join(work, 'p.asm'), 'rb') as asm:
        ml = subprocess.run(['llvm-ml-14', '-m64', '-c', '-Fo', 'text.obj', '-'], cwd=work, stdin=asm,
                            capture_output=True, text=True)
    if ml.returncode:
        lines = [l for l in (ml.stdout + ml.stderr).splitlines() if 'error' in l]
        return 'llvm-ml: ' + (re.sub(r'^.*error: ', '', lines[0]) if lines else 'failed')
    compare = subprocess.run([sys.executable, os.path.join(HERE, 'assembly_compare.py'), 'p.o', 'text.obj',
                              'scratch'], cwd=work, capture_output=True, text=True)
    if compare.returncode:
        return 'text and object differ: ' + ((compare.stdout + compare.stderr).strip().splitlines() or [''])[0][:80]
    return None


def failure(torvel, text, work):
    for options in OPTION_SETS:
        f = translate(torvel, text, options, work)
        if f:
            return options, f
    return None


def signature_of(fault):
    """What must stay the same while reducing: the message, without numbers
    that move as lines go."""
    return re.sub(r'0x[0-9a-f]+|\d+', 'N', fault)


def reduce(torvel, text, options, fault, work):
    """Deletes chunks of lines while the same fault stays (ddmin-like)."""
    key = signature_of(fault)
    lines = text.splitlines()

    def still(candidate):
        f = translate(torvel, '\n'.join(candidate) + '\n', options, work)
        return f is not None and signature_of(f) == key

    chunk = max(1, len(lines) // 2)
    while chunk >= 1:
        i = 0
        changed = False
        while i < len(lines):
            candidate = lines[:i] + lines[i + chunk:]
            if candidate and still(candidate):
                lines = candidate
                changed = True
            else:
                i += chunk
        if not changed:
            chunk //= 2
    return '\n'.join(lines) + '\n'


def main(argv):
    global DEEP
    if '--deep' in argv:
        DEEP = True
        argv = [a for a in argv if a != '--deep']
    if argv[1] == '--print':
        sys.stdout.write(generate(int(argv[2])))
        return 0
    work = tempfile.mkdtemp()
    try:
        if argv[1] == '--check':
            torvel, bad = os.path.abspath(argv[2]), 0
            for path in argv[3:]:
                with open(path) as f:
                    text = f.read()
                found = failure(torvel, text, work)
                if found:
                    print('%s: %s %s' % (path, ' '.join(found[0]), found[1]))
                    bad += 1
            return 1 if bad else 0
        if argv[1] == '--reduce':
            torvel = os.path.abspath(argv[2])
            with open(argv[3]) as f:
                text = f.read()
            found = failure(torvel, text, work)
            if not found:
                print('no failure')
                return 1
            sys.stdout.write(reduce(torvel, text, found[0], found[1], work))
            return 0
        torvel = os.path.abspath(argv[1])
        first, count = int(argv[2]), int(argv[3])
        keep = argv[4] if len(argv) > 4 else None
        findings = {}
        for seed in range(first, first + count):
            text = generate(seed)
            found = failure(torvel, text, work)
            if not found:
                continue
            options, fault = found
            key = signature_of(fault)
            print('seed %d: %s %s' % (seed, ' '.join(options), fault), flush=True)
            if key in findings:
                continue
            findings[key] = seed
            if keep:
                os.makedirs(keep, exist_ok=True)
                small = reduce(torvel, text, options, fault, work)
                with open(os.path.join(keep, 'seed%d.abc' % seed), 'w') as f:
                    f.write(small)
        print('%d programs, %d failing kinds' % (count, len(findings)))
        return 1 if findings else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Writes exit_conditions.abc and exit_conditions.out into a directory.

Every case is a function that builds an exit layout (B words, some of
them reals, A entries, possibly entry registers of its own parameters and
a dropped fill whose register comes free late), computes a condition of
one shape and branches on it with jmp_true or jmp_false.  The target
receives the layout in registers; both the target and the fall-through
path print the case number, the path taken and every word they received.
A register that the condition took from under a value the target receives
shows as a wrong word on the line.

The expected lines are computed here from the meaning of the
instructions (64-bit two's complement integers, IEEE doubles), never by
running generated code.

Usage: exit_conditions.py DIRECTORY [--no-real-words]
  --no-real-words leaves out the layouts with real words (for option sets
  under which the run-time cannot print reals yet).
"""
import os
import sys

MASK = (1 << 64) - 1
WIDE = 1 << 32


def wrap(v):
    v &= MASK
    return v - (1 << 64) if v >> 63 else v


def unsigned(v):
    return v & MASK


def real_text(x):
    text = '%.15g' % x
    return '0' if text == '-0' else text


INTS = [7, WIDE, -3, 72057594037927936, 12, -(1 << 63), 99, 5, 1 << 40]
REALS = [1.5, -0.25, 2.0]

# Exit layouts: (name, B words bottom first as 'i'/'r', A entries, prefix,
# parameters in registers).
#   prefix 'fill': a node built and filled with an integer, then popped (the
#   dropped fill keeps a register until the roots end); 'fillR' the same
#   with a real.
LAYOUTS = [
    ('b1', 'i', 0, None, 0),
    ('b1_fillR', 'i', 0, 'fillR', 0),
    ('b2_fill', 'ii', 0, 'fill', 0),
    ('b4_a1', 'iiii', 1, None, 0),
    ('b7_fill', 'iiiiiii', 0, 'fill', 0),
    ('b8', 'iiiiiiii', 0, None, 0),
    ('b3r1_fillR', 'iri', 0, 'fillR', 0),
    ('r2_a1', 'rr', 1, None, 0),
    ('a3_b2', 'ii', 3, 'fill', 0),
    ('a3', '', 3, None, 0),
    ('args2_b2', 'ii', 0, None, 2),
    ('args2_b6_fill', 'iiiiii', 0, 'fill', 2),
    ('args2_r1_a2', 'ir', 2, 'fillR', 2),
]

ARGUMENTS = [11, 1 << 33]


class stack:
    """The B stack of a case, top first: ('i', value) or ('r', value)."""

    def __init__(self, words):
        self.words = list(words)

    def index_of(self, kind, nth=0):
        seen = 0
        for i, (k, _) in enumerate(self.words):
            if k == kind:
                if seen == nth:
                    return i
                seen += 1
        return None


# Conditions: name, and a function of the stack (top first) giving the ABC
# lines, the condition's value and the words the condition leaves below the
# flag (pushed onto the stack, top first).
def compare_word(op, constant, compare):
    def make(s):
        j = s.index_of('i')
        if j is None:
            lines = ['pushI %d' % constant, 'pushI 3', op]
            return lines, compare(3, constant), []
        lines = ['pushI %d' % constant, 'push_b %d' % (j + 1), op]
        return lines, compare(s.words[j][1], constant), []
    return make


def shared_constant(value, op, compare):
    def make(s):
        return ['pushI %d' % value, 'push_b 0', op], compare(value, value), []
    return make


def two_words(op, compare):
    def make(s):
        ints = [i for i, (k, _) in enumerate(s.words) if k == 'i']
        if len(ints) < 2:
            return ['pushI %d' % WIDE, 'pushI 8', op], compare(8, WIDE), []
        j, k = ints[0], ints[-1]
        lines = ['push_b %d' % k, 'push_b %d' % (j + 1), op]
        return lines, compare(s.words[j][1], s.words[k][1]), []
    return make


def eq_b(constant):
    def make(s):
        j = s.index_of('i')
        if j is None:
            return ['pushI %d' % constant, 'eqI_b %d 0' % constant, 'update_b 0 1', 'pop_b 1'], True, []
        return ['eqI_b %d %d' % (constant, j)], s.words[j][1] == constant, []
    return make


def real_compare(op, constant, compare):
    def make(s):
        j = s.index_of('r')
        if j is None:
            lines = ['pushR %r' % constant, 'pushR 0.75', op]
            return lines, compare(0.75, constant), []
        lines = ['pushR %r' % constant, 'push_b %d' % (j + 1), op]
        return lines, compare(s.words[j][1], constant), []
    return make


def real_eq_b(constant):
    def make(s):
        j = s.index_of('r')
        if j is None:
            return ['pushR %r' % constant, 'eqR_b %r 0' % constant, 'update_b 0 1', 'pop_b 1'], True, []
        return ['eqR_b %r %d' % (constant, j)], s.words[j][1] == constant, []
    return make


def a_entry_read(constant):
    """eqI_a of the deepest A entry of the layout (a node built here), or
    of a node built for the condition."""
    def make(s):
        if not s.a_values:
            return ['buildI %d' % constant, 'eqI_a %d 0' % constant, 'pop_a 1'], True, []
        n = len(s.a_values) - 1
        return ['eqI_a %d %d' % (constant, n)], s.a_values[n] == constant, []
    return make


def negated(make_inner):
    def make(s):
        lines, value, left = make_inner(s)
        return lines + ['notB'], not value, left
    return make


def overflow(op, left, right, from_stack):
    """op of top and second, the sum (difference, product) left below."""
    def make(s):
        j = s.index_of('i') if from_stack else None
        if j is None:
            top, second = left, right
            lines = ['pushI %d' % second, 'pushI %d' % top]
        else:
            top, second = s.words[j][1], right
            lines = ['pushI %d' % second, 'push_b %d' % (j + 1)]
        exact = {'addIo': top + second, 'subIo': top - second, 'mulIo': top * second}[op]
        lines.append(op)
        return lines, wrap(exact) != exact, [('i', wrap(exact))]
    return make


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def arithmetic_then_compare(kind):
    """A division or shift of exit words (they use machine registers of
    their own), then result > 1."""
    def make(s):
        ints = [i for i, (k, _) in enumerate(s.words) if k == 'i']
        if len(ints) >= 2:
            j, k = ints[0], ints[-1]
            x, y = s.words[j][1], s.words[k][1]
            push_second, push_top = 'push_b %d' % k, 'push_b %d' % (j + 1)
        else:
            x, y = 1000, 7
            push_second, push_top = 'pushI %d' % y, 'pushI %d' % x
        if kind == 'divI_constant':
            lines, result = ['pushI 3', push_top, 'divI'], trunc_div(x, 3)
        elif kind == 'divI':
            lines, result = [push_second, push_top, 'divI'], trunc_div(x, y)
        elif kind == 'remI':
            lines, result = [push_second, push_top, 'remI'], x - y * trunc_div(x, y)
        else:
            # top shifted left by (second and 63); the count is one more
            # word on the stack when the top is pushed
            lines = [push_second, 'pushI 63', 'and%', push_top, 'shiftl%']
            result = wrap(x << (y & 63))
        return lines + ['pushI 1', 'ltI'], 1 < result, []
    return make


MAX = (1 << 63) - 1
CONDITIONS = [
    ('ltI_small', compare_word('ltI', 5, lambda top, c: top < c)),
    ('ltI_wide', compare_word('ltI', WIDE, lambda top, c: top < c)),
    ('gtI_wide', compare_word('gtI', -WIDE, lambda top, c: top > c)),
    ('ltU_wide', compare_word('ltU', -72057594037927936, lambda top, c: unsigned(top) < unsigned(c))),
    ('gtU_small', compare_word('gtU', 6, lambda top, c: unsigned(top) > unsigned(c))),
    ('eqI_wide', compare_word('eqI', WIDE, lambda top, c: top == c)),
    ('shared_zero_ltI', shared_constant(0, 'ltI', lambda a, b: a < b)),
    ('shared_wide_eqI', shared_constant(WIDE, 'eqI', lambda a, b: a == b)),
    ('two_words_gtI', two_words('gtI', lambda top, second: top > second)),
    ('eqI_b', eq_b(7)),
    ('not_ltI_wide', negated(compare_word('ltI', WIDE, lambda top, c: top < c))),
    ('ltR', real_compare('ltR', 1.0, lambda top, c: top < c)),
    ('gtR', real_compare('gtR', -1.0, lambda top, c: top > c)),
    ('eqR_b', real_eq_b(1.5)),
    ('not_eqR', negated(real_compare('eqR', 2.0, lambda top, c: top == c))),
    ('addIo_overflow', overflow('addIo', MAX, 1, False)),
    ('addIo_word', overflow('addIo', 0, WIDE, True)),
    ('subIo_overflow', overflow('subIo', -(1 << 63), 1, False)),
    ('subIo_word', overflow('subIo', 0, 3, True)),
    ('mulIo_overflow', overflow('mulIo', WIDE, WIDE, False)),
    ('mulIo_word', overflow('mulIo', 0, -2, True)),
    ('not_addIo_overflow', negated(overflow('addIo', MAX, 1, False))),
    ('not_mulIo_word', negated(overflow('mulIo', 0, 3, True))),
    ('eqI_a_100', a_entry_read(100)),
    ('eqI_a_4294967296', a_entry_read(WIDE)),
    ('divI_constant', arithmetic_then_compare('divI_constant')),
    ('divI_words', arithmetic_then_compare('divI')),
    ('remI_words', arithmetic_then_compare('remI')),
    ('shiftl_words', arithmetic_then_compare('shiftl')),
]


def print_words(words, a_count):
    lines = []
    for kind, _ in words:
        lines.append('print " "')
        lines.append('print_int' if kind == 'i' else 'print_real')
    for _ in range(a_count):
        lines += ['pushI_a 0', 'pop_a 1', 'print " "', 'print_int']
    lines.append('print "\\n"')
    return lines


def word_text(word):
    kind, value = word
    return str(value) if kind == 'i' else real_text(value)


def make_case(number, layout, condition, if_true):
    name, b_kinds, a_count, prefix, arguments = layout
    label = 'c%d' % number
    body = []
    types = ' '.join('i' for _ in range(arguments))
    body.append('.o 0 %d %s' % (arguments, types) if arguments else '.o 0 0')
    body.append('@' + label)
    if prefix == 'fill':
        body += ['create', 'fillI 5 0', 'pop_a 1']
    elif prefix == 'fillR':
        body += ['create', 'fillR 3.0 0', 'pop_a 1']
    a_values = [100 + k for k in range(a_count)]
    for v in a_values:
        body.append('buildI %d' % v)
    # the parameters lie deepest, the first one on top of the other
    words = [('i', ARGUMENTS[k]) for k in range(arguments)]
    ints = iter(INTS)
    reals = iter(REALS)
    for kind in b_kinds:
        if kind == 'i':
            v = next(ints)
            body.append('pushI %d' % v)
        else:
            v = next(reals)
            body.append('pushR %r' % v)
        words.insert(0, (kind, v))
    s = stack(words)
    s.a_values = list(reversed(a_values))   # top first
    lines, value, left = condition(s)
    body += lines
    words = left + words
    target = label + '_t'
    body.append(('jmp_true ' if if_true else 'jmp_false ') + target)
    taken = value if if_true else not value
    # fall-through path, then the target
    a_printed = list(reversed(a_values))
    for path in ('F', 'T'):
        if path == 'T':
            body.append('@' + target)
        body.append('print "%s %s"' % (label, path))
        body += print_words(words, a_count)
        body += ['.d 0 0', 'rtn']
    expected = '%s %s%s\n' % (label, 'T' if taken else 'F',
                              ''.join(' ' + word_text(w) for w in words) +
                              ''.join(' %d' % v for v in a_printed))
    call = []
    for k in reversed(range(arguments)):
        call.append('pushI %d' % ARGUMENTS[k])
    call += ['.d 0 %d %s' % (arguments, types) if arguments else '.d 0 0', 'jsr ' + label, '.o 0 0']
    return body, call, expected


def main():
    directory = sys.argv[1]
    layouts = LAYOUTS
    if '--no-real-words' in sys.argv[2:]:
        layouts = [l for l in LAYOUTS if 'r' not in l[1]]
    functions = []
    start = ['\t.start start1', 'start1']
    expected = []
    number = 0
    for layout in layouts:
        for condition_name, condition in CONDITIONS:
            for if_true in (False, True):
                body, call, line = make_case(number, layout, condition, if_true)
                functions.append('| %s, %s, %s' % (layout[0], condition_name,
                                                   'jmp_true' if if_true else 'jmp_false'))
                functions += [l[1:] if l.startswith('@') else '\t' + l for l in body]
                start += ['\t' + l for l in call]
                expected.append(line)
                number += 1
    start += ['\t.d 0 0', '\trtn']
    with open(os.path.join(directory, 'exit_conditions.abc'), 'w') as f:
        f.write('\n'.join(start + functions) + '\n')
    with open(os.path.join(directory, 'exit_conditions.out'), 'w') as f:
        f.write(''.join(expected))


main()

#!/usr/bin/env python3
"""Writes node_reads.abc and node_reads.out into a directory.

Every case reads a node's words (an integer, a real, a character, a
comparison of one,
the descriptor, the fields of a record), then fills the same node in the
same block (fillI, fillI_b, fillR, fillR_b, fillC, fillC_b, fill_r,
fill_a, and for
records of three fields fill_r, fill1_r and fill2_r, which overwrites the
argument block in place), and prints
what the reads gave and then the node's word 1 as it is after the fill.
The node is made in the block itself, comes in an A register, or lies in
an A-stack slot in memory.  The reads must see the old words.

The expected lines are computed here from the meaning of the
instructions, never by running generated code.

Usage: node_reads.py DIRECTORY
"""
import os
import struct
import sys


def real_bits(d):
    return struct.unpack('<q', struct.pack('<d', d))[0]


def real_text(x):
    text = '%.15g' % x
    return '0' if text == '-0' else text


# Old nodes: the instructions that build one (A top) and its word 1 and
# fields.
OLD_NODES = {
    'int': (['buildI 77'], 77),
    'real': (['buildR 1.5'], real_bits(1.5)),
    'record': (['pushI 78', 'pushI 77', 'build_r rP 0 2 0 0', 'pop_b 2'], 77),
}

# Reads of A entry k: (old node, instructions, printed values top first:
# ('i', text) or ('r', text)).
READS = [
    ('pushI_a', 'int', lambda k: ['pushI_a %d' % k], [('i', '77')]),
    ('pushR_a', 'real', lambda k: ['pushR_a %d' % k], [('r', '1.5')]),
    ('eqI_a', 'int', lambda k: ['eqI_a 77 %d' % k], [('i', '1')]),
    ('eqR_a', 'real', lambda k: ['eqR_a 1.5 %d' % k], [('i', '1')]),
    ('eq_desc', 'int', lambda k: ['eq_desc INT 0 %d' % k], [('i', '1')]),
    ('pushD_a_twice', 'int', lambda k: ['pushD_a %d' % k, 'pushD_a %d' % k, 'eqI'], [('i', '1')]),
    ('push_r_args', 'record', lambda k: ['push_r_args %d 0 2' % k], [('i', '77'), ('i', '78')]),
    ('two_reads', 'int', lambda k: ['pushI_a %d' % k, 'pushD_a %d' % k, 'pop_b 1'], [('i', '77')]),
    ('pushC_a', 'int', lambda k: ['pushC_a %d' % k], [('i', '77')]),
]

# Fills of A entry k: (instructions, word 1 afterwards as an integer).
FILLS = [
    ('fillI', lambda k: ['fillI 9 %d' % k], 9),
    ('fillI_b', lambda k: ['pushI 9', 'fillI_b 0 %d' % k, 'pop_b 1'], 9),
    ('fillR', lambda k: ['fillR 2.5 %d' % k], real_bits(2.5)),
    ('fillR_b', lambda k: ['pushR 2.5', 'fillR_b 0 %d' % k, 'pop_b 1'], real_bits(2.5)),
    ('fill_r', lambda k: ['pushI 10', 'pushI 9', 'fill_r rP 0 2 %d 0 0' % k, 'pop_b 2'], 9),
    ('fill_a', lambda k: ['buildI 909', 'fill_a 0 %d' % (k + 1), 'pop_a 1'], 909),
    ('fillC', lambda k: ["fillC 'B' %d" % k], 66),
    ('fillC_b', lambda k: ['pushI 66', 'fillC_b 0 %d' % k, 'pop_b 1'], 66),
]

# Where the node is: made in the block (A entry 0), passed in A0, or the
# deepest of four A entries (in memory).
ORIGINS = [('here', 0), ('register', 0), ('memory', 3)]


def main():
    directory = sys.argv[1]
    start = ['\t.record rP ii 0 2 "P"', '\t.record rQ iii 0 3 "Q"', '\t.start start1', 'start1']
    functions = []
    expected = []
    number = 0
    for read_name, old, read, printed in READS:
        for fill_name, fill, after in FILLS:
            for origin, k in ORIGINS:
                label = 'c%d' % number
                number += 1
                build, _ = OLD_NODES[old]
                a_count = 0 if origin == 'here' else k + 1
                body = ['| %s, %s, %s' % (read_name, fill_name, origin), '.o %d 0' % a_count, '@' + label]
                if origin == 'here':
                    body += build
                else:
                    start.extend('\t' + l for l in build)
                    for extra in range(k):
                        start.append('\tbuildI %d' % (1001 + extra))
                start += ['\t.d %d 0' % a_count, '\tjsr ' + label, '\t.o 0 0']
                body += read(k)
                body += fill(k)
                body.append('print "%s"' % label)
                for kind, _ in printed:
                    body += ['print " "', 'print_int' if kind == 'i' else 'print_real']
                body += ['print " |"', 'pushI_a %d' % k, 'print " "', 'print_int', 'print "\\n"']
                after_text = str(after)
                body += ['pop_a %d' % (k + 1), '.d 0 0', 'rtn']
                functions += [l if l.startswith('|') else l[1:] if l.startswith('@') else '\t' + l
                              for l in body]
                expected.append('%s%s | %s\n' % (label, ''.join(' ' + text for _, text in printed), after_text))
    # Records of three fields (an argument block): the fields read, then a
    # record fill with a new block or one in place; every field is printed
    # afterwards.  Fills: (instructions, fields afterwards).
    record_fills = [
        ('fill_r', lambda k: ['pushI 12', 'pushI 11', 'pushI 10', 'fill_r rQ 0 3 %d 0 0' % k, 'pop_b 3'],
         [10, 11, 12]),
        ('fill1_r_0111', lambda k: ['pushI 12', 'pushI 11', 'pushI 10', 'fill1_r rQ 0 3 %d 0111' % k], [10, 11, 12]),
        ('fill2_r_0111', lambda k: ['pushI 12', 'pushI 11', 'pushI 10', 'fill2_r rQ 0 3 %d 0111' % k], [10, 11, 12]),
        ('fill2_r_0011', lambda k: ['pushI 12', 'pushI 11', 'fill2_r rQ 0 3 %d 0011' % k], [77, 11, 12]),
        ('fill2_r_0110', lambda k: ['pushI 11', 'pushI 10', 'fill2_r rQ 0 3 %d 0110' % k], [10, 11, 79]),
    ]
    record_reads = [
        ('push_r_args', lambda k: ['push_r_args %d 0 3' % k], ['77', '78', '79']),
        ('field_1', lambda k: ['pushI_a %d' % k], ['77']),
    ]
    for read_name, read, printed in record_reads:
        for fill_name, fill, after in record_fills:
            for origin, k in ORIGINS:
                label = 'c%d' % number
                number += 1
                build = ['pushI 79', 'pushI 78', 'pushI 77', 'build_r rQ 0 3 0 0', 'pop_b 3']
                a_count = 0 if origin == 'here' else k + 1
                body = ['| %s, %s, %s' % (read_name, fill_name, origin), '.o %d 0' % a_count, '@' + label]
                if origin == 'here':
                    body += build
                else:
                    start.extend('\t' + l for l in build)
                    for extra in range(k):
                        start.append('\tbuildI %d' % (1001 + extra))
                start += ['\t.d %d 0' % a_count, '\tjsr ' + label, '\t.o 0 0']
                body += read(k) + fill(k)
                body.append('print "%s"' % label)
                for _ in printed:
                    body += ['print " "', 'print_int']
                body += ['print " |"', 'push_r_args %d 0 3' % k]
                for _ in after:
                    body += ['print " "', 'print_int']
                body += ['print "\\n"', 'pop_a %d' % (k + 1), '.d 0 0', 'rtn']
                functions += [l if l.startswith('|') else l[1:] if l.startswith('@') else '\t' + l
                              for l in body]
                expected.append('%s%s |%s\n' % (label, ''.join(' ' + t for t in printed),
                                                 ''.join(' %d' % v for v in after)))
    # Two entries holding the same node (push_a): a fill through one of them,
    # then a read or a fill through the other, which must come after it; and
    # a node copy (fill_a) of the node into a fresh one before a fill of the
    # node, which must copy the old words.  Every step's instructions see the
    # node as entry 1 (the copy) and entry 0 (the original, pushed on top),
    # the fresh node of fill_a on top of both.
    alias_cases = [
        ('fill_then_read_through_the_other',
         ['push_a 0', 'fillI 9 0', 'pushI_a 1', 'print " "', 'print_int'], [9]),
        ('fill_then_fill_through_the_other',
         ['push_a 0', 'fillI 9 0', 'fillI 10 1', 'pushI_a 0', 'print " "', 'print_int'], [10]),
        ('read_fill_read_through_both',
         ['push_a 0', 'pushI_a 1', 'fillI 9 0', 'pushI_a 1', 'print " "', 'print_int', 'print " "',
          'print_int'], [9, 77]),
        ('copy_then_fill',
         ['buildI 1500', 'fill_a 1 0', 'fillI 9 1', 'pushI_a 0', 'print " "', 'print_int',
          'pushI_a 1', 'print " "', 'print_int', 'pop_a 1'], [77, 9]),
        ('fill_then_copy_through_the_other',
         ['push_a 0', 'fillI 9 0', 'buildI 1500', 'fill_a 2 0', 'pushI_a 0', 'print " "', 'print_int',
          'pop_a 1'], [9]),
    ]
    for case_name, steps, printed in alias_cases:
        for origin, k in ORIGINS:
            if k != 0:
                continue
            label = 'c%d' % number
            number += 1
            a_count = 0 if origin == 'here' else 1
            body = ['| %s, %s' % (case_name, origin), '.o %d 0' % a_count, '@' + label]
            if origin == 'here':
                body.append('buildI 77')
            else:
                start.append('\tbuildI 77')
            start += ['\t.d %d 0' % a_count, '\tjsr ' + label, '\t.o 0 0']
            body += ['print "%s"' % label] + steps + ['print "\\n"']
            pops = 2 if steps[0] == 'push_a 0' else 1
            body += ['pop_a %d' % pops, '.d 0 0', 'rtn']
            functions += [l if l.startswith('|') else l[1:] if l.startswith('@') else '\t' + l for l in body]
            expected.append(label + ''.join(' %d' % v for v in printed) + '\n')
    start += ['\t.d 0 0', '\trtn']
    with open(os.path.join(directory, 'node_reads.abc'), 'w') as f:
        f.write('\n'.join(start + functions) + '\n')
    with open(os.path.join(directory, 'node_reads.out'), 'w') as f:
        f.write(''.join(expected))


main()

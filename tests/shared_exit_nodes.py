#!/usr/bin/env python3
"""Writes shared_exit_nodes.abc and shared_exit_nodes.out into a directory.

Every case receives four A entries (one or three in registers, the others
in memory), changes the node of one entry (fillI, fillR, fill_a, two fills
in a row, or nothing), copies that node into other places (pushed on top,
into another entry with update_a), and ends the block with a jump or a
call passing one, two or three entries in registers, or with a
conditional jump, taken or not.  The same node is then at once the value of a stack
slot and of an exit register, or of two slots.  The target prints word 1
of every entry, top first.

Nodes are modelled as shared records, so a fill shows through every entry
that points to the node.  The expected lines are computed here from the
meaning of the instructions, never by running generated code.

Usage: shared_exit_nodes.py DIRECTORY
"""
import os
import struct
import sys


def real_bits(d):
    return struct.unpack('<q', struct.pack('<d', d))[0]


ENTRIES = 4

# Changes of the node of entry t: (name, instructions, effect on the model).
def fill_int(t):
    return ['fillI 1159 %d' % t], lambda stack: stack[t].__setitem__(0, 1159)


def fill_real(t):
    return ['fillR 2.5 %d' % t], lambda stack: stack[t].__setitem__(0, real_bits(2.5))


def fill_copy(t):
    source = 2 if t != 2 else 1
    def effect(stack):
        stack[t][0] = stack[source][0]
    return ['fill_a %d %d' % (source, t)], effect


def fill_twice(t):
    def effect(stack):
        stack[t][0] = 1161
    return ['fillI 1160 %d' % t, 'fillI 1161 %d' % t], effect


def no_change(t):
    return [], lambda stack: None


CHANGES = [('fillI', fill_int), ('fillR', fill_real), ('fill_a', fill_copy), ('fill_twice', fill_twice),
           ('none', no_change)]


# Copies of entry t's node afterwards: (name, instructions, effect).  The
# stack model is a list, top first.
def no_copy(t):
    return [], lambda stack: None


def push_once(t):
    return ['push_a %d' % t], lambda stack: stack.insert(0, stack[t])


def push_twice(t):
    def effect(stack):
        stack.insert(0, stack[t])
        stack.insert(0, stack[t + 1])
    return ['push_a %d' % t, 'push_a %d' % (t + 1)], effect


def update_top(t):
    def effect(stack):
        stack[0] = stack[t]
    return ['update_a %d 0' % t], effect


def update_deepest(t):
    u = ENTRIES - 1 if t != ENTRIES - 1 else 1
    def effect(stack):
        stack[u] = stack[t]
    return ['update_a %d %d' % (t, u)], effect


# Block ends: the kind and the number of A entries passed in registers
# (conditional jumps pass what the block knows of the stack).
EXITS = [('jmp', 1), ('jmp', 2), ('jmp', 3), ('jsr', 1), ('jsr', 3), ('jmp_true', 0), ('jmp_false', 0)]

COPIES = [('no_copy', no_copy), ('push_a', push_once), ('push_a_twice', push_twice),
          ('update_a_top', update_top), ('update_a_deep', update_deepest)]


def main():
    directory = sys.argv[1]
    start = ['\t.start start1', 'start1']
    functions = []
    expected = []
    number = 0
    for registers in (1, 3):
        for target in sorted({0, registers, ENTRIES - 1}):
            for change_name, change in CHANGES:
                for copy_name, copy in COPIES:
                    for exit_kind, exit_registers in EXITS:
                        label = 'c%d' % number
                        number += 1
                        values = [1040 + i for i in range(ENTRIES)]
                        # built deepest first: entry 0 (the top) is values[0]
                        for v in reversed(values):
                            start.append('\tbuildI %d' % v)
                        start += ['\t.d %d 0' % registers, '\tjsr ' + label, '\t.o 0 0']
                        stack = [[v] for v in values]
                        change_lines, change_effect = change(target)
                        copy_lines, copy_effect = copy(target)
                        change_effect(stack)
                        copy_effect(stack)
                        body = ['| %d in registers, entry %d: %s, %s, %s %d' %
                                (registers, target, change_name, copy_name, exit_kind, exit_registers),
                                '.o %d 0' % registers, '@' + label]
                        body += change_lines + copy_lines
                        show = label + '_show'
                        if exit_kind == 'jmp':
                            body += ['.d %d 0' % exit_registers, 'jmp ' + show, '.o %d 0' % exit_registers]
                        elif exit_kind == 'jsr':
                            # the callee prints and pops every entry
                            body += ['.d %d 0' % exit_registers, 'jsr ' + show, '.o 0 0', '.d 0 0', 'rtn',
                                     '.o %d 0' % exit_registers]
                        else:
                            # a condition on the deepest entry's node (the
                            # changed one, for entry 3): both paths print
                            body += ['pushI 1159', 'pushI_a %d' % (len(stack) - 1),
                                     'eqI' if exit_kind == 'jmp_true' else 'ltI', '%s %s' % (exit_kind, show)]
                        body += ['@' + show, 'print "%s"' % label]
                        for i in range(len(stack)):
                            body += ['pushI_a %d' % i, 'print " "', 'print_int']
                        body += ['print "\\n"', 'pop_a %d' % len(stack), '.d 0 0', 'rtn']
                        functions += [l if l.startswith('|') else l[1:] if l.startswith('@') else '\t' + l
                                      for l in body]
                        expected.append(label + ''.join(' %d' % node[0] for node in stack) + '\n')
    start += ['\t.d 0 0', '\trtn']
    with open(os.path.join(directory, 'shared_exit_nodes.abc'), 'w') as f:
        f.write('\n'.join(start + functions) + '\n')
    with open(os.path.join(directory, 'shared_exit_nodes.out'), 'w') as f:
        f.write(''.join(expected))


main()

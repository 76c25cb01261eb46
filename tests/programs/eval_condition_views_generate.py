#!/usr/bin/env python3
"""Writes eval_condition_views*.abc and their expected output.

A B word that crosses an evaluation in a register of the other class and
whose only reader in the continuation is the condition of a conditional
jump.  The continuation read the word before its register was known, so
its load becomes a view of that register (a real view of an integer
register, or a word view of a float register) after the condition has
been counted; the block start must still find the register in use, or
the condition's other operands are computed in it before the view reads
it (the real compared was once the result of an integer comparison).

A case pushes an integer word (100), the subject and, for some places,
another integer (101), calls a routine that does nothing (so the words
are in memory without types), builds the node to evaluate (a thunk or an
evaluated node) and copies the subject onto the top:

  r  a double copied without a type: it travels in an integer register
     and the condition reads it as a double (gtR, eqR)
  t  the same with a 32-bit real (gtRs, eqRs)
  w  a double computed anew (a real, so it travels in a float register)
     that the condition reads as an integer word (eqI with its bits)

  top    the copy is the top entry
  under  a copy of the integer 101 lies above the copy, and the condition
         consumes it first; the copy is then read with push_b and its
         entry overwritten and popped

The condition compares the copy with a constant and combines the result
(gtI or eqI) with a value computed before it in registers:

  none   nothing (the comparison alone; with "under" the integer copy is
         compared with 101)
  sum    an unsigned comparison of a sum with an integer word
  chain  products and sums over the integer words (more registers)
  real   a comparison of the evaluated node's value as a real

and jumps with jmp_false or jmp_true.  Then the routine prints which way
it went, the words left and the node's value.  One program per option set
(none, -p, -sane, -os -ci); the expected output is computed here.  Run by
generate.sh in the directory the files go to.
"""
import itertools
import struct

from generated_files import NOTHING, SEVEN_NODE, case_program, write_option_programs

SUBJECTS = ['r', 't', 'w']
PLACES = ['top', 'under']
PRES = ['none', 'sum', 'chain', 'real']
ORDERS = ['compare', 'computation']
COMPARES = ['gt', 'eq']
COMBINES = ['gtI', 'eqI']
JUMPS = ['jmp_false', 'jmp_true']
NODES = ['thunk', 'evaluated']
# subject values and the constants they are compared with: the comparison
# differs from one of the constant with a small integer's bits viewed as
# a real (a tiny positive number) or with zero
VALUES = [(2.5, 1.0), (-0.5, -0.25)]
OPTIONS = [('', ''), ('_p', '-p'), ('_sane', '-sane'), ('_os_ci', '-os -ci')]

U64 = (1 << 64) - 1


def show_real(x):
    text = repr(float(x))
    return text[:-2] if text.endswith('.0') else text


def signed(x):
    x &= U64
    return x - (1 << 64) if x >> 63 else x


def double_bits(x):
    return signed(struct.unpack('<q', struct.pack('<d', x))[0])


def one_case(name, subject, place, pre, order, compare, combine, jump, node, value, constant):
    """Code of the case's routine and its expected text."""
    node_value = 42 if node == 'thunk' else 5
    code = ['pushI 100']
    if subject == 't':
        code.append(f'pushRs {value!r}')
    else:
        code.append(f'pushR {value!r}')
    if place == 'under':
        code.append('pushI 101')
    # the words the routine prints at its end, top first
    words = [('i', 101)] if place == 'under' else []
    words += [(subject, value), ('i', 100)]
    code += ['.d 0 0', 'jsr nothing', '.o 0 0']
    code.append('build _ 0 nSeven' if node == 'thunk' else 'buildI 5')
    # the B stack from the top: names of the entries
    stack = [w for w in (['101'] if place == 'under' else []) + ['s', '100']]
    if subject == 'w':
        code += [f'push_b {stack.index("s")}', 'pushR 1.0', 'mulR']
    else:
        code.append(f'push_b {stack.index("s")}')
    stack.insert(0, 'sc')
    if place == 'under':
        code.append(f'push_b {stack.index("101")}')
        stack.insert(0, '101c')
    code.append('jsr_eval 0')

    def take(entry):
        """Brings a copy entry to the top: popped by the next instruction
        when it is there already, else read with push_b (and cut later)."""
        k = stack.index(entry)
        if k == 0:
            stack.pop(0)
        else:
            code.append(f'push_b {k}')
            stack[k] = 'dead'

    def comparison():
        take('sc')
        if subject == 'w':
            bits = double_bits(value) if compare == 'eq' else double_bits(value) + 1
            code.extend([f'pushI {bits}', 'eqI'])
            return 1 if compare == 'eq' else 0
        suffix = 's' if subject == 't' else ''
        real = 'pushRs' if subject == 't' else 'pushR'
        if compare == 'eq':
            code.extend([f'{real} {value!r}', f'eqR{suffix}'])
            return 1
        code.extend([f'{real} {constant!r}', f'gtR{suffix}'])
        return 1 if constant > value else 0

    def computation():
        if pre == 'none':
            if place != 'under':
                return None
            take('101c')
            code.extend(['pushI 101', 'eqI'])
            return 1
        if pre == 'real':
            if place == 'under':
                # the integer copy goes unread
                if stack.index('101c') == 0:
                    code.append('pop_b 1')
                    stack.pop(0)
                else:
                    stack[stack.index('101c')] = 'dead'
            code.extend(['pushI_a 0', 'ItoR', 'pushR 3.0', 'mulR', 'pushR 0.5', 'addR', 'pushR 20.0', 'ltR'])
            return 1 if 20.0 < node_value * 3 + 0.5 else 0
        if place == 'under':
            take('101c')
            x = 101
        elif pre == 'sum':
            code.extend(['pushI 7', 'pushI 8', 'addI'])
            x = 15
        else:
            code.append(f'push_b {stack.index("100")}')
            x = 100
        if pre == 'sum':
            if place == 'under':
                code.extend(['pushI 8', 'addI'])
                x += 8
            stack.insert(0, 'x')
            code.extend([f'push_b {stack.index("100")}', 'ltU'])
            stack.pop(0)
            # top (100) < second, unsigned
            return 1 if 100 < x else 0
        code.extend(['pushI 3', 'mulI'])
        stack.insert(0, 'x')
        code.extend([f'push_b {stack.index("100")}', 'pushI 7', 'addI', 'subI'])
        stack.pop(0)
        # top - second
        return 107 - 3 * x

    if order == 'compare':
        b = comparison()
        stack.insert(0, 'b')
        p = computation()
        stack.pop(0)
        top, second = p, b
    else:
        p = computation()
        if p is not None:
            stack.insert(0, 'p')
        b = comparison()
        if p is not None:
            stack.pop(0)
        top, second = b, p
    if p is not None:
        if combine == 'gtI':
            code.append('gtI')
            c = 1 if top > second else 0
        else:
            code.append('eqI')
            c = 1 if top == second else 0
    else:
        c = b
    # the copies read with push_b lie below the condition: cut them away
    dead = 0
    while stack and stack[0] == 'dead':
        stack.pop(0)
        dead += 1
    if 'dead' in stack:
        raise ValueError(name)
    if dead:
        code += [f'update_b 0 {dead}', f'pop_b {dead}']
    code += [f'{jump} {name}_b', 'print "a"', f'jmp {name}_j', f'{name}_b', 'print "b"', f'{name}_j']
    taken = c == 0 if jump == 'jmp_false' else c != 0
    out = ['b' if taken else 'a']
    for kind, v in words:
        if kind == 'i':
            code += ['print " "', 'print_int']
            out.append(str(v))
        elif kind == 't':
            code += ['print " "', 'RstoR', 'print_real']
            out.append(show_real(v))
        else:
            code += ['print " "', 'print_real']
            out.append(show_real(v))
    code += ['print " "', 'pushI_a 0', 'pop_a 1', 'print_int']
    out.append(str(node_value))
    code += ['.d 0 0', 'rtn']
    return code, ' '.join(out)


def program(torvel_options):
    main_code = []
    functions = []
    out = []
    number = 0
    for subject in SUBJECTS:
        for place in PLACES:
            for pre, order, compare in itertools.product(PRES, ORDERS, COMPARES):
                for k, (value, constant) in enumerate(VALUES):
                    # the combination, the jump and the node come in turn
                    combine = COMBINES[number % 2]
                    jump = JUMPS[number // 2 % 2]
                    node = NODES[(number // 4 + k) % 2]
                    number += 1
                    name = f'c{number}'
                    code, text = one_case(name, subject, place, pre, order, compare, combine, jump, node, value,
                                          constant)
                    title = f'{subject} {place} {pre} {order} {compare} {combine} {jump} {node} {show_real(value)}: '
                    out.append(title + text)
                    main_code += [f'print "{title}"', '.d 0 0', f'jsr {name}', '.o 0 0', 'print "\\n"']
                    functions += ['', '\t.o 0 0', name]
                    functions += [x if x in (f'{name}_b', f'{name}_j') else '\t' + x for x in code]
    description = ['| Generated by eval_condition_views_generate.py: words that cross jsr_eval',
                   '| in a register of the other class, read only by a branch condition.']
    return case_program(torvel_options, description, main_code, functions, out, tail=NOTHING + SEVEN_NODE)


write_option_programs('eval_condition_views', OPTIONS, program)

#!/usr/bin/env python3
"""Writes record_real_fields*.abc and their expected output.

A real (double r or 32-bit t) computed in a float register by a division
is stored k times (1..4) as a field of a record with 2..9 B fields, while
an arithmetic operation in the same block still needs it.  The fields are
untyped copies (push_b) of the quotient, so each field reads the same view
of the real; when a node's words hold the same view more than once, the
real's register must stay in use until its last reader, the arithmetic,
has read it.

The other fields fill the block with work of their own: integers shared
by several fields (a value or-ed with itself and sums of it), and reals
and 32-bit reals computed in registers.  Field 0 is the result of the
arithmetic (mul, add or sub, the quotient left or right) whose other
operand is a constant, a fresh value in a register or a copy of another
real field.  A typed case also stores the quotient converted to an
integer (a read of the view as a real).  The node is built with build_r,
or made with create and filled with fill_r; then its fields are printed.

One program per option set of torvel (none, -sse64, -sane); the expected
output is computed here.  Run by generate.sh in the directory the files
go to.
"""
import struct

from generated_files import case_program, write_option_programs

OPTIONS = [('', ''), ('_sse64', '-sse64'), ('_sane', '-sane')]
SUBJECTS = ['r', 't']
OPERATIONS = [('mul', 'left'), ('mul', 'right'), ('add', 'right'), ('sub', 'left'), ('sub', 'right')]
OTHERS = ['constant', 'value', 'field']
FILLERS = 'irtiir'
NODES = ['build_r', 'fill_r']
QUOTIENTS = [3.0, -7.0, 12.0, -2.0, 5.0]
DIVISORS = [4.5, 0.25, -1.5]


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def rounded(kind, x):
    return f32(x) if kind == 't' else x


def show_real(x):
    text = repr(float(x))
    return text[:-2] if text.endswith('.0') else text


def push_real(kind, value):
    return f"{'pushRs' if kind == 't' else 'pushR'} {float(value)!r}"


def op_word(kind, name):
    return name + ('Rs' if kind == 't' else 'R')


def subject_positions(k, nb, typed):
    """The field numbers (1..nb-1) of the quotient and of its conversion."""
    free = list(range(1, nb))
    # spread the quotient over the fields, the deepest first
    step = max(1, (len(free) - (1 if typed else 0)) // k)
    chosen = []
    for n in range(k):
        chosen.append(free[len(free) - 1 - n * step])
    rest = [p for p in free if p not in chosen]
    conversion = rest[0] if typed and rest else None
    return chosen, conversion


def one_case(name, subject, k, nb, operation, side, other, typed, node, serial):
    """The case's routine and its expected text, or None when the fields do
    not fit the case."""
    chosen, conversion = subject_positions(k, nb, typed)
    if len(set(chosen)) != k or (typed and conversion is None):
        return None
    quotient = QUOTIENTS[serial % len(QUOTIENTS)]
    divisor = DIVISORS[serial % len(DIVISORS)]
    dividend = quotient * divisor
    kinds = ['?'] * nb
    kinds[0] = subject
    for p in chosen:
        kinds[p] = subject
    if typed:
        kinds[conversion] = 'i'
    fillers = iter(FILLERS[serial % len(FILLERS):] + FILLERS * 2)
    for p in range(1, nb):
        if kinds[p] == '?':
            kinds[p] = next(fillers)
    if other == 'field' and not any(kinds[p] == subject and p not in chosen for p in range(1, nb)):
        return None
    code = []
    stack = []    # top first: (kind, value, role)

    def index_of(role):
        for j, entry in enumerate(stack):
            if entry[2] == role:
                return j
        raise AssertionError(role)

    shared = None
    for p in reversed(range(1, nb)):
        kind = kinds[p]
        if p in chosen:
            if not any(e[2] == 'quotient' for e in stack):
                code += [push_real(subject, divisor), push_real(subject, dividend), op_word(subject, 'div')]
                stack.insert(0, (subject, rounded(subject, quotient), 'quotient'))
            else:
                code.append(f'push_b {index_of("quotient")}')
                stack.insert(0, (subject, stack[index_of('quotient')][1], 'copy'))
        elif p == conversion:
            if not any(e[2] == 'quotient' for e in stack):
                return None
            code += [f'push_b {index_of("quotient")}', 'RstoI' if subject == 't' else 'RtoI']
            stack.insert(0, ('i', int(quotient), 'conversion'))
        elif kind == 'i':
            if shared is None:
                value = 400 + serial % 97
                code += [f'pushI {value}', 'push_b 0', 'or%']
                shared = value
                stack.insert(0, ('i', value, 'shared'))
            else:
                add = 195 + p
                code += [f'push_b {index_of("shared")}', f'pushI {add}', 'addI']
                stack.insert(0, ('i', shared + add, 'sum'))
        else:
            x, y = 0.25 * p, 2.5 + p
            code += [push_real(kind, x), push_real(kind, y), op_word(kind, 'sub')]
            stack.insert(0, (kind, rounded(kind, y - x), 'filler'))
    if not any(e[2] == 'quotient' for e in stack):
        return None
    # the arithmetic: the second operand pushed is the left one (top)
    if other == 'constant':
        other_code = [push_real(subject, 2.5)]
        other_value = 2.5
    elif other == 'value':
        other_code = [push_real(subject, 0.5), push_real(subject, 4.0), op_word(subject, 'sub')]
        other_value = 3.5
    else:
        j = next(j for j, e in enumerate(stack) if e[0] == subject and e[2] == 'filler')
        other_value = stack[j][1]
        other_code = None
    q = stack[index_of('quotient')][1]
    for operand in (['other', 'quotient'] if side == 'left' else ['quotient', 'other']):
        if operand == 'quotient':
            code.append(f'push_b {index_of("quotient")}')
            stack.insert(0, (subject, q, 'operand'))
        elif other_code is not None:
            code += other_code
            stack.insert(0, (subject, other_value, 'operand'))
        else:
            code.append(f'push_b {next(j for j, e in enumerate(stack) if e[0] == subject and e[2] == "filler")}')
            stack.insert(0, (subject, other_value, 'operand'))
    left, right = (q, other_value) if side == 'left' else (other_value, q)
    result = {'mul': left * right, 'add': left + right, 'sub': left - right}[operation]
    code.append(op_word(subject, operation))
    del stack[:2]
    stack.insert(0, (subject, rounded(subject, result), 'result'))
    assert [e[0] for e in stack] == kinds
    if node == 'build_r':
        code += [f'build_r r{name} 0 {nb} 0 0']
    else:
        code += ['create', f'fill_r r{name} 0 {nb} 0 0 0']
    code += [f'pop_b {nb}', f'repl_r_args 0 {nb}']
    out = []
    for n, (kind, value, _) in enumerate(stack):
        if n > 0:
            code.append('print " "')
        if kind == 'i':
            code += ['print_int']
            out.append(str(value))
        else:
            code += (['RstoR'] if kind == 't' else []) + ['print_real']
            out.append(show_real(value))
    letters = 'R' + ''.join('i' if kind == 'i' else 'r' for kind in kinds)
    record = f'\t.record r{name} {letters} 0 {nb} "{name}"'
    return record, code, ' '.join(out)


def program(torvel_options):
    records = []
    main_code = []
    functions = []
    out = []
    serial = 0
    for subject in SUBJECTS:
        for k in range(1, 5):
            for nb in range(k + 1, 10):
                for operation, side in OPERATIONS:
                    for other in OTHERS:
                        for typed in (False, True):
                            serial += 1
                            node = NODES[serial // 2 % len(NODES)]
                            name = f'c{serial}'
                            case = one_case(name, subject, k, nb, operation, side, other, typed, node, serial)
                            if case is None:
                                continue
                            record, code, text = case
                            title = f'{subject} k{k} b{nb} {operation} {side} {other}' + (' typed' if typed else '') + f' {node}: '
                            out.append(title + text)
                            records.append(record)
                            main_code += [f'print "{title}"', '.d 0 0', f'jsr {name}', '.o 0 0', 'print "\\n"']
                            functions += ['', '\t.o 0 0', name] + ['\t' + x for x in code] + ['\t.d 0 0', '\trtn']
    description = ['| Generated by record_real_fields_generate.py: a real in a float register',
                   '| stored several times as a record field and still needed by an operation.']
    return case_program(torvel_options, description, main_code, functions, out, declarations=records)


write_option_programs('record_real_fields', OPTIONS, program)

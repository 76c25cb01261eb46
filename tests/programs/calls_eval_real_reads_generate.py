#!/usr/bin/env python3
"""Writes calls_eval_real_reads*.abc and their expected output.

Reals that cross an evaluation in an integer register and are read as
reals afterwards.  A case pushes a layout of B words, calls a routine that
does nothing, so that the block after the call finds the words in memory
without knowing their types, touches them, evaluates a node (a thunk, or
an evaluated node, for which no call is made) and, in the continuation,
reads the subject words S (doubles r or 32-bit reals t) as reals and ends
its block in one of several ways with the words still on the stack; then
every word is printed.

Before the evaluation the words are touched as follows: the typed words
below and around the subject are computed anew as reals (they travel in
float registers), the integers are copied (integer registers), and the
subjects are

  copied    copied with push_b and the copy dropped: a read without a
            type, so the word travels in an integer register
  kept      copied with push_b and the copy kept on top: the copy has no
            slot in memory yet
  typed     converted to an integer and dropped: a read as a real, so the
            word travels in a float register
  untouched not read at all: it stays in memory
  late      copied and dropped after a first evaluation of the thunk and
            after a new integer and a new real are pushed

A subject in an integer register must be written back to its slot at the
continuation's end when that end keeps it in memory: the evaluation
wrapper saves the integer registers first, so a float register word below
a subject puts its bits into the subject's slot, and a kept copy's slot
holds whatever the stack held there before.

The continuation reads each subject (and a kept copy) with push_b and then

  print     prints the copy at once (a run-time call ends the block)
  multiply  doubles the copy and keeps the product on top

and ends with a jsr (call), a jmp to a label (jump), another evaluation
(eval), a fall-through into a label (fall) or a return whose layout
carries every word (return; with -sane its reals are in memory).

One program per option set of torvel (none, -sse64, -sane, -p -os -ci);
the expected output is computed here.  Run by generate.sh in the
directory the files go to.
"""
from generated_files import NOTHING, SEVEN_NODE, case_program, write_option_programs

LAYOUTS = ['rS', 'tSi', 'iSrSi']
SUBJECTS = ['r', 't']
TOUCHES = ['copied', 'kept', 'typed', 'untouched', 'late']
READS = ['print', 'multiply']
ENDS = ['call', 'jump', 'eval', 'fall', 'return']
NODES = ['thunk', 'evaluated']
OPTIONS = [('', ''), ('_sse64', '-sse64'), ('_sane', '-sane'), ('_p', '-p -os -ci')]


def show_real(x):
    text = repr(float(x))
    return text[:-2] if text.endswith('.0') else text


def push(kind, value):
    return {'i': f'pushI {value}', 'r': f'pushR {float(value)!r}', 't': f'pushRs {float(value)!r}'}[kind]


def print_top(kind):
    if kind == 'i':
        return ['print_int', 'print " "']
    if kind == 'r':
        return ['print_real', 'print " "']
    return ['RstoR', 'print_real', 'print " "']


def shown(kind, value):
    return str(value) if kind == 'i' else show_real(value)


def layout_string(stack):
    # .d/.o letters from the top word down
    return ''.join(kind for kind, _, _ in stack)


def one_case(name, layout, subject, touch, read, end, node):
    """Code of the case's routine, the caller's code after its call, and
    the expected text."""
    code = []
    out = []
    # the stack, top first: (kind, value, role)
    stack = []
    for position, letter in enumerate(layout):
        if letter == 'S':
            kind, value, role = subject, -(position + 1.25), 'subject'
        elif letter == 'i':
            kind, value, role = 'i', 100 + position, 'other'
        else:
            kind, value, role = letter, position + 1.5 if letter == 'r' else position + 1.75, 'other'
        code.append(push(kind, value))
        stack.insert(0, (kind, value, role))
    make_node = 'build _ 0 nSeven' if node == 'thunk' else 'buildI 5'
    code += ['.d 0 0', 'jsr nothing', '.o 0 0', make_node]
    # touch every word from the deepest up, so that all travel in registers
    n = len(stack)
    for k in reversed(range(n)):
        kind, value, role = stack[k]
        if role == 'other' and kind == 'i':
            code += [f'push_b {k}', 'pop_b 1']
        elif role == 'other':
            mul = 'mulR' if kind == 'r' else 'mulRs'
            code += [f'push_b {k}', push(kind, 1.0), mul, f'update_b 0 {k + 1}', 'pop_b 1']
        elif touch in ('copied', 'kept'):
            code += [f'push_b {k}', 'pop_b 1']
        elif touch == 'typed':
            code += [f'push_b {k}', 'RtoI' if kind == 'r' else 'RstoI', 'pop_b 1']
    if touch == 'late':
        # the subjects are copied after a first evaluation and after a new
        # integer and a new real (which -sane keeps in memory)
        code += ['jsr_eval 0', 'pushI_a 0', 'pushR 0.5']
        stack[:0] = [('r', 0.5, 'other'), ('i', 42 if node == 'thunk' else 5, 'other')]
        for k in range(len(stack)):
            if stack[k][2] == 'subject':
                code += [f'push_b {k}', 'pop_b 1']
        code += ['pop_a 1', make_node]
    if touch == 'kept':
        for k in range(n):
            if stack[k][2] == 'subject':
                code.append(f'push_b {k}')
                stack.insert(0, (stack[k][0], stack[k][1], 'copy'))
                break
    code += ['jsr_eval 0']
    # the continuation reads every subject as a real
    k = 0
    while k < len(stack):
        kind, value, role = stack[k]
        if role not in ('subject', 'copy'):
            k += 1
            continue
        code.append(f'push_b {k}')
        if read == 'print':
            code += print_top(kind)
            out.append(shown(kind, value))
            k += 1
        else:
            code += [push(kind, 2.0), 'mulR' if kind == 'r' else 'mulRs']
            stack.insert(0, (kind, value * 2, 'product'))
            k += 2
    types = layout_string(stack)
    d = f'{len(stack)} {types}' if stack else '0'
    after = []
    if end == 'call':
        code += ['.d 0 0', 'jsr nothing', '.o 0 0']
    elif end == 'jump':
        code += ['.d 0 0', f'jmp {name}_at', '.o 0 0', f'{name}_at']
    elif end == 'eval':
        code += ['build _ 0 nSeven', 'jsr_eval 0', 'pop_a 1']
    elif end == 'fall':
        code += [f'{name}_at']
    for kind, value, _ in stack:
        after += print_top(kind)
        out.append(shown(kind, value))
    after += ['pushI_a 0', 'pop_a 1', 'print_int']
    out.append('42' if node == 'thunk' else '5')
    if end == 'return':
        code += [f'.d 1 {d}', 'rtn']
        return code, [f'.o 1 {d}'] + after, ' '.join(out)
    code += after + ['.d 0 0', 'rtn']
    return code, None, ' '.join(out)


def program(torvel_options):
    main_code = []
    functions = []
    out = []
    for layout in LAYOUTS:
        for subject in SUBJECTS:
            for touch in TOUCHES:
                for read in READS:
                    for end, node in [(e, n) for n in NODES for e in ENDS]:
                        if node == 'evaluated' and touch in ('typed', 'untouched'):
                            continue
                        name = f'{subject}_{layout}_{touch}_{read}_{end}_{node}'
                        code, caller, text = one_case(name, layout, subject, touch, read, end, node)
                        title = f'{subject} {layout} {touch} {read} {end} {node}: '
                        out.append(title + text)
                        main_code += [f'print "{title}"', '.d 0 0', f'jsr {name}']
                        # a case that returns its words leaves them to the caller to print
                        main_code += caller if caller is not None else ['.o 0 0']
                        main_code += ['print "\\n"']
                        functions += ['', '\t.o 0 0', name] + [x if x == f'{name}_at' else '\t' + x for x in code]
    description = ['| Generated by calls_eval_real_reads_generate.py: reals carried across',
                   '| jsr_eval in integer registers and read as reals afterwards.']
    return case_program(torvel_options, description, main_code, functions, out, tail=NOTHING + SEVEN_NODE)


write_option_programs('calls_eval_real_reads', OPTIONS, program)

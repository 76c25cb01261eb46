#!/usr/bin/env python3
"""Writes calls_b_words.abc and its expected output.

B words carried across a call: a block enters with a layout of B words
(integers i, doubles r, float32 t, in registers or, past the register
budgets, in memory), calls, and the block after the call reads the words
in one of several ways before anything else ends it:

  direct    printed at once, each read with its type
  read      each word copied (push_b, a read without a type) and the copy
            dropped, then all printed
  copies    the whole group copied and the copies printed before the
            words themselves
  passed    each word copied and dropped, then all passed on in the same
            layout to a block that prints them
  punned    (integers and doubles only) each word printed as the other
            type: an integer holding the bits of a double, a double as
            the integer of its bits

The calls are jsr_eval of an evaluated node (no call is made), jsr_eval of
a thunk (the registers are saved around its code) and jsr of a routine
that returns the words unchanged.  The node evaluated is printed last.
The expected output is computed here.

Run by generate.sh in the directory the files go to (the tests put them in
the build directory, tests/programs).
"""
import struct

LAYOUTS = ['i', 'r', 't', 'ri', 'ir', 'rt', 'tr', 'iri', 'rir', 'irtirt',
           'riiiiiiii', 'iiiiiiiir', 'rrrrrrrrr', 'tttttttttr']
CALLS = ['evaluated', 'thunk', 'jsr']
FORMS = ['direct', 'read', 'copies', 'passed', 'punned']


def double_bits(x):
    return struct.unpack('<q', struct.pack('<d', x))[0]


def push(letter, position):
    if letter == 'i':
        return f'pushI {100 + position}'
    if letter == 'r':
        return f'pushR {position}.5'
    return f'pushRs {position}.25'


def shown(letter, position):
    if letter == 'i':
        return str(100 + position)
    return f'{position}.5' if letter == 'r' else f'{position}.25'


def print_word(letter):
    if letter == 'i':
        return ['print_int', 'print " "']
    if letter == 'r':
        return ['print_real', 'print " "']
    return ['RstoR', 'print_real', 'print " "']


def print_words(layout, punned=False):
    code = []
    for letter in layout:
        code += print_word({'i': 'r', 'r': 'i'}[letter] if punned else letter)
    return code


def push_punned(letter, position):
    if letter == 'i':
        return f'pushI {double_bits(position + 0.5)}'
    return f'pushR {position}.5'


def shown_punned(letter, position):
    if letter == 'i':
        return f'{position}.5'
    return str(double_bits(position + 0.5))


def main():
    main_code = []
    functions = []
    out = []
    for layout in LAYOUTS:
        n = len(layout)
        directive = f'.d 1 {n} {layout}'
        entry = f'.o 1 {n} {layout}'
        functions += ['', f'\t{entry}', f'keep_{layout}', f'\t{directive}', '\trtn']
        for call in CALLS:
            for form in FORMS:
                if form == 'punned' and 't' in layout:
                    continue
                label = f'{call}_{form}_{layout}'
                title = f'{call} {form} {layout}: '
                main_code += [f'print "{title}"', '.d 0 0', f'jsr {label}', '.o 0 0', 'print "\\n"']
                show = shown_punned if form == 'punned' else shown
                words = ' '.join(show(letter, p) for p, letter in enumerate(layout)) + ' '
                node = '42' if call == 'thunk' else '5'
                if form == 'copies':
                    out.append(title + words + words + node)
                else:
                    out.append(title + words + node)
                code = ['build _ 0 nSeven' if call == 'thunk' else 'buildI 5']
                # the word at position 0 is the top one
                for p in reversed(range(n)):
                    code.append((push_punned if form == 'punned' else push)(layout[p], p))
                code += [directive, f'jmp {label}_at']
                functions += ['', '\t.o 0 0', label] + ['\t' + x for x in code]
                functions += [f'\t{entry}', f'{label}_at']
                if call == 'jsr':
                    code = [directive, f'jsr keep_{layout}', entry]
                else:
                    code = ['jsr_eval 0']
                if form == 'direct':
                    code += print_words(layout)
                elif form == 'read':
                    for p in range(n):
                        code += [f'push_b {p}', 'pop_b 1']
                    code += print_words(layout)
                elif form == 'punned':
                    code += print_words(layout, True)
                elif form == 'copies':
                    code += [f'push_b {n - 1}'] * n
                    code += print_words(layout) + print_words(layout)
                else:
                    for p in range(n):
                        code += [f'push_b {p}', 'pop_b 1']
                    code += [directive, f'jmp {label}_show']
                    functions += ['\t' + x for x in code]
                    functions += [f'\t{entry}', f'{label}_show']
                    code = print_words(layout)
                code += ['pushI_a 0', 'pop_a 1', 'print_int', '.d 0 0', 'rtn']
                functions += ['\t' + x for x in code]
    lines = ['| Generated by calls_b_words_generate.py: B words of every layout',
             '| carried across jsr_eval and jsr and read after the call.',
             '\t.start start1', 'start1'] + ['\t' + x for x in main_code] + ['\t.d 0 0', '\trtn']
    lines += functions
    lines += ['', '\t.n 0 _', '\t.o 1 0', 'nSeven', '\tpush_node _cycle_in_spine 0', '\tpushI 6', '\tpushI 7',
              '\tmulI', '\tfillI_b 0 0', '\tpop_b 1', '\t.d 1 0', '\trtn']
    with open('calls_b_words.abc', 'w') as f:
        f.write('\n'.join(lines) + '\n')
    with open('calls_b_words.out', 'w') as f:
        f.write('\n'.join(out) + '\n')


main()

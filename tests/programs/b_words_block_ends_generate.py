#!/usr/bin/env python3
"""Writes b_words_block_ends*.abc and their expected output.

B words of integers (i), doubles (r) and 32-bit reals (t), in layouts of
many widths, reach a block by one kind of block end, are carried across
an evaluation there and read after it in the classes of their types:

  entry    how the words reach the evaluating block
           jmp_d       jmp with .d and a label with the same .o
           jmp_stacks  jmp without .d: the label takes the layout of the
                       jumping block's stacks (without float registers a
                       pushed double is an integer word there)
           copied      the words go to memory, a block copies each of them
                       (reads without a type) and jumps without .d: the
                       copies travel as integer words whatever they hold
           true_taken  jmp_true on TRUE to a label without layout
           false_falls jmp_false on TRUE: the fall-through block, entered
                       with the target's layout, jumps to it
           jsr         .d/.o around a call of a routine that returns the
                       words unchanged (rtn with the same .d)
  node     the node evaluated: an evaluated integer (no call is made) or a
           thunk (the wrapper saves the register words around its code)
  touch    before the evaluation each word is copied and the copy dropped
           (a read without a type), or not
  read     after the evaluation each word is copied and printed as its
           type while the word itself stays, or nothing is read
  exit     the words leave the block after the evaluation with .d 1 0 (all
           to memory) or with a jump without .d (the stacks' layout); the
           plain cases leave with .d, the touched ones without

The last block prints the node's value and every word with its type.  The
same program is written three times, for translation without options, with
-sane and with -p -sane (each with its header lines);
the expected output is computed here.

Run by generate.sh in the directory the files go to (the tests put them in
the build directory, tests/programs).
"""
import itertools

from generated_files import push, shown, write_programs

LAYOUTS = ['i', 'r', 't', 'ri', 'ir', 'rt', 'tri', 'irt', 'iiiiiiir', 'riiiiiii',
           'tiiritittt', 'ititrtitri', 'rrrrrrrrri', 'ttttttttti', 'irtirtirtirtirti']
ENTRIES = ['jmp_d', 'jmp_stacks', 'copied', 'true_taken', 'false_falls', 'jsr']
NODES = ['evaluated', 'thunk']
READS = ['unread', 'read']
# touch and exit go in pairs: each of their values meets every other case
TOUCH_EXITS = [('plain', 'exit_d'), ('touched', 'exit_stacks')]
NAMES = [('', 'b_words_block_ends'), ('-sane', 'b_words_block_ends_sane'),
         ('-p -sane', 'b_words_block_ends_p_sane')]


def print_word(letter):
    if letter == 'i':
        return ['print_int']
    if letter == 'r':
        return ['print_real']
    return ['RstoR', 'print_real']


def layout_directive(kind, a, words):
    return f'.{kind} {a} {len(words)} {words}' if words else f'.{kind} {a} 0'


def case_code(number, layout, entry, node, touch, read, exit):
    """The lines of one case (a routine entered with no B words) and the
    words it prints."""
    n = len(layout)
    name = f'c{number}'
    code = ['', '.o 0 0', name]
    code.append('\tbuild _ 0 nSeven' if node == 'thunk' else '\tbuildI 5')
    for p in reversed(range(n)):
        code.append('\t' + push(layout[p], p))
    # what is on the B stack, top first: (letter, position)
    words = [(layout[p], p) for p in range(n)]
    evaluating = f'{name}_b'
    if entry == 'jmp_d':
        code += [layout_directive('d', 1, layout), f'\tjmp {evaluating}', layout_directive('o', 1, layout),
                 evaluating]
    elif entry == 'jmp_stacks':
        code += [f'\tjmp {evaluating}', evaluating]
    elif entry == 'copied':
        middle = f'{name}_m'
        code += ['.d 1 0', f'\tjmp {middle}', '.o 1 0', middle]
        code += [f'\tpush_b {n - 1}'] * n
        code += [f'\tjmp {evaluating}', evaluating]
        words = words + words
    elif entry == 'true_taken':
        code += ['\tpushB TRUE', f'\tjmp_true {evaluating}', f'\tjmp {evaluating}', evaluating]
    elif entry == 'false_falls':
        code += ['\tpushB TRUE', f'\tjmp_false {evaluating}', f'\tjmp {evaluating}', evaluating]
    else:
        code += [layout_directive('d', 1, layout), f'\tjsr keep_{layout}', layout_directive('o', 1, layout)]
    if touch == 'touched':
        for k in range(n):
            code += [f'\tpush_b {k}', '\tpop_b 1']
    code.append('\tjsr_eval 0')
    printed = []
    if read == 'read':
        for k in range(n):
            letter, position = words[k]
            code += [f'\tpush_b {k}'] + ['\t' + x for x in print_word(letter)] + ['\tprint " "']
            printed.append(shown(letter, position))
    final = f'{name}_f'
    if exit == 'exit_d':
        code += ['.d 1 0', f'\tjmp {final}', '.o 1 0', final]
    else:
        code += [f'\tjmp {final}', final]
    code += ['\tpushI_a 0', '\tpop_a 1', '\tprint_int', '\tprint " "']
    printed.append('42' if node == 'thunk' else '5')
    for letter, position in words:
        code += ['\t' + x for x in print_word(letter)] + ['\tprint " "']
        printed.append(shown(letter, position))
    code += ['.d 0 0', '\trtn']
    return code, ' '.join(printed) + ' '


def main():
    main_code = []
    cases = []
    out = []
    number = 0
    for layout, entry, node, read, (touch, exit) in itertools.product(LAYOUTS, ENTRIES, NODES, READS, TOUCH_EXITS):
        title = f'{layout} {entry} {node} {touch} {read} {exit}: '
        main_code += [f'\tprint "{title}"', '.d 0 0', f'\tjsr c{number}', '.o 0 0', '\tprint "\\n"']
        code, printed = case_code(number, layout, entry, node, touch, read, exit)
        cases += code
        out.append(title + printed)
        number += 1
    keepers = []
    for layout in LAYOUTS:
        keepers += ['', layout_directive('o', 1, layout), f'keep_{layout}', layout_directive('d', 1, layout), '\trtn']
    lines = ['| Generated by b_words_block_ends_generate.py: B words of many layouts',
             '| carried by every kind of block end to an evaluation and read after it.',
             '\t.start start1', 'start1'] + main_code + ['.d 0 0', '\trtn']
    lines += cases + keepers
    lines += ['', '\t.n 0 _', '.o 1 0', 'nSeven', '\tpush_node _cycle_in_spine 0', '\tpushI 6', '\tpushI 7',
              '\tmulI', '\tfillI_b 0 0', '\tpop_b 1', '.d 1 0', '\trtn']
    text = '\n'.join(lines) + '\n'
    expected = '\n'.join(out) + '\n'
    write_programs(NAMES, text, expected)


main()

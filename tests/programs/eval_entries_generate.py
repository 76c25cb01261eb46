#!/usr/bin/env python3
"""Writes eval_entries*.abc and their expected output.

A-stack entries around jsr_eval n: the entry layout that the evaluating
block writes (entries in registers, in memory, pushed or built by the
block, popped unread) must be the one its continuation reads, whatever
the position of the evaluated entry and whatever the blocks before and
after do with the entries.  Each case is a routine:

  entries  1 to 5 A entries arrive (.o E 0: the top three in registers,
           the others in memory), of one pattern: integer nodes, thunks,
           both in turn, or one thunk in every entry (copies of a node:
           the evaluated entry may have duplicates around it)
  first    what the routine does first: nothing, or an evaluation (of
           its top entry, of its deepest one, of an entry below pushed
           integers or a pushed copy), so that the rest is the
           continuation of an evaluation, whose entry registers are set
           after its loads were made and whose top entry may be the
           dropped copy of jsr_eval n
  before   what the block does before the evaluation: nothing, builds
           that pop entries it read from registers or memory (the copy
           that jsr_eval n pushes then stands where a popped entry was
           read), pushes of integers or copies, a pop, an update
  n        jsr_eval n for every position of the stack
  after    what the continuation does: nothing, builds reading entries
           below (the evaluated one among them), push_a, update_a, pop_a,
           another jsr_eval with builds before or after it

Every first, before, n and entry count meet; the afters and the patterns
come in turn.  Then every entry left is evaluated, printed and popped,
top first.  The nodes are built by n1 (prints "+" when evaluated, value its argument's
plus 1), n2 (3 a1 + a2) and n3 (a1 + 2 a2 + 4 a3), so the values printed
say which entry every build read and how often a thunk ran.  The same
program is written for translation without options, with -os, with -ci
and with -p (each with its header lines); the expected output is computed
here by a model of the instructions.

Run by generate.sh in the directory the files go to (the tests put them in
the build directory, tests/programs).
"""
import itertools

from generated_files import write_programs

ENTRIES = [1, 2, 3, 4, 5]
PATTERNS = ['ints', 'thunks', 'mixed', 'same']
# 'deep' is the deepest entry at that point, 'mid' the middle one
FIRSTS = [
    [],
    ['jsr_eval 0'],
    ['jsr_eval deep'],
    ['buildI', 'jsr_eval 1'],
    ['buildI', 'buildI', 'jsr_eval 2'],
    ['push_a deep', 'jsr_eval 1'],
]
BEFORES = [
    [],
    ['build 2'],
    ['build 3'],
    ['buildI', 'build 3'],
    ['build 3', 'build 2'],
    ['build 2', 'build 3'],
    ['build 3', 'build 3'],
    ['build 2', 'build 2', 'build 2'],
    ['build 3', 'buildI', 'buildI'],
    ['push_a deep'],
    ['push_a 0', 'push_a 0'],
    ['pop_a 1', 'buildI'],
    ['update_a 0 deep'],
    ['buildI', 'build 1'],
    ['build 2', 'push_a mid', 'push_a 0'],
]
AFTERS = [
    [],
    ['build 2'],
    ['buildI', 'build 3', 'build 3'],
    ['push_a deep'],
    ['update_a deep 0'],
    ['update_a 0 deep'],
    ['pop_a 1'],
    ['jsr_eval deep'],
    ['build 3', 'jsr_eval 1'],
    ['build 2', 'jsr_eval mid', 'build 2'],
    ['buildI', 'jsr_eval 2', 'build 3'],
]
NAMES = [('', 'eval_entries'), ('-os', 'eval_entries_os'), ('-ci', 'eval_entries_ci'),
         ('-p', 'eval_entries_p')]


class Node:
    def __init__(self, function=None, args=(), value=None):
        self.function = function   # 1, 2, 3 for n1, n2, n3; None once evaluated
        self.args = list(args)
        self.value = value


def evaluate(node, out):
    """The node's value, as the node code below computes it (args[0] is
    argument 1, the entry that build popped first)."""
    if node.function is None:
        return node.value
    function, args = node.function, node.args
    if function == 1:
        out.append('+')
        v = evaluate(args[0], out) + 1
    elif function == 2:
        a1 = evaluate(args[0], out)
        a2 = evaluate(args[1], out)
        v = 3 * a1 + a2
    else:
        a1 = evaluate(args[0], out)
        a2 = evaluate(args[1], out)
        a3 = evaluate(args[2], out)
        v = a1 + 2 * a2 + 4 * a3
    node.function, node.args, node.value = None, [], v
    return v


class Case:
    """One routine's lines and the model of its stack (top last)."""

    def __init__(self):
        self.code = []
        self.stack = []
        self.out = []
        self.next_integer = 11

    def position(self, word):
        depth = len(self.stack)
        if word == 'deep':
            return depth - 1
        if word == 'mid':
            return depth // 2
        return int(word)

    def apply(self, op):
        """Adds one instruction; False when it does not fit the stack."""
        words = op.split()
        depth = len(self.stack)
        if words[0] == 'buildI':
            self.code.append(f'\tbuildI {self.next_integer}')
            self.stack.append(Node(value=self.next_integer))
            self.next_integer += 1
            return True
        if words[0] == 'build':
            k = int(words[1])
            if depth < k:
                return False
            args = [self.stack.pop() for _ in range(k)]
            self.code.append(f'\tbuild _ {k} n{k}')
            self.stack.append(Node(k, args))
            return True
        if words[0] in ('push_a', 'jsr_eval'):
            n = self.position(words[1])
            if not 0 <= n < depth:
                return False
            self.code.append(f'\t{words[0]} {n}')
            if words[0] == 'push_a':
                self.stack.append(self.stack[-1 - n])
            else:
                evaluate(self.stack[-1 - n], self.out)
            return True
        if words[0] == 'pop_a':
            n = int(words[1])
            if depth < n:
                return False
            self.code.append(f'\tpop_a {n}')
            del self.stack[depth - n:]
            return True
        if words[0] == 'update_a':
            m, n = self.position(words[1]), self.position(words[2])
            if not (0 <= m < depth and 0 <= n < depth) or m == n:
                return False
            self.code.append(f'\tupdate_a {m} {n}')
            self.stack[-1 - n] = self.stack[-1 - m]
            return True
        raise ValueError(op)


def entry_code(count, pattern):
    """The caller's lines that push the entries (deepest first) and their
    nodes."""
    code, nodes = [], []
    for i in range(count):
        value = i + 1
        thunk = pattern == 'thunks' or (pattern == 'mixed' and i % 2 == 0) or pattern == 'same'
        if pattern == 'same' and i > 0:
            code.append('\tpush_a 0')
            nodes.append(nodes[-1])
            continue
        code.append(f'\tbuildI {value}')
        node = Node(value=value)
        if thunk:
            code.append('\tbuild _ 1 n1')
            node = Node(1, [node])
        nodes.append(node)
    return code, nodes


def case(number, count, pattern, first, before, n, after):
    """The routine's lines, the caller's lines before the call and the
    case's output; None when an instruction does not fit the stack."""
    caller, nodes = entry_code(count, pattern)
    c = Case()
    c.stack = nodes
    for op in first + before:
        if not c.apply(op):
            return None
    if not c.apply(f'jsr_eval {n}'):
        return None
    for op in after:
        if not c.apply(op):
            return None
    while c.stack:
        c.code += ['\tjsr_eval 0', '\tpushI_a 0', '\tprint_int', '\tprint " "', '\tpop_a 1']
        c.out.append(str(evaluate(c.stack.pop(), c.out)) + ' ')
    name = f'c{number}'
    code = ['', f'.o {count} 0', name] + c.code + ['.d 0 0', '\trtn']
    return code, caller, ''.join(c.out)


NODE_CODE = '''
	.n 1 _
.o 1 0
n1
	push_node _cycle_in_spine 1
	print "+"
	jsr_eval 0
	pushI_a 0
	pushI 1
	addI
	fillI_b 0 1
	pop_b 1
	pop_a 1
.d 1 0
	rtn

	.n 2 _
.o 1 0
n2
	push_node _cycle_in_spine 2
	jsr_eval 0
	jsr_eval 1
	pushI_a 1
	pushI_a 0
	pushI 3
	mulI
	addI
	fillI_b 0 2
	pop_b 1
	pop_a 2
.d 1 0
	rtn

	.n 3 _
.o 1 0
n3
	push_node _cycle_in_spine 3
	jsr_eval 0
	jsr_eval 1
	jsr_eval 2
	pushI_a 2
	pushI 4
	mulI
	pushI_a 1
	pushI 2
	mulI
	addI
	pushI_a 0
	addI
	fillI_b 0 3
	pop_b 1
	pop_a 3
.d 1 0
	rtn
'''


def main():
    main_code = []
    cases = []
    out = []
    number = 0
    # Every first, before, position and entry count together; the afters
    # and patterns in turn, shifted so that each meets every position and
    # every before.
    for f, b, count, n in itertools.product(range(len(FIRSTS)), range(len(BEFORES)), ENTRIES, range(8)):
        for k in range(1):
            a = (2 * (f + b + count + n) + k) % len(AFTERS)
            pattern = PATTERNS[(f + b + n + k) % len(PATTERNS)]
            made = case(number, count, pattern, FIRSTS[f], BEFORES[b], n, AFTERS[a])
            if made is None:
                continue
            code, caller, printed = made
            title = f'{count} {pattern} f{f} b{b} {n} a{a}: '
            main_code += [f'\tprint "{title}"'] + caller
            main_code += [f'.d {count} 0', f'\tjsr c{number}', '.o 0 0', '\tprint "\\n"',
                          '.d 0 0', f'\tjmp m{number}', '.o 0 0', f'm{number}']
            cases += code
            out.append(title + printed)
            number += 1
    lines = ['| Generated by eval_entries_generate.py: A-stack entries in registers',
             '| and memory around jsr_eval n, built, pushed, updated and popped',
             '| before and after it.',
             '\t.start start1', 'start1'] + main_code + ['.d 0 0', '\trtn']
    lines += cases
    text = '\n'.join(lines) + '\n' + NODE_CODE
    expected = '\n'.join(out) + '\n'
    write_programs(NAMES, text, expected)


main()

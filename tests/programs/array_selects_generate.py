#!/usr/bin/env python3
"""Writes array_selects.abc and its expected output.

Selects before an update: within one block, elements are read (select)
and then the same array, or another array read in the same block, is
updated.  Every element kind goes through the same shapes, with constant
indices (an element operand without index register) and with indices
passed in registers (an indexed operand):

  cross    v = a[i]; w = b[j]; a[i] := w; b[j] := v   (two arrays)
  swap     v = a[i]; w = a[j]; a[i] := w; a[j] := v   (one array)
  later    v = a[i]; a[i] := x; v is printed after the update
  shared   v = a[i] copied on the stack; w = b[j]; a[i] := w
  replace  a[i] := x with replace, the old element printed
  operand  v = a[i]; a[i] := x; v + 1 in the same block (basic kinds)

Each case is a function of its own entered with the two arrays in A
registers and the indices in B registers; the block from its label to the
first print is the block under test.  The expected output is computed
here from the meaning of the instructions.

Run by generate.sh in the directory the files go to (the tests put them in
the build directory, tests/programs).
"""

SIZE = 20
I, J, K = 13, 2, 5  # a[i] and b[j] are read; a[K] holds the third value


class kind:
    def __init__(self, name, element, a, b, push, show, records=None, bump=None):
        self.name = name          # shown in the output
        self.element = element    # the instruction's type operand
        self.a, self.b = a, b     # A and B stack entries of an element
        self.push = push          # value number -> instructions
        self.show = show          # value number -> printed text
        self.record = records     # .record directive, for records
        self.bump = bump          # instructions adding one to the B top


def real_text(x):
    return repr(float(x)).rstrip('0').rstrip('.') if x != int(x) else str(int(x))


KINDS = [
    kind('INT', 'INT', 0, 1, lambda n: [f'pushI {n * 1000 + 7}'], lambda n: str(n * 1000 + 7),
         bump=['pushI 1', 'addI']),
    kind('INT32', 'INT32', 0, 1, lambda n: [f'pushI {-n * 100003}'], lambda n: str(-n * 100003),
         bump=['pushI 1', 'addI']),
    kind('BOOL', 'BOOL', 0, 1, lambda n: ['pushB FALSE' if n == 1 else 'pushB TRUE'],
         lambda n: '0' if n == 1 else '1',
         bump=['notB']),
    kind('CHAR', 'CHAR', 0, 1, lambda n: [f"pushC '{chr(ord('a') + n)}'"], lambda n: chr(ord('a') + n),
         bump=['pushI 1', 'addI']),
    kind('REAL', 'REAL', 0, 1, lambda n: [f'pushR {n}.5'], lambda n: real_text(n + 0.5),
         bump=['pushR 1.0', 'addR']),
    kind('REAL32', 'REAL32', 0, 1, lambda n: [f'pushR {n}.25'], lambda n: real_text(n + 0.25),
         bump=['pushR 1.0', 'addR']),
    kind('FLOAT', 'FLOAT', 0, 1, lambda n: [f'pushRs {n}.75'], lambda n: real_text(n + 0.75),
         bump=['pushRs 1.0', 'addRs']),
    kind('boxed', '_', 1, 0, lambda n: [f'buildI {n * 10 + 1}'], lambda n: str(n * 10 + 1)),
    kind('rP', 'rP', 0, 2, lambda n: [f'pushI {n * 10 + 2}', f'pushI {n * 10 + 1}'],
         lambda n: f'{n * 10 + 1},{n * 10 + 2}', '.record rP ii 0 2 "P"'),
    kind('rQ', 'rQ', 1, 1, lambda n: [f'pushI {n * 10 + 2}', f'buildI {n * 10 + 1}'],
         lambda n: f'{n * 10 + 1},{n * 10 + 2}', '.record rQ ai 1 1 "Q"'),
    kind('rR', 'rR', 0, 2, lambda n: [f'pushI {n * 10 + 2}', f'pushR {n}.5'],
         lambda n: f'{real_text(n + 0.5)},{n * 10 + 2}', '.record rR ri 0 2 "R"'),
]


def print_element(k):
    """Prints the element on the stack tops and pops it."""
    if k.element == 'FLOAT':
        return ['RstoR', 'print_real']
    if k.element in ('REAL', 'REAL32'):
        return ['print_real']
    if k.element == 'CHAR':
        return ['print_char']
    if k.element == '_':
        return ['pushI_a 0', 'pop_a 1', 'print_int']
    if k.element == 'rR':
        return ['print_real', 'print ","', 'print_int']
    if k.a == 1:
        return ['pushI_a 0', 'pop_a 1', 'print_int', 'print ","', 'print_int']
    if k.b == 2:
        return ['print_int', 'print ","', 'print_int']
    return ['print_int']


class case:
    """Instructions of one case function with a model of its stacks (lists
    of names, the top last) to find the stack offsets."""

    def __init__(self, k, registers):
        self.k = k
        self.registers = registers
        self.code = []
        self.A = ['b', 'a']
        self.B = ['j', 'i']

    def emit(self, *lines):
        self.code.extend(lines)

    def push_index(self, name):
        if self.registers:
            self.emit(f'push_b {len(self.B) - 1 - self.B.index(name)}')
        else:
            self.emit(f'pushI {I if name == "i" else J if name == "j" else K}')
        self.B.append('index')

    def push_array(self, name):
        self.emit(f'push_a {len(self.A) - 1 - self.A.index(name)}')
        self.A.append('array')

    def push_element(self, n):
        self.emit(*self.k.push(n))
        self.A += ['e'] * self.k.a
        self.B += ['e'] * self.k.b

    def operands(self):
        return f'{self.k.element} {self.k.a} {self.k.b}' if self.k.record else f'{self.k.element} 0 1'

    def select(self, array, index):
        self.push_index(index)
        self.push_array(array)
        self.emit(f'select {self.operands()}')
        self.A.pop()
        self.B.pop()
        self.A += ['e'] * self.k.a
        self.B += ['e'] * self.k.b

    def keep_updated(self, array):
        # the updated array (A top) takes the old one's place
        self.emit(f'update_a 0 {len(self.A) - 1 - self.A.index(array)}', 'pop_a 1')
        self.A.pop()

    def update(self, array, index):
        self.push_index(index)
        self.push_array(array)
        self.emit(f'update {self.operands()}')
        self.A.pop()
        self.B.pop()
        del self.A[len(self.A) - self.k.a:]
        del self.B[len(self.B) - self.k.b:]
        self.A.append('updated')
        self.keep_updated(array)

    def copy_element(self):
        for _ in range(self.k.a):
            self.emit(f'push_a {self.k.a - 1}')
        for _ in range(self.k.b):
            self.emit(f'push_b {self.k.b - 1}')
        self.A += ['e'] * self.k.a
        self.B += ['e'] * self.k.b

    def print_top(self):
        self.emit(*print_element(self.k), 'print " "')
        del self.A[len(self.A) - self.k.a:]
        del self.B[len(self.B) - self.k.b:]

    def print_at(self, array, index):
        self.select(array, index)
        self.print_top()


def shape_cross(c):
    c.select('a', 'i')
    c.select('b', 'j')
    c.update('a', 'i')
    c.update('b', 'j')
    c.print_at('a', 'i')
    c.print_at('b', 'j')
    return [2, 1]


def shape_swap(c):
    # the second index is K here
    c.B[0] = 'k'
    c.select('a', 'i')
    c.select('a', 'k')
    c.update('a', 'i')
    c.update('a', 'k')
    c.print_at('a', 'i')
    c.print_at('a', 'k')
    return [3, 1]


def shape_later(c):
    c.select('a', 'i')
    c.push_element(4)
    c.update('a', 'i')
    c.print_top()
    c.print_at('a', 'i')
    return [1, 4]


def shape_shared(c):
    c.select('a', 'i')
    c.copy_element()
    c.select('b', 'j')
    c.update('a', 'i')
    c.print_top()
    c.print_top()
    c.print_at('a', 'i')
    c.print_at('b', 'j')
    return [1, 1, 2, 2]


def shape_replace(c):
    c.push_element(4)
    c.push_index('i')
    c.push_array('a')
    c.emit(f'replace {c.operands()}')
    c.A.pop()
    c.B.pop()
    # the old element is left where the new one was; the updated array is
    # on the A stack, below the old element's A fields
    del c.A[len(c.A) - c.k.a:]
    c.A.append('updated')
    c.A += ['e'] * c.k.a
    c.print_top()
    c.keep_updated('a')
    c.print_at('a', 'i')
    return [1, 4]


def shape_operand(c):
    c.select('a', 'i')
    c.push_element(4)
    c.update('a', 'i')
    c.emit(*c.k.bump)
    c.print_top()
    c.print_at('a', 'i')
    return ['bumped 1', 4]


SHAPES = [('cross', shape_cross), ('swap', shape_swap), ('later', shape_later),
          ('shared', shape_shared), ('replace', shape_replace), ('operand', shape_operand)]


def bumped(k):
    """The text of value 1 plus one."""
    if k.element == 'BOOL':
        return '1'
    if k.element == 'CHAR':
        return chr(ord(k.show(1)) + 1)
    if k.element in ('REAL', 'REAL32', 'FLOAT'):
        return real_text(float(k.show(1)) + 1)
    return str(int(k.show(1)) + 1)


def create(k, n):
    lines = k.push(n) + [f'pushI {SIZE}']
    if k.record:
        lines.append(f'create_array {k.element} {k.a} {k.b}')
    else:
        lines.append(f'create_array {k.element} 0 1')
    return lines


def main():
    out = []
    main_code = []
    functions = []
    number = 0
    for k in KINDS:
        for shape_name, shape in SHAPES:
            if shape is shape_operand and k.bump is None:
                continue
            for registers in (False, True):
                number += 1
                label = f'case{number}'
                c = case(k, registers)
                shown = shape(c)
                assert c.A == ['b', 'a'] and len(c.B) == 2, (k.name, shape_name)
                form = 'registers' if registers else 'constants'
                title = f'{k.name} {shape_name} {form}: '
                out.append(title + ' '.join(bumped(k) if n == 'bumped 1' else k.show(n) for n in shown) + ' ')
                # a (value 1, a[K] value 3) and b (value 2), then the call
                main_code += create(k, 2)
                main_code += create(k, 1)
                second = K if shape_name == 'swap' else J
                main_code += k.push(3) + [f'pushI {K}', f'push_a {k.a}', f'update {c.operands()}',
                                          'update_a 0 1', 'pop_a 1']
                main_code += [f'pushI {second}', f'pushI {I}', f'print "{title}"',
                              '.d 2 2 ii', f'jsr {label}', '.o 0 0', 'print "\\n"']
                functions += ['', '\t.o 2 2 ii', label] + ['\t' + x for x in c.code]
                functions += ['\t' + x for x in ['pop_a 2', 'pop_b 2', '.d 0 0', 'rtn']]
    lines = ['| Generated by array_selects_generate.py: selects before an update of',
             '| every element kind, with constant and register indices.']
    lines += ['\t' + k.record for k in KINDS if k.record]
    lines += ['\t.start start1', 'start1'] + ['\t' + x for x in main_code] + ['\t.d 0 0', '\trtn']
    lines += functions
    with open('array_selects.abc', 'w') as f:
        f.write('\n'.join(lines) + '\n')
    with open('array_selects.out', 'w') as f:
        f.write('\n'.join(out) + '\n')


main()

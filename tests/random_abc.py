#!/usr/bin/env python3
"""Random ABC programs for differential testing, and a small model of ABC.

    random_abc.py SEED [-o prog.abc] [-e prog.out] [-f FEATURES]
    random_abc.py --run prog.abc [program options]

The generator is seeded and reproducible: the same seed gives the same
program.  Programs are well-formed and terminate: every loop counts down a
bounded counter, recursion only goes to earlier functions, divisors are
never 0 and never -1 under the smallest integer, array indexes are reduced
modulo the size.  Every statement prints a tag and its value, so the first
line that differs names the first wrong value.

Beside expressions, branches, loops, calls, thunks, arrays and strings, a
program draws: partial applications of functions of several arguments
(built with buildh, completed one argument at a time with jsr_ap 1 or
several at a time through ap_%d, with a lazy entry, an all-argument .a
entry that may fill a node of add_empty_node_%d, and a node entry for a
thunk of the full application) and of constructors; selector thunks that
evaluate a tuple (built, or a shared tuple thunk) and copy one field; record
nodes of A, integer and real fields read back with push_r_args and
repl_r_args; concatenations, slices, comparisons and sizes of strings;
loops that build a list while allocating garbage, so that a small heap
collects with the list live, then sum it; and an end that hands the start
block's values, as tuples, lists, constructors and records, to the result
driver (jmp print_result), whose printed form the model gives.

The model (--run, and -e) executes the ABC text of the instructions the
generator emits, from what each instruction means on the A, B and C stacks
and on the heap of nodes, never from what code is generated for it.  It is
a second reference beside abcrun.  It refuses (exit status 3, "model: ...")
a program it cannot run, such as one that a reducer made ill-formed.
"""
import math
import random
import struct
import sys

MASK = (1 << 64) - 1
MIN = -(1 << 63)
MAX = (1 << 63) - 1


def wrap(v):
    v &= MASK
    return v - (1 << 64) if v >> 63 else v


def unsigned(v):
    return v & MASK


class F32(float):
    pass


def f32(x):
    try:
        return F32(struct.unpack('<f', struct.pack('<f', x))[0])
    except OverflowError:
        return F32(math.copysign(math.inf, x))


def real_text(x):
    if math.isnan(x):
        return '#NAN'
    if x == 0:
        return '0'
    if math.isinf(x):
        return '-#INF' if x < 0 else '#INF'
    return '%.15g' % x


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


# ---------------------------------------------------------------- the model

class ModelError(Exception):
    pass


class Node:
    __slots__ = ('code', 'desc', 'args', 'value', 'elem', 'ab')

    def __init__(self, code=None, desc=None, args=None, value=None):
        self.code = code      # node-entry label of an unevaluated node
        self.desc = desc      # descriptor name of an evaluated node
        self.args = args if args is not None else []
        self.value = value    # boxed value, string bytes, array elements
        self.elem = None      # array element type
        self.ab = None        # record array: (A fields, B fields)


def unescape(text):
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c == '\\' and i + 1 < len(text):
            i += 1
            c = text[i]
            if c in '01234567':
                j = i
                while j < len(text) and j < i + 3 and text[j] in '01234567':
                    j += 1
                out.append(int(text[i:j], 8) & 255)
                i = j
                continue
            out.append({'n': 10, 't': 9, 'r': 13, 'b': 8, 'f': 12}.get(c, ord(c)))
        else:
            out.append(ord(c))
        i += 1
    return bytes(out)


def split_operands(rest):
    ops = []
    i = 0
    while i < len(rest):
        c = rest[i]
        if c in ' \t':
            i += 1
        elif c == '|':
            break
        elif c in '"\'':
            j = i + 1
            while j < len(rest) and rest[j] != c:
                j += 2 if rest[j] == '\\' else 1
            ops.append(rest[i:j + 1])
            i = j + 1
        else:
            j = i
            while j < len(rest) and rest[j] not in ' \t':
                j += 1
            ops.append(rest[i:j])
            i = j
    return ops


def parse(text):
    code = []       # (name, operands, line number)
    labels = {}
    records = {}
    descs = {}
    cafs = {}
    start = None
    pending_d = pending_o = None
    entry_layouts = {}  # the .o before a label, read by the checks of jsr and jmp
    for number, line in enumerate(text.split('\n'), 1):
        line = line.rstrip('\r')
        if not line:
            continue
        if line[0] not in ' \t.|':
            j = 0
            while j < len(line) and line[j] not in ' \t':
                j += 1
            labels[line[:j]] = len(code)
            if pending_o is not None:
                entry_layouts[line[:j]] = pending_o
            line = line[j:]
            pending_o = None
        ops = split_operands(line)
        if not ops:
            continue
        name, ops = ops[0], ops[1:]
        if name == '.start':
            start = ops[0]
        elif name == '.record':
            records[ops[0]] = (ops[1], int(ops[2]), int(ops[3]), ops[4].strip('"'))
        elif name in ('.desc', '.descexp'):
            descs[ops[0]] = (ops[2], int(ops[3]), ops[5].strip('"'))
        elif name == '.caf':
            cafs[ops[0]] = (int(ops[1]), int(ops[2]))
        elif name in ('.a',):
            pass
        elif name in ('.d', '.o'):
            layout = (int(ops[0]), int(ops[1]), ''.join(ops[2:]))
            if name == '.d':
                pending_d = layout
            elif code and code[-1][0] == 'jsr' and code[-1][3][1] is None:
                code[-1][3][1] = layout
            else:
                pending_o = layout
        elif name[0] == '.':
            pass
        else:
            layouts = [None, None]
            if name in ('jsr', 'jmp', 'rtn'):
                layouts[0] = pending_d
                pending_d = None
            if name == 'jsr_ap' and ops and ops[0].isdigit() and int(ops[0]) > 1:
                # applying to n arguments gives what n applications to one
                # argument each give, the first argument first
                for _ in range(int(ops[0]) - 1):
                    code.append(('jsr_ap', ['1'], number, [None, None]))
                ops = ['1']
            code.append((name, ops, number, layouts))
    return code, labels, records, descs, cafs, start, entry_layouts


class Halt(Exception):
    pass


class Finished(Exception):
    pass


def run_model(text, options=(), max_steps=1000000):
    """Returns (standard output bytes, error output bytes, exit status)."""
    code, labels, records, descs, cafs, start, entry_layouts = parse(text)
    basic = '-b' in options
    no_result = '-nr' in options
    out = bytearray()
    err = bytearray()
    A, B, C = [], [], []
    caf_store = {k: None for k in cafs}
    strings = {}

    def need(stack, n, what):
        if len(stack) < n:
            raise ModelError('%s stack underflow' % what)

    def a(n):
        need(A, n + 1, 'A')
        return A[-1 - n]

    def b(n):
        need(B, n + 1, 'B')
        return B[-1 - n]

    def popb():
        need(B, 1, 'B')
        return B.pop()

    def popa():
        need(A, 1, 'A')
        return A.pop()

    def bint(v):
        if not isinstance(v, int):
            raise ModelError('integer expected')
        return v

    def breal(v):
        if not isinstance(v, float):
            raise ModelError('real expected')
        return v

    def bdouble(v):
        if not isinstance(v, float) or isinstance(v, F32):
            raise ModelError('double expected')
        return v

    def bfloat(v):
        if not isinstance(v, F32):
            raise ModelError('32-bit real expected')
        return v

    def boxed(n, kind):
        if n.desc != kind:
            raise ModelError('%s node expected, found %s' % (kind, n.desc or n.code))
        return n.value

    def string_node(s):
        return Node(desc='STRING', value=bytes(s))

    def target(label):
        if label not in labels:
            raise ModelError('undefined label %s' % label)
        return labels[label]

    small = {}

    def int_node(v):
        return Node(desc='INT', value=v)

    def print_text(s):
        out.extend(s)

    def args_of(n, arity):
        if len(n.args) < arity:
            raise ModelError('node has %d arguments, %d asked' % (len(n.args), arity))
        return n.args

    steps = 0
    line = 0
    frame = (0, 0)

    def check(layout, frame):
        a_count, b_count, types = layout
        if len(A) - frame[0] != a_count or len(B) - frame[1] != b_count:
            raise ModelError('stacks of %d and %d words do not meet .d %d %d' % (
                len(A) - frame[0], len(B) - frame[1], a_count, b_count))
        for k, t in enumerate(types.lower()):
            v = B[-1 - k]
            if t in 'ibcp' and not isinstance(v, int) or t == 'r' and (not isinstance(v, float) or isinstance(v, F32)) \
                    or t == 't' and not isinstance(v, F32):
                raise ModelError('B word %d is not of type %s' % (k, t))

    def execute(pc):
        # runs until the outermost return, or until a return reaches the
        # entry that evaluate() pushed for a node the printer needs
        nonlocal steps, line, frame
        while True:
            steps += 1
            if steps > max_steps:
                raise ModelError('too many steps')
            if pc >= len(code):
                raise ModelError('ran off the end')
            name, ops, line, layouts = code[pc]
            pc += 1
            o = ops
            if name == 'pushI':
                B.append(wrap(int(o[0], 0)))
            elif name == 'pushB':
                B.append(1 if o[0] == 'TRUE' else 0)
            elif name == 'pushC':
                B.append(unescape(o[0][1:-1])[0])
            elif name == 'pushR':
                B.append(float(o[0]))
            elif name == 'pushRs':
                B.append(f32(float(o[0])))
            elif name == 'push_b':
                B.append(b(int(o[0])))
            elif name == 'pop_b':
                n = int(o[0])
                need(B, n, 'B')
                del B[len(B) - n:]
            elif name in ('update_b', 'updatepop_b'):
                m, n = int(o[0]), int(o[1])
                v = b(m)
                b(n)
                B[-1 - n] = v
                if name == 'updatepop_b':
                    del B[len(B) - n:]
            elif name == 'push_a':
                A.append(a(int(o[0])))
            elif name == 'pop_a':
                n = int(o[0])
                need(A, n, 'A')
                del A[len(A) - n:]
            elif name in ('update_a', 'updatepop_a'):
                m, n = int(o[0]), int(o[1])
                v = a(m)
                a(n)
                A[-1 - n] = v
                if name == 'updatepop_a':
                    del A[len(A) - n:]
            elif name in INT_BINARY_MODEL:
                x = bint(popb())
                y = bint(popb())
                B.append(INT_BINARY_MODEL[name](x, y))
            elif name in INT_UNARY_MODEL:
                B.append(INT_UNARY_MODEL[name](bint(popb())))
            elif name in ('addIo', 'subIo', 'mulIo'):
                x = bint(popb())
                y = bint(popb())
                exact = {'addIo': x + y, 'subIo': x - y, 'mulIo': x * y}[name]
                B.append(wrap(exact))
                B.append(0 if wrap(exact) == exact else 1)
            elif name == 'mulUUL':
                x = unsigned(bint(popb()))
                y = unsigned(bint(popb()))
                p = x * y
                B.append(wrap(p))
                B.append(wrap(p >> 64))
            elif name in ('addLU', 'subLU'):
                t = unsigned(bint(popb()))
                s = unsigned(bint(popb()))
                u = unsigned(bint(popb()))
                if name == 'addLU':
                    low = s + u
                    B.append(wrap(low))
                    B.append(wrap(t + (low >> 64)))
                else:
                    low = s - u
                    B.append(wrap(low))
                    B.append(wrap(t - (1 if low < 0 else 0)))
            elif name == 'divLU':
                high = unsigned(bint(popb()))
                low = unsigned(bint(popb()))
                d = unsigned(bint(popb()))
                if d == 0 or high >= d:
                    raise ModelError('divLU overflow')
                dividend = (high << 64) | low
                B.append(wrap(dividend // d))
                B.append(wrap(dividend % d))
            elif name in ('divI', 'remI', 'divU', 'remU', 'floordivI', 'modI'):
                x = bint(popb())
                y = bint(popb())
                if y == 0:
                    raise ModelError('division by zero')
                if name == 'divI':
                    r = trunc_div(x, y)
                elif name == 'remI':
                    r = x - y * trunc_div(x, y)
                elif name == 'divU':
                    r = unsigned(x) // unsigned(y)
                elif name == 'remU':
                    r = unsigned(x) % unsigned(y)
                elif name == 'floordivI':
                    r = x // y
                else:
                    r = x % y
                B.append(wrap(r))
            elif name == 'eqI_b':
                B.append(1 if bint(b(int(o[1]))) == wrap(int(o[0], 0)) else 0)
            elif name in REAL_BINARY_MODEL:
                x = bdouble(popb())
                y = bdouble(popb())
                B.append(REAL_BINARY_MODEL[name](x, y))
            elif name in REALS_BINARY_MODEL:
                x = bfloat(popb())
                y = bfloat(popb())
                B.append(f32(REAL_BINARY_MODEL[name[:-1]](x, y)))
            elif name in REAL_COMPARE_MODEL:
                x = breal(popb())
                y = breal(popb())
                B.append(1 if REAL_COMPARE_MODEL[name.rstrip('s')](x, y) else 0)
            elif name in ('negR', 'absR', 'sqrtR', 'negRs', 'absRs', 'sqrtRs'):
                x = bfloat(popb()) if name.endswith('s') else bdouble(popb())
                if name.startswith('neg'):
                    r = -x
                elif name.startswith('abs'):
                    r = abs(x)
                else:
                    r = math.sqrt(x) if x >= 0 or math.isnan(x) else math.nan
                B.append(f32(r) if name.endswith('s') else r)
            elif name == 'ItoR':
                B.append(float(bint(popb())))
            elif name == 'ItoRs':
                B.append(f32(float(bint(popb()))))
            elif name in ('RtoI', 'RstoI'):
                x = breal(popb())
                if math.isnan(x) or math.isinf(x):
                    B.append(MIN)
                else:
                    r = round(x)
                    B.append(r if MIN <= r <= MAX else MIN)
            elif name == 'RstoR':
                B.append(float(bfloat(popb())))
            elif name == 'RtoRs':
                B.append(f32(bdouble(popb())))
            elif name == 'eqR_b':
                B.append(1 if breal(b(int(o[1]))) == float(o[0]) else 0)
            elif name == 'print':
                print_text(unescape(o[0][1:-1]))
            elif name == 'print_sc':
                if not basic:
                    print_text(unescape(o[0][1:-1]))
            elif name == 'print_int':
                print_text(str(bint(popb())).encode())
            elif name == 'print_char':
                print_text(bytes([bint(popb()) & 255]))
            elif name == 'print_real':
                print_text(real_text(bdouble(popb())).encode())
            elif name == 'jmp' and o[0] == 'print_result':
                print_result()
                raise Finished()
            elif name in ('jmp', 'jmp_true', 'jmp_false'):
                if layouts[0]:
                    check(layouts[0], frame)
                    if entry_layouts.get(o[0], layouts[0]) != layouts[0]:
                        raise ModelError('.d of the jump does not meet .o of %s' % o[0])
                if name != 'jmp':
                    c = bint(popb())
                    if (c != 0) != (name == 'jmp_true'):
                        continue
                pc = target(o[0])
            elif name == 'jsr':
                if o[0] in BUILTINS:
                    BUILTINS[o[0]](A, B, out, basic, need)
                else:
                    d = layouts[0]
                    if d is None:
                        raise ModelError('jsr without .d')
                    if len(A) < d[0] or len(B) < d[1]:
                        raise ModelError('jsr layout')
                    if layouts[1] is None:
                        raise ModelError('jsr without .o')
                    check(d, (len(A) - d[0], len(B) - d[1]))
                    if entry_layouts.get(o[0], d) != d:
                        raise ModelError('.d %s of the call does not meet .o %s of %s' % (d, entry_layouts[o[0]], o[0]))
                    C.append((pc, 0, frame, layouts[1]))
                    frame = (len(A) - d[0], len(B) - d[1])
                    pc = target(o[0])
            elif name == 'rtn':
                if layouts[0] is None:
                    raise ModelError('rtn without .d')
                check(layouts[0], frame)
                if not C:
                    break
                pc, k, frame, o_layout = C.pop()
                if pc is None:
                    return
                if k > 0:
                    popa()
                if o_layout and o_layout != layouts[0]:
                    raise ModelError('results of %s do not meet .o %s' % (layouts[0], o_layout))
            elif name == 'halt':
                raise Halt()
            # --- nodes
            elif name == 'buildI':
                A.append(int_node(wrap(int(o[0], 0))))
            elif name == 'buildI_b':
                A.append(int_node(bint(b(int(o[0])))))
            elif name == 'buildR_b':
                A.append(Node(desc='REAL', value=breal(b(int(o[0])))))
            elif name == 'buildB_b':
                A.append(Node(desc='BOOL', value=bint(b(int(o[0])))))
            elif name == 'buildC_b':
                A.append(Node(desc='CHAR', value=bint(b(int(o[0])))))
            elif name in ('pushI_a', 'pushB_a', 'pushC_a'):
                n = a(int(o[0]))
                B.append(boxed(n, {'pushI_a': 'INT', 'pushB_a': 'BOOL', 'pushC_a': 'CHAR'}[name]))
            elif name == 'pushR_a':
                B.append(boxed(a(int(o[0])), 'REAL'))
            elif name == 'build':
                n = int(o[1])
                args = [popa() for _ in range(n)]
                A.append(Node(code=o[2], args=args))
            elif name == 'buildh':
                n = int(o[1])
                args = [popa() for _ in range(n)]
                A.append(Node(desc=o[0], args=args))
            elif name == 'push_node':
                n = A[-1] if A else None
                if n is None:
                    raise ModelError('A stack underflow')
                count = int(o[1])
                args = args_of(n, count)
                if o[0] != '__':
                    n.code = o[0]
                for k in range(count, 0, -1):
                    A.append(args[k - 1])
            elif name == 'jsr_eval':
                k = int(o[0])
                n = a(k)
                if n.desc is None:
                    if n.code == '_cycle_in_spine':
                        print_text(b'Run Time Warning: cycle in spine detected\n')
                        raise Halt()
                    if k > 0:
                        A.append(n)
                    C.append((pc, k, frame, (1, 0, '')))
                    frame = (len(A) - 1, len(B))
                    pc = target(n.code)
            elif name == 'fillI_b':
                n = a(int(o[1]))
                n.code, n.desc, n.args, n.value = None, 'INT', [], bint(b(int(o[0])))
            elif name == 'fillh':
                count = int(o[1])
                n = a(int(o[2]))
                args = [popa() for _ in range(count)]
                n.code, n.desc, n.args, n.value = None, o[0], args, None
            elif name == 'fill_a':
                src = a(int(o[0]))
                dst = a(int(o[1]))
                if src is not dst:
                    dst.code, dst.desc, dst.args, dst.value = src.code, src.desc, list(src.args), src.value
                    dst.elem, dst.ab = src.elem, src.ab
            elif name == 'push_args':
                n = a(int(o[0]))
                m = int(o[2])
                args = args_of(n, m)
                for k in range(m, 0, -1):
                    A.append(args[k - 1])
            elif name == 'repl_args':
                n = popa()
                m = int(o[1])
                args = args_of(n, m)
                for k in range(m, 0, -1):
                    A.append(args[k - 1])
            elif name == 'create':
                A.append(Node(code='_cycle_in_spine'))
            elif name == 'push_arg':
                n = a(int(o[0]))
                i = int(o[2])
                A.append(args_of(n, i)[i - 1])
            elif name == 'eq_desc':
                n = a(int(o[2]))
                B.append(1 if n.desc == o[0] and len(n.args) == int(o[1]) else 0)
            elif name == 'jsr_ap':
                if o[0] != '1':
                    raise ModelError('jsr_ap %s' % o[0])
                f = a(0)
                if f.desc not in descs:
                    raise ModelError('jsr_ap of a node without a function descriptor')
                curry, arity, _ = descs[f.desc]
                have = len(f.args)
                if have + 1 < arity or have + 1 == arity and curry == '_add_arg':
                    popa()
                    x = popa()
                    A.append(Node(desc=f.desc, args=f.args + [x]))
                else:
                    C.append((pc, 0, frame, (1, 0, '')))
                    frame = (len(A) - 2, len(B))
                    pc = target(curry)
            # --- records and arrays
            elif name == 'build_r':
                na, nb, ao, bo = int(o[1]), int(o[2]), int(o[3]), int(o[4])
                fields_a = [a(ao + k) for k in range(na)]
                fields_b = [b(bo + k) for k in range(nb)]
                A.append(Node(desc=o[0], args=fields_a, value=fields_b))
            elif name in ('push_r_args', 'repl_r_args'):
                if name == 'repl_r_args':
                    n = popa()
                    na, nb = int(o[0]), int(o[1])
                else:
                    n = a(int(o[0]))
                    na, nb = int(o[1]), int(o[2])
                if n.desc not in records or len(n.args) != na or len(n.value) != nb:
                    raise ModelError('record expected')
                for k in range(nb - 1, -1, -1):
                    B.append(n.value[k])
                for k in range(na - 1, -1, -1):
                    A.append(n.args[k])
            elif name in ('create_array', 'create_array_'):
                t, na, nb = o[0], int(o[1]), int(o[2])
                size = bint(popb())
                if size < 0 or size > 10 ** 7:
                    raise ModelError('array size')
                arr = Node(desc='ARRAY')
                arr.elem = t
                if t in RECORD_LESS:
                    if name == 'create_array':
                        init = popa() if t in NODE_ELEMENTS else popb()
                    else:
                        init = Node(desc='_Nil') if t in NODE_ELEMENTS else (0.0 if t in ('REAL', 'REAL32', 'FLOAT') else 0)
                    if t in ('BOOL', 'CHAR'):
                        init &= 255
                    elif t == 'INT32':
                        init &= 0xffffffff
                        init = init - (1 << 32) if init >> 31 else init
                    if t == 'CHAR':
                        arr = Node(desc='STRING', value=bytes([init & 255]) * size)
                    else:
                        arr.value = [init] * size
                        if t == 'REAL32':
                            # the element is narrowed; on the B stack it is a double again
                            arr.value = [float(f32(init))] * size
                else:
                    arr.ab = (na, nb)
                    if name == 'create_array':
                        fa = [popa() for _ in range(na)]
                        fb = [popb() for _ in range(nb)]
                    else:
                        fa = [Node(desc='_Nil')] * na
                        fb = [0] * nb
                    arr.value = [(fa, fb)] * size
                A.append(arr)
            elif name in ('select', 'update', 'replace'):
                t, na, nb = o[0], int(o[1]), int(o[2])
                arr = popa()
                i = bint(popb())
                elems = arr.value
                if arr.desc not in ('ARRAY', 'STRING'):
                    raise ModelError('array expected')
                if not 0 <= i < len(elems):
                    print_text(b'Run Time Error: index out of range\n')
                    raise Halt()
                if name != 'select':
                    new = Node(desc=arr.desc)
                    new.elem, new.ab = arr.elem, arr.ab
                if t == 'CHAR':
                    if name == 'select':
                        B.append(elems[i])
                    else:
                        v = bint(popb())
                        old = elems[i]
                        arr.value = elems[:i] + bytes([v & 255]) + elems[i + 1:]
                        A.append(arr)
                        if name == 'replace':
                            B.append(old)
                elif t in NODE_ELEMENTS:
                    if name == 'select':
                        A.append(elems[i])
                    else:
                        v = popa()
                        old = elems[i]
                        elems[i] = v
                        A.append(arr)
                        if name == 'replace':
                            A.append(old)
                elif t in RECORD_LESS:
                    if name == 'select':
                        B.append(elems[i])
                    else:
                        v = popb()
                        if t == 'REAL32':
                            v = float(f32(v))
                        elif t == 'INT32':
                            v = wrap(v) & 0xffffffff
                            v = v - (1 << 32) if v >> 31 else v
                        elif t == 'BOOL':
                            v &= 255
                        old = elems[i]
                        elems[i] = v
                        A.append(arr)
                        if name == 'replace':
                            B.append(old)
                else:
                    if name == 'select':
                        fa, fb = elems[i]
                        for k in range(nb - 1, -1, -1):
                            B.append(fb[k])
                        for k in range(na - 1, -1, -1):
                            A.append(fa[k])
                    else:
                        fa = [popa() for _ in range(na)]
                        fb = [popb() for _ in range(nb)]
                        elems[i] = (fa, fb)
                        A.append(arr)
            elif name == 'push_arraysize':
                arr = popa()
                B.append(len(arr.value))
            # --- strings
            elif name == 'buildAC':
                A.append(string_node(unescape(o[0][1:-1])))
            elif name == 'catS':
                # the first operand names the result's place, which the
                # concatenation does not read
                s1 = a(int(o[1])).value
                s2 = a(int(o[2])).value
                A.append(string_node(s1 + s2))
            elif name == 'cmpS':
                s1 = a(int(o[0])).value
                s2 = a(int(o[1])).value
                B.append((s1 > s2) - (s1 < s2))
            elif name == 'eqAC_a':
                s = popa().value
                B.append(1 if s == unescape(o[0][1:-1]) else 0)
            elif name == 'sliceS':
                s = a(int(o[1])).value
                lo = bint(popb())
                hi = bint(popb())
                lo = max(lo, 0)
                hi = min(hi, len(s) - 1)
                A.append(string_node(s[lo:hi + 1] if hi >= lo else b''))
            elif name == 'CtoAC':
                A.append(string_node(bytes([bint(popb()) & 255])))
            else:
                raise ModelError('instruction %s not modelled (line %d)' % (name, line))
    def evaluate(n):
        nonlocal frame
        if n.desc is None:
            if n.code == '_cycle_in_spine':
                print_text(b'Run Time Warning: cycle in spine detected\n')
                raise Halt()
            A.append(n)
            C.append((None, 0, frame, (1, 0, '')))
            frame = (len(A) - 1, len(B))
            execute(target(n.code))
            n = popa()
        return n

    def sc(text):
        if not basic:
            print_text(text)

    def print_graph(n):
        # the result driver's printer: each node evaluated just before it
        # is printed, in the printer's order
        n = evaluate(n)
        d = n.desc
        if d == 'INT':
            print_text(str(n.value).encode())
        elif d == 'REAL':
            print_text(real_text(n.value).encode())
        elif d == 'BOOL':
            print_text(b'True' if n.value & 255 else b'False')
        elif d == 'CHAR':
            sc(b"'")
            print_text(bytes([n.value & 255]))
            sc(b"'")
        elif d == 'STRING':
            sc(b'"')
            print_text(n.value)
            sc(b'"')
        elif d in records:
            types = records[d][0][1:]
            fields = list(n.args) + list(n.value)
            sc(b'(')
            sc(records[d][3].encode())
            for t, v in zip(types, fields):
                sc(b' ')
                if t == 'a':
                    print_graph(v)
                elif t == 'i':
                    print_text(str(v).encode())
                elif t == 'r':
                    print_text(real_text(v).encode())
                else:
                    raise ModelError('record field type %s not modelled' % t)
            sc(b')')
        elif d == '_Nil':
            sc(b'[]')
        elif d == 'Cons' and len(n.args) == 2:
            sc(b'[')
            while True:
                print_graph(n.args[0])
                n = evaluate(n.args[1])
                if n.desc != 'Cons' or len(n.args) != 2:
                    break
                sc(b',')
            sc(b']')
        elif d == '_Tuple':
            sc(b'(')
            for i, v in enumerate(n.args):
                if i:
                    sc(b',')
                print_graph(v)
            sc(b')')
        elif d in descs:
            if not n.args:
                sc(descs[d][2].encode())
                return
            sc(b'(')
            sc(descs[d][2].encode())
            for v in n.args:
                sc(b' ')
                print_graph(v)
            sc(b')')
        else:
            raise ModelError('printing %s not modelled' % d)

    def print_result():
        need(A, 1, 'A')
        if no_result:
            raise ModelError('-nr not modelled')
        print_graph(A[-1])
        sc(b'\n')

    try:
        execute(target(start))
    except Finished:
        pass
    except Halt:
        return bytes(out), bytes(err), 255
    except (ModelError, IndexError, ValueError, TypeError, AttributeError, KeyError) as e:
        raise ModelError('%s at line %d' % (e, line))
    return bytes(out), bytes(err), 0


def _print_string(A, B, out, basic, need):
    need(A, 1, 'A')
    out.extend(A[-1].value)


def _int_to_string(A, B, out, basic, need):
    need(B, 1, 'B')
    A.append(Node(desc='STRING', value=str(B.pop()).encode()))


def _real_to_string(A, B, out, basic, need):
    need(B, 1, 'B')
    A.append(Node(desc='STRING', value=real_text(B.pop()).encode()))


BUILTINS = {'print_string': _print_string, 'int_to_string': _int_to_string,
            'real_to_string': _real_to_string}

INT_BINARY_MODEL = {
    'addI': lambda x, y: wrap(x + y),
    'subI': lambda x, y: wrap(x - y),
    'mulI': lambda x, y: wrap(x * y),
    'and%': lambda x, y: wrap(x & y),
    'or%': lambda x, y: wrap(x | y),
    'xor%': lambda x, y: wrap(x ^ y),
    'andB': lambda x, y: wrap(x & y),
    'orB': lambda x, y: wrap(x | y),
    'shiftl%': lambda x, y: wrap(x << (y & 63)),
    'shiftr%': lambda x, y: x >> (y & 63),
    'shiftrU': lambda x, y: wrap(unsigned(x) >> (y & 63)),
    'rotl%': lambda x, y: wrap((unsigned(x) << (y & 63)) | (unsigned(x) >> (64 - (y & 63)))),
    'rotr%': lambda x, y: wrap((unsigned(x) >> (y & 63)) | (unsigned(x) << (64 - (y & 63)))),
    'eqI': lambda x, y: int(x == y),
    'gtI': lambda x, y: int(x > y),
    'ltI': lambda x, y: int(x < y),
    'gtU': lambda x, y: int(unsigned(x) > unsigned(y)),
    'ltU': lambda x, y: int(unsigned(x) < unsigned(y)),
}
INT_UNARY_MODEL = {
    'negI': lambda x: wrap(-x),
    'not%': lambda x: wrap(~x),
    'notB': lambda x: int(x == 0),
    'incI': lambda x: wrap(x + 1),
    'decI': lambda x: wrap(x - 1),
}


def _fdiv(x, y):
    if y == 0:
        if x == 0 or math.isnan(x):
            return math.nan
        return math.copysign(math.inf, x) * math.copysign(1.0, y)
    return x / y


def _fmul(x, y):
    try:
        return x * y
    except OverflowError:
        return math.copysign(math.inf, x) * math.copysign(1.0, y)


REAL_BINARY_MODEL = {
    'addR': lambda x, y: x + y,
    'subR': lambda x, y: x - y,
    'mulR': _fmul,
    'divR': _fdiv,
}
REALS_BINARY_MODEL = {'addRs', 'subRs', 'mulRs', 'divRs'}
REAL_COMPARE_MODEL = {
    'eqR': lambda x, y: x == y,
    'gtR': lambda x, y: x > y,
    'ltR': lambda x, y: x < y,
}
for _k in ('eqRs', 'gtRs', 'ltRs'):
    REAL_COMPARE_MODEL[_k[:-1]] = REAL_COMPARE_MODEL[_k[:-1]]
NODE_ELEMENTS = {'STRING', 'ARRAY', 'WORLD', '__'}
RECORD_LESS = {'INT', 'PROCID', 'INT32', 'REAL', 'REAL32', 'FLOAT', 'BOOL', 'CHAR'} | NODE_ELEMENTS


# ------------------------------------------------------------ the generator

# Edge constants: 0, +-1, +-2^31, +-2^63, powers of two and their
# neighbours, and the divisors whose division torvel rewrites (powers of two
# and their negations, two set bits, -1) or turns into a multiplication by a
# magic number (every other constant).
INT_EDGES = [0, 1, -1, 2, -2, 3, 7, 8, -8, 10, 63, 64, 255, 256, 1000003,
             (1 << 31) - 1, 1 << 31, -(1 << 31), -(1 << 31) - 1, (1 << 32) + 1,
             1 << 32, -(1 << 32), 1 << 62, -(1 << 62), MAX, MIN, MIN + 1, MAX - 1,
             123456789012345, -123456789012345]
DIVISORS = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 24, 100, 1000, 1000003,
            1 << 31, 1 << 32, (1 << 32) + 1, 1 << 62, MAX, MIN,
            -1, -2, -3, -4, -6, -7, -8, -10, -11, -(1 << 31), -(1 << 32) - 1,
            -(1 << 62), MIN + 1, 0x5555555555555555, 0x7fff]
REAL_EDGES = ['0.0', '1.0', '-1.0', '0.5', '2.5', '-2.5', '0.1', '3.0', '1.0E15',
              '1.0E-5', '123.456', '1.0E300', '-1.0E300', '4.9E-324', '1.5E-120',
              '9007199254740993.0', '2147483648.0', '-9.5', '1.0E100']
FLOAT_EDGES = ['0.0', '1.0', '-2.5', '1.0E-3', '3.0E38', '0.1', '16777217.0']

INT_BINARY = ['addI', 'subI', 'mulI', 'and%', 'or%', 'xor%', 'eqI', 'gtI', 'ltI', 'gtU', 'ltU']
DIVISION = ['divI', 'remI', 'floordivI', 'modI', 'divU', 'remU']
SHIFT = ['shiftl%', 'shiftr%', 'shiftrU', 'rotl%', 'rotr%']
ALL_FEATURES = 'int,real,float,branch,loop,call,lazy,apply,array,record,string,alloc'


class Gen:
    def __init__(self, seed, features):
        self.rng = random.Random(seed)
        self.seed = seed
        self.features = set(features)
        self.labels = 0
        self.tags = 0
        self.functions = []     # (name, a params, b params, a results, b results)
        self.thunks = []        # (label, arity)
        self.curried = []       # (descriptor, arity, node entry)
        self.constructors = []  # (descriptor, arity)
        self.records = []       # (name, A fields, B field kinds)
        self.tuples = []        # (tuple thunk label, arity, fields)
        self.selectors = set()
        self.live = 0           # words of the lists kept for the result
        self.in_start = False
        self.out_functions = []  # text blocks
        self.data = []
        self.lines = None
        self.counters = []
        self.b = None
        self.a = None

    def has(self, f):
        return f in self.features

    def label(self, stem):
        self.labels += 1
        return '%s%d' % (stem, self.labels)

    def emit(self, text):
        self.lines.append('\t' + text)

    def directive(self, text):
        self.lines.append(text)

    def put_label(self, name):
        self.lines.append(name)

    def tag(self):
        self.tags += 1
        return 't%d' % self.tags

    def print_string(self):
        # the string on top of the A stack, which stays
        self.directive('.d 1 0')
        self.emit('jsr print_string')
        self.directive('.o 1 0')

    def print_quoted_string(self, position):
        # the string at an A position between quotes, on a line of its own
        self.emit('print "%s \\""' % self.tag())
        self.emit('push_a %d' % position)
        self.print_string()
        self.emit('pop_a 1')
        self.emit('print "\\"\\n"')

    # ---- B values
    def pos(self, index):
        return len(self.b) - 1 - index

    def vars_of(self, kind):
        return [i for i, k in enumerate(self.b) if k == kind]

    def push(self, kind):
        self.b.append(kind)

    def pop(self, n=1):
        del self.b[len(self.b) - n:]

    def int_const(self):
        r = self.rng.random()
        if r < 0.7:
            return self.rng.choice(INT_EDGES)
        if r < 0.85:
            return self.rng.randrange(-1000, 1000)
        return self.rng.randrange(MIN, MAX)

    def int_leaf(self):
        r = self.rng.random()
        vs = self.vars_of('i')
        if vs and r < 0.5:
            self.emit('push_b %d' % self.pos(self.rng.choice(vs)))
        elif self.a_ints() and r < 0.6:
            self.read_a_int()
            return
        elif r < 0.65:
            self.emit("pushC '%s'" % self.rng.choice(['a', 'z', '0', '\\377', '\\000', '\\n']))
        elif r < 0.7:
            self.emit('pushB %s' % self.rng.choice(['TRUE', 'FALSE']))
        else:
            self.emit('pushI %d' % self.int_const())
        self.push('i')

    def a_ints(self):
        return [i for i, k in enumerate(self.a) if k == 'I']

    def read_a_int(self):
        i = self.rng.choice(self.a_ints())
        n = len(self.a) - 1 - i
        self.emit('jsr_eval %d' % n)
        self.emit('pushI_a %d' % n)
        self.push('i')

    def guard(self, bad, good):
        # the value on top is replaced by good when it is bad: a branch
        # around a block that ends inside the expression
        skip = self.label('g')
        self.emit('eqI_b %d 0' % bad)
        self.emit('jmp_false ' + skip)
        self.emit('pop_b 1')
        self.emit('pushI %d' % good)
        self.put_label(skip)

    def int_expr(self, d):
        r = self.rng.random()
        if d <= 0 or r < 0.25:
            self.int_leaf()
        elif r < 0.45:
            self.int_expr(d - 1)
            self.int_expr(d - 1)
            self.emit(self.rng.choice(INT_BINARY))
            self.pop()
        elif r < 0.58:
            op = self.rng.choice(DIVISION)
            constant = self.rng.random() < 0.65
            if constant:
                v = self.rng.choice(DIVISORS)
                self.emit('pushI %d' % v)
                self.push('i')
            else:
                self.int_expr(d - 1)
                self.guard(0, 7)
                if op in ('divI', 'remI', 'floordivI', 'modI'):
                    self.guard(-1, -3)
            self.int_expr(d - 1)
            # the machine's division traps on the smallest integer by -1:
            # floordivI and modI by a constant -1 are rewritten only when
            # no block ended since the constant (a call, a label, a printed
            # value), which the dividend's expression cannot promise
            if constant and v == -1 and op in ('divI', 'remI', 'floordivI', 'modI'):
                self.guard(MIN, 5)
            self.emit(op)
            self.pop()
        elif r < 0.64:
            op = self.rng.choice(SHIFT)
            if self.rng.random() < 0.5:
                self.emit('pushI %d' % self.rng.choice([0, 1, 2, 31, 32, 33, 63]))
                self.push('i')
            else:
                self.int_expr(d - 1)
                self.emit('pushI 63')
                self.emit('and%')
            if op == 'shiftl%' and self.rng.random() < 0.3:
                self.emit('pushI 1')
                self.push('i')
            else:
                self.int_expr(d - 1)
            self.emit(op)
            self.pop()
        elif r < 0.72:
            self.int_expr(d - 1)
            self.emit(self.rng.choice(['negI', 'not%', 'incI', 'decI']))
        elif r < 0.76:
            vs = self.vars_of('i')
            if vs:
                self.emit('eqI_b %d %d' % (self.int_const(), self.pos(self.rng.choice(vs))))
                self.push('i')
                if self.rng.random() < 0.5:
                    self.emit('notB')
            else:
                self.int_leaf()
        elif r < 0.82:
            self.int_expr(d - 1)
            self.int_expr(d - 1)
            self.emit(self.rng.choice(['addIo', 'subIo', 'mulIo', 'mulUUL']))
            self.emit(self.rng.choice(['xor%', 'addI', 'subI']))
            self.pop()
        elif r < 0.86:
            if self.rng.random() < 0.5:
                self.int_expr(d - 1)
                self.int_expr(d - 1)
                self.int_expr(d - 1)
                self.emit(self.rng.choice(['addLU', 'subLU']))
            else:
                dv = self.rng.choice([3, 7, 10, 1 << 32, MAX, -1, 1000003])
                self.emit('pushI %d' % dv)
                self.push('i')
                self.int_expr(d - 1)
                self.emit('pushI %d' % dv)
                self.push('i')
                self.int_expr(d - 1)
                self.emit('remU')
                self.pop()
                self.emit('divLU')
            self.pop()
            self.emit(self.rng.choice(['xor%', 'addI']))
            self.pop()
        elif r < 0.93 and self.has('real'):
            self.real_expr(d - 1)
            self.emit('RtoI')
            self.pop()
            self.push('i')
        elif r < 0.96 and self.has('float'):
            self.float_expr(d - 1)
            self.emit('RstoI')
            self.pop()
            self.push('i')
        elif self.has('real'):
            self.real_expr(d - 1)
            self.real_expr(d - 1)
            self.emit(self.rng.choice(['eqR', 'gtR', 'ltR']))
            self.pop(2)
            self.push('i')
        else:
            self.int_leaf()

    def real_expr(self, d):
        r = self.rng.random()
        vs = self.vars_of('r')
        if d <= 0 or r < 0.3:
            if vs and self.rng.random() < 0.5:
                self.emit('push_b %d' % self.pos(self.rng.choice(vs)))
            else:
                self.emit('pushR %s' % self.rng.choice(REAL_EDGES))
            self.push('r')
        elif r < 0.6:
            self.real_expr(d - 1)
            self.real_expr(d - 1)
            self.emit(self.rng.choice(['addR', 'subR', 'mulR', 'divR']))
            self.pop()
        elif r < 0.72:
            self.real_expr(d - 1)
            self.emit(self.rng.choice(['negR', 'absR', 'sqrtR']))
        elif r < 0.85:
            self.int_expr(d - 1)
            self.emit('ItoR')
            self.pop()
            self.push('r')
        elif self.has('float'):
            self.float_expr(d - 1)
            self.emit('RstoR')
            self.pop()
            self.push('r')
        else:
            self.real_expr(d - 1)

    def float_expr(self, d):
        r = self.rng.random()
        vs = self.vars_of('t')
        if d <= 0 or r < 0.3:
            if vs and self.rng.random() < 0.5:
                self.emit('push_b %d' % self.pos(self.rng.choice(vs)))
            else:
                self.emit('pushRs %s' % self.rng.choice(FLOAT_EDGES))
            self.push('t')
        elif r < 0.6:
            self.float_expr(d - 1)
            self.float_expr(d - 1)
            self.emit(self.rng.choice(['addRs', 'subRs', 'mulRs', 'divRs']))
            self.pop()
        elif r < 0.72:
            self.float_expr(d - 1)
            self.emit(self.rng.choice(['negRs', 'absRs', 'sqrtRs']))
        elif r < 0.85:
            self.int_expr(d - 1)
            self.emit('ItoRs')
            self.pop()
            self.push('t')
        elif self.has('real'):
            self.real_expr(d - 1)
            self.emit('RtoRs')
            self.pop()
            self.push('t')
        else:
            self.float_expr(d - 1)

    def expr(self, kind, d):
        {'i': self.int_expr, 'r': self.real_expr, 't': self.float_expr}[kind](d)

    def kinds(self):
        ks = ['i']
        if self.has('real'):
            ks.append('r')
        if self.has('float'):
            ks.append('t')
        return ks

    def print_top(self, kind):
        if kind == 'i':
            self.emit('print_int')
        elif kind == 'r':
            self.emit('print_real')
        else:
            self.emit('RstoR')
            self.emit('print_real')
        self.pop()

    # ---- statements
    def stmt_print(self):
        kind = self.rng.choice(self.kinds())
        self.emit('print "%s "' % self.tag())
        self.expr(kind, self.rng.randint(1, 4))
        self.print_top(kind)
        self.emit('print "\\n"')

    def stmt_assign(self):
        kind = self.rng.choice(self.kinds())
        vs = [v for v in self.vars_of(kind) if v not in self.counters]
        if not vs:
            return self.stmt_print()
        v = self.rng.choice(vs)
        self.expr(kind, self.rng.randint(1, 3))
        n = self.pos(v)
        if self.rng.random() < 0.5 or any(c > v for c in self.counters):
            self.emit('update_b 0 %d' % n)
            self.emit('pop_b 1')
        else:
            self.emit('updatepop_b 0 %d' % n)
            self.pop()
            # the words between the variable and the top went with it:
            # push them back as copies of constants of their kinds
            lost = self.b[v + 1:]
            del self.b[v + 1:]
            for k in lost:
                self.push_default(k)
            return
        self.pop()

    def push_default(self, kind):
        if kind == 'i':
            self.emit('pushI %d' % self.int_const())
        elif kind == 'r':
            self.emit('pushR %s' % self.rng.choice(REAL_EDGES))
        else:
            self.emit('pushRs %s' % self.rng.choice(FLOAT_EDGES))
        self.push(kind)

    def stmt_show_vars(self):
        self.emit('print "%s"' % self.tag())
        for v, kind in enumerate(self.b):
            self.emit('print " "')
            self.emit('push_b %d' % self.pos(v))
            self.push(kind)
            self.print_top(kind)
        for i, k in enumerate(self.a):
            if k == 'I':
                self.emit('print " "')
                self.read_a_int()
                self.print_top('i')
        self.emit('print "\\n"')

    def condition(self):
        r = self.rng.random()
        if r < 0.2 and self.vars_of('i'):
            self.emit('eqI_b %d %d' % (self.rng.choice([0, 1, -1, MIN]), self.pos(self.rng.choice(self.vars_of('i')))))
            self.push('i')
        elif r < 0.3 and self.has('real'):
            self.real_expr(2)
            self.real_expr(2)
            self.emit(self.rng.choice(['eqR', 'gtR', 'ltR']))
            self.pop(2)
            self.push('i')
        elif r < 0.4:
            self.int_expr(2)
            self.int_expr(2)
            self.emit(self.rng.choice(['addIo', 'subIo', 'mulIo']))
            # the sum stays below the flag; the jump takes the flag
            return 'overflow'
        else:
            self.int_expr(2)
            self.int_expr(2)
            self.emit(self.rng.choice(['eqI', 'gtI', 'ltI', 'gtU', 'ltU']))
            self.pop()

    def stmt_if(self, depth):
        overflow = self.condition() == 'overflow'
        other = self.label('else')
        join = self.label('join')
        self.emit(self.rng.choice(['jmp_false ', 'jmp_true ']) + other)
        if overflow:
            self.pop()
            # the operation's result: print it on both sides
            self.emit('print "%s "' % self.tag())
            self.emit('print_int')
            self.emit('print "\\n"')
            self.pop()
        else:
            self.pop()
        # each branch works on copies: a statement inside may replace
        # self.b with another list, so the join must not take whatever
        # list a branch left behind
        saved_b, saved_a = list(self.b), list(self.a)
        self.block(depth + 1, self.rng.randint(1, 3))
        self.b, self.a = list(saved_b), list(saved_a)
        self.emit('jmp ' + join)
        self.put_label(other)
        if overflow:
            self.emit('print "%s "' % self.tag())
            self.emit('print_int')
            self.emit('print "\\n"')
        self.block(depth + 1, self.rng.randint(0, 3))
        self.b, self.a = list(saved_b), list(saved_a)
        self.put_label(join)

    def stmt_loop(self, depth):
        count = self.rng.choice([0, 1, 2, 3, 5])
        top = self.label('loop')
        self.emit('pushI %d' % count)
        self.push('i')
        self.counters.append(len(self.b) - 1)
        explicit = self.rng.random() < 0.5
        if explicit:
            self.directive('.d %d %d %s' % (len(self.a), len(self.b), self.types()))
            self.emit('jmp ' + top)
            self.directive('.o %d %d %s' % (len(self.a), len(self.b), self.types()))
        self.put_label(top)
        self.block(depth + 1, self.rng.randint(1, 3))
        self.emit('decI')
        self.emit('pushI 0')
        self.emit('push_b 1')
        self.emit('gtI')
        if explicit and self.rng.random() < 0.5:
            done = self.label('done')
            self.emit('jmp_false ' + done)
            self.directive('.d %d %d %s' % (len(self.a), len(self.b), self.types()))
            self.emit('jmp ' + top)
            self.put_label(done)
        else:
            self.emit('jmp_true ' + top)
        self.emit('pop_b 1')
        self.pop()
        self.counters.pop()

    def types(self):
        return ''.join(reversed(self.b))

    def stmt_call(self):
        if not self.functions:
            return self.stmt_print()
        name, pa, pb, ra, rb = self.rng.choice(self.functions)
        for k in pa:
            self.push_a_int()
        for k in pb:
            self.expr(k, self.rng.randint(0, 2))
        self.directive(('.d %d %d %s' % (len(pa), len(pb), ''.join(reversed(pb)))).rstrip())
        self.emit('jsr ' + name)
        self.directive(('.o %d %d %s' % (len(ra), len(rb), ''.join(reversed(rb)))).rstrip())
        del self.a[len(self.a) - len(pa):]
        self.pop(len(pb))
        self.a.extend(ra)
        self.b.extend(rb)
        self.emit('print "%s"' % self.tag())
        for k in reversed(rb):
            self.emit('print " "')
            self.print_top(k)
        for k in reversed(ra):
            self.emit('print " "')
            self.emit('jsr_eval 0')
            self.emit('pushI_a 0')
            self.emit('print_int')
            self.emit('pop_a 1')
            self.a.pop()
        self.emit('print "\\n"')

    def push_a_int(self, depth=0):
        # a boxed integer on the A stack: a shared small integer, a fresh
        # one, a copy of an A variable, or a thunk
        r = self.rng.random()
        if r < 0.2 and self.a_ints():
            i = self.rng.choice(self.a_ints())
            self.emit('push_a %d' % (len(self.a) - 1 - i))
        elif r < 0.4:
            self.emit('buildI %d' % self.rng.choice([0, 5, 32, 33, -1, MIN, 1 << 40]))
        elif r < 0.6 or not self.thunks or not self.has('lazy') or depth > 1:
            self.int_expr(1)
            self.emit('buildI_b 0')
            self.emit('pop_b 1')
            self.pop()
        else:
            label, arity = self.rng.choice(self.thunks)
            for _ in range(arity):
                self.push_a_int(depth + 1)
            self.emit('build _ %d %s' % (arity, label))
            del self.a[len(self.a) - arity:]
        self.a.append('I')

    def stmt_lazy(self):
        if not self.thunks:
            return self.stmt_print()
        label, arity = self.rng.choice(self.thunks)
        for _ in range(arity):
            self.push_a_int()
        self.emit('build _ %d %s' % (arity, label))
        del self.a[len(self.a) - arity:]
        self.a.append('I')
        # the node is shared: a copy stays below, evaluated through one
        # and read through the other
        self.emit('push_a 0')
        self.a.append('I')
        self.emit('print "%s "' % self.tag())
        self.emit('jsr_eval 0')
        self.emit('pushI_a 0')
        self.emit('print_int')
        self.emit('print " "')
        self.emit('pop_a 1')
        self.a.pop()
        self.emit('jsr_eval 0')
        self.emit('pushI_a 0')
        self.emit('print_int')
        self.emit('print "\\n"')
        if self.rng.random() < 0.5 and self.a_ints():
            i = self.rng.choice(self.a_ints()[:-1] or [len(self.a) - 1])
            n = len(self.a) - 1 - i
            self.emit('update_a 0 %d' % n)
        self.emit('pop_a 1')
        self.a.pop()

    def index(self, size):
        self.emit('pushI %d' % size)
        self.push('i')
        self.int_expr(1)
        self.emit('remU')
        self.pop()

    def stmt_array(self):
        t = self.rng.choice(['INT', 'REAL', 'BOOL', 'CHAR', 'INT32'] + (['REAL32'] if self.has('real') else []))
        kind = 'r' if t in ('REAL', 'REAL32') else 'i'
        if kind == 'r' and not self.has('real'):
            t, kind = 'INT', 'i'
        size = self.rng.choice([1, 2, 3, 8, 33, 100])
        self.expr(kind, 1)
        self.emit('pushI %d' % size)
        self.emit('create_array %s 0 1' % t)
        self.pop()
        self.a.append('X')
        for _ in range(self.rng.randint(1, 4)):
            self.expr(kind, 1)
            self.index(size)
            self.emit('push_a 0')
            if self.rng.random() < 0.3:
                self.emit('replace %s 0 1' % t)
                self.emit('update_a 0 1')
                self.emit('pop_a 1')
                self.pop()
                self.emit('print "%s "' % self.tag())
                self.print_top(kind)
                self.emit('print "\\n"')
            else:
                self.emit('update %s 0 1' % t)
                self.emit('update_a 0 1')
                self.emit('pop_a 1')
                self.pop(2)
        self.emit('print "%s"' % self.tag())
        for _ in range(self.rng.randint(1, 3)):
            self.emit('print " "')
            self.index(size)
            self.emit('push_a 0')
            self.emit('select %s 0 1' % t)
            self.pop()
            self.push(kind)
            self.print_top(kind)
        self.emit('print " "')
        self.emit('push_a 0')
        self.emit('push_arraysize %s 0 1' % t)
        self.emit('print_int')
        self.emit('print "\\n"')
        self.emit('pop_a 1')
        self.a.pop()

    def stmt_string(self):
        text = ''.join(self.rng.choice('abc xyz019') for _ in range(self.rng.choice([0, 1, 5, 16, 40])))
        self.emit('buildAC "%s"' % text)
        self.a.append('S')
        self.emit('print "%s "' % self.tag())
        self.print_string()
        self.emit('push_a 0')
        self.emit('push_arraysize CHAR 0 1')
        self.emit('print_int')
        if text:
            self.emit('print " "')
            self.index(len(text))
            self.emit('push_a 0')
            self.emit('select CHAR 0 1')
            self.emit('print_char')
            self.pop()
        other = text if self.rng.random() < 0.5 else text + 'q'
        self.emit('push_a 0')
        self.emit('eqAC_a "%s"' % other)
        self.emit('print " "')
        self.emit('print_int')
        self.emit('print " "')
        self.emit('pop_a 1')
        self.a.pop()
        self.int_expr(2)
        self.directive('.d 0 1 i')
        self.emit('jsr int_to_string')
        self.directive('.o 1 0')
        self.pop()
        self.print_string()
        self.emit('pop_a 1')
        self.emit('print "\\n"')

    # ---- partial applications, selectors, records, strings, allocation

    def permute_a(self, count, order):
        # the top `count` A entries are replaced by copies of the entries
        # listed in `order` (positions from the top, deepest result first)
        for j, p in enumerate(order):
            self.emit('push_a %d' % (p + j))
        m = len(order)
        for i in range(m - 1, -1, -1):
            self.emit('update_a %d %d' % (i, i + count))
        self.emit('pop_a %d' % count)

    def curried_function(self, index):
        # a function of several arguments with a lazy entry for its last
        # argument (what jsr_ap reaches when a partial application is
        # complete), an entry for all arguments (the .a block, what ap_%d
        # enters) and a node entry for a thunk of the full application.
        # `fill`: the all-argument entry fills a node that its caller
        # (add_empty_node_%d or the lazy entry) put below the arguments.
        arity = self.rng.choice([2, 2, 3, 4, 5])
        fill = self.rng.random() < 0.4
        desc, lazy, strict, node = ('%sC%d' % (k, index) for k in 'dlan')
        self.data.append('\t.desc %s eC%d %s %d 0 "C%d"' % (desc, index, lazy, arity, index))
        m = arity - 1
        self.lines = []
        self.directive('.a %d %s' % (arity if fill else 0, strict))
        self.directive('.o 2 0')
        self.put_label(lazy)
        if fill:
            self.emit('create')
            self.emit('push_args 1 %d %d' % (m, m))
            # a1..am at 0..m-1, the new node at m, the partial application
            # at m + 1, the last argument at m + 2
            self.permute_a(m + 3, [m, m + 2] + list(range(m - 1, -1, -1)))
            self.directive('.d %d 0' % (arity + 1))
        else:
            self.emit('push_args 0 %d %d' % (m, m))
            for i in range(m - 1, -1, -1):
                self.emit('update_a %d %d' % (i, i + 1))
            self.emit('pop_a 1')
            self.directive('.d %d 0' % arity)
        self.emit('jmp ' + strict)
        self.out_functions.append(self.lines)
        self.lines = []
        self.directive('.o %d 0' % (arity + 1 if fill else arity))
        self.put_label(strict)
        self.b, self.a = [], (['N'] if fill else []) + ['I'] * arity
        self.block(1, self.rng.randint(0, 2))
        self.int_expr(2)
        if fill:
            self.emit('fillI_b 0 %d' % (len(self.a) - 1))
            self.emit('pop_b 1')
            self.emit('pop_a %d' % arity)
        else:
            self.emit('buildI_b 0')
            self.emit('pop_b 1')
            self.emit('update_a 0 %d' % arity)
            self.emit('pop_a %d' % arity)
        self.pop()
        self.directive('.d 1 0')
        self.emit('rtn')
        self.out_functions.append(self.lines)
        self.lines = []
        self.directive('.n %d %s' % (arity, desc))
        self.directive('.o 1 0')
        self.put_label(node)
        self.emit('push_node _cycle_in_spine %d' % arity)
        if fill:
            self.directive('.d %d 0' % (arity + 1))
            self.emit('jmp ' + strict)
        else:
            self.directive('.d %d 0' % arity)
            self.emit('jsr ' + strict)
            self.directive('.o 1 0')
            self.emit('fill_a 0 1')
            self.emit('pop_a 1')
            self.directive('.d 1 0')
            self.emit('rtn')
        self.out_functions.append(self.lines)
        self.curried.append((desc, arity, node))

    def constructor(self, index):
        arity = self.rng.choice([1, 2, 3, 4])
        desc = 'dK%d' % index
        self.data.append('\t.desc %s eK%d _add_arg %d 0 "K%d"' % (desc, index, arity, index))
        self.constructors.append((desc, arity))

    def record_type(self, index):
        na = self.rng.choice([0, 1, 1, 2, 3])
        nb = self.rng.choice([0, 1, 2, 3, 5, 8, 9]) if na else self.rng.choice([1, 2, 5, 8])
        kinds = ['i', 'r'] if self.has('real') else ['i']
        bt = [self.rng.choice(kinds) for _ in range(nb)]
        name = 'rR%d' % index
        self.data.append('\t.record %s R%s%s %d %d "R%d"' % (name, 'a' * na, ''.join(bt), na, nb, index))
        self.records.append((name, na, bt))

    def apply_args(self, n):
        # n arguments, the first on top
        for _ in range(n):
            self.push_a_int()

    def stmt_apply(self, depth):
        shapes = [('f', c) for c in self.curried] + [('k', c) for c in self.constructors]
        if not shapes:
            return self.stmt_print()
        kind, shape = self.rng.choice(shapes)
        desc, arity = shape[0], shape[1]
        if kind == 'f' and self.rng.random() < 0.25:
            # a thunk of the full application, shared and evaluated twice
            self.apply_args(arity)
            self.emit('build %s %d %s' % (desc, arity, shape[2]))
            del self.a[len(self.a) - arity:]
            self.a.append('I')
            self.emit('push_a 0')
            self.emit('print "%s "' % self.tag())
            for k in range(2):
                self.emit('jsr_eval 0')
                self.emit('pushI_a 0')
                self.emit('print_int')
                self.emit('print "%s"' % (' ' if k == 0 else '\\n'))
                self.emit('pop_a 1')
            self.a.pop()
            return
        given = self.rng.randint(0, arity - 1)
        self.apply_args(given)
        self.emit('buildh %s %d' % (desc, given))
        del self.a[len(self.a) - given:]
        self.a.append('F')
        if depth == 0 and given and self.rng.random() < 0.15:
            # the partial application stays below, for the result driver
            self.emit('push_a 0')
            self.a[-1] = 'D'
            self.a.append('F')
        # a copy of the partial application is applied first, to other
        # arguments: the shared node must not change
        twice = self.rng.random() < 0.3
        rounds = 2 if twice else 1
        for round_ in range(rounds):
            if round_ == 0 and twice:
                self.emit('push_a 0')
                self.a.append('F')
            left = arity - given
            while left:
                n = self.rng.randint(1, left)
                self.apply_args(n)
                self.emit('push_a %d' % n)
                self.emit('jsr_ap %d' % n)
                self.emit('update_a 0 1')
                self.emit('pop_a 1')
                del self.a[len(self.a) - n:]
                left -= n
            self.emit('print "%s"' % self.tag())
            if kind == 'f':
                self.emit('print " "')
                self.emit('jsr_eval 0')
                self.emit('pushI_a 0')
                self.emit('print_int')
            else:
                self.emit('eq_desc %s %d 0' % (desc, arity))
                self.emit('print " "')
                self.emit('print_int')
                self.emit('push_args 0 %d %d' % (arity, arity))
                for _ in range(arity):
                    self.emit('print " "')
                    self.emit('jsr_eval 0')
                    self.emit('pushI_a 0')
                    self.emit('print_int')
                    self.emit('pop_a 1')
            self.emit('print "\\n"')
            if kind == 'k' and depth == 0 and round_ == rounds - 1 and self.rng.random() < 0.3:
                self.a[-1] = 'D'
            else:
                self.emit('pop_a 1')
                self.a.pop()

    def selector(self, m, i):
        label = 'sel%d_%d' % (m, i)
        if label not in self.selectors:
            self.selectors.add(label)
            self.out_functions.append(['.n 1 _', '.o 1 0', label, '\tpush_node _cycle_in_spine 1',
                                       '\tjsr_eval 0', '\tpush_arg 0 %d %d' % (m, i), '\tjsr_eval 0',
                                       '\tfill_a 0 2', '\tpop_a 2', '.d 1 0', '\trtn'])
        return label

    def tuple_thunk(self, index):
        label = 'tp%d' % index
        arity = self.rng.choice([0, 1, 2])
        m = self.rng.choice([2, 3, 4])
        self.node_entry(label, arity)
        # a printed line shows how often the tuple is evaluated
        self.stmt_print()
        self.block(2, self.rng.randint(0, 1))
        for _ in range(m):
            self.push_a_int()
        self.emit('fillh _Tuple %d %d' % (m, len(self.a) - 1))
        del self.a[len(self.a) - m:]
        if arity:
            self.emit('pop_a %d' % arity)
        self.directive('.d 1 0')
        self.emit('rtn')
        self.out_functions.append(self.lines)
        self.tuples.append((label, arity, m))

    def stmt_select(self, depth):
        if self.tuples and self.rng.random() < 0.6:
            label, arity, m = self.rng.choice(self.tuples)
            self.apply_args(arity)
            self.emit('build _ %d %s' % (arity, label))
            del self.a[len(self.a) - arity:]
        else:
            m = self.rng.choice([2, 3, 4])
            self.apply_args(m)
            self.emit('buildh _Tuple %d' % m)
            del self.a[len(self.a) - m:]
        self.a.append('T')
        base = len(self.a) - 1
        count = self.rng.randint(1, 3)
        for _ in range(count):
            self.emit('push_a %d' % (len(self.a) - 1 - base))
            self.emit('build _ 1 %s' % self.selector(m, self.rng.randint(1, m)))
            self.a.append('I')
        self.emit('print "%s"' % self.tag())
        for _ in range(self.rng.randint(1, 2 * count)):
            self.emit('print " "')
            i = self.rng.randint(base + 1, base + count)
            n = len(self.a) - 1 - i
            self.emit('jsr_eval %d' % n)
            self.emit('pushI_a %d' % n)
            self.emit('print_int')
        self.emit('print "\\n"')
        if depth == 0 and self.rng.random() < 0.3:
            # the tuple, evaluated or not, printed at the end
            self.emit('pop_a %d' % count)
            del self.a[base + 1:]
            self.a[-1] = 'D'
        else:
            self.emit('pop_a %d' % (count + 1))
            del self.a[base:]

    def build_record(self, rec):
        name, na, bt = rec
        for k in reversed(bt):
            self.expr(k, 1)
        self.apply_args(na)
        self.emit('build_r %s %d %d 0 0' % (name, na, len(bt)))
        if na:
            self.emit('update_a 0 %d' % na)
            self.emit('pop_a %d' % na)
            del self.a[len(self.a) - na:]
        if bt:
            self.emit('pop_b %d' % len(bt))
            self.pop(len(bt))
        self.a.append('D')

    def stmt_record(self, depth):
        if not self.records:
            return self.stmt_print()
        rec = self.rng.choice(self.records)
        name, na, bt = rec
        self.build_record(rec)
        self.emit('print "%s"' % self.tag())
        keep = depth == 0 and self.rng.random() < 0.4
        replaced = not keep and self.rng.random() < 0.5
        if replaced:
            self.emit('repl_r_args %d %d' % (na, len(bt)))
            self.a.pop()
        else:
            self.emit('push_r_args 0 %d %d' % (na, len(bt)))
        self.b.extend(reversed(bt))
        for _ in range(na):
            self.emit('print " "')
            self.emit('jsr_eval 0')
            self.emit('pushI_a 0')
            self.emit('print_int')
            self.emit('pop_a 1')
        for k in bt:
            self.emit('print " "')
            self.print_top(k)
        self.emit('print "\\n"')
        if not keep and not replaced:
            self.emit('pop_a 1')
            self.a.pop()

    def string_literal(self):
        return ''.join(self.rng.choice('abc xyz019') for _ in range(self.rng.choice([0, 1, 3, 8, 17, 40])))

    def stmt_strings(self):
        base = len(self.a)
        for _ in range(2):
            if self.rng.random() < 0.25:
                self.int_expr(1)
                self.directive('.d 0 1 i')
                self.emit('jsr int_to_string')
                self.directive('.o 1 0')
                self.pop()
            else:
                self.emit('buildAC "%s"' % self.string_literal())
            self.a.append('S')
        strings = lambda: list(range(base, len(self.a)))
        pos = lambda i: len(self.a) - 1 - i
        for _ in range(self.rng.randint(2, 5)):
            r = self.rng.random()
            ss = strings()
            if r < 0.3:
                x, y = self.rng.choice(ss), self.rng.choice(ss)
                self.emit('catS %d %d %d' % (pos(x), pos(x), pos(y)))
                self.a.append('S')
            elif r < 0.5:
                x = self.rng.choice(ss)
                for _ in range(2):
                    if self.rng.random() < 0.2:
                        self.int_expr(1)
                    else:
                        self.emit('pushI %d' % self.rng.choice([-5, -1, 0, 1, 2, 3, 7, 16, 39, 40, 100]))
                        self.push('i')
                self.emit('sliceS %d %d' % (pos(x), pos(x)))
                self.pop(2)
                self.a.append('S')
            elif r < 0.75:
                x, y = self.rng.choice(ss), self.rng.choice(ss)
                self.emit('print "%s "' % self.tag())
                self.emit('cmpS %d %d' % (pos(x), pos(y)))
                self.emit('print_int')
                if self.rng.random() < 0.5:
                    # equality through the comparison
                    self.emit('cmpS %d %d' % (pos(y), pos(x)))
                    self.emit('pushI 0')
                    self.emit('eqI')
                    self.emit('print " "')
                    self.emit('print_int')
                self.emit('print "\\n"')
            elif r < 0.85:
                x = self.rng.choice(ss)
                self.emit('print "%s "' % self.tag())
                self.emit('push_a %d' % pos(x))
                self.emit('push_arraysize CHAR 0 1')
                self.emit('print_int')
                self.emit('print " "')
                self.emit('push_a %d' % pos(x))
                self.emit('eqAC_a "%s"' % self.string_literal())
                self.emit('print_int')
                self.emit('print "\\n"')
            else:
                x = self.rng.choice(ss)
                self.print_quoted_string(pos(x))
        x = strings()[-1]
        self.print_quoted_string(pos(x))
        n = len(self.a) - base
        self.emit('pop_a %d' % n)
        del self.a[base:]

    def element_words(self, rec, lazy):
        # a generous bound of the words an element keeps live, with its
        # list cell: a lazy one may be a thunk of thunks
        if lazy:
            return 40
        if rec is None:
            return 7
        return 6 + rec[1] * 40 + len(rec[2])

    def stmt_alloc(self, depth):
        # a list built in a loop that allocates garbage on every step, so
        # that small heaps collect while the list is live; then summed
        rec = self.rng.choice(self.records) if self.records and self.rng.random() < 0.4 else None
        lazy = rec is None and self.rng.random() < 0.5
        words = self.element_words(rec, lazy)
        count = self.rng.choice([20, 100, 300, 600])
        count = max(5, min(count, (2500 - self.live) // words))
        self.emit('buildh _Nil 0')
        self.a.append('L')
        self.emit('pushI %d' % count)
        self.push('i')
        counter = len(self.b) - 1
        self.counters.append(counter)
        top = self.label('alloc')
        self.put_label(top)
        for _ in range(self.rng.randint(1, 3)):
            r = self.rng.random()
            if r < 0.4:
                self.emit('buildAC "%s"' % self.string_literal())
                self.emit('buildAC "%s"' % self.string_literal())
                self.emit('catS 0 1 0')
                self.emit('pop_a 3')
            elif r < 0.6 and self.records:
                self.build_record(self.rng.choice(self.records))
                self.emit('pop_a 1')
                self.a.pop()
            elif r < 0.8:
                self.emit('pushI %d' % self.rng.choice([3, 20, 40]))
                self.emit('create_array_ INT 0 1')
                self.emit('pop_a 1')
            else:
                self.push_a_int()
                self.emit('pop_a 1')
                self.a.pop()
        if count <= 20 and self.rng.random() < 0.5:
            self.block(depth + 1, 1)
        if rec is not None:
            self.build_record(rec)
        elif not lazy:
            self.emit('push_b %d' % self.pos(counter))
            self.push('i')
            self.int_expr(1)
            self.emit(self.rng.choice(['addI', 'xor%', 'mulI', 'subI']))
            self.pop()
            self.emit('buildI_b 0')
            self.emit('pop_b 1')
            self.pop()
            self.a.append('I')
        else:
            self.push_a_int()
        self.emit('buildh Cons 2')
        self.a.pop()
        self.emit('decI')
        self.emit('pushI 0')
        self.emit('push_b 1')
        self.emit('gtI')
        self.emit('jmp_true ' + top)
        self.emit('pop_b 1')
        self.pop()
        self.counters.pop()
        # the sum, walking the list
        self.emit('pushI 0')
        self.emit('push_a 0')
        walk, done = self.label('walk'), self.label('done')
        self.put_label(walk)
        self.emit('eq_desc Cons 2 0')
        self.emit('jmp_false ' + done)
        self.emit('push_args 0 2 2')
        if rec is None:
            self.emit('jsr_eval 0')
            self.emit('pushI_a 0')
            self.emit('pop_a 1')
        else:
            name, na, bt = rec
            self.emit('push_r_args 0 %d %d' % (na, len(bt)))
            self.emit('pop_a %d' % (na + 1))
            # fold the fields into one integer, field 1 first
            for j, k in enumerate(bt):
                if j:
                    self.emit('push_b 1')
                if k == 'r':
                    self.emit('RtoI')
                if j:
                    self.emit('addI')
                    self.emit('update_b 0 1')
                    self.emit('pop_b 1')
            if not bt:
                self.emit('pushI 1')
        self.emit('addI')
        self.emit('update_a 0 1')
        self.emit('pop_a 1')
        self.emit('jmp ' + walk)
        self.put_label(done)
        self.emit('pop_a 1')
        self.emit('print "%s "' % self.tag())
        self.emit('print_int')
        self.emit('print "\\n"')
        if depth == 0 and self.rng.random() < 0.4:
            self.a[-1] = 'D'
            self.live += count * words
        else:
            self.emit('pop_a 1')
            self.a.pop()

    def result(self):
        # the start block's values as one graph for the result driver
        for v, kind in enumerate(self.b):
            if self.rng.random() < 0.3:
                self.emit('push_b %d' % self.pos(v))
                if kind == 't':
                    self.emit('RstoR')
                self.emit('buildR_b 0' if kind in 'rt' else 'buildI_b 0')
                self.emit('pop_b 1')
                self.a.append('D')
        if self.b:
            self.emit('pop_b %d' % len(self.b))
        self.b = []
        if not self.a:
            self.emit('buildI %d' % self.rng.choice([0, 7, -3, 1 << 40]))
            self.a.append('D')
        while len(self.a) > 1:
            k = self.rng.randint(2, min(4, len(self.a)))
            r = self.rng.random()
            cons = [c for c in self.constructors if c[1] == k]
            recs = [x for x in self.records if x[1] == k]
            if r < 0.3:
                self.emit('buildh _Tuple %d' % k)
            elif r < 0.45 and cons:
                self.emit('buildh %s %d' % (self.rng.choice(cons)[0], k))
            elif r < 0.6 and recs:
                name, na, bt = self.rng.choice(recs)
                for t in reversed(bt):
                    self.push_default(t)
                self.emit('build_r %s %d %d 0 0' % (name, na, len(bt)))
                self.emit('update_a 0 %d' % na)
                self.emit('pop_a %d' % na)
                if bt:
                    self.emit('pop_b %d' % len(bt))
                self.b = []
            else:
                # a list of the top k, the top first
                self.emit('buildh _Nil 0')
                for j in range(k):
                    self.emit('push_a 1')
                    self.emit('buildh Cons 2')
                    self.emit('update_a 0 1')
                    self.emit('pop_a 1')
            del self.a[len(self.a) - k:]
            self.a.append('D')
        self.directive('.d 1 0')
        self.emit('jmp print_result')

    def stmt(self, depth):
        choices = [(self.stmt_print, 3), (self.stmt_assign, 3), (self.stmt_show_vars, 1)]
        if self.has('branch') and depth < 3:
            choices.append((lambda: self.stmt_if(depth), 2))
        if self.has('loop') and depth < 2:
            choices.append((lambda: self.stmt_loop(depth), 1.5))
        if self.has('call'):
            choices.append((self.stmt_call, 2))
        if self.has('lazy'):
            choices.append((self.stmt_lazy, 1.5))
        if self.has('array'):
            choices.append((self.stmt_array, 1))
        if self.has('string'):
            choices.append((self.stmt_string, 1))
            choices.append((self.stmt_strings, 1))
        if self.has('apply'):
            choices.append((lambda: self.stmt_apply(depth), 1.5))
        if self.has('lazy'):
            choices.append((lambda: self.stmt_select(depth), 1))
        if self.has('record') and self.records:
            choices.append((lambda: self.stmt_record(depth), 1))
        if self.has('alloc') and self.in_start and depth <= 1:
            choices.append((lambda: self.stmt_alloc(depth), 0.6))
        total = sum(w for _, w in choices)
        r = self.rng.random() * total
        for f, w in choices:
            r -= w
            if r < 0:
                return f()
        return choices[0][0]()

    def block(self, depth, count):
        for _ in range(count):
            self.stmt(depth)

    # ---- functions
    def function(self, index):
        name = 'f%d' % index
        r = self.rng.random()
        nb = self.rng.choice([0, 1, 2, 3, 6, 7, 8, 9, 12])
        pb = [self.rng.choice(self.kinds()) for _ in range(nb)]
        pa = ['I'] * self.rng.choice([0, 0, 1, 2, 4])
        rb = [self.rng.choice(self.kinds()) for _ in range(self.rng.choice([0, 1, 1, 2, 3, 8, 10]))]
        ra = ['I'] * self.rng.choice([0, 0, 1, 2, 4])
        self.lines = []
        self.directive(('.o %d %d %s' % (len(pa), len(pb), ''.join(reversed(pb)))).rstrip())
        self.put_label(name)
        self.b, self.a = list(pb), list(pa)
        self.block(1, self.rng.randint(1, 4))
        self.returns(ra, rb)
        self.out_functions.append(self.lines)
        self.functions.append((name, pa, pb, ra, rb))

    def returns(self, ra, rb):
        # compute the results on top, then move them over the parameters
        np_b, np_a = len(self.b), len(self.a)
        for k in rb:
            self.expr(k, self.rng.randint(0, 2))
        for k in ra:
            self.push_a_int()
        kb, ka = len(rb), len(ra)
        for i in range(kb - 1, -1, -1):
            if np_b:
                self.emit('update_b %d %d' % (i, i + np_b))
        if np_b:
            self.emit('pop_b %d' % np_b)
        for i in range(ka - 1, -1, -1):
            if np_a:
                self.emit('update_a %d %d' % (i, i + np_a))
        if np_a:
            self.emit('pop_a %d' % np_a)
        self.directive(('.d %d %d %s' % (ka, kb, ''.join(reversed(rb)))).rstrip())
        self.emit('rtn')

    def node_entry(self, label, arity):
        # a thunk's code starts anew: its node and arguments on the A stack
        self.lines = []
        self.directive('.n %d _' % arity)
        self.directive('.o 1 0')
        self.put_label(label)
        self.emit('push_node _cycle_in_spine %d' % arity)
        self.b, self.a = [], ['N'] + ['I'] * arity

    def thunk(self, index):
        label = 'n%d' % index
        arity = self.rng.choice([0, 1, 2, 3])
        self.node_entry(label, arity)
        self.block(2, self.rng.randint(0, 2))
        self.int_expr(2)
        self.emit('fillI_b 0 %d' % (len(self.a) - 1))
        self.emit('pop_b 1')
        if arity:
            self.emit('pop_a %d' % arity)
        self.directive('.d 1 0')
        self.emit('rtn')
        self.out_functions.append(self.lines)
        self.thunks.append((label, arity))

    def program(self):
        nf = self.rng.randint(1, 5) if self.has('call') else 0
        nt = self.rng.randint(1, 3) if self.has('lazy') else 0
        for i in range(nt):
            self.thunk(i)
        if self.has('lazy'):
            for i in range(self.rng.randint(0, 2)):
                self.tuple_thunk(i)
        if self.has('record'):
            for i in range(self.rng.randint(1, 3)):
                self.record_type(i)
        if self.has('apply'):
            for i in range(self.rng.randint(0, 2)):
                self.constructor(i)
            for i in range(self.rng.randint(1, 3)):
                self.curried_function(i)
        for i in range(nf):
            self.function(i)
        self.in_start = True
        self.lines = []
        self.put_label('Start')
        self.b, self.a = [], []
        for k in self.kinds():
            for _ in range(self.rng.randint(1, 3)):
                self.push_default(k)
        self.rng.shuffle(self.b)
        # push_default emitted in order; rebuild the order the stack has
        self.lines = ['Start']
        for k in self.b:
            self.b = self.b  # keep
        kinds = list(self.b)
        self.b = []
        for k in kinds:
            self.push_default(k)
        for _ in range(self.rng.randint(0, 2)):
            self.push_a_int()
        self.block(0, self.rng.randint(4, 12))
        self.stmt_show_vars()
        if (self.has('record') or self.has('apply')) and self.rng.random() < 0.4:
            self.result()
        else:
            if self.b:
                self.emit('pop_b %d' % len(self.b))
            if self.a:
                self.emit('pop_a %d' % len(self.a))
            self.directive('.d 0 0')
            self.emit('rtn')
        text = ['| random program %d, features %s' % (self.seed, ','.join(sorted(self.features)))]
        text += self.data
        text.append('\t.start Start')
        text += self.lines
        for f in self.out_functions:
            text.append('')
            text += f
        return '\n'.join(text) + '\n'


def generate(seed, features=ALL_FEATURES):
    return Gen(seed, features.split(',')).program()


def main(argv):
    if argv and argv[0] == '--run':
        text = open(argv[1]).read()
        try:
            out, err, status = run_model(text, argv[2:])
        except ModelError as e:
            sys.stderr.write('model: %s\n' % e)
            return 3
        sys.stdout.buffer.write(out)
        sys.stderr.buffer.write(err)
        return status
    seed = int(argv[0])
    features = ALL_FEATURES
    output = expected = None
    i = 1
    while i < len(argv):
        if argv[i] == '-o':
            output = argv[i + 1]
        elif argv[i] == '-e':
            expected = argv[i + 1]
        elif argv[i] == '-f':
            features = argv[i + 1]
        i += 2
    text = generate(seed, features)
    if output:
        open(output, 'w').write(text)
    else:
        sys.stdout.write(text)
    if expected:
        out, err, status = run_model(text)
        open(expected, 'wb').write(out)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

#!/bin/bash
# Random programs of values kept across calls: functions with A and B
# parameters push integers, reals and boxed integers, copy, overwrite and
# pop them, and call small functions (one of which makes the collector run
# under a small heap), each other and thunk evaluations in between, so that
# many values are stored before a call and popped or overwritten unread
# after one or more calls, and others are read back.  Each function folds
# what is left into one integer; the generator computes the results on its
# own model of the stacks, and the program, translated with and without
# -sane and run under wine, must print them.  The seeds are fixed:
#   programs_calls_random.sh BUILD SOURCE [FIRST_SEED COUNT [KEEP_DIR]]
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
first_seed=${3:-1}
count=${4:-16}
keep_dir=$5
. "$source_dir/scripts/env.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/generate.py" <<'PY'
import random, sys

seed = int(sys.argv[1])
rng = random.Random(seed)
M = 1 << 64

def wrap(v):
    v %= M
    return v - M if v >= 1 << 63 else v

out = []
def emit(s):
    out.append(s)

# leaf callees: name, function of the int argument
LEAVES = [('inc', lambda x: wrap(x + 1)), ('twice', lambda x: wrap(2 * x)), ('churn', lambda x: wrap(x + 1))]
functions = []   # (name, a_params, b_params(types), model)

def gen_function(name, a_n, b_types, callees):
    # The body and, step by step, what it does to a model of the stacks:
    # A holds the values of boxed integers, B (type, value) pairs, top first.
    emit('.o %d %d %s' % (a_n, len(b_types), ''.join(b_types)) if b_types else '.o %d 0' % a_n)
    emit(name)
    body = []
    A = ['a%d' % i for i in range(a_n)]          # symbolic: param names, top first
    B = [(t, 'b%d' % i) for i, t in enumerate(b_types)]
    steps = []
    def op(line, f):
        body.append(line); steps.append(f)
    for _ in range(rng.randint(4, 14)):
        r = rng.random()
        if r < 0.18:
            c = rng.randint(-50, 50)
            op('\tpushI %d' % c, lambda st, c=c: st['B'].insert(0, ('i', c)))
            B.insert(0, ('i', None))
        elif r < 0.24:
            c = rng.randint(-8, 8)
            op('\tpushR %d.0' % c, lambda st, c=c: st['B'].insert(0, ('r', float(c))))
            B.insert(0, ('r', None))
        elif r < 0.32:
            c = rng.randint(0, 99)
            op('\tbuildI %d' % c, lambda st, c=c: st['A'].insert(0, c))
            A.insert(0, None)
        elif r < 0.38 and B:
            n = rng.randint(0, len(B) - 1)
            op('\tpush_b %d' % n, lambda st, n=n: st['B'].insert(0, st['B'][n]))
            B.insert(0, B[n])
        elif r < 0.46 and B:
            n = rng.randint(1, min(3, len(B)))
            op('\tpop_b %d' % n, lambda st, n=n: st['B'].__delitem__(slice(0, n)))
            del B[:n]
        elif r < 0.52 and A:
            n = rng.randint(1, min(2, len(A)))
            op('\tpop_a %d' % n, lambda st, n=n: st['A'].__delitem__(slice(0, n)))
            del A[:n]
        elif r < 0.58 and len(B) >= 2 and B[0][0] == B[1][0]:
            op('\tupdate_b 0 1', lambda st: st['B'].__setitem__(1, st['B'][0]))
            B[1] = B[0]
        elif r < 0.64 and len(A) >= 2:
            op('\tupdate_a 0 1', lambda st: st['A'].__setitem__(1, st['A'][0]))
            A[1] = A[0]
        elif r < 0.70 and len(B) >= 2 and B[0][0] == B[1][0]:
            ins = 'addI' if B[0][0] == 'i' else 'addR'
            def f(st):
                x = st['B'].pop(0); y = st['B'].pop(0)
                st['B'].insert(0, (x[0], wrap(x[1] + y[1]) if x[0] == 'i' else x[1] + y[1]))
            op('\t' + ins, f); del B[:2]; B.insert(0, ('i' if ins == 'addI' else 'r', None))
        elif r < 0.75 and A:
            n = rng.randint(0, len(A) - 1)
            op('\tpushI_a %d' % n, lambda st, n=n: st['B'].insert(0, ('i', st['A'][n])))
            B.insert(0, ('i', None))
        elif r < 0.80 and A:
            # evaluate a thunk of 2 * a node's value, keep the result node on A
            n = rng.randint(0, len(A) - 1)
            op('\tpush_a %d\n\tbuild _ 1 nDouble\n\tjsr_eval 0' % n, lambda st, n=n: st['A'].insert(0, wrap(2 * st['A'][n])))
            A.insert(0, None)
        elif r < 0.92 and B and B[0][0] == 'i':
            leaf, fn = rng.choice(LEAVES)
            op('.d 0 1 i\n\tjsr %s\n.o 0 1 i' % leaf, lambda st, fn=fn: st['B'].__setitem__(0, ('i', fn(st['B'][0][1]))))
        elif B and B[0][0] == 'i' and callees:
            g = rng.choice(callees)
            gname, ga, gb, gsteps, _ = g
            if len(A) >= ga and len(B) >= len(gb) and all(B[i][0] == gb[i] for i in range(len(gb))):
                def f(st, g=g):
                    res = run(g, st['A'][:g[1]], st['B'][:len(g[2])])
                    del st['A'][:g[1]]; del st['B'][:len(g[2])]
                    st['B'].insert(0, ('i', res))
                op('.d %d %d %s\n\tjsr %s\n.o 0 1 i' % (ga, len(gb), ''.join(gb), gname) if gb else '.d %d 0\n\tjsr %s\n.o 0 1 i' % (ga, gname), f)
                del A[:ga]; del B[:len(gb)]; B.insert(0, ('i', None))
        elif B and B[0][0] == 'r':
            op('\tRtoI', lambda st: st['B'].__setitem__(0, ('i', int(st['B'][0][1]))))
            B[0] = ('i', None)
    # fold everything that is left into one integer
    def f_end(st):
        total = 0
        for t, v in st['B']:
            total = wrap(total + (v if t == 'i' else int(v)))
        for v in st['A']:
            total = wrap(total + v)
        return total
    fold = ['\tpushI 0'] if not B and not A else []
    lines = []
    if B:
        if B[0][0] == 'r':
            lines.append('\tRtoI')
        for t, _ in B[1:]:
            # the next word is at 1
            if t == 'r':
                lines.append('\tpush_b 1\n\tRtoI\n\tupdate_b 0 2\n\tpop_b 1')
            lines.append('\taddI')
    for _ in A:
        lines.append('\tpushI_a 0\n\tpop_a 1' + ('\n\taddI' if B else ''))
        if not B:
            B = [('i', None)]
    emit('\n'.join(body + fold + lines))
    emit('.d 0 1 i\n\trtn\n')
    return (name, a_n, b_types, steps, f_end)

def run(g, a_args, b_args):
    name, a_n, b_types, steps, f_end = g
    st = {'A': list(a_args), 'B': list(b_args)}
    for s in steps:
        s(st)
    return f_end(st)

callees = []
for k in range(rng.randint(3, 7)):
    a_n = rng.randint(0, 3)
    b_types = [rng.choice('iiir') for _ in range(rng.randint(0, 4))]
    if b_types and b_types[0] != 'i':
        b_types[0] = 'i'
    g = gen_function('f%d' % k, a_n, b_types, callees)
    callees.append(g)

# start: call every function with arguments, print the result
main = ['\t.start start1', 'start1']
expected = []
for g in callees:
    name, a_n, b_types, steps, f_end = g
    a_args = [rng.randint(0, 99) for _ in range(a_n)]
    b_args = [('i', rng.randint(-99, 99)) if t == 'i' else ('r', float(rng.randint(-9, 9))) for t in b_types]
    for v in reversed(b_args):
        main.append('\tpushI %d' % v[1] if v[0] == 'i' else '\tpushR %d.0' % int(v[1]))
    for v in reversed(a_args):
        main.append('\tbuildI %d' % v)
    main.append('.d %d %d %s' % (a_n, len(b_types), ''.join(b_types)) if b_types else '.d %d 0' % a_n)
    main.append('\tjsr %s\n.o 0 1 i\n\tprint_int\n\tprint "\\n"' % name)
    expected.append(str(run(g, a_args, b_args)))
main.append('.d 0 0\n\trtn\n')
leaves = r'''.o 0 1 i
inc
	incI
.d 0 1 i
	rtn

.o 0 1 i
twice
	push_b 0
	addI
.d 0 1 i
	rtn

.o 0 1 i
churn
	buildI 0
	push_b 0
	pushI 2000
	update_b 0 1
	pop_b 1
.d 1 2 ii
	jmp churn_loop
.o 1 2 ii
churn_loop
	eqI_b 0 0
	jmp_true churn_done
	buildI_b 0
	update_a 0 1
	pop_a 1
	decI
.d 1 2 ii
	jmp churn_loop
churn_done
	pop_a 1
	pop_b 1
	incI
.d 0 1 i
	rtn

	.n 1 _
	.o 1 0
nDouble
	push_node _cycle_in_spine 1
	pushI_a 0
	pop_a 1
	push_b 0
	addI
	fillI_b 0 0
	pop_b 1
.d 1 0
	rtn
'''
open(sys.argv[2], 'w').write('\n'.join(main) + '\n' + '\n'.join(out) + '\n' + leaves)
open(sys.argv[3], 'w').write('\n'.join(expected) + '\n')
PY

failures=0
for seed in $(seq "$first_seed" $((first_seed + count - 1))); do
	name=calls$seed
	if ! python3 "$work/generate.py" "$seed" "$work/$name.abc" "$work/$name.expected"; then
		echo "FAIL seed $seed: generator"; failures=$((failures + 1)); continue
	fi
	for options in "" "-sane"; do
		if ! "$build/abc2exe" $options "$work/$name.abc" -o "$work/$name.exe" >"$work/build.log" 2>&1; then
			echo "FAIL seed $seed [$options]: build"; head -5 "$work/build.log"; failures=$((failures + 1)); continue
		fi
		(cd "$work" && wine "$name.exe" -h 64k >"$work/out" 2>/dev/null)
		status=$?
		if [ "$status" != 0 ] || ! tr -d '\r' <"$work/out" | cmp -s - "$work/$name.expected"; then
			echo "FAIL seed $seed [$options]: exit status $status, output differs"
			tr -d '\r' <"$work/out" | diff "$work/$name.expected" - | head -10
			failures=$((failures + 1))
			[ -n "$keep_dir" ] && mkdir -p "$keep_dir" && cp "$work/$name.abc" "$work/$name.expected" "$keep_dir/"
		fi
	done
done
echo "programs_calls_random: $count seeds, $failures failures"
[ "$failures" = 0 ]

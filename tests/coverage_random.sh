#!/bin/bash
# Random but valid ABC: functions made of basic-value instructions on a typed
# model of the B stack (integers, doubles, float32 values) and a few boxed
# values on the A stack, with calls between them (.d/.o around each jsr),
# conditional diamonds and returns of the whole stack.  Every file must
# translate, and its object file pass check_object (coverage_support.bash),
# under an option set chosen with the file.  The seeds are fixed, so a failure
# names a file that can be made again:
#   coverage_random.sh BUILD SOURCE [FIRST_SEED COUNT [KEEP_DIR]]
build=$1
source_dir=$2
first_seed=${3:-1}
count=${4:-64}
keep_dir=$5
torvel=$(cd "$build" && pwd)/torvel
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$source_dir/tests/coverage_support.bash"

cat >"$work/generate.py" <<'EOF'
import random, sys

seed = int(sys.argv[1])
rng = random.Random(seed)

INT_CONSTANTS = [0, 1, 2, 3, 5, 7, 8, 10, 12, 63, 64, 255, 1023, 1024, -1, -2, -8, -12, -7,
                 2147483647, 2147483648, -2147483648, 4294967296, 4294967297,
                 9223372036854775807, -9223372036854775808]
REAL_CONSTANTS = ['0.0', '1.0', '-1.0', '2.5', '0.1', '1.0E300', '-4.9E-324', '3.0E38']
FLOAT_CONSTANTS = ['0.0', '1.0', '-2.5', '1.0E-3']

INT_BINARY = ['addI', 'subI', 'mulI', 'divI', 'remI', 'divU', 'remU', 'floordivI', 'modI',
              'and%', 'or%', 'xor%', 'shiftl%', 'shiftr%', 'shiftrU', 'rotl%', 'rotr%',
              'eqI', 'gtI', 'ltI', 'gtU', 'ltU', 'andB', 'orB', 'eqC', 'gtC', 'ltC', 'eqB']
INT_UNARY = ['negI', 'not%', 'notB', 'incI', 'decI', 'ItoC', 'CtoI']
REAL_BINARY = ['addR', 'subR', 'mulR', 'divR']
REAL_COMPARE = ['eqR', 'gtR', 'ltR']
REAL_UNARY = ['negR', 'absR', 'sqrtR']
FLOAT_BINARY = ['addRs', 'subRs', 'mulRs', 'divRs']
FLOAT_COMPARE = ['eqRs', 'gtRs', 'ltRs']
FLOAT_UNARY = ['negRs', 'absRs', 'sqrtRs']

LETTER = {'i': 'i', 'r': 'r', 't': 't'}


class function:
    def __init__(self, name, params, results):
        self.name, self.params, self.results = name, params, results


lines = []
functions = []
label_counter = [0]


def emit(text):
    lines.append('\t' + text)


def new_label(stem):
    label_counter[0] += 1
    return 'L%d%s%d' % (seed, stem, label_counter[0])


def types_text(words):
    # words: model stack, bottom first; the directive lists the top first
    return ''.join(LETTER[w] for w in reversed(words))


class body:
    def __init__(self, stack, a_stack, callees):
        self.b = list(stack)        # bottom first
        self.a = list(a_stack)      # 'I' or 'R' boxed values, bottom first
        self.callees = callees

    def find(self, kind):
        places = [len(self.b) - 1 - k for k, w in enumerate(self.b) if w == kind]
        return rng.choice(places) if places else None

    def push_constant(self, kind):
        if kind == 'i':
            c = rng.random()
            if c < 0.1:
                emit('pushB %s' % rng.choice(['TRUE', 'FALSE']))
            elif c < 0.2:
                emit("pushC '%s'" % rng.choice(['a', 'z', '0', '\\377', '\\000']))
            else:
                emit('pushI %d' % rng.choice(INT_CONSTANTS + [rng.randrange(-10**6, 10**6)]))
        elif kind == 'r':
            emit('pushR %s' % rng.choice(REAL_CONSTANTS))
        else:
            emit('pushRs %s' % rng.choice(FLOAT_CONSTANTS))
        self.b.append(kind)

    def operand(self, kind):
        # a value of this kind on top: a copy of a word deeper down, or a
        # constant
        n = self.find(kind)
        if n is not None and rng.random() < 0.7:
            emit('push_b %d' % n)
            self.b.append(kind)
        else:
            self.push_constant(kind)

    def operands(self, kind, count):
        for _ in range(count):
            self.operand(kind)

    def replace_top(self, count, results):
        del self.b[len(self.b) - count:]
        self.b.extend(results)

    def step(self, depth):
        r = rng.random()
        if r < 0.25:
            self.operands('i', 2)
            op = rng.choice(INT_BINARY)
            emit(op)
            self.replace_top(2, ['i'])
        elif r < 0.32:
            self.operand('i')
            emit(rng.choice(INT_UNARY))
        elif r < 0.36:
            self.operands('i', 2)
            emit(rng.choice(['addIo', 'subIo', 'mulIo', 'mulUUL']))
        elif r < 0.39:
            self.operands('i', 3)
            emit(rng.choice(['addLU', 'subLU', 'divLU']))
            self.replace_top(3, ['i', 'i'])
        elif r < 0.42:
            n = rng.randrange(len(self.b)) if self.b else None
            if n is not None and self.b[len(self.b) - 1 - n] == 'i':
                emit('eqI_b %d %d' % (rng.choice(INT_CONSTANTS), n))
                self.b.append('i')
        elif r < 0.50:
            self.operands('r', 2)
            emit(rng.choice(REAL_BINARY))
            self.replace_top(2, ['r'])
        elif r < 0.53:
            self.operands('r', 2)
            emit(rng.choice(REAL_COMPARE))
            self.replace_top(2, ['i'])
        elif r < 0.56:
            self.operand('r')
            emit(rng.choice(REAL_UNARY))
        elif r < 0.58:
            n = self.find('r')
            if n is not None:
                emit('eqR_b %s %d' % (rng.choice(REAL_CONSTANTS), n))
                self.b.append('i')
        elif r < 0.61:
            self.operands('t', 2)
            op = rng.choice(FLOAT_BINARY + FLOAT_COMPARE)
            emit(op)
            self.replace_top(2, ['t' if op in FLOAT_BINARY else 'i'])
        elif r < 0.63:
            self.operand('t')
            emit(rng.choice(FLOAT_UNARY))
        elif r < 0.68:
            kind = rng.choice(['i', 'r', 't'])
            conversions = {'i': [('ItoR', 'r'), ('ItoRs', 't')],
                           'r': [('RtoI', 'i'), ('RtoRs', 't')],
                           't': [('RstoI', 'i'), ('RstoR', 'r')]}[kind]
            self.operand(kind)
            op, result = rng.choice(conversions)
            emit(op)
            self.replace_top(1, [result])
        elif r < 0.72 and self.b:
            n = rng.randrange(len(self.b))
            emit('push_b %d' % n)
            self.b.append(self.b[len(self.b) - 1 - n])
        elif r < 0.76 and len(self.b) > 1:
            # update_b m n: entry n takes the value of entry m, of the same kind
            m = rng.randrange(len(self.b))
            kind = self.b[len(self.b) - 1 - m]
            same = [len(self.b) - 1 - k for k, w in enumerate(self.b) if w == kind]
            n = rng.choice(same)
            if rng.random() < 0.5 or n == 0:
                emit('update_b %d %d' % (m, n))
            else:
                # updatepop_b m n: then drop n words, entry n becomes the top
                emit('updatepop_b %d %d' % (m, n))
                del self.b[len(self.b) - n:]
        elif r < 0.80 and self.b:
            n = rng.randint(1, min(3, len(self.b)))
            emit('pop_b %d' % n)
            del self.b[len(self.b) - n:]
        elif r < 0.84:
            # boxing and unboxing through the A stack: heap words
            c = rng.random()
            if c < 0.4:
                n = self.find('i')
                if n is not None:
                    emit('buildI_b %d' % n)
                    self.a.append('I')
            elif c < 0.6:
                n = self.find('r')
                if n is not None:
                    emit('buildR_b %d' % n)
                    self.a.append('R')
            elif self.a:
                n = rng.randrange(len(self.a))
                kind = self.a[len(self.a) - 1 - n]
                emit(('pushI_a %d' if kind == 'I' else 'pushR_a %d') % n)
                self.b.append('i' if kind == 'I' else 'r')
                if depth == 0 and rng.random() < 0.3:
                    emit('pop_a 1')
                    self.a.pop()
        elif r < 0.90 and self.callees:
            self.call(rng.choice(self.callees))
        elif r < 0.94 and depth < 2:
            self.diamond(depth)
        elif r < 0.96:
            emit('no_op')

    def call(self, callee):
        for kind in callee.params:
            self.operand(kind)
        params = callee.params
        emit('.d 0 %d %s' % (len(params), types_text(params)))
        emit('jsr %s' % callee.name)
        del self.b[len(self.b) - len(params):]
        self.b.extend(callee.results)
        emit('.o 0 %d %s' % (len(callee.results), types_text(callee.results)))
        # everything below the results came back in memory: the words that
        # were in registers before the call were stored there

    def diamond(self, depth):
        # condition; both branches keep the shape of the stack
        self.operands('i', 2)
        emit(rng.choice(['eqI', 'gtI', 'ltI', 'ltU']))
        self.replace_top(2, ['i'])
        else_label = new_label('else')
        emit('%s %s' % (rng.choice(['jmp_false', 'jmp_true']), else_label))
        self.b.pop()
        join_label = new_label('join')
        shape = list(self.b)
        a_shape = len(self.a)
        for branch in range(2):
            for _ in range(rng.randint(0, 5)):
                self.step(depth + 1)
            self.restore_shape(shape)
            if len(self.a) > a_shape:
                emit('pop_a %d' % (len(self.a) - a_shape))
                del self.a[a_shape:]
            if branch == 0:
                emit('jmp %s' % join_label)
                lines.append(else_label)
        lines.append(join_label)

    def restore_shape(self, shape):
        # drop or overwrite words until the stack has the given kinds again;
        while len(self.b) > len(shape) or self.b != shape[:len(self.b)]:
            if len(self.b) > len(shape):
                emit('pop_b 1')
                self.b.pop()
            else:
                # a word below changed kind: replace it by a constant
                k = next(k for k in range(len(self.b)) if self.b[k] != shape[k])
                n = len(self.b) - 1 - k
                self.push_constant(shape[k])
                emit('update_b 0 %d' % (n + 1))
                emit('pop_b 1')
                self.b.pop()
                self.b[k] = shape[k]
        while len(self.b) < len(shape):
            self.push_constant(shape[len(self.b)])

    def finish(self):
        emit('.d %d %d %s' % (len(self.a), len(self.b), types_text(self.b)))
        emit('rtn')


def make_function(index):
    name = 'f%d_%d' % (seed, index)
    params = [rng.choice('iiirt') for _ in range(rng.choice([0, 1, 2, 3, 5, 7, 8, 9, 12, 16, 24]))]
    lines.append('\t.o 0 %d %s' % (len(params), types_text(params)))
    lines.append(name)
    b = body(params, [], list(functions))
    for _ in range(rng.randint(3, rng.choice([20, 40, 80]))):
        b.step(0)
    # the A stack is emptied so that callers need not know it
    if b.a:
        emit('pop_a %d' % len(b.a))
        b.a = []
    b.finish()
    functions.append(function(name, params, list(b.b)))


lines.append('| generated from seed %d' % seed)
for index in range(rng.randint(2, 6)):
    make_function(index)
print('\n'.join(lines))
EOF

option_sets=("" "-p" "-sane" "-os" "-ci" "-os -p" "-sse64" "-p -sane")
failures=0
check_seed() {
	local seed=$1
	local abc=$work/random$seed.abc
	python3 "$work/generate.py" "$seed" >"$abc" || { echo "FAIL seed $seed: generator"; return; }
	local options=${option_sets[$((seed % ${#option_sets[@]}))]}
	local reason
	# shellcheck disable=SC2086
	if ! reason=$(check_object "$abc" "$work/random$seed.o" $options); then
		echo "FAIL seed $seed [$options]: $reason"
		[ -n "$keep_dir" ] && cp "$abc" "$keep_dir/"
	fi
}

# Eight at a time, each seed with its own files.
seed=$first_seed
last=$((first_seed + count))
while [ "$seed" -lt "$last" ]; do
	for _ in 1 2 3 4 5 6 7 8; do
		[ "$seed" -lt "$last" ] || break
		check_seed "$seed" >"$work/seed$seed.result" &
		seed=$((seed + 1))
	done
	wait
done
for result in "$work"/seed*.result; do
	if [ -s "$result" ]; then
		cat "$result"
		failures=$((failures + 1))
	fi
done
[ "$failures" = 0 ]

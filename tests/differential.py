#!/usr/bin/env python3
"""Differential testing of the generated code against a reference.

    differential.py --build BUILD [--abcrun PATH] [--first N] [--count N]
                    [--jobs N] [--keep DIR] [--features LIST] [--reduce]
    differential.py --build BUILD --check prog.abc [--torvel="-os -ci"] [--options="-h 64k"]

For every seed the program of tests/random_abc.py is translated by torvel
with a random subset of -os -ci -p -sane -sse64, linked by abc2exe and run
under wine with random run-time options (none, a tiny heap, the marking
collector).  Its standard output, error output (without the timing line)
and exit code are compared with those of the reference: abcrun when its
path is given and exists, otherwise the model in random_abc.py.  A
mismatch is kept in the keep directory (NAME.abc, NAME.txt with the
options and both outputs) and, with --reduce, shrunk to a small program
that still shows it (NAME.min.abc).  The last line of output is a summary:
"N programs, M mismatches".  Option values that start with a minus sign
need the --torvel=... form.  With --known FILE, the seeds listed there
(faults reported in tests/random_found) still run, but their mismatches
are counted apart and do not fail the run.
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile
import concurrent.futures

here = os.path.dirname(os.path.abspath(__file__))
wine = os.path.join(here, '..', 'scripts', 'bin', 'wine')
sys.path.insert(0, here)
import random_abc  # noqa: E402

TORVEL_OPTIONS = ['-os', '-ci', '-p', '-sane', '-sse64']
RUN_OPTIONS = [[], [], ['-h', '64k'], ['-gcm'], ['-h', '64k', '-gcm'], ['-h', '200k', '-gcm']]


def normalise(data, drop_timing=False):
    text = data.replace(b'\r\n', b'\n')
    if drop_timing:
        text = b''.join(l for l in text.splitlines(True) if not l.startswith(b'Execution: '))
    return text


class Runner:
    def __init__(self, build, abcrun, env):
        self.build = os.path.abspath(build)
        self.abcrun = abcrun if abcrun and os.path.exists(abcrun) else None
        self.env = env
        self.max_steps = 1000000
        self.refused = 0
        self.reruns = 0

    def reference(self, text, run_options, work):
        if self.abcrun:
            path = os.path.join(work, 'ref.abc')
            with open(path, 'w') as f:
                f.write(text)
            try:
                p = subprocess.run([self.abcrun, path] + run_options, capture_output=True, timeout=60)
            except subprocess.TimeoutExpired:
                return None
            return normalise(p.stdout), normalise(p.stderr, True), p.returncode & 255
        try:
            out, err, status = random_abc.run_model(text, run_options, self.max_steps)
        except random_abc.ModelError:
            return None
        return normalise(out), normalise(err, True), status

    def translate(self, text, torvel_options, work):
        base = os.path.join(work, 'only')
        with open(base + '.abc', 'w') as f:
            f.write(text)
        p = subprocess.run([os.path.join(self.build, 'torvel')] + torvel_options + [base],
                           capture_output=True, timeout=60)
        return (p.stdout + p.stderr).decode(errors='replace').split('\n')[0] if p.returncode else None

    def generated(self, text, torvel_options, run_options, work):
        abc = os.path.join(work, 'prog.abc')
        exe = os.path.join(work, 'prog.exe')
        with open(abc, 'w') as f:
            f.write(text)
        if os.path.exists(exe):
            os.remove(exe)
        try:
            p = subprocess.run([os.path.join(self.build, 'abc2exe')] + torvel_options + [abc, '-o', exe],
                               capture_output=True, timeout=120)
        except subprocess.TimeoutExpired:
            return ('build', b'timeout')
        if p.returncode != 0:
            return ('build', p.stdout + p.stderr)
        # The wrapper keeps wine from failing to start a program for want of
        # its fixed address.  Should wine still fail to start one (it exits 1
        # having printed nothing, which no program of the generator does) or
        # its loader fail while the process ends (glibc's "Inconsistency
        # detected by ld.so", exit 127), the run is repeated (twice at most)
        # and counted.
        for attempt in range(3):
            try:
                p = subprocess.run([wine, exe] + run_options, capture_output=True, timeout=60,
                                   cwd=work, env=self.env, stdin=subprocess.DEVNULL)
            except subprocess.TimeoutExpired:
                return ('timeout', b'')
            started = p.returncode != 1 or p.stdout or p.stderr
            if attempt == 2 or (started and b'Inconsistency detected by ld.so' not in p.stderr):
                break
            self.reruns += 1
        return normalise(p.stdout), normalise(p.stderr, True), p.returncode & 255

    def compare(self, text, torvel_options, run_options, work):
        """None when both agree or the reference refuses the program;
        otherwise a description of the first difference."""
        want = self.reference(text, run_options, work)
        if want is None:
            self.refused += 1
            return None
        got = self.generated(text, torvel_options, run_options, work)
        if got[0] in ('build', 'timeout'):
            return {'kind': got[0], 'detail': got[1].decode(errors='replace')[:2000], 'want': want, 'got': got}
        if got == want:
            return None
        kind = 'stdout' if got[0] != want[0] else 'stderr' if got[1] != want[1] else 'exit'
        first = None
        if kind == 'stdout':
            gl, wl = got[0].split(b'\n'), want[0].split(b'\n')
            for i in range(max(len(gl), len(wl))):
                g = gl[i] if i < len(gl) else None
                w = wl[i] if i < len(wl) else None
                if g != w:
                    first = (i, w, g)
                    break
        return {'kind': kind, 'first': first, 'want': want, 'got': got}


def same_failure(a, b):
    if a is None or b is None or a['kind'] != b['kind']:
        return False
    if a['kind'] == 'stdout':
        # the same tag is the first wrong one
        wa = (a['first'][1] or b'').split(b' ')[0]
        wb = (b['first'][1] or b'').split(b' ')[0]
        return wa == wb
    return True


CALLS = ('jsr', 'jsr_eval', 'jsr_ap')


def model_accepts(text, run_options, max_steps):
    try:
        random_abc.run_model(text, run_options, max_steps)
    except random_abc.ModelError:
        return False
    return True


def line_units(lines):
    """The lines grouped so that deleting a group keeps the program's
    layout directives in step with its code: the directives before a label
    or an instruction (.d before jsr, jmp and rtn, .o, .n and .a before a
    label) go with it, and the .o after a call goes with the call."""
    units = []
    waiting = []
    for l in lines:
        words = l.split()
        if l.startswith('.'):
            if words and words[0] == '.o' and not waiting and units and units[-1][-1].split()[:1] \
                    and units[-1][-1].split()[0] in CALLS:
                units[-1].append(l)
            else:
                waiting.append(l)
            continue
        units.append(waiting + [l])
        waiting = []
    if waiting:
        units.append(waiting)
    return units


def joined(units):
    return [l for u in units for l in u]


def reduce_program(runner, text, torvel_options, run_options, work, failure, log=None):
    """Deletes chunks of lines, then single lines, while the same failure
    stays and the reference still accepts the program."""
    lines = text.split('\n')
    tries = 0
    # a deleted decrement must not make a candidate loop for long
    runner.max_steps = 200000
    # the model also checks the layouts: the stacks at every rtn and at
    # every jump with a .d, and that the .d of a call or jump is the .o of
    # its target; when it runs the program, every candidate must pass it
    checked = model_accepts(text, run_options, runner.max_steps)

    def still(candidate):
        nonlocal tries
        tries += 1
        t = '\n'.join(candidate)
        if checked and not model_accepts(t, run_options, runner.max_steps):
            return False
        if failure['kind'] == 'build':
            # torvel alone, with the same message
            if runner.translate(t, torvel_options, work) != failure['detail'].split('\n')[0]:
                return False
            return runner.reference(t, run_options, work) is not None
        # the reference must still run it (a well-formed program)
        if runner.reference(t, run_options, work) is None:
            return False
        return same_failure(runner.compare(t, torvel_options, run_options, work), failure)

    # whole functions first: blocks separated by empty lines
    changed = True
    while changed:
        changed = False
        blocks = []
        start = 0
        for i, l in enumerate(lines + ['']):
            if l == '':
                blocks.append((start, i))
                start = i + 1
        for s, e in reversed(blocks[1:]):
            candidate = lines[:s] + lines[e + 1:]
            if still(candidate):
                lines = candidate
                changed = True
    # then runs of units: a layout directive never goes without the
    # instruction or label it describes
    units = line_units(lines)
    size = max(1, len(units) // 4)
    while size >= 1:
        i = 0
        changed = False
        while i < len(units):
            candidate = units[:i] + units[i + size:]
            gone = [l for u in units[i:i + size] for l in u]
            if gone and not any(l.startswith('\t.start') for l in gone) and still(joined(candidate)):
                units = candidate
                changed = True
            else:
                i += size
        if not changed:
            size //= 2
    lines = joined(units)
    if log:
        log('reduced to %d lines in %d tries' % (len(lines), tries))
    return '\n'.join(lines)


def run_seed(runner, seed, features, keep, reduce, jobs_dir):
    rng = random.Random(seed * 7919 + 1)
    torvel_options = [o for o in TORVEL_OPTIONS if rng.random() < 0.3]
    run_options = rng.choice(RUN_OPTIONS)
    text = random_abc.generate(seed, features)
    work = tempfile.mkdtemp(dir=jobs_dir)
    try:
        failure = runner.compare(text, torvel_options, run_options, work)
        if failure is None:
            return seed, None
        report = ['seed %d' % seed, 'torvel options: %s' % ' '.join(torvel_options),
                  'run options: %s' % ' '.join(run_options), 'kind: %s' % failure['kind']]
        if failure.get('first'):
            i, w, g = failure['first']
            report.append('first difference, line %d: expected %r, got %r' % (i + 1, w, g))
        if failure.get('detail'):
            report.append(failure['detail'])
        report.append('expected exit %s, got %s' % (failure['want'][2], failure['got'][2] if len(failure['got']) > 2 else '-'))
        if keep:
            os.makedirs(keep, exist_ok=True)
            base = os.path.join(keep, 'seed%d' % seed)
            with open(base + '.abc', 'w') as f:
                f.write(text)
            if reduce:
                small = reduce_program(runner, text, torvel_options, run_options, work, failure)
                with open(base + '.min.abc', 'w') as f:
                    f.write(small)
                report.append('reduced: %s.min.abc (%d lines)' % (base, small.count('\n') + 1))
            with open(base + '.txt', 'w') as f:
                f.write('\n'.join(report) + '\n')
                f.write('--- expected stdout\n%s\n--- got stdout\n%s\n--- expected stderr\n%s\n--- got stderr\n%s\n' % (
                    failure['want'][0].decode(errors='replace'), failure['got'][0] if isinstance(failure['got'][0], str)
                    else failure['got'][0].decode(errors='replace'),
                    failure['want'][1].decode(errors='replace'),
                    failure['got'][1].decode(errors='replace') if len(failure['got']) > 1 else ''))
        return seed, '\n  '.join(report)
    finally:
        subprocess.run(['rm', '-rf', work])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--build', required=True)
    ap.add_argument('--abcrun')
    ap.add_argument('--first', type=int, default=1)
    ap.add_argument('--count', type=int, default=20)
    ap.add_argument('--jobs', type=int, default=1)
    ap.add_argument('--keep')
    ap.add_argument('--features', default=random_abc.ALL_FEATURES)
    ap.add_argument('--reduce', action='store_true')
    ap.add_argument('--check')
    ap.add_argument('--torvel', default='')
    ap.add_argument('--options', default='')
    ap.add_argument('--quiet', action='store_true')
    ap.add_argument('--known', help='file of seeds with a known, reported fault (first word of a line)')
    args = ap.parse_args()
    env = dict(os.environ)
    env.setdefault('WINEPREFIX', os.path.expanduser('~/.wine-tests'))
    env['WINEDEBUG'] = '-all'
    env['WINEDLLOVERRIDES'] = 'winedbg.exe=d'
    runner = Runner(args.build, args.abcrun, env)
    jobs_dir = tempfile.mkdtemp(prefix='differential.')
    reference = 'abcrun' if runner.abcrun else 'model'
    if args.check:
        text = open(args.check).read()
        work = tempfile.mkdtemp(dir=jobs_dir)
        failure = runner.compare(text, args.torvel.split(), args.options.split(), work)
        if failure is None:
            print('agree (reference: %s)' % reference)
            return 0
        print(failure)
        if args.reduce:
            small = reduce_program(runner, text, args.torvel.split(), args.options.split(), work, failure, print)
            out = args.check.replace('.abc', '') + '.min.abc'
            open(out, 'w').write(small)
            print('reduced program in', out)
        return 1
    # A seed of the known list shows a fault that is reported in
    # tests/random_found: its mismatch does not fail the run, and its
    # agreement is announced so that the entry can go once it is fixed.
    known = set()
    if args.known:
        for line in open(args.known):
            words = line.split()
            if words and not line.startswith('#'):
                known.add(int(words[0]))
    mismatches = 0
    known_mismatches = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(run_seed, runner, s, args.features, args.keep, args.reduce, jobs_dir)
                   for s in range(args.first, args.first + args.count)]
        for fut in futures:
            seed, report = fut.result()
            if report and seed in known:
                known_mismatches += 1
                print('known fault, seed %d' % seed, flush=True)
            elif report:
                mismatches += 1
                print('MISMATCH ' + report, flush=True)
            elif seed in known:
                print('seed %d of the known list agrees now' % seed, flush=True)
            elif not args.quiet:
                print('ok seed %d' % seed, flush=True)
    subprocess.run(['rm', '-rf', jobs_dir])
    print('%d programs, %d mismatches, %d known faults, %d refused by the reference, %d runs repeated after wine failed to start them (reference: %s, seeds %d to %d)' % (
        args.count, mismatches, known_mismatches, runner.refused, runner.reruns, reference, args.first, args.first + args.count - 1))
    return 1 if mismatches else 0


if __name__ == '__main__':
    sys.exit(main())

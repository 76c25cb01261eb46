"""What several program generators beside this file share: writing a
program under several option sets with its header lines, two routines
their programs call, and the B words of a layout letter (i an integer, r a
real, t a 32-bit real) pushed and shown as printed."""


def write_programs(names, text, expected, sets='default smallheap'):
    """Writes NAME.abc and NAME.out for every (torvel options, NAME) pair,
    the options and sets as header lines."""
    for options, name in names:
        header = (f'| torvel: {options}\n' if options else '') + f'| sets: {sets}\n'
        with open(name + '.abc', 'w') as f:
            f.write(header + text)
        with open(name + '.out', 'w') as f:
            f.write(expected)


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


def write_option_programs(stem, options, program):
    """Writes STEM<suffix>.abc and .out for every (suffix, torvel options)
    pair; program(options) gives the text and the expected output."""
    for suffix, torvel_options in options:
        text, expected = program(torvel_options)
        with open(f'{stem}{suffix}.abc', 'w') as f:
            f.write(text)
        with open(f'{stem}{suffix}.out', 'w') as f:
            f.write(expected)


def torvel_header(torvel_options):
    return [f'| torvel: {torvel_options}'] if torvel_options else []


# a routine that does nothing, and the thunk nSeven whose value is 42
NOTHING = ['', '\t.o 0 0', 'nothing', '\t.d 0 0', '\trtn']
SEVEN_NODE = ['', '\t.n 0 _', '\t.o 1 0', 'nSeven', '\tpush_node _cycle_in_spine 0', '\tpushI 6', '\tpushI 7',
              '\tmulI', '\tfillI_b 0 0', '\tpop_b 1', '\t.d 1 0', '\trtn']


def case_program(torvel_options, description, main_code, functions, out, declarations=(), tail=()):
    """The text and expected output of a program whose start routine runs
    main_code (lines without their tab) over the case routines in
    functions, after its header, description and declarations."""
    lines = torvel_header(torvel_options) + description + list(declarations)
    lines += ['\t.start start1', 'start1'] + ['\t' + x for x in main_code] + ['\t.d 0 0', '\trtn']
    lines += functions + list(tail)
    return '\n'.join(lines) + '\n', '\n'.join(out) + '\n'

"""What several program generators beside this file share: writing one
program under several option sets, and the B words of a layout letter
(i an integer, r a real, t a 32-bit real) pushed and shown as printed."""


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

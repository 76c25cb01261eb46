#!/usr/bin/env python3
"""Writes wide_b_offsets.abc and its expected output.

A function of ARGUMENTS integer arguments (ARGUMENTS - 1, ..., 1 above a
marker 9999) reads the marker, its deepest argument, far beyond a 16-bit
offset, and one argument just below the 16-bit limit; it returns their sum.

Run by generate.sh in the directory the files go to (the tests put them in
the build directory, tests/programs).
"""

ARGUMENTS = 4201
MARKER = 9999
REGISTER_ARGUMENTS = 7
NEAR = 4103


def main():
    # The top words travel in registers, the rest lie on the machine stack;
    # the second push_b counts from one word higher, above the first one's
    # copy.
    deepest = (ARGUMENTS - 1 - REGISTER_ARGUMENTS) * 8
    near = (NEAR - 1 - REGISTER_ARGUMENTS) * 8
    types = 'i' * ARGUMENTS
    lines = [
        '| Offsets beyond 16 bits: a function of %d integer arguments reads its' % ARGUMENTS,
        '| deepest one %d bytes up the machine stack (the top seven arguments' % deepest,
        '| travel in registers) and one %d bytes up, just below the 16-bit limit.' % near,
        '| The arguments %d, ..., 1 sit above %d; push_b %d reads %d and' % (ARGUMENTS - 1, MARKER, ARGUMENTS - 1, MARKER),
        '| push_b %d then reads %d: the sum %d is printed.' % (NEAR, NEAR, MARKER + NEAR),
        '\t.start Start',
        'Start',
        '\tpushI %d' % MARKER,
    ]
    lines += ['\tpushI %d' % v for v in range(ARGUMENTS - 1, 0, -1)]
    lines += ['.d 0 %d %s' % (ARGUMENTS, types), '\tjsr deep', '.o 0 1 i', '\tprint_int', '\tprint "\\n"',
              '.d 0 0', '\trtn', '',
              '.o 0 %d %s' % (ARGUMENTS, types), 'deep', '\tpush_b %d' % (ARGUMENTS - 1), '\tpush_b %d' % NEAR,
              '\taddI', '\tupdatepop_b 0 %d' % ARGUMENTS, '.d 0 1 i', '\trtn']
    with open('wide_b_offsets.abc', 'w') as f:
        f.write('\n'.join(lines) + '\n')
    with open('wide_b_offsets.out', 'w') as f:
        f.write('%d\n' % (MARKER + NEAR))


main()

#!/usr/bin/env python3
"""Writes real_functions_table.abc and .out, and the program of the hardest
argument, into the current directory: sinR, cosR and tanR over a table of arguments, the expected lines in the run-time's 15-digit form
from exact integer arithmetic with pi to 3000 bits (a C library is no
reference: the host's math.cos of 5.319372648326541e+255 is wrong in
its last bits, enough to change the 15th digit). A zero result is printed
also as 1 / result, so that its sign shows."""
import math, os
from fractions import Fraction

BITS = 3000


def arctan_inverse(n):
    total, term, k, sign = 0, (1 << BITS) // n, 1, 1
    while term:
        total += sign * (term // k)
        term //= n * n
        k += 2
        sign = -sign
    return total


PI = 16 * arctan_inverse(5) - 4 * arctan_inverse(239)  # pi * 2^BITS


def exact(x):
    """sin, cos and tan of the double x, each rounded once to a double."""
    if x == 0:
        return x, 1.0, x
    if math.isinf(x) or math.isnan(x):
        return math.nan, math.nan, math.nan
    numerator, denominator = Fraction(x).as_integer_ratio()
    fixed = (numerator << BITS) // denominator  # x * 2^BITS
    half_pi = PI // 2
    quadrant, r = divmod(fixed, half_pi)
    if 2 * r > half_pi:
        r -= half_pi
        quadrant += 1
    one = 1 << BITS
    s = c = 0
    term, k = r, 1  # r^k / k!, alternating
    while term:
        s += term
        term = -term * r // one * r // one // ((k + 1) * (k + 2))
        k += 2
    term, k = one, 0
    while term:
        c += term
        term = -term * r // one * r // one // ((k + 1) * (k + 2))
        k += 2
    s, c = [(s, c), (c, -s), (-s, -c), (-c, s)][quadrant % 4]
    return float(Fraction(s, one)), float(Fraction(c, one)), float(Fraction(s, c))

arguments = [
    ('0.0', 0.0), ('-0.0', -0.0), ('5e-324', 5e-324), ('1e-300', 1e-300),
    ('3e-9', 3e-9), ('0.5', 0.5), ('-0.75', -0.75), ('0.785398163397448', 0.785398163397448),
    ('1.0', 1.0), ('1.5707963267948966', 1.5707963267948966), ('-1.5707963267948966', -1.5707963267948966),
    ('3.141592653589793', 3.141592653589793), ('4.71238898038469', 4.71238898038469),
    ('6.283185307179586', 6.283185307179586), ('100.0', 100.0), ('-1000.5', -1000.5),
    ('355.0', 355.0), ('1e6', 1e6), ('1686629713.0', 1686629713.0), ('1e15', 1e15),
    ('-1e15', -1e15), ('1e22', 1e22), ('-1e22', -1e22), ('5.319372648326541e+255', 5.319372648326541e+255),
    ('1e300', 1e300), ('1.7976931348623157e+308', 1.7976931348623157e+308),
]


def text(value):
    """The run-time's text form of a real."""
    if math.isnan(value):
        return '#NAN'
    sign = '-' if value < 0 else ''
    value = abs(value)
    if math.isinf(value):
        return sign + '#INF'
    if value == 0:
        return '0'
    mantissa, exponent = ('%.14e' % value).split('e')
    digits = mantissa.replace('.', '').rstrip('0') or '0'
    e = int(exponent)
    if e > 14 or e < -4:
        body = digits[0] + ('.' + digits[1:] if len(digits) > 1 else '')
        return '%s%se%s%02d' % (sign, body, '-' if e < 0 else '+', abs(e))
    if e < 0:
        return sign + '0.' + '0' * (-e - 1) + digits
    whole = (digits + '0' * (e + 1))[:e + 1]
    rest = digits[e + 1:]
    return sign + whole + ('.' + rest if rest else '')


def reciprocal(value):
    return math.copysign(math.inf, value)


functions = ['sinR', 'cosR', 'tanR']
HARDEST = 6381956970095103 * 2.0 ** 797
here = '.'  # generate.sh runs every generator in the directory it writes


def write(name, comment, arguments, specials):
    abc = ['| sets: default'] + ['| ' + line for line in comment] + ['\t.start start1', 'start1']
    lines = []
    for literal, push, values in [(l, ['\tpushR ' + l], exact(x)) for l, x in arguments] + specials:
        abc.append('\tprint "%s"' % literal)
        line = literal
        for function, value in zip(functions, values):
            abc.extend(['\tprint " "'] + push + ['\t' + function, '\tprint_real'])
            line += ' ' + text(value)
            if value == 0:
                abc.extend(push + ['\t' + function, '\tpushR 1.0', '\tdivR', '\tprint " "', '\tprint_real'])
                line += ' ' + text(reciprocal(value))
        abc.append('\tprint "\\n"')
        lines.append(line + '\n')
    abc.extend(['\t.d 0 0', '\trtn'])
    with open(os.path.join(here, name + '.abc'), 'w') as f:
        f.write('\n'.join(abc) + '\n')
    with open(os.path.join(here, name + '.out'), 'w') as f:
        f.write(''.join(lines))


# made at run time: 1e300 * 1e300 and 0 / 0
specials = [('inf', ['\tpushR 1e300', '\tpushR 1e300', '\tmulR'], [math.nan] * 3),
            ('-inf', ['\tpushR -1e300', '\tpushR 1e300', '\tmulR'], [math.nan] * 3),
            ('nan', ['\tpushR 0.0', '\tpushR 0.0', '\tdivR'], [math.nan] * 3)]
write('real_functions_table',
      ['sinR, cosR and tanR over small arguments, arguments near multiples of',
       'pi/2, large ones whose reduction needs many bits of 2/pi, the largest',
       'double, infinities and NaN; written by real_functions_table.py.'],
      [a for a in arguments if a[1] != HARDEST], specials)
write('real_functions_hardest_argument',
      ['sinR, cosR and tanR of the double nearest to a multiple of pi/2: its',
       'remainder is about 2^-61, the reduction that needs the most bits of 2/pi;',
       'written by real_functions_table.py.'],
      [a for a in arguments if a[1] == HARDEST], [])

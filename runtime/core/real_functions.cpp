// Sine, cosine and tangent for every double argument, independent of the C
// library: the platform's routines reduce large arguments with a 66-bit pi
// (the x87 fsin way) and are wrong from the seventh digit near 1e15.
//
// An argument beyond pi/4 is reduced by 2/pi taken to 1536 bits: only the
// 192 bits of 2/pi that meet the argument's 53 significant bits at the
// units of the quadrant matter, so the product is exact integer arithmetic
// and the remainder keeps at least 120 bits even for the doubles nearest to
// a multiple of pi/2. The remainder, as a double-double, goes through the
// polynomial kernels (minimax coefficients for |r| <= pi/4), which also
// return double-doubles so that tangent can divide without losing a bit.
#include "real_functions.h"
#include <cstdint>
#include <cstring>
#include <cmath>

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

// 2/pi in binary: word k holds the fraction bits 64k+1 .. 64k+64.
const u64 two_over_pi[24] = {
	0xa2f9836e4e441529, 0xfc2757d1f534ddc0, 0xdb6295993c439041,
	0xfe5163abdebbc561, 0xb7246e3a424dd2e0, 0x06492eea09d1921c,
	0xfe1deb1cb129a73e, 0xe88235f52ebb4484, 0xe99c7026b45f7e41,
	0x3991d639835339f4, 0x9c845f8bbdf9283b, 0x1ff897ffde05980f,
	0xef2f118b5a0a6d1f, 0x6d367ecf27cb09b7, 0x4f463f669e5fea2d,
	0x7527bac7ebe5f17b, 0x3d0739f78a5292ea, 0x6bfb5fb11f8d5d08,
	0x56033046fc7b6bab, 0xf0cfbc209af4361d, 0xa9e391615ee61b08,
	0x6599855f14a06840, 0x8dffd8804d732731, 0x06061556ca73a8c9,
};

// pi/2 scaled by 2^127, rounded down.
const u64 half_pi_high = 0xc90fdaa22168c234, half_pi_low = 0xc4c6628b80dc1cd1;

// 64 bits of 2/pi from fraction bit `first` on; bits before the point are 0.
u64 two_over_pi_bits(int first)
{
	int s = first - 1;
	if (s <= -64)
		return 0;
	if (s < 0)
		return two_over_pi[0] >> -s;
	int k = s / 64, o = s % 64;
	return o == 0 ? two_over_pi[k] : two_over_pi[k] << o | two_over_pi[k + 1] >> (64 - o);
}

struct reduced {
	double high, low; // |high + low| <= pi/4 (a little more after rounding)
	int quadrant;     // x = r + quadrant * pi/2 modulo 2 pi
};

reduced reduce(double x)
{
	u64 bits;
	std::memcpy(&bits, &x, sizeof bits);
	bool negative = bits >> 63;
	int biased = int(bits >> 52 & 0x7ff);
	u64 m = bits & ((u64(1) << 52) - 1);
	if (biased)
		m |= u64(1) << 52;
	else
		biased = 1;
	int e = biased - 1075; // |x| = m * 2^e
	// |x| * 2/pi modulo 4, as a fixed-point number of 192 bits with 190
	// fraction bits: bits of 2/pi before index e - 1 only add multiples of 4.
	u64 w0 = two_over_pi_bits(e - 1), w1 = two_over_pi_bits(e + 63), w2 = two_over_pi_bits(e + 127);
	u128 p = u128(m) * w2;
	u64 f0 = u64(p);
	p = u128(m) * w1 + (p >> 64);
	u64 f1 = u64(p);
	p = u128(m) * w0 + (p >> 64);
	u64 f2 = u64(p);
	int quadrant = int(f2 >> 62);
	f2 = f2 << 2 | f1 >> 62;
	f1 = f1 << 2 | f0 >> 62;
	f0 <<= 2;
	bool below = false;
	if (f2 >> 63) { // fraction >= 1/2: take the next quadrant, negative remainder
		++quadrant;
		below = true;
		f0 = ~f0 + 1;
		f1 = ~f1 + (f0 == 0);
		f2 = ~f2 + (f0 == 0 && f1 == 0);
	}
	int shift = 0;
	while (f2 == 0 && shift < 128) {
		f2 = f1;
		f1 = f0;
		f0 = 0;
		shift += 64;
	}
	if (f2 == 0)
		return {0.0, 0.0, quadrant & 3};
	int lz = __builtin_clzll(f2);
	if (lz) {
		f2 = f2 << lz | f1 >> (64 - lz);
		f1 = f1 << lz | f0 >> (64 - lz);
	}
	shift += lz; // fraction = (f2:f1) * 2^(-128 - shift)
	// times pi/2: the upper half of the 256-bit product, then one more bit
	// off so that the top word converts as a positive signed integer.
	u128 hh = u128(f2) * half_pi_high, hl = u128(f2) * half_pi_low, lh = u128(f1) * half_pi_high;
	u128 middle = (hl >> 64) + (lh >> 64) + ((u128(u64(hl)) + u64(lh) + ((u128(f1) * half_pi_low) >> 64)) >> 64);
	u128 h = (hh + middle) >> 1; // remainder = h * 2^(-126 - shift)
	std::int64_t top = std::int64_t(u64(h >> 64));
	double high = double(top);
	double low = double(top - std::int64_t(high)) + double(u64(h)) * 0x1p-64;
	double sum = high + low;
	low = low - (sum - high);
	high = std::ldexp(sum, -62 - shift);
	low = std::ldexp(low, -62 - shift);
	if (below != negative) {
		high = -high;
		low = -low;
	}
	if (negative)
		quadrant = -quadrant;
	return {high, low, quadrant & 3};
}

struct pair {
	double high, low;
};

// sin(x + y) for |x + y| <= pi/4, |y| far below an ulp of x.
pair kernel_sin(double x, double y)
{
	const double s1 = -1.66666666666666324348e-01, s2 = 8.33333333332248946124e-03,
		s3 = -1.98412698298579493134e-04, s4 = 2.75573137070700676789e-06,
		s5 = -2.50507602534068634195e-08, s6 = 1.58969099521155010221e-10;
	double z = x * x, v = z * x;
	double r = s2 + z * (s3 + z * (s4 + z * (s5 + z * s6)));
	double t = (z * (0.5 * y - v * r) - y) - v * s1; // sin = x - t
	double high = x - t;
	return {high, (x - high) - t};
}

// cos(x + y) for |x + y| <= pi/4.
pair kernel_cos(double x, double y)
{
	const double c1 = 4.16666666666666019037e-02, c2 = -1.38888888888741095749e-03,
		c3 = 2.48015872894767294178e-05, c4 = -2.75573143513906633035e-07,
		c5 = 2.08757232129817482790e-09, c6 = -1.13596475577881948265e-11;
	double z = x * x;
	// the rounding error of x * x, which 1 - z/2 would otherwise carry
	double split = 134217729.0 * x;
	double xh = split - (split - x), xl = x - xh;
	double z_error = ((xh * xh - z) + 2 * xh * xl) + xl * xl;
	double r = z * (c1 + z * (c2 + z * (c3 + z * (c4 + z * (c5 + z * c6)))));
	double hz = 0.5 * z, w = 1.0 - hz;
	double tail = ((1.0 - w) - hz) + (z * r - (x * y + 0.5 * z_error));
	double high = w + tail;
	return {high, (w - high) + tail};
}

// Exact product of two doubles as high + low.
pair product(double a, double b)
{
	double p = a * b;
	double sa = 134217729.0 * a, sb = 134217729.0 * b;
	double ah = sa - (sa - a), al = a - ah, bh = sb - (sb - b), bl = b - bh;
	return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

// (n.high + n.low) / (d.high + d.low), rounded once more after a correction.
double divide(pair n, pair d)
{
	double q = n.high / d.high;
	pair qd = product(q, d.high);
	double remainder = ((n.high - qd.high) - qd.low) + n.low - q * d.low;
	return q + remainder / d.high;
}

bool tiny(double x) { return std::fabs(x) < 0x1p-27; } // x^3/3 is below half an ulp
bool within_quarter_pi(double x) { return std::fabs(x) <= 0x1.921fb54442d18p-1; }

} // namespace

double real_sin(double x)
{
	if (!std::isfinite(x))
		return x - x;
	if (tiny(x))
		return x;
	reduced r = within_quarter_pi(x) ? reduced{x, 0.0, 0} : reduce(x);
	switch (r.quadrant) {
	case 0: return kernel_sin(r.high, r.low).high;
	case 1: return kernel_cos(r.high, r.low).high;
	case 2: return -kernel_sin(r.high, r.low).high;
	default: return -kernel_cos(r.high, r.low).high;
	}
}

double real_cos(double x)
{
	if (!std::isfinite(x))
		return x - x;
	if (tiny(x))
		return 1.0;
	reduced r = within_quarter_pi(x) ? reduced{x, 0.0, 0} : reduce(x);
	switch (r.quadrant) {
	case 0: return kernel_cos(r.high, r.low).high;
	case 1: return -kernel_sin(r.high, r.low).high;
	case 2: return -kernel_cos(r.high, r.low).high;
	default: return kernel_sin(r.high, r.low).high;
	}
}

double real_tan(double x)
{
	if (!std::isfinite(x))
		return x - x;
	if (tiny(x))
		return x;
	reduced r = within_quarter_pi(x) ? reduced{x, 0.0, 0} : reduce(x);
	pair s = kernel_sin(r.high, r.low), c = kernel_cos(r.high, r.low);
	if (r.quadrant & 1)
		return -divide(c, s);
	return divide(s, c);
}

// Sine, cosine and tangent that stay accurate for every double argument.
#pragma once

double real_sin(double x);
double real_cos(double x);
double real_tan(double x);

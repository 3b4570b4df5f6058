// Plain scalar forms of the vectorised sample loops, written straight from their contracts:
// the tests compare the library with them bit for bit on random input, and the benchmark times
// the library against them.
#pragma once

#include <cstdint>

namespace zvtest {

void scalarFloatToS16(const float* src, short* dst, unsigned n);
void scalarScaleS16(short* buf, int n, float gain);
int scalarMaxLevelS16(const short* buf, int n);
uint32_t scalarSumsqS16(const short* buf, int n);
void scalarAddS16(short* acc, const short* src, unsigned n);
void scalarSubtractS16(const short* a, const short* b, short* out, unsigned n);
float scalarEnergyS16(const short* buf, int n);

} // namespace zvtest

#pragma once

namespace common {

// What the processor running the program can do beyond the x86-64 baseline
// (SSE2), asked once at run time: the scanners are built for both, and the
// wider one runs only where the processor and the system support it.
//
// True when AVX2 is usable together with the bit instructions that go with
// it on every processor that has it (BMI1, BMI2, POPCNT). Always false on
// processors other than x86.
bool cpu_has_avx2();

// True when AVX-512 is usable: its Foundation, its byte and word
// instructions (BW) and the compress of bytes and words (VBMI2), with AVX2
// and its bit instructions as above. The 64 bytes of a scanner's block are
// compared at once into masks, and the places they mark picked out at once.
bool cpu_has_avx512();

} // namespace common

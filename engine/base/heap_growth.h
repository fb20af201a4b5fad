// How the C library's allocator grows and gives back its heaps, set once at
// the start of a program that slices.
#pragma once

// The heaps grow and shrink in steps of 16 MiB instead of 128 KiB. Slicing
// frees and allocates tens of megabytes per stage: in small steps the main
// thread's heap is given back and touched anew again and again, and every
// worker heap grows by a system call that stops the other threads' page
// faults. Call it before any thread starts; nothing where the C library is
// not glibc.
void SetHeapGrowthStep();

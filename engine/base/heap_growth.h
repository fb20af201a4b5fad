// How the C library's allocator grows and gives back its heaps, set once at
// the start of a program that slices.
#pragma once

// The heaps grow and shrink in steps of 4 MiB instead of 128 KiB. Slicing
// frees and allocates tens of megabytes per stage: in small steps the main
// thread's heap is given back and touched anew again and again, and every
// worker heap grows by a system call that stops the other threads' page
// faults. Larger steps gain little more and each heap keeps up to a step
// unused at its top (16 MiB raised the peak by about 15 MB). Call it before
// any thread starts; nothing where the C library is not glibc.
void SetHeapGrowthStep();

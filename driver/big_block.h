// Large blocks for the text and the record tables.
#ifndef KEYSORT_DRIVER_BIG_BLOCK_H_
#define KEYSORT_DRIVER_BIG_BLOCK_H_

// A zero-filled block of count * size bytes from Calloc, raising what Calloc
// raises. Where the kernel agrees, its pages are huge: a fresh block is
// faulted in on first touch, and one fault for 2 MiB costs far less than 512
// faults for 4 KiB each. A refusal changes nothing but the speed.
void* BigBlock(long count, long size);

#endif  // KEYSORT_DRIVER_BIG_BLOCK_H_

// Large blocks for the text, the record tables and the output, and their
// release between the files of one run.
#ifndef KEYSORT_DRIVER_FILES_BIG_BLOCK_H_
#define KEYSORT_DRIVER_FILES_BIG_BLOCK_H_

// A zero-filled block of count * size bytes from Calloc, raising what Calloc
// raises. Where the kernel agrees, a block of 2 MiB or more lies in huge
// pages, from its start to the end of its last huge page: a fresh block is
// faulted in on first touch, and one fault for 2 MiB costs far less than 512
// faults for 4 KiB each. Memory then holds up to 2 MiB a block more than is
// touched; a refusal changes nothing but the speed. Every block stays held
// until ReleaseBigBlocks.
void* BigBlock(long count, long size);

// Frees every block BigBlock has given, for a run that goes on to another
// file; none of them may be used afterwards.
void ReleaseBigBlocks();

#endif  // KEYSORT_DRIVER_FILES_BIG_BLOCK_H_

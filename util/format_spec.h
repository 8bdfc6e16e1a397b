// Internal to the library, not installed: the scanner that cuts one
// conversion specification out of a mysprintf format, declared for the
// library's own source and its tests.
#ifndef KEYSORT_UTIL_FORMAT_SPEC_H_
#define KEYSORT_UTIL_FORMAT_SPEC_H_

// The length of the specification at `spec`, from its "%" through its
// conversion letter, or 0 when the text ends first; its class goes to
// `format_class`: the kind in bits 0-2 (0 none, 1 "c", 2 "s", 3 "p",
// 4 integer, 5 floating) and the size class in bits 4-6 (0x10 default,
// 0x20 after "l", 0x30 after "L"; the last one seen decides).
short get_format(const char* spec, char& format_class);

#endif  // KEYSORT_UTIL_FORMAT_SPEC_H_

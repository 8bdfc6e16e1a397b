// The encoding note's scan: 64 bytes at a time where they hold only ASCII
// and two-byte sequences, one sequence at a time elsewhere.
#include "encoding_note.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "messages.h"
#include "utf8_keys.h"

namespace {

// What the scan has seen so far.
struct Seen {
  bool forbidden = false;  // a byte that begins no valid sequence
  bool multibyte = false;  // a valid sequence of two bytes or more
  bool cyrillic = false;   // U+0400 to U+045F
};

// Whether the scan may stop: the note's answer cannot change any more.
bool Settled(const Seen& seen, bool utf8) {
  return utf8 ? seen.multibyte : seen.forbidden;
}

// Looks at the sequence at `p` and returns its length, 1 for a byte that
// begins none.
int Look(const unsigned char* p, Seen* seen) {
  if (*p < 0x80) return 1;
  uint32_t code_point;
  int length = DecodeUtf8(p, &code_point);
  if (length == 0) {
    seen->forbidden = true;
    return 1;
  }
  seen->multibyte = true;
  if (code_point >= 0x400 && code_point <= 0x45F) seen->cyrillic = true;
  return length;
}

// Looks at every sequence that starts before `end`; returns where the last
// one ends, or where the scan settled.
const unsigned char* LookUpTo(const unsigned char* p, const unsigned char* end,
                              Seen* seen, bool utf8) {
  while (p < end && !Settled(*seen, utf8)) p += Look(p, seen);
  return p;
}

#ifdef __SSE2__
// Bit i of each mask tells of byte i of 64.
struct Masks {
  uint64_t high = 0;      // 0x80 and above
  uint64_t cont = 0;      // continuation bytes, 0x80 to 0xBF
  uint64_t low_cont = 0;  // 0x80 to 0x9F
  uint64_t lead = 0;      // leads of two-byte sequences, 0xC2 to 0xDF
  uint64_t d0 = 0, d1 = 0;
};

uint64_t Bits(__m128i mask, int k) {
  return uint64_t{static_cast<unsigned>(_mm_movemask_epi8(mask))} << 16 * k;
}

// As signed bytes, 0x80 to 0xBF are -128 to -65 and 0xC2 to 0xDF are -62 to
// -33.
Masks MasksOf(const unsigned char* p) {
  Masks m;
  for (int k = 0; k < 4; ++k) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p) + k);
    m.high |= Bits(x, k);
    m.cont |= Bits(_mm_cmplt_epi8(x, _mm_set1_epi8(-64)), k);
    m.low_cont |= Bits(_mm_cmplt_epi8(x, _mm_set1_epi8(-96)), k);
    m.lead |= Bits(_mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(-63)),
                                 _mm_cmplt_epi8(x, _mm_set1_epi8(-32))),
                   k);
    m.d0 |= Bits(_mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xD0))), k);
    m.d1 |= Bits(_mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xD1))), k);
  }
  return m;
}

// Scans whole blocks of 64 bytes while they hold only ASCII and two-byte
// sequences: there every continuation byte must stand right after a lead and
// every lead before one. A block with anything else goes one sequence at a
// time. Returns where the scan of blocks stopped, at a sequence's start.
const unsigned char* LookInBlocks(const unsigned char* p,
                                  const unsigned char* end, Seen* seen,
                                  bool utf8) {
  uint64_t pending = 0;      // the last block ended with a lead: bit 0
  uint64_t pending_cyr = 0;  // ... of a Cyrillic letter (D0)
  uint64_t pending_low = 0;  // ... or one if a low continuation follows (D1)
  while (end - p >= 64 && !Settled(*seen, utf8)) {
    const Masks m = MasksOf(p);
    if (m.high & ~(m.cont | m.lead)) {
      // Bytes of longer sequences, or forbidden ones: from the pending lead.
      p = LookUpTo(p - pending, p + 64, seen, utf8);
      pending = pending_cyr = pending_low = 0;
      continue;
    }
    const uint64_t expected = m.lead << 1 | pending;
    if (expected & m.cont) seen->multibyte = true;
    if (expected != m.cont) seen->forbidden = true;
    if ((m.d0 << 1 | pending_cyr) & m.cont ||
        (m.d1 << 1 | pending_low) & m.low_cont)
      seen->cyrillic = true;
    pending = m.lead >> 63;
    pending_cyr = m.d0 >> 63;
    pending_low = m.d1 >> 63;
    p += 64;
  }
  return p - pending;
}
#endif

}  // namespace

EncodingNote NoteFor(const unsigned char* text, int32_t length, bool utf8) {
  Seen seen;
  const unsigned char* p = text;
  const unsigned char* const end = text + length;
#ifdef __SSE2__
  p = LookInBlocks(p, end, &seen, utf8);
#endif
  LookUpTo(p, end, &seen, utf8);
  if (utf8)
    return seen.forbidden && !seen.multibyte ? EncodingNote::kNotUtf8
                                             : EncodingNote::kNone;
  return seen.cyrillic && !seen.forbidden ? EncodingNote::kLooksLikeUtf8
                                          : EncodingNote::kNone;
}

void ReportEncodingNote(const char* name, const unsigned char* text,
                        int32_t length, bool utf8) {
  switch (NoteFor(text, length, utf8)) {
    case EncodingNote::kLooksLikeUtf8:
      ReportLine("note: ", name,
                 " looks like UTF-8; --utf8 sorts it by letters");
      break;
    case EncodingNote::kNotUtf8:
      ReportLine("note: ", name,
                 " is not UTF-8; without --utf8 it sorts as KOI8-R", true);
      break;
    case EncodingNote::kNone:
      break;
  }
}

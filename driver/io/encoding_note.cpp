// The encoding note's scan: 64 bytes at a time where they hold only ASCII
// and two-byte sequences, one sequence at a time elsewhere.
#include "io/encoding_note.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>

#include "crew/workers.h"
#include "io/failure.h"
#include "io/messages.h"
#include "order/utf8_keys.h"

namespace keysort {

namespace {

// What the scan has seen so far.
struct Seen {
  bool forbidden = false;  // a byte that begins no valid sequence
  bool cyrillic = false;   // U+0400 to U+045F
};

// Whether the scan may stop: in either mode, a byte UTF-8 forbids settles
// the note's answer.
bool Settled(const Seen& seen) { return seen.forbidden; }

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
  if (code_point >= 0x400 && code_point <= 0x45F) seen->cyrillic = true;
  return length;
}

// Looks at every sequence that starts before `end`; returns where the last
// one ends, or where the scan settled.
const unsigned char* LookUpTo(const unsigned char* p, const unsigned char* end,
                              Seen* seen) {
  while (p < end && !Settled(*seen)) p += Look(p, seen);
  return p;
}

#ifdef __SSE2__
// As signed bytes, 0x80 to 0xBF (continuation bytes) are -128 to -65, 0xC2
// to 0xDF (leads of two-byte sequences) -62 to -33, 0xE0 and above -32 to
// -1, and ASCII 0 to 127.
__m128i Below(__m128i x, int value) {
  return _mm_cmplt_epi8(x, _mm_set1_epi8(static_cast<char>(value)));
}
__m128i Above(__m128i x, int value) {
  return _mm_cmpgt_epi8(x, _mm_set1_epi8(static_cast<char>(value)));
}

// Each byte's mask moved one byte on, the last byte of `before` first: at
// byte i, what byte i - 1 was.
__m128i OneOn(__m128i mask, __m128i before) {
  return _mm_or_si128(_mm_slli_si128(mask, 1), _mm_srli_si128(before, 15));
}

bool Any(__m128i mask) { return _mm_movemask_epi8(mask) != 0; }

// The state of a scan of blocks: the masks of the 16 bytes before the block.
struct Before {
  __m128i lead = _mm_setzero_si128();
  __m128i d0 = _mm_setzero_si128(), d1 = _mm_setzero_si128();
};

// Looks at the 64 bytes at `p`, which hold only ASCII and two-byte
// sequences, or returns false. There every continuation byte must stand
// right after a lead and every lead before one. Looks for Cyrillic letters
// with kCyrillic.
template <bool kCyrillic>
bool LookAtBlock(const unsigned char* p, Before* before, Seen* seen) {
  const __m128i zero = _mm_setzero_si128();
  __m128i other = zero, wrong = zero, cyrillic = zero;
  __m128i lead = before->lead;
  for (int k = 0; k < 4; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p) + k);
    const __m128i cont = Below(x, -64);
    const __m128i this_lead = _mm_and_si128(Above(x, -63), Below(x, -32));
    // 0xC0 and above, which is below 0 as a signed byte, but the leads.
    other = _mm_or_si128(
        other,
        _mm_andnot_si128(this_lead, _mm_and_si128(Above(x, -65), Below(x, 0))));
    const __m128i after_lead = OneOn(this_lead, lead);
    lead = this_lead;
    wrong = _mm_or_si128(wrong, _mm_xor_si128(after_lead, cont));
    if (kCyrillic) {
      const __m128i d0 = _mm_cmpeq_epi8(x, _mm_set1_epi8('\xD0'));
      const __m128i d1 = _mm_cmpeq_epi8(x, _mm_set1_epi8('\xD1'));
      cyrillic = _mm_or_si128(
          cyrillic,
          _mm_or_si128(_mm_and_si128(OneOn(d0, before->d0), cont),
                       _mm_and_si128(OneOn(d1, before->d1), Below(x, -96))));
      before->d0 = d0;
      before->d1 = d1;
    }
  }
  if (Any(other)) return false;
  if (Any(wrong)) seen->forbidden = true;
  if (kCyrillic && Any(cyrillic)) seen->cyrillic = true;
  before->lead = lead;
  return true;
}

// Whether the 64 bytes at `p` are all below 0x80: nothing to look at.
bool AllAscii(const unsigned char* p) {
  const __m128i* lanes = reinterpret_cast<const __m128i*>(p);
  __m128i any = _mm_or_si128(
      _mm_or_si128(_mm_loadu_si128(lanes), _mm_loadu_si128(lanes + 1)),
      _mm_or_si128(_mm_loadu_si128(lanes + 2), _mm_loadu_si128(lanes + 3)));
  return _mm_movemask_epi8(any) == 0;
}

// Whether the byte before the block was a lead, whose sequence the block
// finishes.
bool Pending(const Before& before) {
  return _mm_movemask_epi8(before.lead) & 0x8000;
}

// Scans 64 bytes at a time while they hold only ASCII and two-byte
// sequences; a block with anything else goes one sequence at a time, from
// the last lead before it. Returns where the scan of blocks stopped, at a
// sequence's start.
const unsigned char* LookInBlocks(const unsigned char* p,
                                  const unsigned char* end, Seen* seen,
                                  bool utf8) {
  Before before;
  while (end - p >= 64 && !Settled(*seen)) {
    if (AllAscii(p) && !Pending(before)) {
      p += 64;
      continue;
    }
    // With --utf8, or once a Cyrillic letter is seen, only a forbidden
    // byte can change the answer.
    const bool looked = utf8 || seen->cyrillic
                            ? LookAtBlock<false>(p, &before, seen)
                            : LookAtBlock<true>(p, &before, seen);
    if (looked) {
      p += 64;
      continue;
    }
    // Bytes of longer sequences, or forbidden ones.
    p = LookUpTo(p - Pending(before), p + 64, seen);
    before = Before();
  }
  return p - Pending(before);
}
#endif

}  // namespace

namespace {

// Adds what text[0, length) holds to `seen`.
void Scan(const unsigned char* text, int64_t length, bool utf8, Seen* seen) {
  const unsigned char* p = text;
  const unsigned char* const end = text + length;
#ifdef __SSE2__
  p = LookInBlocks(p, end, seen, utf8);
#endif
  LookUpTo(p, end, seen);
}

EncodingNote NoteOf(const Seen& seen, bool utf8) {
  if (utf8)
    return seen.forbidden ? EncodingNote::kNotUtf8 : EncodingNote::kNone;
  return seen.cyrillic && !seen.forbidden ? EncodingNote::kLooksLikeUtf8
                                          : EncodingNote::kNone;
}

}  // namespace

EncodingNote NoteFor(const unsigned char* text, int64_t length, bool utf8) {
  Seen seen;
  Scan(text, length, utf8, &seen);
  return NoteOf(seen, utf8);
}

namespace {

// Each worker's ranges, scanned for the note: what each saw.
struct CrewNote {
  const unsigned char* text;
  const TextRanges* ranges;
  bool utf8;
  Seen seen[kMaxRanges];

  static void Task(void* context, int worker, int crew) {
    auto& task = *static_cast<CrewNote*>(context);
    for (int g = worker; g < task.ranges->count; g += crew) {
      const TextRange& range = task.ranges->at[g];
      Scan(task.text + range.begin, range.end - range.begin, task.utf8,
           &task.seen[g]);
    }
  }
};

}  // namespace

EncodingNote NoteOnCrew(const unsigned char* text, int64_t length,
                        const TextRanges& ranges, bool utf8) {
  if (ranges.count < 2) return NoteFor(text, length, utf8);
  // Off the stack, as the crew's own arrays are.
  static CrewNote task;
  task.text = text;
  task.ranges = &ranges;
  task.utf8 = utf8;
  std::fill(task.seen, task.seen + ranges.count, Seen{});
  WorkOnCrew(ranges.count, CrewNote::Task, &task, "encoding note");
  Seen all;
  for (int g = 0; g < ranges.count; ++g) {
    all.forbidden |= task.seen[g].forbidden;
    all.cyrillic |= task.seen[g].cyrillic;
  }
  return NoteOf(all, utf8);
}

void EncodingNotes::Add(const unsigned char* text, int64_t length) {
  Seen seen{forbidden_, cyrillic_};
  if (Settled(seen)) return;
  Scan(text, length, utf8_, &seen);
  forbidden_ = seen.forbidden;
  cyrillic_ = seen.cyrillic;
}

EncodingNote EncodingNotes::Note() const {
  return NoteOf(Seen{forbidden_, cyrillic_}, utf8_);
}

void ReportEncodingNote(const char* name, const unsigned char* text,
                        int64_t length, bool utf8) {
  ReportNote(name, NoteFor(text, length, utf8));
}

void RefuseEncoding(EncodingNote note) {
  switch (note) {
    case EncodingNote::kLooksLikeUtf8:
      throw Refusal{0, "looks like UTF-8: sort it with --utf8"};
    case EncodingNote::kNotUtf8:
      throw Refusal{0, "not UTF-8: sort it without --utf8, as KOI8-R"};
    case EncodingNote::kNone:
      break;
  }
}

bool EncodingStream::Take(const unsigned char* bytes, size_t length) {
  for (size_t i = 0; i < length && !forbidden_; ++i) {
    const unsigned char b = bytes[i];
    if (need_ > 0) {
      forbidden_ = b < low_ || b > high_;
      // U+0400 to U+045F: D0 80 to D1 9F.
      if (lead_ == 0xD0 || (lead_ == 0xD1 && b <= 0x9F)) cyrillic_ = true;
      --need_;
      low_ = 0x80;
      high_ = 0xBF;
      lead_ = 0;
      continue;
    }
    if (b < 0x80) continue;
    // The well-formed sequences: no overlong form, no surrogate, nothing
    // past U+10FFFF.
    lead_ = b;
    if (b >= 0xC2 && b <= 0xDF) {
      need_ = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need_ = 2;
      if (b == 0xE0) low_ = 0xA0;
      if (b == 0xED) high_ = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need_ = 3;
      if (b == 0xF0) low_ = 0x90;
      if (b == 0xF4) high_ = 0x8F;
    } else {
      forbidden_ = true;
    }
  }
  return !forbidden_;
}

EncodingNote EncodingStream::End() const {
  const bool forbidden = forbidden_ || need_ > 0;
  if (utf8_) return forbidden ? EncodingNote::kNotUtf8 : EncodingNote::kNone;
  return !forbidden && cyrillic_ ? EncodingNote::kLooksLikeUtf8
                                 : EncodingNote::kNone;
}

void ReportNote(const char* name, EncodingNote note) {
  switch (note) {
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

}  // namespace keysort

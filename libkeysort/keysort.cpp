// The C library: the tool's own key modes and collations behind a C API
// that neither prints nor raises.
#include "keysort.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "order/byte_keys.h"
#include "order/collation.h"
#include "order/cursor_keys.h"
#include "order/key_export.h"
#include "order/utf8_keys.h"
#include "sort/alphabet.h"
#include "sort/alphabet_file.h"

struct keysort_order {
  keysort::KeyMode mode;
  keysort::Collation collation;
  keysort::ByteKeys byte_keys;  // the default mode's table, made once

  keysort_order(keysort::KeyMode key_mode, const keysort::Collation& made)
      : mode(key_mode), collation(made), byte_keys(collation) {}
};

namespace {

using keysort::Collation;
using keysort::KeyMode;

thread_local char error_text[512];

// Says why the call failed, for keysort_error(); returns null.
__attribute__((format(printf, 1, 2))) keysort_order* Failed(const char* format,
                                                            ...) {
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(error_text, sizeof error_text, format, arguments);
  va_end(arguments);
  return nullptr;
}

// The rules file whole, from malloc, or null with errno set: as the tool
// reads it, within its limit.
char* ReadRules(const char* path, size_t* length) {
  auto* text = static_cast<char*>(malloc(keysort::kMaxAlphabetFile + 1));
  if (!text) {
    errno = ENOMEM;
    return nullptr;
  }
  const int error = keysort::ReadAlphabetFile(path, text, length);
  if (error == 0) return text;
  free(text);
  errno = error;
  return nullptr;
}

// Makes `collation` from the rules text[0, length), or says why not.
bool MakeFromRules(const char* text, size_t length, KeyMode mode,
                   const char* path, Collation* collation) {
  void* scratch = calloc(1, keysort::CollationScratchSize());
  if (!scratch) return Failed("out of memory"), false;
  keysort::AlphabetError error;
  const bool made =
      keysort::MakeCollationIn(scratch, text, length, mode, collation, &error);
  free(scratch);
  if (!made)
    Failed("invalid alphabet: %s:%d: %s", path, error.line, error.reason);
  return made;
}

// The collation of `alphabet` for `mode`, or false with the reason said.
bool CollationOf(const char* alphabet, KeyMode mode, Collation* collation) {
  if (!alphabet) {
    *collation = keysort::kDefaultCollation;
    return true;
  }
  if (!strchr(alphabet, '/')) {
    const char* rules = keysort::BuiltInAlphabet(alphabet, mode);
    if (!rules)
      return Failed("unknown alphabet: %s (%s, or a file's path)", alphabet,
                    keysort::kBuiltInAlphabetNames),
             false;
    return MakeFromRules(rules, strlen(rules), mode, alphabet, collation);
  }
  size_t length = 0;
  char* text = ReadRules(alphabet, &length);
  if (!text)
    return Failed("cannot read alphabet: %s: %s", alphabet, strerror(errno)),
           false;
  const bool made = MakeFromRules(text, length, mode, alphabet, collation);
  free(text);
  return made;
}

// The key of line[0, length) into `key`, of kMaxExportedKey bytes: the
// line's head copied as the sort reads it, carriage returns dropped, up to
// the first byte that ends any key, a line feed put behind it.
int32_t KeyOf(const keysort_order& order, const char* line, size_t length,
              unsigned char* key) {
  unsigned char head[keysort::kKeyHeadRoom + 1];
  int32_t used = 0;
  for (size_t i = 0; i < length && used < keysort::kKeyHeadRoom; ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c == '\r') continue;
    if (keysort::EndsKey(c)) break;
    head[used++] = c;
  }
  head[used] = '\n';
  const Collation& collation = order.collation;
  const int32_t room = used + 1;
  if (order.mode == KeyMode::kUtf8 && collation.ignores_characters)
    return keysort::ExportKey(
        keysort::SkippingUtf8Keys(collation, nullptr, nullptr), head, room,
        key);
  if (order.mode == KeyMode::kUtf8)
    return keysort::ExportKey(keysort::Utf8Keys(collation, nullptr, nullptr),
                              head, room, key);
  if (collation.ignores_bytes)
    return keysort::ExportKey(
        keysort::SkippingByteKeys(collation, nullptr, nullptr), head, room,
        key);
  return keysort::ExportKey(order.byte_keys, head, room, key);
}

}  // namespace

extern "C" {

keysort_order* keysort_order_new(const char* mode, const char* alphabet) {
  KeyMode key_mode;
  if (mode && strcmp(mode, "bytes") == 0)
    key_mode = KeyMode::kBytes;
  else if (mode && strcmp(mode, "utf8") == 0)
    key_mode = KeyMode::kUtf8;
  else
    return Failed("unknown mode: %s (bytes or utf8)", mode ? mode : "(null)");
  // The collation's tables are large for a thread's stack.
  auto* collation = static_cast<Collation*>(malloc(sizeof(Collation)));
  if (!collation) return Failed("out of memory");
  keysort_order* order = nullptr;
  if (CollationOf(alphabet, key_mode, collation)) {
    order = new (std::nothrow) keysort_order(key_mode, *collation);
    if (!order) Failed("out of memory");
  }
  free(collation);
  return order;
}

const char* keysort_error(void) { return error_text; }

void keysort_order_free(keysort_order* order) { delete order; }

size_t keysort_key(const keysort_order* order, const char* line, size_t length,
                   unsigned char* out, size_t capacity) {
  unsigned char key[keysort::kMaxExportedKey];
  const auto key_length =
      static_cast<size_t>(KeyOf(*order, line, line ? length : 0, key));
  if (key_length <= capacity && key_length > 0) memcpy(out, key, key_length);
  return key_length;
}

int keysort_compare(const keysort_order* order, const char* a, size_t a_length,
                    const char* b, size_t b_length) {
  unsigned char a_key[keysort::kMaxExportedKey],
      b_key[keysort::kMaxExportedKey];
  const int32_t a_size = KeyOf(*order, a, a ? a_length : 0, a_key);
  const int32_t b_size = KeyOf(*order, b, b ? b_length : 0, b_key);
  const int common = memcmp(a_key, b_key, std::min(a_size, b_size));
  if (common != 0) return common < 0 ? -1 : 1;
  return a_size < b_size ? -1 : a_size > b_size ? 1 : 0;
}

const char* keysort_version(void) { return KEYSORT_VERSION; }

}  // extern "C"

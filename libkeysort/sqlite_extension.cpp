// keysort's order in SQLite: the function keysort_key(x [, mode [,
// alphabet]]), a BLOB that the built-in BINARY order sorts in keysort's
// order, and the collations KEYSORT and KEYSORT_UTF8.
//
//   .load /usr/lib/x86_64-linux-gnu/keysort/keysort
//   CREATE INDEX entries_by_key ON entries (keysort_key(headword, 'utf8'));
//
// The function is deterministic and innocuous, so it may index an
// expression or make a generated column, and it takes an alphabet by its
// built-in name only: a path in SQL is not the caller's to open.
#include <sqlite3ext.h>

#include <cstdlib>
#include <cstring>

#include "keysort.h"
#include "sort/alphabet.h"

SQLITE_EXTENSION_INIT1

namespace {

constexpr const char* kModes[] = {"bytes", "utf8"};
constexpr int kModeCount = 2;
// The default order (null), then every built-in alphabet by its name.
constexpr int kAlphabetCount = 1 + keysort::kBuiltInAlphabetCount;

const char* const* Alphabets() {
  static const char* names[kAlphabetCount] = {};
  for (int i = 0; i < keysort::kBuiltInAlphabetCount; ++i)
    names[i + 1] = keysort::kBuiltInAlphabets[i];
  return names;
}

// Every order SQL can name, made once, when the extension is first loaded,
// and kept for the life of the process: the functions and collations of
// every connection share them.
struct Orders {
  keysort_order* of[kModeCount][kAlphabetCount] = {};
  char error[512] = {};  // why one could not be made, if one could not

  Orders() {
    for (int m = 0; m < kModeCount; ++m)
      for (int a = 0; a < kAlphabetCount; ++a)
        if (!(of[m][a] = keysort_order_new(kModes[m], Alphabets()[a])))
          strncpy(error, keysort_error(), sizeof error - 1);
  }
};

const Orders& TheOrders() {
  static const Orders orders;
  return orders;
}

// The index of `name` among `names`, or -1; a null name is the first.
int Find(const char* name, const char* const* names, int count) {
  for (int i = 0; i < count; ++i)
    if (name ? names[i] && strcmp(name, names[i]) == 0 : !names[i]) return i;
  return -1;
}

// The order the function's arguments after x name, or null with the error
// set on `context`.
const keysort_order* NamedOrder(sqlite3_context* context, int argc,
                                sqlite3_value** argv) {
  const char* mode = "bytes";
  if (argc > 1)
    mode = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
  const int m = Find(mode ? mode : "", kModes, kModeCount);
  if (m < 0) {
    char* message =
        sqlite3_mprintf("keysort_key(): unknown mode: %s (bytes or utf8)",
                        mode ? mode : "NULL");
    sqlite3_result_error(context, message, -1);
    sqlite3_free(message);
    return nullptr;
  }
  const char* alphabet = nullptr;
  if (argc > 2 && sqlite3_value_type(argv[2]) != SQLITE_NULL)
    alphabet = reinterpret_cast<const char*>(sqlite3_value_text(argv[2]));
  const int a = Find(alphabet, Alphabets(), kAlphabetCount);
  if (a < 0) {
    char* message = sqlite3_mprintf("keysort_key(): unknown alphabet: %s (%s)",
                                    alphabet, keysort::kBuiltInAlphabetNames);
    sqlite3_result_error(context, message, -1);
    sqlite3_free(message);
    return nullptr;
  }
  return TheOrders().of[m][a];
}

void KeyFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
  const int type = sqlite3_value_type(argv[0]);
  if (type == SQLITE_NULL) return sqlite3_result_null(context);
  if (type != SQLITE_TEXT && type != SQLITE_BLOB)
    return sqlite3_result_error(
        context, "keysort_key(): keys TEXT or a BLOB, not a number", -1);
  const keysort_order* order = NamedOrder(context, argc, argv);
  if (!order) return;
  // The pointer first, then its length, as SQLite asks.
  const char* line =
      type == SQLITE_BLOB
          ? static_cast<const char*>(sqlite3_value_blob(argv[0]))
          : reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const size_t length = static_cast<size_t>(sqlite3_value_bytes(argv[0]));
  unsigned char key[512];
  const size_t key_length = keysort_key(order, line, length, key, sizeof key);
  if (key_length <= sizeof key)
    return sqlite3_result_blob(context, key, static_cast<int>(key_length),
                               SQLITE_TRANSIENT);
  auto* longer = static_cast<unsigned char*>(sqlite3_malloc64(key_length));
  if (!longer) return sqlite3_result_error_nomem(context);
  keysort_key(order, line, length, longer, key_length);
  sqlite3_result_blob(context, longer, static_cast<int>(key_length),
                      sqlite3_free);
}

int Collate(void* order, int a_length, const void* a, int b_length,
            const void* b) {
  return keysort_compare(
      static_cast<const keysort_order*>(order), static_cast<const char*>(a),
      static_cast<size_t>(a_length), static_cast<const char*>(b),
      static_cast<size_t>(b_length));
}

}  // namespace

extern "C" KEYSORT_API int sqlite3_keysort_init(
    sqlite3* db, char** error, const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  const Orders& orders = TheOrders();
  if (orders.error[0]) {
    *error = sqlite3_mprintf("keysort: %s", orders.error);
    return SQLITE_ERROR;
  }
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  for (int arguments = 1; arguments <= 3; ++arguments) {
    const int made =
        sqlite3_create_function_v2(db, "keysort_key", arguments, flags, nullptr,
                                   KeyFunction, nullptr, nullptr, nullptr);
    if (made != SQLITE_OK) return made;
  }
  const int made = sqlite3_create_collation_v2(
      db, "KEYSORT", SQLITE_UTF8, orders.of[0][0], Collate, nullptr);
  if (made != SQLITE_OK) return made;
  return sqlite3_create_collation_v2(db, "KEYSORT_UTF8", SQLITE_UTF8,
                                     orders.of[1][0], Collate, nullptr);
}

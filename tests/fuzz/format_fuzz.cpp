// Fuzzer-chosen formats for mysprintf, with arguments of the types their
// specifications name: never a crash, an overrun or an undefined operation,
// and the result is a well-formed string.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "format_spec.h"
#include "mylib.h"

namespace {

enum class Argument { kInt, kLong, kText, kPointer, kDouble, kLongDouble };
constexpr size_t kMaxArguments = 4;

Argument ArgumentOf(char format_class) {
  int kind = format_class & 0x07, size = format_class & 0x70;
  switch (kind) {
    case 2:
      return Argument::kText;
    case 3:
      return Argument::kPointer;
    case 4:
      return size == 0x20 ? Argument::kLong : Argument::kInt;
    case 5:
      return size == 0x30 ? Argument::kLongDouble : Argument::kDouble;
    default:
      return Argument::kInt;
  }
}

// The arguments the formatter will take for `format`, found the way it walks
// the format. The format is cut before a specification past the pool's size.
std::vector<Argument> Arguments(std::string& format) {
  std::vector<Argument> arguments;
  for (size_t i = 0; i < format.size();) {
    if (format[i] != '%') {
      ++i;
      continue;
    }
    char format_class;
    short length = get_format(format.c_str() + i, format_class);
    if (length == 0) break;
    if (arguments.size() == kMaxArguments) {
      format.resize(i);
      break;
    }
    arguments.push_back(ArgumentOf(format_class));
    i += length;
  }
  return arguments;
}

const char kText[] = "text argument";

// Calls mysprintf with one argument of each type in `types`, in order.
template <typename... Passed>
void Call(t_String& out, const char* format, const std::vector<Argument>& types,
          Passed... passed) {
  if (sizeof...(Passed) == types.size()) {
    out.mysprintf(format, passed...);
    return;
  }
  if constexpr (sizeof...(Passed) < kMaxArguments) {
    switch (types[sizeof...(Passed)]) {
      case Argument::kInt:
        return Call(out, format, types, passed..., -12345);
      case Argument::kLong:
        return Call(out, format, types, passed..., 1234567890123L);
      case Argument::kText:
        return Call(out, format, types, passed..., kText);
      case Argument::kPointer:
        return Call(out, format, types, passed..., static_cast<void*>(&out));
      case Argument::kDouble:
        return Call(out, format, types, passed..., -1.5e300);
      case Argument::kLongDouble:
        return Call(out, format, types, passed..., 2.5e-4000L);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string format(reinterpret_cast<const char*>(data), size);
  format.resize(strlen(format.c_str()));  // a format ends at its first NUL
  std::vector<Argument> types = Arguments(format);
  t_String out("old text");
  try {
    Call(out, format.c_str(), types);
  } catch (char code) {
    // Only the length limit may refuse, and the old text then stays.
    if (code != kBadSize || strcmp(out.text, "old text") != 0) __builtin_trap();
    return 0;
  }
  if (out.length != static_cast<short>(strlen(out.text)) ||
      out.capacity != out.length + 1)
    __builtin_trap();
  if (format.find('%') == std::string::npos && format != out.text)
    __builtin_trap();
  return 0;
}

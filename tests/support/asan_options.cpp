// Under AddressSanitizer an impossible allocation aborts instead of returning
// null; the tests need the null that the library turns into a failure code.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

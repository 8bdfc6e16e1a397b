// Makes one of the library's allocations fail for real. The test binary is
// linked with -Wl,--wrap=calloc,--wrap=realloc, so every call of calloc and
// realloc from the statically linked library passes through here.
#ifndef KEYSORT_TESTS_SUPPORT_FAILING_ALLOC_H_
#define KEYSORT_TESTS_SUPPORT_FAILING_ALLOC_H_

// While alive, the n-th calloc or realloc from its creation (counting from
// 1) returns null with errno ENOMEM; the others go through. n = 0 refuses
// none.
class FailingAllocation {
 public:
  explicit FailingAllocation(int n);
  ~FailingAllocation();
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;

  // Whether the n-th allocation was reached and refused.
  bool Refused() const;
};

#endif  // KEYSORT_TESTS_SUPPORT_FAILING_ALLOC_H_

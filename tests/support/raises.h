// EXPECT_RAISES(statement, code): the statement raises the failure code
// `code`, thrown as the type of `code` (a `char` for the library's codes, an
// `int` for FileLength's), and nothing else.
#ifndef KEYSORT_TESTS_SUPPORT_RAISES_H_
#define KEYSORT_TESTS_SUPPORT_RAISES_H_

#include <gtest/gtest.h>

#include <type_traits>

#define EXPECT_RAISES(statement, code)                                 \
  do {                                                                 \
    using RaisedType = std::decay_t<decltype(code)>;                   \
    bool raised = false;                                               \
    try {                                                              \
      statement;                                                       \
    } catch (RaisedType raised_code) {                                 \
      raised = true;                                                   \
      EXPECT_EQ(static_cast<int>(raised_code), static_cast<int>(code)) \
          << #statement;                                               \
    }                                                                  \
    EXPECT_TRUE(raised) << #statement << " raised nothing";            \
  } while (0)

#endif  // KEYSORT_TESTS_SUPPORT_RAISES_H_

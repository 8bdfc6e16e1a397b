/* A C program on the installed libkeysort: keys two lines and says which
 * sorts first. */
#include <keysort.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  keysort_order *order = keysort_order_new("utf8", "uk");
  if (!order) {
    fprintf(stderr, "%s\n", keysort_error());
    return 1;
  }
  const char *a = "\xd2\x91\xd0\xb0\xd0\xbd\xd0\xbe\xd0\xba=porch"; /* ґанок */
  const char *b = "\xd0\xb3\xd0\xbe\xd1\x80\xd0\xb0=hill"; /* гора */
  unsigned char key[64];
  size_t length = keysort_key(order, a, strlen(a), key, sizeof key);
  printf("%s %zu %s\n", keysort_version(), length,
         keysort_compare(order, a, strlen(a), b, strlen(b)) > 0 ? "after"
                                                                : "before");
  keysort_order_free(order);
  return 0;
}

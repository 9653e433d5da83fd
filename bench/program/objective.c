/* The cheapest objective a persistent program can be: one line of coordinates in, their sum
 * of (x - 1)^2 out, flushed at once. What a point costs through it is the pipe round trip. */
#define _POSIX_C_SOURCE 200809L /* getline */

#include <stdio.h>
#include <stdlib.h>

int main(void) {
  char* line = NULL;
  size_t capacity = 0;
  while (getline(&line, &capacity, stdin) > 0) {
    double sum = 0.0;
    char* next = line;
    for (;;) {
      char* end;
      const double x = strtod(next, &end);
      if (end == next) break;
      sum += (x - 1.0) * (x - 1.0);
      next = end;
    }
    printf("%.17g\n", sum);
    /* The caller waits for this line before it sends the next point. */
    fflush(stdout);
  }
  free(line);
  return 0;
}

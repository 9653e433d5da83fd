"""The same objective as objective.c in Python: one line of coordinates in, the sum of
(x - 1)^2 out. Run it with python3 -u, or the answers wait in the pipe's buffer."""

import sys

for line in sys.stdin:
    print(sum((float(x) - 1.0) ** 2 for x in line.split()))

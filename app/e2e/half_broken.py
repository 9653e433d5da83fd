# (x - 1)^2 + (y + 0.5)^2, but no number where x > 3: those points fail and are counted.
import sys

for line in sys.stdin:
    x, y = map(float, line.split())
    print("no value" if x > 3 else (x - 1) ** 2 + (y + 0.5) ** 2, flush=True)

import sys
for line in sys.stdin:
    x, y = map(float, line.split()); print((1 - x)**2 + 100 * (y - x * x)**2, flush=True)

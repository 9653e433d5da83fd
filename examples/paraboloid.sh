#!/bin/sh
# One point per line in, one value per line out: (x - 1)^2 + (y + 0.5)^2.
while read -r x y; do
  awk -v x="$x" -v y="$y" 'BEGIN { printf "%.17g\n", (x - 1)^2 + (y + 0.5)^2 }'
done

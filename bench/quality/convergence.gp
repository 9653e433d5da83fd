# Draws the convergence curves that tovsearch_quality --curve writes: the median over the main
# group's runs of the best gap (best value minus the known minimum, floored at 1e-10) against
# the evaluations, one line per method, both axes logarithmic.
#
#   gnuplot -e "data='quality-20000.csv'; out='docs/quality-convergence.png'" \
#     bench/quality/convergence.gp
if (!exists("data")) data = 'quality-20000.csv'
if (!exists("out")) out = 'docs/quality-convergence.png'
if (!exists("caption")) caption = "median best gap over the main group's runs"

set datafile separator ','
set terminal pngcairo size 1100,700 font 'DejaVu Sans,11'
set output out
set title caption
set logscale xy
set format y '10^{%L}'
set format x '10^{%L}'
set xlabel 'evaluations'
set ylabel 'best - known minimum (floored at 1e-10)'
set yrange [1e-10:*]
set grid xtics ytics mxtics mytics lc rgb '#dddddd'
set key outside right top
set autoscale xfix
# One colour per column, in the report's method order (colour-blind safe where it can be).
set linetype 1 lc rgb '#6a3d9a'
set linetype 2 lc rgb '#1b9e77'
set linetype 3 lc rgb '#56b4e9'
set linetype 4 lc rgb '#e69f00'
set linetype 5 lc rgb '#000000'
set linetype 6 lc rgb '#0072b2'
set linetype 7 lc rgb '#d55e00'
set linetype 8 lc rgb '#999999'
set linetype 9 lc rgb '#cc79a7'
headers = system(sprintf("head -1 '%s' | tr ',' ' '", data))
ours(i) = strstrt(word(headers, i), 'tovsearch') == 1 || strstrt(word(headers, i), 'plain') == 1
# tovsearch's rows thick and solid, the peers thin and dashed.
plot for [i=2:words(headers)] data using 1:i title word(headers, i) with lines \
  linewidth (ours(i) ? 3 : 1.5) dashtype 2 - ours(i)

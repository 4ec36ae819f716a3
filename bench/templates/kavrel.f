== Benchmark footer.
M09
M05
G91 G28 Z0.
G28 X0. Y0.
M30
%

== Benchmark header: the program number and one tool-length marker, so the input is read three times.
%
O0001
G17 G21 G40 G49 G80 G90
G91 G28 Z0.
T1 M06
G90 G54
M03 S12000
G43 H1 Z
M08

== Benchmark header: one tool-length marker and one spindle marker, so the input is read four times.
%
O1000
G21 G17 G40 G49 G80 G90
G91 G28 Z0.
T01 M06
G54 G90 G00 X0. Y0.
G43 Z H01
M03 S
M08

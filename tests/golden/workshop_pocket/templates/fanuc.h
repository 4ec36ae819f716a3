== Fanuc header. Lines holding two equals signs and a blank are notes and never reach a program.
== The G43 Z H01 line is written once per G0 G90 block of the program: its height goes between Z and H01.
== The M03 S line is written once per block with a capital S, with the four digits of that block's speed.
%
O1000
G21 G17 G40 G49 G80 G90
G91 G28 Z0.
T01 M06
G54 G90 G00 X0. Y0.
G43 Z H01
M03 S
M08

== Kavrel header. Lines holding two equals signs and a blank are notes and never reach a program.
== The O0001 line gets a comment naming the converted file, and the model name when one is typed.
== The G43 H1 Z line is written once per G0 G90 block of the program, with that block's height.
== M03 S has no special meaning for Kavrel: the speed line below is copied as it stands.
%
O0001
G17 G21 G40 G49 G80 G90
G91 G28 Z0.
T1 M06
G90 G54
M03 S12000
G43 H1 Z
M08

== Siemens header. Lines holding two equals signs and a blank are notes and never reach a program.
== The M10 line is written once per G0 G90 block of the program, with that block's height after it.
== The M03 S line is written once per block with a capital S, with the four digits of that block's speed.
%_N_MAIN_MPF
;$PATH=/_N_MPF_DIR
G17 G40 G90 G94 G71
SUPA G0 Z0 D0
T1 D1 M6
G54
G0 D1 M10 Z
M03 S
M08

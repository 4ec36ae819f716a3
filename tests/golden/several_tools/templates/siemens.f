== Siemens footer: copied under the program body, notes left out.
M09
M05
SUPA G0 Z0 D0
SUPA G0 X0 Y0
M30

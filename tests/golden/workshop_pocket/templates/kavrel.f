== Kavrel footer: copied under the program body, notes left out.
M09
M05
G91 G28 Z0.
G28 X0. Y0.
M30
%

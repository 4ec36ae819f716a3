== User Define header. The window offers no User Define option: this file is kept for the template viewer.
%
O9000
G21 G17 G40 G49 G80 G90

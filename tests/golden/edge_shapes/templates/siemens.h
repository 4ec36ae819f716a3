== Siemens: the M10 line gets the height straight after it
G0 D1 M10 Z
M10
M03 S
m03 s lower-case: plain
M03 S and M10 on one line

== Fanuc: a note holding G43 Z H01 and M03 S is still a note
O2000
G43 Z H01
G43 Z H01 
M03 S   
G43 Z H01 M03 S
G43 H1 Z
== the next line ends in two equals signs with no blank after them: a plain line
M01 ==

M08

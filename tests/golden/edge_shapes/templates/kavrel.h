== Kavrel: a note holding both markers, O0001 and G43 H1 Z, is still a note
%
O0001 
o0001 lower-case: plain
G43 H1 Z   
M03 S12000
== the second tool-length marker gives every height again
G43 H1 Z

kept blanks   
ends in ==
O0001 G43 H1 Z
== User Define footer. Kept for the template viewer only.
M30
%

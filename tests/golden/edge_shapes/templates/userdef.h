== User Define reads no header: none of this reaches a program
O9000 USERDEF HEADER

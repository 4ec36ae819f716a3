== Mitsubishi: two tool-length markers
G43 Z H01
== between them
G43 Z H01
M03 S

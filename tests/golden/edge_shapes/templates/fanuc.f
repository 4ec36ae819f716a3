M05
== Fanuc footer note in the middle
M30
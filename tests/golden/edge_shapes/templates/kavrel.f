== Kavrel footer note
M05

M30

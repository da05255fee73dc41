# Serials past 9999: the list's order, its last row, the numbering, a query and the grid.
kxtrm_add_test(tst_serials tst_serials.cpp LIBS kxtrm_app)
# The main list put in the serials' order in memory.
kxtrm_add_test(tst_serialsort tst_serialsort.cpp)
# The numbering's look-up in the database against every serial weighed in the program.
kxtrm_add_test(tst_lastserial tst_lastserial.cpp LIBS kxtrm_commands)

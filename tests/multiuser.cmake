# Several users on one database, and a long scripted run of one user's commands.
kxtrm_add_test(tst_multiuser tst_multiuser.cpp LIBS kxtrm_app)
kxtrm_add_test(tst_soak tst_soak.cpp LIBS kxtrm_app)
# 10,000 commands take about six minutes in the sanitizer build on two busy cores; the test
# run takes 3,000. KXTRM_SOAK_COMMANDS=10000 (the program's default) runs the full count.
set_property(TEST tst_soak APPEND PROPERTY ENVIRONMENT "KXTRM_SOAK_COMMANDS=3000")

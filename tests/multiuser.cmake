# Several users on one database, and a long scripted run of one user's commands.
kxtrm_add_test(tst_multiuser tst_multiuser.cpp LIBS kxtrm_app)

# Several users on one database, and a long scripted run of one user's commands.
kxtrm_add_test(tst_multiuser tst_multiuser.cpp LIBS kxtrm_app)
# 10,000 commands by default (KXTRM_SOAK_COMMANDS, KXTRM_SOAK_SEED change the run).
kxtrm_add_test(tst_soak tst_soak.cpp LIBS kxtrm_app)

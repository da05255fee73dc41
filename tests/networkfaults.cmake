# Answers lost after a commit, held back by a proxy, a stopped server process, locked rows.
kxtrm_add_test(tst_networkfaults tst_networkfaults.cpp LIBS kxtrm_app)

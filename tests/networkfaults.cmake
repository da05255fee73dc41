# Answers lost after a commit, held back by a proxy, a stopped server process, locked rows.
kxtrm_add_test(tst_networkfaults tst_networkfaults.cpp LIBS kxtrm_app)
# How a write's outcome is told: failures by SQLSTATE, commits looked up, sessions ended.
kxtrm_add_test(tst_writeoutcomes tst_writeoutcomes.cpp)

# Saves and reads on a SQL Server through ODBC (FreeTDS): Unicode text parameters, and a
# connection that stays in step after a failed statement.
kxtrm_add_test(tst_sqlserverpath tst_sqlserverpath.cpp LIBS kxtrm_commands)
# A Save waiting for another session's lock ends within the time limit, leaving nothing
# waiting on the server (PostgreSQL and SQL Server rows).
kxtrm_add_test(tst_lockwaits tst_lockwaits.cpp)

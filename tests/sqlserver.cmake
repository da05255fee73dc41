# Saves and reads on a SQL Server through ODBC (FreeTDS): Unicode text parameters, and a
# connection that stays in step after a failed statement.
kxtrm_add_test(tst_sqlserverpath tst_sqlserverpath.cpp LIBS kxtrm_commands)

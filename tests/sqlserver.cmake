# Saves and reads on a SQL Server through ODBC (FreeTDS): Unicode text parameters, and a
# connection that stays in step after a failed statement.
kxtrm_add_test(tst_sqlserverpath tst_sqlserverpath.cpp LIBS kxtrm_commands)
# Text a narrow column's code page cannot hold, refused before the write.
kxtrm_add_test(tst_codepage tst_codepage.cpp LIBS kxtrm_commands)

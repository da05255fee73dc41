# Saves and reads on a SQL Server through ODBC (FreeTDS): Unicode text parameters, and a
# connection that stays in step after a failed statement.
kxtrm_add_test(tst_sqlserverpath tst_sqlserverpath.cpp LIBS kxtrm_commands)
# Text a narrow column's code page cannot hold, refused before the write.
kxtrm_add_test(tst_codepage tst_codepage.cpp LIBS kxtrm_commands)
# Waits on the server end within the time limit: a Save waiting for another session's lock,
# leaving nothing waiting there, and a commit the server does not answer.
kxtrm_add_test(tst_serverwaits tst_serverwaits.cpp)

# Opening a connection through ODBC: one log-in, refusals told by SQLSTATE, time limits kept once.
kxtrm_add_test(tst_odbclogin tst_odbclogin.cpp)

# No PG* variable of the environment reaches a PostgreSQL connection, natively or through ODBC.
kxtrm_add_test(tst_pgenvironment tst_pgenvironment.cpp)

# Reads through the databases' own client libraries give what Qt SQL gives.
kxtrm_add_test(tst_nativeread tst_nativeread.cpp)
# It asks libpq for the connection's socket number.
target_link_libraries(tst_nativeread PRIVATE PostgreSQL::PostgreSQL)
# Reads over ODBC on Qt's connection handle give what Qt's ODBC driver gives.
kxtrm_add_test(tst_odbcread tst_odbcread.cpp)

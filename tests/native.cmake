# Reads through the databases' own client libraries give what Qt SQL gives.
kxtrm_add_test(tst_nativeread tst_nativeread.cpp)

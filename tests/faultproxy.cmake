# The fault proxy of the test support library, driven by each PostgreSQL client the program uses.
find_package(Qt6 REQUIRED COMPONENTS Network)
target_link_libraries(kxtrm_testsupport PUBLIC Qt6::Network)
kxtrm_add_test(tst_faultproxy tst_faultproxy.cpp LIBS PostgreSQL::PostgreSQL)

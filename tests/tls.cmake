# Encrypted and verified connections: a PostgreSQL server of the test's own with a certificate
# its own authority signs (openssl at test time), a loopback relay that records the bytes, and a
# loopback TDS peer that offers no encryption.
find_package(Qt6 REQUIRED COMPONENTS Network)
kxtrm_add_test(tst_tls tst_tls.cpp
  support/PrivatePgServer.h support/PrivatePgServer.cpp
  LIBS kxtrm_db kxtrm_settings Qt6::Network)
target_compile_definitions(tst_tls PRIVATE KXTRM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

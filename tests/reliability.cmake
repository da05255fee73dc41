# Bad and extreme input through the program's own paths: settings, editors, dictionary.
kxtrm_add_test(tst_badinput tst_badinput.cpp PrivateHome.h LIBS kxtrm_app)
# Writes in doubt: commits still finishing, and the row a command acts on after settling one.
kxtrm_add_test(tst_doubtedwrites tst_doubtedwrites.cpp)

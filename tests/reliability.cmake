# Bad and extreme input through the program's own paths: settings, editors, dictionary.
kxtrm_add_test(tst_badinput tst_badinput.cpp PrivateHome.h LIBS kxtrm_app)

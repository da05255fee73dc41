# Connection settings, the credential store and kxtrm-settings.
kxtrm_add_test(tst_connectionstring tst_connectionstring.cpp LIBS kxtrm_settings)
# How the owner and access list of a file every user reads are judged on Windows.
kxtrm_add_test(tst_sharedaccess tst_sharedaccess.cpp LIBS kxtrm_settings)
kxtrm_add_test(tst_connectionsettings tst_connectionsettings.cpp PrivateHome.h
  LIBS kxtrm_settings)
# The settings tool's advice on the failures a connection words itself, and its absence.
kxtrm_add_test(tst_failureadvice tst_failureadvice.cpp LIBS kxtrm_settings)

# kxtrm_add_keyring_test(NAME source... [LIBS lib...]): like kxtrm_add_test, but run inside a
# private D-Bus session with its own Secret Service (with-keyring.sh).
function(kxtrm_add_keyring_test name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE kxtrm_testsupport ${ARG_LIBS})
  add_test(NAME ${name}
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/with-keyring.sh $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/lsan.supp;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    TIMEOUT 600)
endfunction()

kxtrm_add_keyring_test(tst_credentialstore tst_credentialstore.cpp PrivateHome.h
  LIBS kxtrm_settings)
kxtrm_add_keyring_test(tst_settingstool tst_settingstool.cpp PrivateHome.h LIBS kxtrm_settings)
add_dependencies(tst_settingstool kxtrm-settings)
target_compile_definitions(tst_settingstool PRIVATE
  KXTRM_SETTINGS_TOOL="$<TARGET_FILE:kxtrm-settings>" KXTRM_VERSION="${PROJECT_VERSION}")

# The start-up's word on a missing stored password needs the private Secret Service and the
# PostgreSQL test server; the rest of tst_startup (tests/forms.cmake) runs without them.
add_test(NAME tst_startup_keyring
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/with-keyring.sh $<TARGET_FILE:tst_startup>
    missingStoredPasswordIsNamed)
set_tests_properties(tst_startup_keyring PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/lsan.supp;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  TIMEOUT 600)

# A locked keyring is named as such (a shell script: locking the collection holds for the rest
# of its private session, which no other test shares).
add_test(NAME settings_locked_keyring
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/with-keyring.sh
    sh ${CMAKE_CURRENT_SOURCE_DIR}/locked-keyring.sh $<TARGET_FILE:kxtrm-settings>)
set_tests_properties(settings_locked_keyring PROPERTIES TIMEOUT 120)

# The tool's output to files, pipes and (on Windows) a console window.
kxtrm_add_test(tst_consoleoutput tst_consoleoutput.cpp LIBS kxtrm_settings)
add_dependencies(tst_consoleoutput kxtrm-settings)
target_compile_definitions(tst_consoleoutput PRIVATE
  KXTRM_SETTINGS_TOOL="$<TARGET_FILE:kxtrm-settings>")

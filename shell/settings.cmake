# Connection settings (parsing, the settings file, the credential store) and kxtrm-settings,
# the administrator's tool.
add_library(kxtrm_settings STATIC
  StartupSettings.h
  ConnectionString.h ConnectionString.cpp
  SettingsIni.h SettingsIni.cpp
  SettingsFile.h SettingsFile.cpp
  SharedFiles.h SharedFiles.cpp
  SharedAccess.h SharedAccess.cpp
  CredentialStore.h CredentialStore.cpp
  PasswordIndex.h PasswordIndex.cpp
  ConnectionSettings.h ConnectionSettings.cpp
  ConsoleOutput.h ConsoleOutput.cpp
  SettingsTool.h SettingsTool.cpp
  FailureAdvice.h FailureAdvice.cpp
)
target_link_libraries(kxtrm_settings
  PUBLIC kxtrm_db Qt6::Core
  PRIVATE kxtrm_sitecheck kxtrm_strict)
target_compile_definitions(kxtrm_settings PRIVATE KXTRM_VERSION="${PROJECT_VERSION}")
# Where the package installs the schema scripts, which the advice points to.
include(GNUInstallDirs)
target_compile_definitions(kxtrm_settings PRIVATE
  KXTRM_SCHEMA_DIR="${CMAKE_INSTALL_FULL_DATADIR}/kxtrm/schema")
# Windows' Credential Manager and console are called directly; elsewhere QtKeychain reaches the
# platform's store.
if(WIN32)
  target_sources(kxtrm_settings PRIVATE CredentialStoreWindows.cpp CredentialStoreSystemWideWindows.cpp
    ConsoleOutputWindows.cpp)
  target_link_libraries(kxtrm_settings PRIVATE advapi32 crypt32)
else()
  target_sources(kxtrm_settings PRIVATE CredentialStoreKeychain.cpp)
  target_link_libraries(kxtrm_settings PRIVATE Qt6Keychain::Qt6Keychain)
  if(NOT APPLE)
    # What is wrong with the Secret Service, when it cannot keep a password.
    target_sources(kxtrm_settings PRIVATE SecretService.h SecretService.cpp)
    target_link_libraries(kxtrm_settings PRIVATE Qt6::DBus)
  endif()
endif()

add_executable(kxtrm-settings kxtrm_settings_main.cpp)
target_link_libraries(kxtrm-settings PRIVATE kxtrm_settings kxtrm_strict)

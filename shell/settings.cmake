# Connection settings (parsing, the settings file, the credential store) and kxtrm-settings,
# the administrator's tool.
add_library(kxtrm_settings STATIC
  StartupSettings.h
  ConnectionString.h ConnectionString.cpp
  SettingsFile.h SettingsFile.cpp
  CredentialStore.h CredentialStore.cpp
  ConnectionSettings.h ConnectionSettings.cpp
  SettingsTool.h SettingsTool.cpp
)
target_link_libraries(kxtrm_settings
  PUBLIC kxtrm_db Qt6::Core
  PRIVATE kxtrm_sitecheck Qt6Keychain::Qt6Keychain kxtrm_strict)

add_executable(kxtrm-settings kxtrm_settings_main.cpp)
target_link_libraries(kxtrm-settings PRIVATE kxtrm_settings kxtrm_strict)

; The Windows installer: kxtrm and kxtrm-settings with Qt and the libraries they load, a
; Start-menu entry and an uninstaller. scripts/windows.sh runs
;   makensis -DVERSION=<x.y> -DSTAGE=<folder of the zip's files> -DICON=<kxtrm.ico>
;            -DOUTFILE=<setup.exe> -DLICENCE=<NOTICE.txt>
;            -DSETTINGS_TOOL=<.nsh of File lines: kxtrm-settings.exe and the DLLs it loads>
;            kxtrm.nsi
; setup.exe /S /SETTINGS=C:\path\kxtrm.ini also installs that settings file for every user of
; the PC (%ProgramData%\kxtrm\kxtrm.ini), checked by kxtrm-settings first. The path may be
; quoted as a command line quotes it (/SETTINGS="C:\IT files\x.ini", "/SETTINGS=C:\IT files\x.ini").
; A file that is missing or refused installs nothing: the installer exits 2 with the reason on
; its standard error (and in a message box when not silent).
; A 64-bit installer for a 64-bit program (and Wine without its 32-bit half runs it).
Target amd64-unicode
!include "MUI2.nsh"

!ifndef VERSION | STAGE | ICON | OUTFILE | LICENCE | SETTINGS_TOOL
  !error "VERSION, STAGE, ICON, OUTFILE, LICENCE and SETTINGS_TOOL must be given with -D"
!endif
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\kxtrm"
!define TITLE "運輸單價差額維護"

Name "${TITLE} (kxtrm ${VERSION})"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\kxtrm"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
!include "${__FILEDIR__}\settings-file.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\kxtrm.exe"
!insertmacro MUI_PAGE_LICENSE "${LICENCE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "TradChinese"

; Says why the install stops (the text on the stack) and makes the installer exit 2; the caller
; aborts.
Function RefuseInstall
  Exch $0
  Push $0
  Call WriteToStandardError
  MessageBox MB_ICONSTOP "$0" /SD IDOK
  SetErrorLevel 2
  Pop $0
FunctionEnd

Function .onInit
  InitPluginsDir
  Call ParseSettingsOption
  ${If} $SettingsProblem != ""
    Push "無法安裝：$SettingsProblem。沒有安裝任何東西。"
    Call RefuseInstall
    Abort
  ${EndIf}
FunctionEnd

Section "kxtrm"
  SetShellVarContext all
  ; The settings file first, checked as the program would read it and installed by
  ; kxtrm-settings run from a temporary folder: one it refuses leaves the PC as it was.
  ${If} $SettingsFile != ""
    SetOutPath "$PLUGINSDIR\settings-tool"
    !include "${SETTINGS_TOOL}"
    Push '"$PLUGINSDIR\settings-tool\kxtrm-settings.exe" import --system-wide "$SettingsFile"'
    Call RunToCapture
    ${If} $ToolExit != 0
      ; Its last line end goes; the reason stays as it wrote it.
      ${Do}
        StrCpy $0 $ToolOutput 1 -1
        ${If} $0 != "$\r"
        ${AndIf} $0 != "$\n"
          ${Break}
        ${EndIf}
        StrCpy $ToolOutput $ToolOutput -1
      ${Loop}
      StrCpy $0 $ToolOutput 1 -1
      ${If} $0 != "。"
        StrCpy $ToolOutput "$ToolOutput。"
      ${EndIf}
      Push "無法安裝設定檔 $SettingsFile（kxtrm-settings 結束碼 $ToolExit）：$ToolOutput沒有安裝任何東西。"
      Call RefuseInstall
      Abort
    ${EndIf}
  ${EndIf}

  SetOutPath "$INSTDIR"
  ; An older version's files are replaced; the users' settings and databases live in their
  ; own profiles and are never touched.
  File /r "${STAGE}\*.*"
  File "/oname=kxtrm.ico" "${ICON}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${TITLE}.lnk" "$INSTDIR\kxtrm.exe" "" "$INSTDIR\kxtrm.ico"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${TITLE} (kxtrm)"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kxtrm.ico"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\${TITLE}.lnk"
  ; Only what the installer put there: the folder goes only when nothing else was added to it.
  RMDir /r "$INSTDIR\platforms"
  RMDir /r "$INSTDIR\styles"
  RMDir /r "$INSTDIR\sqldrivers"
  RMDir /r "$INSTDIR\imageformats"
  RMDir /r "$INSTDIR\printsupport"
  RMDir /r "$INSTDIR\translations"
  RMDir /r "$INSTDIR\licences"
  RMDir /r "$INSTDIR\schema"
  Delete "$INSTDIR\*.exe"
  Delete "$INSTDIR\*.dll"
  Delete "$INSTDIR\kxtrm.ico"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

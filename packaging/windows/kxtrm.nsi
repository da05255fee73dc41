; The Windows installer: kxtrm and kxtrm-settings with Qt and the libraries they load, a
; Start-menu entry and an uninstaller. scripts/windows.sh runs
;   makensis -DVERSION=<x.y> -DSTAGE=<folder of the zip's files> -DICON=<kxtrm.ico>
;            -DOUTFILE=<setup.exe> -DLICENCE=<NOTICE.txt> kxtrm.nsi
; setup.exe /S /SETTINGS=C:\path\kxtrm.ini also installs that settings file for every user of
; the PC (%ProgramData%\kxtrm\kxtrm.ini), checked by kxtrm-settings first.
; A 64-bit installer for a 64-bit program (and Wine without its 32-bit half runs it).
Target amd64-unicode
!include "MUI2.nsh"

!ifndef VERSION | STAGE | ICON | OUTFILE | LICENCE
  !error "VERSION, STAGE, ICON, OUTFILE and LICENCE must be given with -D"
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

Section "kxtrm"
  SetShellVarContext all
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

  ; /SETTINGS=<path>: the settings file for every user, checked as the program would read it.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/SETTINGS=" $1
  ${IfNot} ${Errors}
    ExecWait '"$INSTDIR\kxtrm-settings.exe" import --system-wide "$1"' $2
    ${If} $2 != 0
      SetErrorLevel 2
      MessageBox MB_ICONSTOP "無法安裝設定檔 $1（kxtrm-settings 結束碼 $2）" /SD IDOK
      Abort
    ${EndIf}
  ${EndIf}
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

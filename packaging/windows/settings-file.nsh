; The settings file an administrator gives the installer on its command line, and the run of
; kxtrm-settings that checks and installs it, with what it says kept for the reason.

; Parses the installer's command line as Windows splits a program's arguments (quotes open and
; close anywhere in an argument and are dropped), so /SETTINGS=C:\x.ini,
; /SETTINGS="C:\IT files\x.ini" and "/SETTINGS=C:\IT files\x.ini" all name their file.
; Sets $SettingsFile to the file ("" without the option) and $SettingsProblem to why the
; option cannot be taken ("" when it can).
Var SettingsFile
Var SettingsProblem
Function ParseSettingsOption
  Push $0 ; the command line
  Push $1 ; position
  Push $2 ; character
  Push $3 ; the argument so far
  Push $4 ; inside quotes
  Push $5 ; an argument has begun
  Push $6 ; options found
  Push $7
  Push $8
  StrCpy $SettingsFile ""
  StrCpy $SettingsProblem ""
  StrCpy $6 0
  ${GetParameters} $0
  StrCpy $1 0
  StrCpy $3 ""
  StrCpy $4 0
  StrCpy $5 0
  ${Do}
    StrCpy $2 $0 1 $1
    IntOp $1 $1 + 1
    ${If} $2 == '"'
      IntOp $4 1 - $4
      StrCpy $5 1
      ${Continue}
    ${EndIf}
    ${If} $2 != ""
    ${AndIf} $4 == 1
      StrCpy $3 "$3$2"
      ${Continue}
    ${EndIf}
    ${If} $2 == " "
    ${OrIf} $2 == "$\t"
    ${OrIf} $2 == ""
      ${If} $5 == 1
        ; One argument ends: is it the option? (StrCmp ignores case.)
        StrCpy $7 $3 9
        ${If} $7 == "/SETTINGS"
          IntOp $6 $6 + 1
          StrCpy $7 $3 1 9
          StrCpy $8 $3 "" 10
          ${If} $7 != "="
            StrCpy $SettingsProblem "無法辨識的選項「$3」；請寫 /SETTINGS=設定檔的完整路徑"
          ${ElseIf} $8 == ""
            StrCpy $SettingsProblem "/SETTINGS= 後面沒有設定檔的路徑"
          ${Else}
            StrCpy $SettingsFile $8
          ${EndIf}
        ${EndIf}
      ${EndIf}
      StrCpy $3 ""
      StrCpy $5 0
      ${IfThen} $2 == "" ${|} ${Break} ${|}
      ${Continue}
    ${EndIf}
    StrCpy $3 "$3$2"
    StrCpy $5 1
  ${Loop}
  ${If} $6 > 0
  ${AndIf} $4 == 1
    StrCpy $SettingsProblem "命令列的引號沒有成對：$0"
  ${ElseIf} $6 > 1
    StrCpy $SettingsProblem "/SETTINGS 給了不只一次；請只給一個設定檔"
  ${EndIf}
  ${If} $SettingsProblem != ""
    StrCpy $SettingsFile ""
  ${EndIf}
  Pop $8
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; Runs the command line on the stack without a window, its standard output and error into a
; file; sets $ToolExit to its exit code (-1 when it could not start) and $ToolOutput to what it
; wrote (UTF-8, its first kilobyte) or why it could not start.
Var ToolExit
Var ToolOutput
Function RunToCapture
  Exch $0 ; command line
  Push $1 ; file handle
  Push $2 ; STARTUPINFOW
  Push $3 ; PROCESS_INFORMATION
  Push $4
  Push $5 ; the output file
  StrCpy $5 "$PLUGINSDIR\kxtrm-settings-output.txt"
  ; GENERIC_WRITE, shared, CREATE_ALWAYS; the child inherits it as its two outputs.
  System::Call 'kernel32::CreateFileW(w r5, i 0x40000000, i 3, p 0, i 2, i 0x80, p 0) p .r1'
  System::Call 'kernel32::SetHandleInformation(p r1, i 1, i 1)'
  ; STARTUPINFOW (104 bytes, STARTF_USESTDHANDLES) and PROCESS_INFORMATION, laid out for x64.
  System::Call '*(&i4 104, &i4 0, p 0, p 0, p 0, &i4 0, &i4 0, &i4 0, &i4 0, &i4 0, &i4 0, &i4 0, &i4 0x100, &i2 0, &i2 0, &i4 0, p 0, p 0, p r1, p r1) p .r2'
  System::Call '*(p 0, p 0, &i4 0, &i4 0) p .r3'
  ; Handles inherited, CREATE_NO_WINDOW.
  System::Call 'kernel32::CreateProcessW(p 0, w r0, p 0, p 0, i 1, i 0x08000000, p 0, p 0, p r2, p r3) i .r4'
  System::Call 'kernel32::CloseHandle(p r1)'
  ${If} $4 == 0
    System::Call 'kernel32::GetLastError() i .r4'
    StrCpy $ToolExit -1
    StrCpy $ToolOutput "無法執行 $0（Windows 錯誤 $4）"
  ${Else}
    System::Call '*$3(p .r4, p .r1)'
    System::Call 'kernel32::CloseHandle(p r1)'
    System::Call 'kernel32::WaitForSingleObject(p r4, i -1)'
    System::Call 'kernel32::GetExitCodeProcess(p r4, *i .r1)'
    StrCpy $ToolExit $1
    System::Call 'kernel32::CloseHandle(p r4)'
    ; GENERIC_READ, OPEN_EXISTING; the buffer is zeroed, so the text ends within it.
    System::Call 'kernel32::CreateFileW(w r5, i 0x80000000, i 3, p 0, i 3, i 0x80, p 0) p .r1'
    System::Alloc 1001
    Pop $4
    System::Call 'kernel32::ReadFile(p r1, p r4, i 1000, *i 0, p 0)'
    System::Call 'kernel32::CloseHandle(p r1)'
    System::Call 'kernel32::MultiByteToWideChar(i 65001, i 0, p r4, i -1, w .s, i ${NSIS_MAX_STRLEN})'
    Pop $ToolOutput
    System::Free $4
  ${EndIf}
  System::Free $2
  System::Free $3
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; Writes the text on the stack to the installer's standard error when it has one (a deployment
; tool's log, a script's redirection): a console as its own wide characters, else UTF-8.
Function WriteToStandardError
  Exch $0
  Push $1 ; handle
  Push $2 ; length
  Push $3
  Push $4
  System::Call 'kernel32::GetStdHandle(i -12) p .r1'
  ${If} $1 != 0
  ${AndIf} $1 != -1
    StrCpy $0 "kxtrm setup: $0$\r$\n"
    StrLen $2 $0
    System::Call 'kernel32::GetConsoleMode(p r1, *i .r4) i .r3'
    ${If} $3 != 0
      System::Call 'kernel32::WriteConsoleW(p r1, w r0, i r2, *i 0, p 0)'
    ${Else}
      System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w r0, i r2, p 0, i 0, p 0, p 0) i .r3'
      System::Alloc $3
      Pop $4
      System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w r0, i r2, p r4, i r3, p 0, p 0)'
      System::Call 'kernel32::WriteFile(p r1, p r4, i r3, *i 0, p 0)'
      System::Free $4
    ${EndIf}
  ${EndIf}
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

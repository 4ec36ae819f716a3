; Trelvane's Windows installer (NSIS 3, 64-bit Unicode). ./package --windows
; builds it:
;   makensis -DVERSION=1.0 -DVI_VERSION=1.0.0.0 -DSTAGE=<folder> -DOUTFILE=<setup.exe> trelvane.nsi
; (make-installer.sh fills these in)
; STAGE holds what is installed: trelvane.exe, trelvane-cli.exe, the ten
; templates and the user's guide.
;
; It installs for the current user, without administrator rights, into
; %LOCALAPPDATA%\Programs\Trelvane: the programs, the guide and the templates
; together in one folder, the program's folder, where both programs look for
; the templates and where the shop edits them. A copy of each template as
; shipped is kept in its "shipped" subfolder, so a later install or the
; uninstaller can tell a template the shop edited from an untouched one:
; - an upgrade replaces an untouched template; it keeps an edited one and, if
;   the new version differs from the one shipped before, writes it beside it as
;   NAME.new;
; - the uninstaller removes the programs, the guide, the untouched templates
;   and the shipped copies, and leaves the edited templates.

!ifndef VERSION
  !error "makensis -DVERSION=... (the version of the top CMakeLists.txt)"
!endif
!ifndef STAGE
  !error "makensis -DSTAGE=... (the folder of the files to install)"
!endif
!ifndef VI_VERSION
  !define VI_VERSION "${VERSION}.0.0"
!endif
!ifndef SIZE_KB
  !define SIZE_KB 0
!endif
!ifndef OUTFILE
  !define OUTFILE "trelvane-${VERSION}-win64-setup.exe"
!endif

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel user

!define APP "Trelvane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP}"
!define APP_KEY "Software\${APP}"

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
; Signed with Authenticode when ./package --windows --sign gives a
; certificate: the uninstaller as makensis writes it into the installer, and
; the installer once made (sign.sh; the password never on a command line).
!ifdef SIGN_COMMAND
  !uninstfinalize '${SIGN_COMMAND} "%1"' = 0
  !finalize '${SIGN_COMMAND} "%1"' = 0
!endif
InstallDir "$LOCALAPPDATA\Programs\${APP}"
InstallDirRegKey HKCU "${APP_KEY}" "InstallLocation"
BrandingText "${APP} ${VERSION}"

!ifdef ICON
  !define MUI_ICON "${ICON}"
  !define MUI_UNICON "${ICON}"
!endif

VIProductVersion "${VI_VERSION}"
VIAddVersionKey "ProductName" "${APP}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${APP} ${VERSION} setup"
VIAddVersionKey "LegalCopyright" "${APP}"

!include "MUI2.nsh"
!include "LogicLib.nsh"

!define MUI_FINISHPAGE_RUN "$INSTDIR\trelvane.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The ten templates, in the order the program's folder lists them.
!macro FOR_EACH_TEMPLATE MACRO
  !insertmacro ${MACRO} "kavrel.h"
  !insertmacro ${MACRO} "kavrel.f"
  !insertmacro ${MACRO} "fanuc.h"
  !insertmacro ${MACRO} "fanuc.f"
  !insertmacro ${MACRO} "mitsubishi.h"
  !insertmacro ${MACRO} "mitsubishi.f"
  !insertmacro ${MACRO} "siemens.h"
  !insertmacro ${MACRO} "siemens.f"
  !insertmacro ${MACRO} "userdef.h"
  !insertmacro ${MACRO} "userdef.f"
!macroend

; Compares two files byte by byte. Push the two paths; pops "1" when both
; exist and hold the same bytes, else "0". Templates are small.
!macro FILES_EQUAL_FUNCTION PREFIX
Function ${PREFIX}FilesEqual
  Exch $1          ; second path; the caller's $1 on the stack
  Exch
  Exch $0          ; first path; the caller's $0 on the stack
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  StrCpy $6 "0"
  ClearErrors
  FileOpen $2 $0 r
  ${IfNot} ${Errors}
    FileOpen $3 $1 r
    ${IfNot} ${Errors}
      ${Do}
        ClearErrors
        FileReadByte $2 $4
        ${If} ${Errors}
          ; the first file ended: equal when the second ends too
          ClearErrors
          FileReadByte $3 $5
          ${If} ${Errors}
            StrCpy $6 "1"
          ${EndIf}
          ${Break}
        ${EndIf}
        FileReadByte $3 $5
        ${If} ${Errors}
        ${OrIf} $4 != $5
          ${Break}
        ${EndIf}
      ${Loop}
      FileClose $3
    ${EndIf}
    FileClose $2
  ${EndIf}
  StrCpy $1 $6
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $0           ; the caller's $0
  Exch $1          ; the caller's $1 back, the answer on the stack
FunctionEnd
!macroend
!insertmacro FILES_EQUAL_FUNCTION ""
!insertmacro FILES_EQUAL_FUNCTION "un."

; Whether the shop edited an installed template: push its name; pops "1"
; when the program's folder has it and it differs from the copy the last
; install shipped (or there is no such copy), else "0".
!macro EDITED_FUNCTION PREFIX
Function ${PREFIX}TemplateEdited
  Exch $0
  ${If} ${FileExists} "$INSTDIR\$0"
    ${If} ${FileExists} "$INSTDIR\shipped\$0"
      Push "$INSTDIR\$0"
      Push "$INSTDIR\shipped\$0"
      Call ${PREFIX}FilesEqual
      Pop $0
      ${If} $0 == "1"
        StrCpy $0 "0"
      ${Else}
        StrCpy $0 "1"
      ${EndIf}
    ${Else}
      StrCpy $0 "1"
    ${EndIf}
  ${Else}
    StrCpy $0 "0"
  ${EndIf}
  Exch $0
FunctionEnd
!macroend
!insertmacro EDITED_FUNCTION ""
!insertmacro EDITED_FUNCTION "un."

; What an install does with one template whose new version is in
; $PLUGINSDIR\new: push its name; pops "replace" (write the new version as the
; template), "beside" (keep the edited template, write the new version as
; NAME.new) or "keep" (keep the edited template: the new version is the one
; shipped before, or the same as the edited one).
Function TemplateAction
  Exch $0
  Push $1
  Push $0
  Call TemplateEdited
  Pop $1
  ${If} $1 == "0"
    StrCpy $1 "replace"
  ${Else}
    StrCpy $1 "beside"
    Push "$INSTDIR\$0"
    Push "$PLUGINSDIR\new\$0"
    Call FilesEqual
    Pop $1
    ${If} $1 == "1"
      StrCpy $1 "keep"
    ${ElseIf} ${FileExists} "$INSTDIR\shipped\$0"
      Push "$INSTDIR\shipped\$0"
      Push "$PLUGINSDIR\new\$0"
      Call FilesEqual
      Pop $1
      ${If} $1 == "1"
        StrCpy $1 "keep"
      ${Else}
        StrCpy $1 "beside"
      ${EndIf}
    ${Else}
      StrCpy $1 "beside"
    ${EndIf}
  ${EndIf}
  StrCpy $0 $1
  Pop $1
  Exch $0
FunctionEnd

!macro INSTALL_TEMPLATE NAME
  File "/oname=$PLUGINSDIR\new\${NAME}" "${STAGE}\${NAME}"
  Push "${NAME}"
  Call TemplateAction
  Pop $R0
  ${If} $R0 == "replace"
    File "/oname=$INSTDIR\${NAME}" "${STAGE}\${NAME}"
    Delete "$INSTDIR\${NAME}.new"
  ${ElseIf} $R0 == "beside"
    File "/oname=$INSTDIR\${NAME}.new" "${STAGE}\${NAME}"
    DetailPrint "Kept the edited ${NAME}; the new version is beside it as ${NAME}.new"
  ${Else}
    DetailPrint "Kept the edited ${NAME}"
  ${EndIf}
  File "/oname=$INSTDIR\shipped\${NAME}" "${STAGE}\${NAME}"
!macroend

!macro UNINSTALL_TEMPLATE NAME
  Push "${NAME}"
  Call un.TemplateEdited
  Pop $R0
  ${If} $R0 == "0"
    Delete "$INSTDIR\${NAME}"
  ${Else}
    DetailPrint "Left the edited ${NAME}"
  ${EndIf}
  Delete "$INSTDIR\${NAME}.new"
  Delete "$INSTDIR\shipped\${NAME}"
!macroend

Section "Trelvane" SecMain
  SectionIn RO
  InitPluginsDir
  CreateDirectory "$PLUGINSDIR\new"
  SetOutPath "$INSTDIR"
  File "${STAGE}\trelvane.exe"
  File "${STAGE}\trelvane-cli.exe"
  File "${STAGE}\trelvane-help.html"
  CreateDirectory "$INSTDIR\shipped"
  !insertmacro FOR_EACH_TEMPLATE INSTALL_TEMPLATE

  WriteUninstaller "$INSTDIR\uninstall.exe"
  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\trelvane.exe" "" "$INSTDIR\trelvane.exe" 0 \
    SW_SHOWNORMAL "" "Convert .tap programs for the controller"

  WriteRegStr HKCU "${APP_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${APP_KEY}" "Version" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${APP}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\trelvane.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Section "Uninstall"
  Delete "$INSTDIR\trelvane.exe"
  Delete "$INSTDIR\trelvane-cli.exe"
  Delete "$INSTDIR\trelvane-help.html"
  !insertmacro FOR_EACH_TEMPLATE UNINSTALL_TEMPLATE
  RMDir "$INSTDIR\shipped"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${APP}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "${APP_KEY}"
SectionEnd

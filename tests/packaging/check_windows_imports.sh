#!/bin/sh
# A Windows program linked statically imports only DLLs that come with
# Windows: nothing of the compiler's run time (libstdc++, libgcc,
# libwinpthread) has to go beside it.
#   check_windows_imports.sh OBJDUMP PROGRAM.exe...
set -eu
objdump=$1
shift
status=0
for exe in "$@"; do
  dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
  [ -n "$dlls" ] || { echo "FAIL: $exe: no imports found" >&2; status=1; }
  for dll in $dlls; do
    case $(echo "$dll" | tr 'A-Z' 'a-z') in
      kernel32.dll|user32.dll|gdi32.dll|advapi32.dll|shell32.dll|msvcrt.dll|comdlg32.dll|\
      comctl32.dll|ole32.dll|oleaut32.dll|shlwapi.dll|winspool.drv|uxtheme.dll|ws2_32.dll|\
      bcrypt.dll|ntdll.dll|imm32.dll|version.dll|api-ms-win-*) ;;
      *) echo "FAIL: $exe imports $dll, which Windows does not have" >&2; status=1 ;;
    esac
  done
  echo "$(basename "$exe"): $(echo $dlls)"
done
exit $status

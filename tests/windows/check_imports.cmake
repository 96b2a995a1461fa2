cmake_minimum_required(VERSION 3.25)
# The setup must run from a download folder on a bare Windows: it may import
# system DLLs only, and it is a GUI program (no console window).
#   cmake -DOBJDUMP=<objdump> -DEXE=<exe> -P check_imports.cmake
set(system_dlls
    ADVAPI32.dll COMCTL32.dll CRYPT32.dll D3D12.dll D3DCOMPILER_47.dll DWMAPI.dll DXGI.dll GDI32.dll IMM32.dll
    KERNEL32.dll MSVCRT.dll OLE32.dll OLEAUT32.dll OPENGL32.dll SHELL32.dll SHLWAPI.dll USER32.dll UXTHEME.dll
    VERSION.dll WINHTTP.dll WINTRUST.dll WS2_32.dll)
string(TOUPPER "${system_dlls}" system_dlls)

execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "cannot read the headers of ${EXE}")
endif()
if(NOT headers MATCHES "Subsystem[ \t]+00000002")
    message(FATAL_ERROR "${EXE} is not a Windows GUI program")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
if(NOT imports)
    message(FATAL_ERROR "no imports found in ${EXE}")
endif()
foreach(import IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${import}")
    string(TOUPPER "${dll}" dll)
    if(NOT dll IN_LIST system_dlls)
        message(FATAL_ERROR "${EXE} imports ${dll}, which is not a system DLL")
    endif()
    message(STATUS "imports ${dll}")
endforeach()

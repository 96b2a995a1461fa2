cmake_minimum_required(VERSION 3.25)
# The setup runs from a download folder, where anyone may have dropped a file
# named like a DLL. When the process starts Windows looks for an imported DLL
# in the executable's folder first unless the loader knows it by name (a
# known DLL, always taken from the system folder): the setup may import only
# those at load, and loads every other DLL later from the system folder. Of
# the known DLLs it imports at load only the ones every run needs (the
# README names them); user32, gdi32, ole32 and shell32 load when the window
# or the environment report first calls them. It is also a GUI program (no
# console window).
#   cmake -DOBJDUMP=<objdump> -DEXE=<exe> -P check_imports.cmake
set(known_dlls
    ADVAPI32.dll KERNEL32.dll MSVCRT.dll
    # Mapped into every process by the kernel before the loader looks for anything.
    NTDLL.dll)
string(TOUPPER "${known_dlls}" known_dlls)

execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "cannot read the headers of ${EXE}")
endif()
if(NOT headers MATCHES "Subsystem[ \t]+00000002")
    message(FATAL_ERROR "${EXE} is not a Windows GUI program")
endif()
# Only the import tables: the ones the loader reads when the process starts.
string(REGEX MATCH "The Import Tables[^\n]*\n.*" import_tables "${headers}")
string(REGEX REPLACE "\n\n[A-Z][^\n]*\n.*" "" import_tables "${import_tables}")
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${import_tables}")
if(NOT imports)
    message(FATAL_ERROR "no imports found in ${EXE}")
endif()
foreach(import IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${import}")
    string(TOUPPER "${dll}" dll)
    if(NOT dll IN_LIST known_dlls)
        message(FATAL_ERROR "${EXE} imports ${dll} when it starts, which is not one of ${known_dlls}")
    endif()
    message(STATUS "imports ${dll}")
endforeach()

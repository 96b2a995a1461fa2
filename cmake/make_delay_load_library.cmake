cmake_minimum_required(VERSION 3.25)
# Makes a delay-load import library for one DLL from the toolchain's import library:
#   cmake -DNM=<nm> -DDLLTOOL=<dlltool> -DIMPORT_LIBRARY=<lib.a> -DDLL=<name.dll> -DOUTPUT=<lib.a> -P ...
execute_process(COMMAND ${NM} -g ${IMPORT_LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "cannot list the symbols of ${IMPORT_LIBRARY}")
endif()
string(REGEX MATCHALL " I __imp_[A-Za-z0-9_@]+" imports "${symbols}")
if(NOT imports)
    message(FATAL_ERROR "${IMPORT_LIBRARY} imports nothing")
endif()
list(TRANSFORM imports REPLACE " I __imp_" "")
# Some import libraries list interface ids as if the DLL exported them
# (MinGW's liboleacc.a: IID_IAccessible). A delay-load library would make
# each a code stub, and code that takes its address reads machine code as
# the id: they are left out, and the id comes from libuuid or __uuidof.
list(FILTER imports EXCLUDE REGEX "^(IID|LIBID|CLSID)_")
list(REMOVE_DUPLICATES imports)
list(JOIN imports "\n    " exports)
get_filename_component(directory ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${directory})
set(def ${OUTPUT}.def)
file(WRITE ${def} "LIBRARY \"${DLL}\"\nEXPORTS\n    ${exports}\n")
execute_process(COMMAND ${DLLTOOL} --input-def ${def} --dllname ${DLL} --output-delaylib ${OUTPUT}
                RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "dlltool could not make ${OUTPUT}")
endif()

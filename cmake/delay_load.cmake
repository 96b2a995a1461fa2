# DLLs outside the loader's known set are imported late: the program links
# delay-load import libraries for them, so the loader does not look for them
# when the process starts (where Windows would search the executable's folder,
# a download folder anyone can drop a file into). The first call into such a
# DLL loads it by name, and the program restricts name searches to the system
# folder before anything else (wmain).
#
# The libraries are made at build time from the toolchain's own import
# libraries: their exports are read with nm and written to a .def file that
# dlltool turns into a delay-load library.
set(CORVANE_DELAY_LOAD_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/make_delay_load_library.cmake)

# corvane_delay_load(<target> <import library name> <DLL file name>)
# Defines the INTERFACE library <target>, which links the delay-load variant
# of lib<import library name>.a.
function(corvane_delay_load target import_library dll)
    find_library(${target}_IMPORT_LIBRARY ${import_library} REQUIRED)
    set(output ${PROJECT_BINARY_DIR}/delay-load/lib${import_library}-delay.a)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DDLLTOOL=${CMAKE_DLLTOOL}
                -DIMPORT_LIBRARY=${${target}_IMPORT_LIBRARY} -DDLL=${dll} -DOUTPUT=${output}
                -P ${CORVANE_DELAY_LOAD_SCRIPT}
        DEPENDS ${${target}_IMPORT_LIBRARY} ${CORVANE_DELAY_LOAD_SCRIPT}
        COMMENT "Making a delay-load import library for ${dll}"
        VERBATIM)
    add_custom_target(${target}_library DEPENDS ${output})
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${output})
    add_dependencies(${target} ${target}_library)
endfunction()

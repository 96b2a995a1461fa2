cmake_minimum_required(VERSION 3.25)
# Draws the mark again into a scratch folder and compares every bitmap with
# the committed one.
#   cmake -DMARKGEN=<markgen> -DASSETS=<assets folder> -DSCRATCH=<folder> -P check_assets.cmake
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
execute_process(COMMAND ${MARKGEN} ${ASSETS}/corvane-mark.txt ${SCRATCH} RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "markgen failed")
endif()
foreach(name logo-24 logo-32 logo-48 logo-64 logo-72 logo-96 logo-128 window-icon)
    file(SHA256 ${ASSETS}/${name}.raw committed)
    file(SHA256 ${SCRATCH}/${name}.raw drawn)
    if(NOT committed STREQUAL drawn)
        message(FATAL_ERROR "assets/${name}.raw differs from what markgen draws: run tools/markgen again")
    endif()
endforeach()

# The build's trusted publishers, TRUSTED_PUBLISHERS: the signers whose
# installers the setup runs (src/verify/trusted_publisher.h has the rule).
# A list separated by ";", each entry one of
#   subject:CN=<common name>, O=<organisation>[, <TYPE>=<value>…]
#       the signer certificate's whole subject (a "," or "\" inside a value
#       written "\," or "\\")
#   key-sha256:<64 hexadecimal digits>
#       the SHA-256 of the signer certificate's DER SubjectPublicKeyInfo
# or the single word "any", which makes a setup that runs an installer of
# any signer whose signature Windows accepts: said as loudly as an unsigned exe.
# A build of the program with no setting at all fails to configure.
# Also usable as a script: cmake -DTRUSTED_PUBLISHERS=<list> -P trusted_publishers.cmake

# Fails the configuration unless `publishers` is a valid setting; a build
# that makes no program (`for_program` false) may leave it empty.
function(check_trusted_publishers publishers for_program)
    set(forms "subject:CN=<name>, O=<organisation>[, …] or key-sha256:<64 hexadecimal digits>")
    if(publishers STREQUAL "")
        if(for_program)
            message(FATAL_ERROR
                "TRUSTED_PUBLISHERS is not set: the setup must know whose installers it may run. "
                "Give the signers of Corvane's installers (${forms}, several separated by \";\"), "
                "or TRUSTED_PUBLISHERS=any to build a setup that runs any validly signed program.")
        endif()
        return()
    endif()
    if(publishers STREQUAL "any")
        return()
    endif()
    foreach(pin IN LISTS publishers)
        if(pin MATCHES "^key-sha256:([0-9A-Fa-f]*)$")
            string(LENGTH "${CMAKE_MATCH_1}" digits)
            if(digits EQUAL 64)
                continue()
            endif()
        elseif(pin MATCHES "^subject:" AND pin MATCHES "^subject:(.*, *)?[Cc][Nn]=[^,]" AND
               pin MATCHES "^subject:(.*, *)?[Oo]=[^,]")
            continue()
        endif()
        message(FATAL_ERROR "TRUSTED_PUBLISHERS holds \"${pin}\", which is not ${forms}")
    endforeach()
endfunction()

# Sets `any_out` to true or false, `count_out` to the number of pins and
# `list_out` to them as C++ string literals separated by commas, for the
# generated header.
function(trusted_publishers_for_cpp publishers any_out count_out list_out)
    set(literals "")
    if(NOT publishers STREQUAL "any")
        foreach(pin IN LISTS publishers)
            string(REPLACE "\\" "\\\\" pin "${pin}")
            string(REPLACE "\"" "\\\"" pin "${pin}")
            list(APPEND literals "\"${pin}\"")
        endforeach()
    endif()
    list(LENGTH literals count)
    list(JOIN literals ", " literals)
    set(${count_out} ${count} PARENT_SCOPE)
    if(publishers STREQUAL "any")
        set(${any_out} true PARENT_SCOPE)
    else()
        set(${any_out} false PARENT_SCOPE)
    endif()
    set(${list_out} "${literals}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    check_trusted_publishers("${TRUSTED_PUBLISHERS}" TRUE)
endif()

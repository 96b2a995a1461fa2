# The update server's version endpoint must be an https address whose path
# is /api/desktop/version, with no query, no fragment and no credentials.
# Also usable as a script: cmake -DVERSION_ENDPOINT=<address> -P check_version_endpoint.cmake
function(check_version_endpoint endpoint)
    set(host "([A-Za-z0-9.-]+|\\[[0-9A-Fa-f:.]+\\])")
    if(NOT endpoint MATCHES "^https://${host}(:[0-9]+)?/api/desktop/version$")
        message(FATAL_ERROR
            "VERSION_ENDPOINT is \"${endpoint}\", but it must be an https:// address whose path is "
            "/api/desktop/version with no query, for example https://updates.example.com/api/desktop/version")
    endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    check_version_endpoint("${VERSION_ENDPOINT}")
endif()

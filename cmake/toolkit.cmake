# The window toolkit, compiled from the Debian source packages that
# scripts/deps.sh unpacks (nothing third-party lives in the repository), and
# the build-time assets: the UI font subset, the embedded bitmaps and, for
# Windows, the executable's icon.
set(CORVANE_DEPS_SRC "${PROJECT_SOURCE_DIR}/build/deps/src" CACHE PATH
    "Unpacked Debian source packages (make deps)")
set(IMGUI_DIR ${CORVANE_DEPS_SRC}/imgui)
set(GLFW_DIR ${CORVANE_DEPS_SRC}/glfw3)
if(NOT EXISTS ${IMGUI_DIR}/imgui.cpp OR (WIN32 AND NOT EXISTS ${GLFW_DIR}/CMakeLists.txt))
    message(FATAL_ERROR "The toolkit sources are missing under ${CORVANE_DEPS_SRC}: run `make deps` first")
endif()

# ImGui core. No ini or log files, no IME (no text input here), no demo or
# debugging windows.
add_library(imgui_core STATIC
    ${IMGUI_DIR}/imgui.cpp
    ${IMGUI_DIR}/imgui_draw.cpp
    ${IMGUI_DIR}/imgui_tables.cpp
    ${IMGUI_DIR}/imgui_widgets.cpp)
target_include_directories(imgui_core SYSTEM PUBLIC ${IMGUI_DIR})
target_compile_definitions(imgui_core PUBLIC
    IMGUI_DISABLE_OBSOLETE_FUNCTIONS IMGUI_DISABLE_DEMO_WINDOWS IMGUI_DISABLE_METRICS_WINDOW
    IMGUI_DISABLE_WIN32_DEFAULT_IME_FUNCTIONS)
# Third-party code: its warnings are not ours (GCC 12 also reports a false
# -Wstringop-overflow in imgui_draw.cpp).
target_compile_options(imgui_core PRIVATE -w)

# Small tools that run on the build machine, also while cross-compiling.
find_program(HOST_CXX NAMES c++ g++ REQUIRED)
# corvane_host_tool(<name> [LIBS <linker flags>...] [HEADERS <tools/ headers it includes>...])
function(corvane_host_tool name)
    cmake_parse_arguments(PARSE_ARGV 1 tool "" "" "LIBS;HEADERS")
    list(TRANSFORM tool_HEADERS PREPEND ${PROJECT_SOURCE_DIR}/tools/)
    set(tool ${PROJECT_BINARY_DIR}/host-tools/${name})
    add_custom_command(OUTPUT ${tool}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/host-tools
        COMMAND ${HOST_CXX} -std=c++20 -O2 -Wall -o ${tool} ${PROJECT_SOURCE_DIR}/tools/${name}.cpp ${tool_LIBS}
        DEPENDS ${PROJECT_SOURCE_DIR}/tools/${name}.cpp ${tool_HEADERS}
        COMMENT "Building the host tool ${name}"
    VERBATIM)
    set(${name}_TOOL ${tool} PARENT_SCOPE)
endfunction()
corvane_host_tool(embed_binary LIBS -lz HEADERS lznt1.h)

# The UI font: Inter from Debian's fonts-inter, cut down to the scripts a
# setup window can meet (Latin, Greek, Cyrillic, common punctuation).
# Chinese comes from the system's CJK font at run time.
set(INTER_FONT /usr/share/fonts/opentype/inter/Inter-Regular.otf CACHE FILEPATH "The UI font (fonts-inter)")
find_program(PYFTSUBSET pyftsubset REQUIRED)
set(UI_FONT ${PROJECT_BINARY_DIR}/generated/ui-font.otf)
add_custom_command(OUTPUT ${UI_FONT}
    COMMAND ${PYFTSUBSET} ${INTER_FONT} --output-file=${UI_FONT}
            --unicodes=U+0020-007E,U+00A0-017F,U+0370-03FF,U+0400-045F,U+2010-2027,U+2030-203A,U+20AC,U+2122,U+FFFD
            --layout-features= --no-hinting --name-IDs=* --name-languages=* --notdef-outline
    DEPENDS ${INTER_FONT}
    COMMENT "Cutting the UI font down to the glyphs the window can use"
    VERBATIM)

# The bitmaps are packed in a form the system unpacks itself: LZNT1 for
# Windows (ntdll), zlib for the native build.
if(WIN32)
    set(BITMAP_PACKING lznt1)
else()
    set(BITMAP_PACKING zlib)
endif()
set(LOGO_SIZES 24 32 48 64 72 96 128)
set(embedded_files UI_FONT_FILE=${UI_FONT} WINDOW_ICON_BITMAP=${BITMAP_PACKING}:${PROJECT_SOURCE_DIR}/assets/window-icon.raw)
set(embedded_inputs ${UI_FONT} ${PROJECT_SOURCE_DIR}/assets/window-icon.raw)
foreach(size IN LISTS LOGO_SIZES)
    list(APPEND embedded_files LOGO_${size}=${BITMAP_PACKING}:${PROJECT_SOURCE_DIR}/assets/logo-${size}.raw)
    list(APPEND embedded_inputs ${PROJECT_SOURCE_DIR}/assets/logo-${size}.raw)
endforeach()
set(EMBEDDED_ASSETS_SOURCE ${PROJECT_BINARY_DIR}/generated/embedded_assets.cpp)
add_custom_command(OUTPUT ${EMBEDDED_ASSETS_SOURCE}
    COMMAND ${embed_binary_TOOL} ${EMBEDDED_ASSETS_SOURCE} ${embedded_files}
    DEPENDS ${embed_binary_TOOL} ${embedded_inputs}
    COMMENT "Embedding the UI font and the built-in bitmaps"
    VERBATIM)

if(WIN32)
    # GLFW, static. Its bundled MinGW toolchain file is not used: ours names
    # the -posix compilers.
    set(GLFW_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
    set(GLFW_BUILD_TESTS OFF CACHE BOOL "" FORCE)
    set(GLFW_BUILD_DOCS OFF CACHE BOOL "" FORCE)
    set(GLFW_INSTALL OFF CACHE BOOL "" FORCE)
    set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
    add_subdirectory(${GLFW_DIR} ${PROJECT_BINARY_DIR}/glfw EXCLUDE_FROM_ALL)
    target_compile_options(glfw PRIVATE -w)
    # Without GLFW's built-in gamepad database: about 100 KB of mapping text
    # that a window with no gamepad input never reads. Its input.c is compiled
    # from a copy in the build folder, next to a mappings.h with no entries.
    set(glfw_input_dir ${PROJECT_BINARY_DIR}/glfw-input)
    configure_file(${GLFW_DIR}/src/input.c ${glfw_input_dir}/input.c COPYONLY)
    # Written only when it differs, so a new configure rebuilds nothing.
    file(CONFIGURE OUTPUT ${glfw_input_dir}/mappings.h CONTENT "const char* _glfwDefaultMappings[] = {};\n")
    get_target_property(glfw_sources glfw SOURCES)
    list(REMOVE_ITEM glfw_sources input.c)
    list(APPEND glfw_sources ${glfw_input_dir}/input.c)
    set_property(TARGET glfw PROPERTY SOURCES ${glfw_sources})

    # The backends: GLFW, OpenGL 3 and Direct3D 12. The D3D12 one goes through
    # a wrapper (see there) because MinGW's headers lack one of its types.
    add_library(imgui_backends STATIC
        ${IMGUI_DIR}/backends/imgui_impl_glfw.cpp
        ${IMGUI_DIR}/backends/imgui_impl_opengl3.cpp
        ${PROJECT_SOURCE_DIR}/src/platform/win32/imgui_impl_dx12_mingw.cpp)
    target_include_directories(imgui_backends SYSTEM PUBLIC ${IMGUI_DIR}/backends)
    target_link_libraries(imgui_backends PUBLIC imgui_core glfw opengl32 delay_gdi32 delay_user32 delay_d3d12 delay_dxgi delay_d3dcompiler
                                              delay_shell32)
    target_compile_options(imgui_backends PRIVATE -w)

    # The executable's icon group, made from the window-icon bitmap.
    corvane_host_tool(raw_to_ico LIBS -lz)
    set(SETUP_ICON ${PROJECT_BINARY_DIR}/generated/setup.ico)
    add_custom_command(OUTPUT ${SETUP_ICON}
        COMMAND ${raw_to_ico_TOOL} ${PROJECT_SOURCE_DIR}/assets/window-icon.raw ${SETUP_ICON}
        DEPENDS ${raw_to_ico_TOOL} ${PROJECT_SOURCE_DIR}/assets/window-icon.raw
        COMMENT "Making the executable's icon"
    VERBATIM)
endif()

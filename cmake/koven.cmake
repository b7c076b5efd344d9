# koven_library(NAME DIR DEPS...): a static library of every .cpp in DIR that is
# not a test, and, when the folder has *_test.cpp files, a test program for them.
function(koven_library name dir)
    file(GLOB _all CONFIGURE_DEPENDS ${dir}/*.cpp)
    set(_src)
    set(_tests)
    foreach(f ${_all})
        if(f MATCHES "_test\\.cpp$")
            list(APPEND _tests ${f})
        elseif(NOT f MATCHES "_main\\.cpp$" AND NOT f MATCHES "_fuzz\\.cpp$")
            list(APPEND _src ${f})
        endif()
    endforeach()
    add_library(${name} STATIC ${_src})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARGN})
    if(KOVEN_TESTS AND _tests)
        add_executable(${name}_tests ${_tests})
        target_link_libraries(${name}_tests PRIVATE ${name} koven_testsupport GTest::gtest GTest::gtest_main)
        # Parameterised cases are named by their suites; their values print as raw bytes.
        gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
            PROPERTIES ENVIRONMENT "KOVEN_BIN_DIR=${PROJECT_BINARY_DIR}/bin")
    endif()
endfunction()

# Every program goes into one folder, so that koven finds koven-vcr beside itself.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

# A program that may open a window: it loads the window module (and hands it the
# table of what the module calls back, platform/host/window.h).
function(koven_window_program target)
    # No run path: the module is found by its path from the program's own folder, and
    # a run path with an empty entry (which CMake pads one with for the install step)
    # would load libraries from whatever directory the program runs in.
    add_dependencies(${target} koven-window)
endfunction()

# A program started often (the child programs, once an engagement; koven itself,
# once a run of koven-odds) starts faster without loading the C++ runtime as a
# shared library. (Not under the sanitizers, whose runtime expects the shared one.)
function(koven_started_often target)
    if(NOT KOVEN_SANITIZE)
        target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    endif()
endfunction()

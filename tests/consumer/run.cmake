# Installs the build into a fresh prefix, builds the consumer project against it and runs its
# programs.
# Variables: BUILD_DIR (the library's build), SOURCE_DIR (this folder), WORK_DIR, CXX_FLAGS,
# BUILD_TYPE.
file(REMOVE_RECURSE ${WORK_DIR})
foreach(step install configure build run run_minimize)
  if(step STREQUAL install)
    set(command ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix)
  elseif(step STREQUAL configure)
    set(command ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build
        -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
        -DCMAKE_CXX_FLAGS=${CXX_FLAGS})
  elseif(step STREQUAL build)
    set(command ${CMAKE_COMMAND} --build ${WORK_DIR}/build)
  elseif(step STREQUAL run)
    set(command ${WORK_DIR}/build/consumer)
  else()
    set(command ${WORK_DIR}/build/minimize_example)
  endif()
  execute_process(COMMAND ${command} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "consumer ${step} failed: ${result}")
  endif()
endforeach()
# Without CMake: the example host through pkg-config, as a Makefile would build it.
find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${WORK_DIR}/prefix/lib/pkgconfig)
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs tovsearch
                OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know tovsearch")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
# The build's own flags too: a sanitizer build's library needs its runtime in the host.
separate_arguments(build_flags UNIX_COMMAND "${CXX_FLAGS}")
execute_process(COMMAND c++ -std=c++20 ${build_flags} ${SOURCE_DIR}/main.cc ${flags}
                        -Wl,-rpath,${WORK_DIR}/prefix/lib -o ${WORK_DIR}/pkgconfig_host
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the host does not build with pkg-config's flags: ${flags}")
endif()
execute_process(COMMAND ${WORK_DIR}/pkgconfig_host RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the host built with pkg-config failed: ${result}")
endif()

# The program and its man page are installed; the page is well-formed.
if(NOT EXISTS ${WORK_DIR}/prefix/bin/tovsearch)
  message(FATAL_ERROR "bin/tovsearch was not installed")
endif()
execute_process(COMMAND man -l ${WORK_DIR}/prefix/share/man/man1/tovsearch.1
                RESULT_VARIABLE result OUTPUT_VARIABLE page ERROR_VARIABLE warnings)
if(NOT result EQUAL 0 OR NOT page MATCHES "EXIT STATUS" OR NOT page MATCHES "--command")
  message(FATAL_ERROR "the man page does not read: ${result} ${warnings}")
endif()

# Only the public headers are installed.
if(EXISTS ${WORK_DIR}/prefix/include/tovsearch/platform/platform.h)
  message(FATAL_ERROR "an internal header was installed")
endif()

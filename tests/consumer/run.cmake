# Installs the build into a fresh prefix, runs the installed programs and Python package with a
# clean environment (no LD_LIBRARY_PATH: each finds the libraries through its run path), and
# builds hosts against the install with CMake and with pkg-config.
# Variables: BUILD_DIR (the library's build), SOURCE_DIR (this folder), WORK_DIR, CXX_FLAGS,
# BUILD_TYPE, PKGCONFIG_MODULE (cmake/TovsearchPkgConfig.cmake), PC_TEMPLATE (its
# tovsearch.pc.in); when built: MPIEXEC (then tovsearch-mpi and the MPI host run too), PYTHON and
# PYTHON_PACKAGE_DIR (where the package goes, relative to the prefix).
set(prefix ${WORK_DIR}/prefix)

# Runs the command in ARGN; fails the test naming WHAT unless it exits 0. Its stdout goes to
# `out` in the caller.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
                  ERROR_VARIABLE error WORKING_DIRECTORY ${WORK_DIR})
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${output}${error}")
  endif()
  set(out "${output}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# A clean environment: PATH (mpiexec looks up its launchers) and a sanitizer build's options.
set(clean env -i PATH=/usr/bin:/bin)
foreach(name ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS OMPI_MCA_btl)
  if(DEFINED ENV{${name}})
    list(APPEND clean "${name}=$ENV{${name}}")
  endif()
endforeach()
set(tiny_run -f sphere -n 2 --max-evals 200 --seed 1 -q)
run("the installed tovsearch" ${clean} ${prefix}/bin/tovsearch ${tiny_run})
if(NOT out MATCHES "\nevaluations  200\n")
  message(FATAL_ERROR "the installed tovsearch did not make its run:\n${out}")
endif()
if(MPIEXEC)
  set(mpiexec ${clean} OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 ${MPIEXEC}
      --allow-run-as-root --oversubscribe -n 2)
  run("the installed tovsearch-mpi" ${mpiexec} ${prefix}/bin/tovsearch-mpi ${tiny_run})
  if(NOT out MATCHES "\nevaluations  200\n")
    message(FATAL_ERROR "the installed tovsearch-mpi did not make its run:\n${out}")
  endif()
endif()
if(PYTHON)
  set(site ${prefix}/${PYTHON_PACKAGE_DIR})
  run("the installed Python package" ${clean} PYTHONPATH=${site} ${PYTHON} -c
      "import tovsearch\nprint(tovsearch.__file__)\nprint(tovsearch.minimize(lambda x: float(x[0] ** 2), [(-1, 1)], seed=1, maxfev=50).nfev)")
  if(NOT out STREQUAL "${site}/tovsearch/__init__.py\n50\n")
    message(FATAL_ERROR "the installed Python package is not the one that ran: ${out}")
  endif()
endif()

# The CMake package: the host of the core classes in strict C++17, the Minimize example in C++20
# through tovsearch::minimize.
run("consumer configure" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_CXX_FLAGS=${CXX_FLAGS})
run("consumer build" ${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run("consumer run" ${WORK_DIR}/build/consumer)
run("minimize_example run" ${WORK_DIR}/build/minimize_example)
run("kinds_example run" ${WORK_DIR}/build/kinds_example)

# Without CMake: hosts built with pkg-config's flags, as a Makefile would, in the C++ standard
# the .pc file names.
find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
# The build's own flags too: a sanitizer build's library needs its runtime in the host.
separate_arguments(build_flags UNIX_COMMAND "${CXX_FLAGS}")
# NAME MODULE SOURCE [FLAGS...]: builds SOURCE into WORK_DIR/NAME with the flags of MODULE.
function(build_with_pkgconfig name module source)
  run("pkg-config ${module}" ${PKG_CONFIG} --cflags --libs ${module})
  separate_arguments(flags UNIX_COMMAND "${out}")
  run("pkg-config ${module}'s standard" ${PKG_CONFIG} --variable=cxx_standard ${module})
  string(STRIP "${out}" standard)
  run("the ${name} built with pkg-config's flags for ${module}"
      c++ -std=c++${standard} ${ARGN} ${build_flags} ${source} ${flags}
      -Wl,-rpath,${prefix}/lib -o ${WORK_DIR}/${name})
endfunction()
# The core host strictly: no warning in C++17 (MPI's own headers are not held to that).
build_with_pkgconfig(pkgconfig_host tovsearch ${SOURCE_DIR}/main.cc
                     -Wall -Wextra -Wpedantic -Werror)
run("the host built with pkg-config" ${WORK_DIR}/pkgconfig_host)
if(MPIEXEC)
  build_with_pkgconfig(pkgconfig_mpi_host tovsearch_mpi ${SOURCE_DIR}/mpi_host.cc)
  run("the MPI host built with pkg-config" ${mpiexec} ${WORK_DIR}/pkgconfig_mpi_host)
endif()

# In a multiarch layout the .pc file sits one level deeper and still finds the prefix.
include(${PKGCONFIG_MODULE})
set(PROJECT_VERSION 0)
set(multiarch ${prefix}/lib/x86_64-linux-gnu)
tovsearch_configure_pkgconfig(${PC_TEMPLATE} ${multiarch}/pkgconfig/tovsearch.pc
                              lib/x86_64-linux-gnu include)
set(ENV{PKG_CONFIG_PATH} ${multiarch}/pkgconfig)
foreach(variable_and_place "libdir;${multiarch}" "includedir;${prefix}/include")
  list(GET variable_and_place 0 variable)
  list(GET variable_and_place 1 place)
  run("pkg-config's ${variable} in a multiarch layout"
      ${PKG_CONFIG} --variable=${variable} tovsearch)
  string(STRIP "${out}" found)
  file(REAL_PATH "${found}" found)
  if(NOT found STREQUAL place)
    message(FATAL_ERROR "in a multiarch layout pkg-config's ${variable} is ${found}, not ${place}")
  endif()
endforeach()

# The man page is installed and well-formed.
execute_process(COMMAND man -l ${prefix}/share/man/man1/tovsearch.1
                RESULT_VARIABLE result OUTPUT_VARIABLE page ERROR_VARIABLE warnings)
if(NOT result EQUAL 0 OR NOT page MATCHES "EXIT STATUS" OR NOT page MATCHES "--command")
  message(FATAL_ERROR "the man page does not read: ${result} ${warnings}")
endif()

# Only the public headers are installed.
if(EXISTS ${prefix}/include/tovsearch/platform/platform.h)
  message(FATAL_ERROR "an internal header was installed")
endif()

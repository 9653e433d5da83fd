# cmake --install of the build into a fresh prefix, then the package imports from there with
# PYTHONPATH=<prefix>/<package dir> and finds the library through its run path.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
                RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "cmake --install failed")
endif()
set(ENV{PYTHONPATH} ${WORK_DIR}/prefix/${PACKAGE_DIR})
execute_process(
  COMMAND ${PYTHON} -c "import tovsearch; print(tovsearch.__file__); print(tovsearch.minimize(lambda x: float(x[0] ** 2), [(-1, 1)], seed=1, maxfev=50).nfev)"
  WORKING_DIRECTORY ${WORK_DIR}
  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(failed OR NOT out STREQUAL "${WORK_DIR}/prefix/${PACKAGE_DIR}/tovsearch/__init__.py\n50\n")
  message(FATAL_ERROR "the installed package did not run: ${out} ${err}")
endif()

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
# Only the public headers are installed.
if(EXISTS ${WORK_DIR}/prefix/include/tovsearch/platform/platform.h)
  message(FATAL_ERROR "an internal header was installed")
endif()

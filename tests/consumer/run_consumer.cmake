# Configures, builds and runs the consumer game in one mode (cmake -P script).
# package: installs this build into a fresh prefix first and finds quillon there.
# CONSUMER_COMPILE_FLAGS and CONSUMER_LINK_FLAGS carry a sanitized build's flags (else empty).
function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    list(JOIN ARGV " " command)
    message(FATAL_ERROR "failed (${result}): ${command}")
  endif()
endfunction()

set(work "${CONSUMER_WORK_DIR}/${CONSUMER_MODE}")
file(REMOVE_RECURSE "${work}")
set(configure ${CMAKE_COMMAND} -S "${CONSUMER_SOURCE_DIR}" -B "${work}/build" -G "${CONSUMER_GENERATOR}"
    -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER} -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DQUILLON_CONSUMER_MODE=${CONSUMER_MODE}
    "-DCMAKE_C_FLAGS=${CONSUMER_COMPILE_FLAGS}" "-DCMAKE_CXX_FLAGS=${CONSUMER_COMPILE_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_LINK_FLAGS}")
if(CONSUMER_MODE STREQUAL "package")
  run(${CMAKE_COMMAND} --install "${QUILLON_BUILD_DIR}" --prefix "${work}/prefix")
  run(${configure} "-DCMAKE_PREFIX_PATH=${work}/prefix")
else()
  run(${configure} "-DQUILLON_SOURCE_DIR=${QUILLON_SOURCE_DIR}")
endif()
run(${CMAKE_COMMAND} --build "${work}/build" --target consumer)
run("${work}/build/consumer")

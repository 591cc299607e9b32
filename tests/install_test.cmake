# Installs into a scratch prefix and converts the example tape with the
# installed binary.
set(prefix "${BUILD_DIR}/install-test")
file(REMOVE_RECURSE "${prefix}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
foreach(installed bin/corvella share/man/man1/corvella.1.gz share/doc/corvella/copyright)
  if(NOT EXISTS "${prefix}/${installed}")
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()
file(COPY "${SOURCE_DIR}/examples/hello.tap" DESTINATION "${prefix}/work")
execute_process(COMMAND "${prefix}/bin/corvella" hello.tap WORKING_DIRECTORY "${prefix}/work"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out)
file(SIZE "${prefix}/work/hello.mdr" size)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "" OR NOT size EQUAL 137923)
  message(FATAL_ERROR "installed binary: status ${rc}, output '${out}', image ${size} bytes")
endif()
file(REMOVE_RECURSE "${prefix}")

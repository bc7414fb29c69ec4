# Installs the build into a scratch prefix and imports the installed package from outside the build tree.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(prefix ${WORK}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix} RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed")
endif()
set(ENV{PYTHONPATH} ${prefix}/${DIR})
execute_process(COMMAND ${PYTHON} -c
                        "import numpy, vek; assert vek.__file__.startswith('${prefix}'); print(vek.version()['variant'], vek.median(numpy.eye(5, dtype=numpy.uint8)).sum())"
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed package does not import:\n${out}\n${err}")
endif()
message(STATUS "installed package: ${out}")

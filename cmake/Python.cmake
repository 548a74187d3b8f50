# The Python module is built by default when a Python with its development
# files, numpy and pybind11 are all there: a machine without them still builds
# everything else. Asked for explicitly (-DGAMMAEVAL_PYTHON=ON), a missing
# piece is an error instead.
set(GAMMAEVAL_PYTHON_MISSING "")
find_package(Python 3.8 COMPONENTS Interpreter Development.Module QUIET)
if(NOT Python_FOUND)
  set(GAMMAEVAL_PYTHON_MISSING "a Python 3 interpreter with its development files (python3-dev)")
else()
  find_package(pybind11 2.6 CONFIG QUIET)
  if(NOT pybind11_FOUND)
    set(GAMMAEVAL_PYTHON_MISSING "pybind11 (pybind11-dev)")
  else()
    # numpy is needed at run time only, but a module that cannot take an
    # array is no use; look for it with the interpreter the tests will use.
    execute_process(COMMAND ${Python_EXECUTABLE} -c "import numpy"
                    RESULT_VARIABLE gammaeval_numpy_rc OUTPUT_QUIET ERROR_QUIET)
    if(NOT gammaeval_numpy_rc EQUAL 0)
      set(GAMMAEVAL_PYTHON_MISSING
          "numpy for ${Python_EXECUTABLE} (python3-numpy; or pick another interpreter with -DPython_EXECUTABLE=...)")
    endif()
  endif()
endif()

if(GAMMAEVAL_PYTHON_MISSING STREQUAL "")
  set(gammaeval_python_default ON)
else()
  set(gammaeval_python_default OFF)
endif()
option(GAMMAEVAL_PYTHON "Build the Python module gammaeval into build/python/" ${gammaeval_python_default})

if(GAMMAEVAL_PYTHON AND NOT GAMMAEVAL_PYTHON_MISSING STREQUAL "")
  message(FATAL_ERROR "GAMMAEVAL_PYTHON needs ${GAMMAEVAL_PYTHON_MISSING}")
elseif(NOT GAMMAEVAL_PYTHON AND NOT GAMMAEVAL_PYTHON_MISSING STREQUAL "")
  message(STATUS "Python module not built: no ${GAMMAEVAL_PYTHON_MISSING}")
elseif(GAMMAEVAL_PYTHON)
  message(STATUS "Python module built for ${Python_EXECUTABLE} (${Python_VERSION})")
endif()

# The parts of the build beyond the module and the tool. The tests and the
# benchmarks are each AUTO (built when what they need is found; configuring
# says so when it is not), ON (what they need must be found) or OFF. The
# fuzzers are a build of their own (GADR_FUZZ).

set(GADR_TESTS AUTO CACHE STRING "Build the tests: AUTO (when GoogleTest is found), ON or OFF")
set(GADR_BENCHMARKS AUTO CACHE STRING
  "Build the benchmark program: AUTO (when Google Benchmark and SQLite are found), ON or OFF")
set_property(CACHE GADR_TESTS GADR_BENCHMARKS PROPERTY STRINGS AUTO ON OFF)
# The Windows leg builds GoogleTest from source with the cross toolchain.
set(GADR_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
  "GoogleTest's source tree, built with the cross toolchain on the Windows leg")

# Sets <part>_ENABLED from the part's setting; `missing` names what was not
# found, empty when everything was.
function(gadr_decide part missing)
  string(TOUPPER "${${part}}" setting)
  if(NOT setting MATCHES "^(AUTO|ON|OFF)$")
    message(FATAL_ERROR "${part} is AUTO, ON or OFF, not \"${${part}}\"")
  endif()
  if(setting STREQUAL "OFF")
    set(enabled OFF)
  elseif(missing STREQUAL "")
    set(enabled ON)
  elseif(setting STREQUAL "ON")
    message(FATAL_ERROR "${part} is ON, but ${missing}")
  else()
    message(WARNING "${part}: not built: ${missing} (-D${part}=ON makes this an error)")
    set(enabled OFF)
  endif()
  set(${part}_ENABLED ${enabled} PARENT_SCOPE)
endfunction()

if(GADR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR WIN32)
    message(FATAL_ERROR "the fuzzers need clang's libFuzzer on the Linux leg: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
endif()

set(missing "")
if(WIN32)
  if(NOT EXISTS ${GADR_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
    set(missing "GoogleTest's sources are not in GADR_GOOGLETEST_SOURCE_DIR (${GADR_GOOGLETEST_SOURCE_DIR})")
  endif()
else()
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    set(missing "GoogleTest is not found (Debian: libgtest-dev)")
  endif()
endif()
gadr_decide(GADR_TESTS "${missing}")

# The benchmarks measure the Linux leg only: on the Windows leg AUTO means OFF.
set(missing "")
if(WIN32)
  set(missing "the benchmarks are built on the Linux leg only")
  string(TOUPPER "${GADR_BENCHMARKS}" setting)
  if(setting STREQUAL "AUTO")
    set(GADR_BENCHMARKS OFF)
  endif()
else()
  find_package(benchmark QUIET)
  find_package(SQLite3 QUIET)
  if(NOT benchmark_FOUND)
    list(APPEND missing "Google Benchmark is not found (Debian: libbenchmark-dev)")
  endif()
  if(NOT SQLite3_FOUND)
    list(APPEND missing "SQLite is not found (Debian: libsqlite3-dev)")
  endif()
  list(JOIN missing ", " missing)
endif()
gadr_decide(GADR_BENCHMARKS "${missing}")
unset(missing)
unset(setting)

# Helpers that turn a source folder into a library and its mirror under tests/
# into one GoogleTest executable, so adding a file never needs a CMake edit.

set(PELMORA_WARNINGS -Wall -Wextra -Wpedantic -Werror=return-type)
# GCC 12 at -O3 reports impossible overlaps inside std::string assignments of
# literals (a known false positive of that release); the other builds are clean.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND PELMORA_WARNINGS -Wno-restrict)
endif()

# The test programs' own sources: their compile is most of a build. They
# keep line tables, so that a failure's trace (a sanitizer's too) still names
# file and line, without the rest of the debug information; in an optimised
# build they are optimised only as far as pays for itself in a run. The
# libraries and programs they test keep the build's own flags.
set(PELMORA_TEST_COMPILE_OPTIONS $<$<CONFIG:RelWithDebInfo,Release>:-O1> $<$<CONFIG:Debug,RelWithDebInfo,Release>:-g1>)

# Reading the same library, Qt and GoogleTest headers again for every source
# file is most of a build: the sources of a library or test program are
# compiled a few to a unit. -DCMAKE_UNITY_BUILD=OFF compiles them one by one,
# which rebuilds less after an edit of one file.
function(pelmora_batched_sources target)
  if(DEFINED CMAKE_UNITY_BUILD AND NOT CMAKE_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  # A source's own types live in its unnamed namespace; in a batch the file is
  # an included one, which GCC would otherwise warn about for every test.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# pelmora_folder_library(<target> <folder> [RECURSE] [QT] [DEPS <targets>...] [EXCLUDE <names>...])
# QT: the library uses Qt (moc on, resources compiled); its tests get a QApplication.
function(pelmora_folder_library target folder)
  cmake_parse_arguments(ARG "RECURSE;QT" "" "DEPS;EXCLUDE" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  endif()
  if(ARG_QT)
    file(GLOB qrc CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.qrc)
    file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    list(APPEND sources ${qrc} ${headers})
  endif()
  foreach(name ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "/${name}$")
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    # A folder with nothing to compile yet still takes part in the dependency chain.
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(${target} INTERFACE PELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  else()
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_definitions(${target} PUBLIC PELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    target_compile_options(${target} PRIVATE ${PELMORA_WARNINGS})
    pelmora_batched_sources(${target})
    if(ARG_QT)
      set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON)
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY PELMORA_LIBRARIES ${target})
  set_property(GLOBAL PROPERTY PELMORA_FOLDER_${target} ${folder})
  set_property(GLOBAL PROPERTY PELMORA_RECURSE_${target} ${ARG_RECURSE})
  set_property(GLOBAL PROPERTY PELMORA_QT_${target} ${ARG_QT})
endfunction()

# pelmora_folder_tests(<library>): tests/<folder of library>/**/*.cpp -> test_<library>
function(pelmora_folder_tests lib)
  get_property(folder GLOBAL PROPERTY PELMORA_FOLDER_${lib})
  get_property(recurse GLOBAL PROPERTY PELMORA_RECURSE_${lib})
  get_property(qt GLOBAL PROPERTY PELMORA_QT_${lib})
  if(recurse)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp)
  endif()
  if(NOT sources)
    return()
  endif()
  if(lib STREQUAL "pelmora_platform")
    set(exe test_platform)
  else()
    set(exe test_${lib})
  endif()
  if(qt)
    # Widgets need a QApplication: one shared main creates it before the tests run.
    file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.h)
    add_executable(${exe} ${sources} ${headers} ${PROJECT_SOURCE_DIR}/tests/support/qt_gtest_main.cpp
                   ${PROJECT_SOURCE_DIR}/tests/support/private_settings_folder.cpp)
    set_target_properties(${exe} PROPERTIES AUTOMOC ON)
    target_link_libraries(${exe} PRIVATE ${lib} Qt6::Test GTest::gtest GTest::gmock)
  else()
    add_executable(${exe} ${sources} ${PROJECT_SOURCE_DIR}/tests/support/private_settings_folder.cpp)
    target_link_libraries(${exe} PRIVATE ${lib} GTest::gtest GTest::gtest_main GTest::gmock)
  endif()
  target_compile_options(${exe} PRIVATE ${PELMORA_WARNINGS} ${PELMORA_TEST_COMPILE_OPTIONS})
  target_compile_definitions(${exe} PRIVATE PELMORA_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  pelmora_batched_sources(${exe})
  set(env "")
  set(qtenv "")
  if(qt)
    set(env ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    set(qtenv ";QT_QPA_PLATFORM=offscreen")
  endif()
  if(PELMORA_TEST_SHARDS GREATER 0)
    # The program runs its tests in a few processes, each taking its share:
    # a sanitized process costs far more to start and end than most tests
    # take to run.
    foreach(shard RANGE 1 ${PELMORA_TEST_SHARDS})
      math(EXPR index "${shard} - 1")
      set(name ${exe}_${shard}_of_${PELMORA_TEST_SHARDS})
      add_test(NAME ${name} COMMAND ${exe})
      set_tests_properties(${name} PROPERTIES TIMEOUT 1800
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${PELMORA_TEST_SHARDS};GTEST_SHARD_INDEX=${index}${qtenv}")
    endforeach()
  else()
    gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ${env})
  endif()
endfunction()

# pelmora_benchmarks(<libraries>...): bench/*.cpp -> bench_<base>, each one executable.
function(pelmora_benchmarks)
  set(lib ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/*.cpp)
  # A benchmark named *_muparser measures muParser beside our engine, when it is installed.
  pkg_check_modules(MUPARSER QUIET IMPORTED_TARGET muparser)
  foreach(src ${sources})
    get_filename_component(base ${src} NAME_WE)
    string(REGEX REPLACE "^bench_" "" base ${base})
    if(base MATCHES "_muparser$" AND NOT MUPARSER_FOUND)
      continue()
    endif()
    add_executable(bench_${base} ${src})
    target_link_libraries(bench_${base} PRIVATE ${lib} benchmark::benchmark benchmark::benchmark_main)
    if(base MATCHES "_muparser$")
      target_link_libraries(bench_${base} PRIVATE PkgConfig::MUPARSER)
    endif()
    target_compile_options(bench_${base} PRIVATE ${PELMORA_WARNINGS})
  endforeach()
endfunction()

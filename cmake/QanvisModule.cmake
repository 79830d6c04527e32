include(GoogleTest)

# qanvis_tests(<name> [GUI] [PREFIX <prefix>] [ROOT <dir>] [SUBDIRS <dirs...>] LIBS <libs...>): every
# tests/*.cpp (and tests/<dir>/*.cpp of each SUBDIRS folder) of the calling module in one GoogleTest
# program (ROOT names another tests folder, for tests that need a layer above their module); ctest runs
# each of its cases on its own, as <name>.<Suite>.<Case> (<prefix>.<Suite>.<Case> with PREFIX, for a
# part of a module that has a test program of its own). GUI marks GUI tests (ctest label "gui"): they run
# offscreen with the harness of tools/testsupport/GuiTestEnv.h, which fixes style, DPI and font,
# and save their screenshots in the module's build folder.
function(qanvis_tests name)
  if(NOT QANVIS_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "GUI" "PREFIX;ROOT" "LIBS;SUBDIRS" ${ARGN})
  set(_prefix ${name})
  if(ARG_PREFIX)
    set(_prefix ${ARG_PREFIX})
  endif()
  set(_root ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  if(ARG_ROOT)
    set(_root ${ARG_ROOT})
  endif()
  set(_dirs ${_root})
  foreach(_sub ${ARG_SUBDIRS})
    list(APPEND _dirs ${_root}/${_sub})
  endforeach()
  set(_srcs)
  foreach(_dir ${_dirs})
    file(GLOB _found CONFIGURE_DEPENDS ${_dir}/*.cpp)
    list(APPEND _srcs ${_found})
  endforeach()
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name}_tests ${_srcs})
  target_link_libraries(${name}_tests PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_include_directories(${name}_tests PRIVATE ${_dirs} ${CMAKE_SOURCE_DIR}/tools/testsupport)
  target_compile_definitions(${name}_tests PRIVATE
    QANVIS_TEST_DATA="${_root}/data"
    QANVIS_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # The test programs' own code needs no optimiser and only line tables: half the compile time of
  # -O2 -g, and a failure's backtrace still names file and line. The code under test keeps the
  # build type's flags in its libraries.
  target_compile_options(${name}_tests PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-Og -g1>)
  # Each test case is a ctest test of its own, "<name>.<Suite>.<Case>", listed from the program
  # when it is built.
  gtest_discover_tests(${name}_tests
    TEST_PREFIX "${_prefix}."
    TEST_LIST ${name}_TESTS
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 600)
  # A list value cannot pass through the discovery's PROPERTIES, so the environment is set on the
  # discovered tests by a script ctest reads after them.
  # No sandbox switch for the web engine: the web views set up the engine as the program runs.
  set(_env "QT_QPA_PLATFORM=offscreen;TZ=Europe/Berlin")
  set(_labels "")
  if(ARG_GUI)
    string(APPEND _env ";QT_FONT_DPI=96;QT_ENABLE_HIGHDPI_SCALING=0;QANVIS_SCREENSHOT_DIR=${CMAKE_CURRENT_BINARY_DIR}")
    set(_labels " LABELS gui")
  endif()
  set(_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_test_environment.cmake)
  file(WRITE ${_script}
    "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT \"${_env}\"${_labels})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_script})
endfunction()

# qanvis_library(<name> [SUBDIRS <dirs...>] SOURCES ... LIBS ...): a shared library from the
# module's sources, those of its folder and of each SUBDIRS folder (whose headers are public too).
function(qanvis_library name)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES;SUBDIRS" ${ARGN})
  set(_dirs ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(_sub ${ARG_SUBDIRS})
    list(APPEND _dirs ${CMAKE_CURRENT_SOURCE_DIR}/${_sub})
  endforeach()
  set(_srcs)
  foreach(_dir ${_dirs})
    file(GLOB _found CONFIGURE_DEPENDS ${_dir}/*.cpp)
    list(APPEND _srcs ${_found})
  endforeach()
  add_library(${name} SHARED ${_srcs} ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${_dirs})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  # The libraries of tools/ serve the tests only; the others go into the package.
  file(RELATIVE_PATH _where ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT _where MATCHES "^tools/")
    install(TARGETS ${name} LIBRARY DESTINATION ${QANVIS_INSTALL_LIBDIR})
  endif()
endfunction()

find_package(Threads REQUIRED)

# The resource compiler: turns a module's resource folder into a source file (tools/rescomp).
if(NOT TARGET qanvis_rescomp)
  add_executable(qanvis_rescomp ${CMAKE_CURRENT_LIST_DIR}/../tools/rescomp/rescomp.cpp)
endif()

# qanvis_resources(<target> <folder>): compiles the module's resource folder (string tables
# strings.de.txt / strings.en.txt, images listed in images.txt) into the target, which registers
# them when it is loaded. The target links PlatformBase.
function(qanvis_resources target folder)
  get_filename_component(_dir ${folder} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB_RECURSE _inputs CONFIGURE_DEPENDS ${_dir}/*)
  get_target_property(_type ${target} TYPE)
  set(_flags)
  if(_type STREQUAL "EXECUTABLE")
    set(_flags --program)
  endif()
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  add_custom_command(OUTPUT ${_out}
    COMMAND qanvis_rescomp ${target} ${_dir} ${_out} ${_flags}
    DEPENDS qanvis_rescomp ${_inputs}
    COMMENT "Compiling the resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${_out})
  target_link_libraries(${target} PRIVATE PlatformBase)
endfunction()

# Common settings for the project's own targets.
function(tarnhold_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # GCC 12, optimising, warns of an overlapping copy inside the standard
  # library's string code where it inlines "text" + std::string: a false
  # warning about the library's own code, which -Werror turns into a failed
  # release build. Later GCCs do not give it; the debug trees keep it.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Wno-restrict>)
  endif()
  if(TARNHOLD_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# A platform layer: one shared object per layer, one copy per process.
function(tarnhold_platform_layer name)
  add_library(${name} SHARED ${ARGN})
  tarnhold_target_options(${name})
endfunction()

# One GoogleTest binary per folder, with the tests' own helpers
# (platform/testing); every test carries its subsystem's label.
# tarnhold_test_binary(<name> [LABEL <label>] SOURCES ... LIBS ... [ENV var=value ...])
# makes the target <name>_tests; the label defaults to <name>. Each test
# runs in a process of its own, and the binary runs once more whole
# (<name>_tests.whole, label "whole").
function(tarnhold_test_binary name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL ${name})
  endif()
  set(target ${name}_tests)
  add_executable(${target} ${T_SOURCES})
  tarnhold_target_options(${target})
  target_link_libraries(${target} PRIVATE ${T_LIBS} tarnhold_testing GTest::gtest GTest::gmock GTest::gtest_main)
  set(props LABELS ${T_LABEL})
  if(T_ENV)
    list(APPEND props ENVIRONMENT "${T_ENV}")
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
  # The same tests once more, all in one process: a test that changes what
  # the whole process holds puts it back, so the order of tests never
  # decides an outcome.
  add_test(NAME ${target}.whole COMMAND ${target} --gtest_brief=1)
  set_tests_properties(${target}.whole PROPERTIES LABELS "${T_LABEL};whole")
  if(T_ENV)
    set_tests_properties(${target}.whole PROPERTIES ENVIRONMENT "${T_ENV}")
  endif()
endfunction()

# A module: a shared object that links storage's object files and exports
# only its C entry points. WITHOUT_STORAGE: a module built on the platform
# layers alone.
# tarnhold_module(<target> [WITHOUT_STORAGE] SOURCES ... EXPORTS name ... [LIBS ...])
function(tarnhold_module target)
  cmake_parse_arguments(M "WITHOUT_STORAGE" "" "SOURCES;EXPORTS;LIBS" ${ARGN})
  add_library(${target} SHARED ${M_SOURCES})
  tarnhold_target_options(${target})
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  list(JOIN M_EXPORTS "; " exported)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports)
  file(WRITE ${script} "{\n  global: ${exported};\n  local: *;\n};\n")
  target_link_options(${target} PRIVATE "-Wl,--version-script=${script}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
  if(M_WITHOUT_STORAGE)
    target_link_libraries(${target} PRIVATE ${M_LIBS})
  else()
    target_link_libraries(${target} PRIVATE storage_objects ${M_LIBS})
  endif()
endfunction()

# A program that reaches this computer's host daemon and the others' through
# the host link (platform/host): the link is loaded with it, whatever of it
# the program names itself, so that the layers find it (platform/win32/
# hostlink.h).
set(CMAKE_LINK_LIBRARY_USING_tarnhold_needed "LINKER:--push-state,--no-as-needed" "<LINK_ITEM>" "LINKER:--pop-state")
set(CMAKE_LINK_LIBRARY_USING_tarnhold_needed_SUPPORTED TRUE)
function(tarnhold_reaches_host target)
  target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:tarnhold_needed,tarnhold_host>")
endfunction()

# The programs and modules a test runs: each one's built file as the
# definition <TOOL>_PATH (upper case, "-" as "_"), built before the test.
function(tarnhold_tool_paths target)
  foreach(tool IN LISTS ARGN)
    string(TOUPPER "${tool}" name)
    string(REPLACE "-" "_" name "${name}")
    target_compile_definitions(${target} PRIVATE ${name}_PATH="$<TARGET_FILE:${tool}>")
  endforeach()
  add_dependencies(${target} ${ARGN})
endfunction()

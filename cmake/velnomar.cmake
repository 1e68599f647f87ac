# Helpers that keep each module's CMake to a line or two.
# A module is a folder of sources (globbed, so adding a file needs no CMake edit),
# a static library, and optionally a folder of GoogleTest files.

function(velnomar_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion)
  if(VELNOMAR_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# velnomar_library(<name> DIRS <dir>... [DEPS <target>...] [INCLUDES <dir>...])
function(velnomar_library name)
  cmake_parse_arguments(A "" "" "DIRS;DEPS;INCLUDES" ${ARGN})
  set(srcs)
  foreach(d IN LISTS A_DIRS)
    file(GLOB_RECURSE s CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.c)
    list(APPEND srcs ${s})
  endforeach()
  if(NOT srcs)
    message(STATUS "module ${name}: no sources yet")
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${A_INCLUDES})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${A_INCLUDES})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  velnomar_warnings(${name})
endfunction()

# Where the tests find the source tree, the developer tool, the console program
# and the desktop window's test probe, and where they leave screenshots and
# other artifacts: VELNOMAR_SOURCE_DIR, VELNOMAR_DEVTOOL, VELNOMAR_CLI,
# VELNOMAR_WINDOW_PROBE and VELNOMAR_ARTIFACT_DIR name C strings
# defined in one generated file, so that no test object holds an absolute path
# and the compiler cache serves them to a checkout in any folder.
function(velnomar_test_paths)
  set(src ${PROJECT_BINARY_DIR}/generated/test_paths.cpp)
  file(GENERATE OUTPUT ${src} CONTENT
"#include \"velnomar/testsupport/test_paths.h\"
extern \"C\" const char velnomar_test_source_dir[] = \"${PROJECT_SOURCE_DIR}\";
extern \"C\" const char velnomar_test_devtool[] = \"$<TARGET_FILE:velnomar-devtool>\";
extern \"C\" const char velnomar_test_cli[] = \"$<TARGET_FILE:velnomar-cli>\";
extern \"C\" const char velnomar_test_artifact_dir[] = \"${PROJECT_BINARY_DIR}/test-artifacts\";
extern \"C\" const char velnomar_test_window_probe[] = \"$<TARGET_FILE:velnomar-window-probe>\";
")
  add_library(velnomar_test_paths STATIC ${src})
  set(header ${PROJECT_SOURCE_DIR}/tools/testsupport/include/velnomar/testsupport/test_paths.h)
  target_include_directories(velnomar_test_paths PUBLIC ${PROJECT_SOURCE_DIR}/tools/testsupport/include)
  target_compile_options(velnomar_test_paths INTERFACE "SHELL:-include ${header}")
  target_compile_definitions(velnomar_test_paths INTERFACE VELNOMAR_SOURCE_DIR=velnomar_test_source_dir
                             VELNOMAR_DEVTOOL=velnomar_test_devtool VELNOMAR_CLI=velnomar_test_cli
                             VELNOMAR_ARTIFACT_DIR=velnomar_test_artifact_dir
                             VELNOMAR_WINDOW_PROBE=velnomar_test_window_probe)
endfunction()

# The allocator settings of the test programs' own processes
# (tools/testsupport/allocator): linked as an object, so that its initializer
# runs in every test program.
function(velnomar_test_allocator)
  add_library(velnomar_test_allocator OBJECT ${PROJECT_SOURCE_DIR}/tools/testsupport/allocator/test_allocator.cpp)
  velnomar_warnings(velnomar_test_allocator)
endfunction()

# The python3 the tests and their scripts start: the system's (/usr/bin, which
# scripts/setup.sh installs with the python3-* packages some oracles import),
# else the first on PATH resolved to the interpreter itself. A version
# manager's shim found first on PATH runs a chain of shell scripts at every
# start (about 0.4 s of processor time, against 0.03 s), and the tests start
# python some hundreds of times. A folder of the build tree holds a python3
# link to it; VELNOMAR_TEST_ENV puts that folder first on every test's PATH
# (set_tests_properties(... ENVIRONMENT_MODIFICATION ${VELNOMAR_TEST_ENV})).
# Configure-time scripts run VELNOMAR_PYTHON3 itself.
function(velnomar_test_python)
  find_program(VELNOMAR_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT VELNOMAR_PYTHON3)
    find_program(VELNOMAR_PYTHON3 NAMES python3)
  endif()
  set(dir ${PROJECT_BINARY_DIR}/test-bin)
  set(VELNOMAR_TEST_ENV "PATH=path_list_prepend:${dir}" PARENT_SCOPE)
  file(REMOVE ${dir}/python3)
  if(VELNOMAR_PYTHON3)
    execute_process(COMMAND ${VELNOMAR_PYTHON3} -c "import sys; print(sys.executable)"
                    OUTPUT_VARIABLE exe RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(rc EQUAL 0 AND EXISTS "${exe}")
      file(MAKE_DIRECTORY ${dir})
      file(CREATE_LINK ${exe} ${dir}/python3 SYMBOLIC)
    endif()
  endif()
endfunction()

# velnomar_tests(<name> DIR <dir> DEPS <target>... [LOCK <resource>] [LONG <regex>])
# One GoogleTest executable per folder; each test is a CTest test. LOCK keeps
# its tests from running at the same time as other tests holding that lock
# (such as those that start an X server each). LONG matches the names of the
# tests that take tens of seconds: a parallel CTest run starts them first, so
# that they do not hold up its end (CTest has no timings of its own yet in a
# fresh tree).
function(velnomar_tests name)
  if(NOT VELNOMAR_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "DIR;LOCK;LONG" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${A_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  # Tests may use the shared test kit of tools/ and higher libraries' fixtures:
  # the include-order check leaves them out.
  set_property(TARGET ${name} PROPERTY VELNOMAR_TEST ON)
  target_link_libraries(${name} PRIVATE ${A_DEPS} velnomar_testsupport velnomar_test_paths velnomar_test_allocator
                        GTest::gtest_main GTest::gmock)
  add_dependencies(${name} velnomar-devtool)
  velnomar_warnings(${name})
  # The test code itself needs no more than -O1 (the libraries it drives keep
  # their own optimisation): a quarter less compile time for a test file.
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++ 12 at -O3 reports false -Wstringop-overflow on vector growth inside
    # test tables that build many small vectors; the libraries keep it on.
    target_compile_options(${name} PRIVATE -Wno-stringop-overflow)
  endif()
  set(props TIMEOUT 600 ENVIRONMENT_MODIFICATION ${VELNOMAR_TEST_ENV})
  if(A_LOCK)
    list(APPEND props RESOURCE_LOCK ${A_LOCK})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  if(A_LONG)
    # Read by CTest after the list of discovered tests, which it walks.
    set(cost_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_long.cmake)
    file(WRITE ${cost_file}
         "foreach(t IN LISTS ${name}_TESTS)\n"
         "  if(t MATCHES [==[${A_LONG}]==])\n"
         "    set_tests_properties(\"\${t}\" PROPERTIES COST 500)\n"
         "  endif()\n"
         "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${cost_file})
  endif()
endfunction()

# Files that may use SSE4.2/POPCNT: only the codec's hot translation units, which
# nothing calls before the processor check has passed.
function(velnomar_hot_sources)
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "-msse4.2;-mpopcnt")
endfunction()

# The link graph for the include-order check (tools/include_order): one line a
# target of the tree, "<target> <library folder> <test|-> <dep>=<folder> ...",
# for every target it links that the tree defines (imported packages left out).
# Called once, at the end of the top-level CMakeLists, when every target exists.
function(velnomar_target_folder target out)  # the library folder a target is defined in; "." for the top level
  get_target_property(dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
  string(REGEX REPLACE "/.*" "" folder "${rel}")
  if(folder STREQUAL "")
    set(folder .)
  endif()
  set(${out} ${folder} PARENT_SCOPE)
endfunction()
function(velnomar_write_link_graph file)
  set(dirs ${PROJECT_SOURCE_DIR})
  set(targets)
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(t DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(sub DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND targets ${t})
    list(APPEND dirs ${sub})
  endwhile()
  set(lines "")
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "UTILITY")
      continue()
    endif()
    velnomar_target_folder(${t} folder)
    get_target_property(is_test ${t} VELNOMAR_TEST)
    set(kind -)
    if(is_test)
      set(kind test)
    endif()
    set(deps)
    foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(libs ${t} ${prop})
      if(NOT libs)
        continue()
      endif()
      foreach(lib IN LISTS libs)
        # A PRIVATE dependency of a static library reaches its users as $<LINK_ONLY:name>.
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
        if(NOT TARGET ${lib})
          continue()
        endif()
        get_target_property(imported ${lib} IMPORTED)
        if(imported)
          continue()
        endif()
        velnomar_target_folder(${lib} lib_folder)
        list(APPEND deps "${lib}=${lib_folder}")
      endforeach()
    endforeach()
    list(REMOVE_DUPLICATES deps)
    list(JOIN deps " " deps)
    string(APPEND lines "${t} ${folder} ${kind} ${deps}\n")
  endforeach()
  file(WRITE ${file} "${lines}")
endfunction()

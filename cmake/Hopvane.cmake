# Warnings and sanitizers for every target of the project.
set(HOP_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
    -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough -Wformat=2)
if(HOPVANE_WERROR)
  list(APPEND HOP_WARNINGS -Werror)
endif()
# GCC 12 at -O3 warns -Wrestrict inside libstdc++'s operator+(const char*, std::string&&), with
# copies of exabytes at negative offsets: a false positive of that compiler. Tests and
# benchmarks make names that way all over (tests/ and bench/ add these); the program does not.
set(HOP_TOOL_WARNINGS)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND HOP_TOOL_WARNINGS -Wno-restrict)
endif()

if(HOPVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# hop_target_defaults(<target>): warnings, include root and generated headers.
function(hop_target_defaults target)
  target_compile_options(${target} PRIVATE ${HOP_WARNINGS})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
endfunction()

# hop_library(<name> [SHARED] DIRS <dir>... [EXCLUDE <regex>] [LIBS <lib>...])
# Collects the sources of the given folders (not recursive) into one library.
function(hop_library name)
  cmake_parse_arguments(ARG "SHARED" "EXCLUDE" "DIRS;LIBS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(APPEND sources ${found})
  endforeach()
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(NOT sources)
    # A layer that has no sources yet still carries its include paths and dependencies.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
    return()
  endif()
  if(ARG_SHARED)
    add_library(${name} SHARED ${sources})
  else()
    add_library(${name} STATIC ${sources})
  endif()
  hop_target_defaults(${name})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# hop_test(<name> DIRS <dir>... LIBS <lib>... [RESOURCE_LOCK <name>...]): one GoogleTest
# program for a test folder. Programs that share a process-wide resource of the one Xvfb
# display (the clipboard: "clipboard") name it, so ctest never runs them at the same time.
# Every test program starts with HOME and the XDG folders pointed at a fresh temporary
# folder (tests/support/TestMain.cpp), so no test touches the real home.
function(hop_test name)
  cmake_parse_arguments(ARG "" "" "DIRS;LIBS;SOURCES;RESOURCE_LOCK" ${ARGN})
  set(sources ${ARG_SOURCES})
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  hop_target_defaults(${name})
  target_link_libraries(${name} PRIVATE hop_test_support ${ARG_LIBS} GTest::gmock GTest::gtest)
  set(props TIMEOUT 300)
  if(ARG_RESOURCE_LOCK)
    list(JOIN ARG_RESOURCE_LOCK "\\;" locks)
    list(APPEND props RESOURCE_LOCK "${locks}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

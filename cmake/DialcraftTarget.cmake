# Common settings for the project's own targets: warnings, sanitizers, include root.
function(dialcraft_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # GCC 12 reports false -Wrestrict positives inside libstdc++'s string code when optimising.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(DIALCRAFT_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # A program is linked again when the list that orders its functions changes.
  if(DIALCRAFT_SIGNIN_ORDER)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${DIALCRAFT_SIGNIN_ORDER})
  endif()
  get_target_property(type ${target} TYPE)
  if(DIALCRAFT_PACK_RELOCATIONS AND type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
    target_link_options(${target} PRIVATE LINKER:--pack-dyn-relocs=relr)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:relrversion>)
  endif()
  if(DIALCRAFT_ASAN)
    # Line tables are all a sanitizer report needs (functions, files, lines); full debug
    # information only makes the sanitizer build's objects and links bigger and slower.
    # Undefined behaviour stops the program, so a test that runs into it fails instead of
    # printing a report nobody reads. Misaligned access is left out: x86 performs it, our only
    # casts of memory are to socket addresses and netlink headers, which the system aligns, and
    # its check on every load and store costs a third of the build's compile time.
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize=alignment
      -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g1)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# dialcraft_module(name OWNER target DIR_DEFINE macro SOURCES ... LIBS ...): a module of the
# program, a shared object that a process opens the first time it needs it (ProgramModule), so that
# the libraries it links (`LIBS`, nothing of the program's) are mapped only then. Built and
# installed with `OWNER`, whose code learns the module's build folder as `macro`.
function(dialcraft_module name)
  cmake_parse_arguments(ARG "" "OWNER;DIR_DEFINE" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src/core)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  # Every symbol it needs comes from its own libraries: it loads into any program. A sanitized
  # build's runtime comes with the program, so there the module leaves its symbols to it.
  if(NOT DIALCRAFT_ASAN AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    target_link_options(${name} PRIVATE LINKER:-z,defs)
  endif()
  dialcraft_target_options(${name})
  install(TARGETS ${name} LIBRARY DESTINATION lib/dialcraft)
  add_dependencies(${ARG_OWNER} ${name})
  target_compile_definitions(${ARG_OWNER} PRIVATE
    ${ARG_DIR_DEFINE}="$<TARGET_FILE_DIR:${name}>")
endfunction()

# dialcraft_library(name SOURCES ... LIBS ...): a static library of the project rooted at src/.
function(dialcraft_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src/core ${PROJECT_SOURCE_DIR}/src
    ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  dialcraft_target_options(${name})
endfunction()

# dialcraft_test(name LABEL unit|integration|gui [ISOLATED] SOURCES ... LIBS ...): a GoogleTest
# binary whose cases are registered with CTest one by one. In the sanitizer build a process start
# costs most of a second (shadow memory, registering every instrumented global, the leak scan of
# the data at exit) against milliseconds for most cases, so there the binary runs as one test,
# its cases one after another; ISOLATED keeps one process per case for binaries whose cases
# depend on a fresh process (what is loaded or set once per process).
function(dialcraft_test name)
  cmake_parse_arguments(ARG "ISOLATED" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} testsupport GTest::gmock GTest::gtest_main)
  dialcraft_target_options(${name})
  if(ARG_LABEL STREQUAL "unit" AND TARGET unit_tests)
    add_dependencies(unit_tests ${name})
  endif()
  if(DIALCRAFT_ASAN AND NOT ARG_ISOLATED)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 900)
  else()
    gtest_discover_tests(${name}
      NO_PRETTY_VALUES
      PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT}
      DISCOVERY_TIMEOUT 30)
  endif()
endfunction()

# Build helpers shared by every directory of the project.

# The registry file of this build tree. Every server the build makes is registered
# into it, so programs and tests run from the build tree find their servers.
set(QX_BUILD_REGISTRY "${CMAKE_BINARY_DIR}/registry" CACHE INTERNAL "")

# qx_server(<name> SOURCES <class table source> [CORE <core library>]
#           [OUTPUT_NAME <file name without .so>] [TEST])
#
# Makes the in-process server <name>: a shared library of its class table (the source
# that uses QX_COM_SERVER) over <core library>, which carries the server's code so that
# tests can link it directly. Only the server's entry points are visible outside the
# library. After each build the server registers itself into the build's registry.
# A TEST server exists for the tests only and is not installed.
function(qx_server name)
  cmake_parse_arguments(ARG "TEST" "CORE;OUTPUT_NAME" "SOURCES" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_CORE} qx_com)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
  if(ARG_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
  endif()
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND qx_regsvr --registry "${QX_BUILD_REGISTRY}" "$<TARGET_FILE:${name}>"
    COMMENT "Registering ${name}"
    VERBATIM)
  if(NOT ARG_TEST)
    install(TARGETS ${name} LIBRARY DESTINATION .)
    set_property(GLOBAL APPEND PROPERTY QX_INSTALLED_SERVERS ${name})
  endif()
endfunction()

# qx_core_library(<name> SOURCES ...)
#
# A static library with a server's code; its symbols stay hidden in the server.
function(qx_core_library name)
  add_library(${name} STATIC ${ARGN})
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()

# qx_test(<name> SOURCES ... [LIBS ...] [MAIN <library>] [SERIAL] [ONE_AT_A_TIME])
#
# A GoogleTest program whose cases run as separate CTest tests. The test main points
# QUOLVANIX_REGISTRY at the build's registry (see tests/support); MAIN names another
# main library (the console's tests run theirs, tests/console). SERIAL keeps the
# program's cases from running beside other tests (for tests that change shared host
# state such as network namespaces). ONE_AT_A_TIME keeps the program's cases from
# running beside each other (for cases that share a folder beside the program) while
# other tests still run in parallel. Each case is labelled with the program's name, so
# that a run can pick programs (ctest -L).
function(qx_test name)
  if(NOT QX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "SERIAL;ONE_AT_A_TIME" "MAIN" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_MAIN)
    set(ARG_MAIN qx_test_main)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} qx_test_support ${ARG_MAIN} GTest::gmock)
  set(props TIMEOUT 300 LABELS ${name})
  if(ARG_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  if(ARG_ONE_AT_A_TIME)
    list(APPEND props RESOURCE_LOCK ${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
endfunction()

# qx_bench(<name> SOURCES ... [LIBS ...])
function(qx_bench name)
  if(NOT QX_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
endfunction()

# Lays out the install folder, after every program and server is installed: the Reports,
# Tmp and System folders, the shipped database when the folder has none yet (an existing
# one holds the administrator's profiles and history), every server registered in the
# registry, and the folder recorded as the registry value Path. Called once, after every
# directory.
function(qx_lay_out_install_folder)
  get_property(servers GLOBAL PROPERTY QX_INSTALLED_SERVERS)
  set(lines "")
  foreach(server IN LISTS servers)
    string(APPEND lines "$<TARGET_FILE_NAME:${server}>\n")
  endforeach()
  # The installed servers' file names, one a line.
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/servers.list" CONTENT "${lines}")
  install(CODE "set(QX_SHIPPED_DATABASE \"${QX_SHIPPED_DATABASE}\")
    set(QX_SERVER_LIST \"${CMAKE_BINARY_DIR}/servers.list\")")
  install(CODE [[
    set(home "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
    file(MAKE_DIRECTORY "${home}/Reports" "${home}/Tmp" "${home}/System")
    if(NOT EXISTS "${home}/Quolvanix.mdb")
      file(COPY "${QX_SHIPPED_DATABASE}" DESTINATION "${home}"
           FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
    endif()
    file(STRINGS "${QX_SERVER_LIST}" servers)
    foreach(server IN LISTS servers)
      execute_process(COMMAND "${home}/regsvr" "${home}/${server}" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
    execute_process(COMMAND "${home}/setting" Path "${home}/" COMMAND_ERROR_IS_FATAL ANY)
  ]])
endfunction()

# tarn_extension(Name [NOINSTALL] sources...): an extension module, the same function in the interpreter's own
# tree (ext/<Name>/) and in a project of its own that found the installed interpreter with find_package(Tarn).
#
# - The shared object is built against the interface headers alone into the build's lib/auto/<Name>/<Name>.so,
#   where the loader looks for it under each directory of @INC.
# - The script half, every .tmd under the calling directory's lib/ (lib/<Name>.tmd, lib/<Name>/Part.tmd...), is
#   copied into the build's lib/ beside it.
# - Every t/*.t of the calling directory becomes a test, run by the script runner with the build's library
#   on the search path.
# - Both halves are installed into the library (lib/tarn5 under the install prefix) unless NOINSTALL is given,
#   as it is for modules made only for the tests.
#
# Set before including this file: TARN_API_INCLUDE_DIRS (the interface headers), TARN_INSTALL_LIBDIR (the
# library, relative to the install prefix), TARN_TEST_RUNNER (t/run_tests.sh) and TARN_TEST_PROGRAM (the tarn
# that runs the tests); in the interpreter's own tree TARN_OWN_SOURCE_DIR too. TARN_TEST_LIB, when set, is put on the tests' search path with TARN5LIB (a program
# that is not this build's own does not look in this build's lib/).
function(tarn_extension name)
  cmake_parse_arguments(PARSE_ARGV 1 ext "NOINSTALL" "" "")
  add_library(${name} MODULE ${ext_UNPARSED_ARGUMENTS})
  target_include_directories(${name} PRIVATE ${TARN_API_INCLUDE_DIRS})
  target_compile_features(${name} PRIVATE cxx_std_20)
  if(TARGET tarn_api_headers)
    add_dependencies(${name} tarn_api_headers)
  endif()
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib/auto/${name})
  if(NOT ext_NOINSTALL)
    install(TARGETS ${name} LIBRARY DESTINATION ${TARN_INSTALL_LIBDIR}/auto/${name})
  endif()

  # The interpreter's own top directory holds its library and tests, not a module's.
  if(TARN_OWN_SOURCE_DIR AND CMAKE_CURRENT_SOURCE_DIR STREQUAL TARN_OWN_SOURCE_DIR)
    return()
  endif()
  # A folder that builds more than one shared object has its script halves and tests taken once.
  get_property(scanned DIRECTORY PROPERTY TARN_EXTENSION_SCANNED)
  if(scanned)
    return()
  endif()
  set_property(DIRECTORY PROPERTY TARN_EXTENSION_SCANNED TRUE)
  set(srclib ${CMAKE_CURRENT_SOURCE_DIR}/lib)
  file(GLOB_RECURSE halves CONFIGURE_DEPENDS ${srclib}/*.tmd)
  set(copies)
  foreach(half ${halves})
    file(RELATIVE_PATH rel ${srclib} ${half})
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/lib/${rel}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${half} ${CMAKE_BINARY_DIR}/lib/${rel}
      DEPENDS ${half})
    list(APPEND copies ${CMAKE_BINARY_DIR}/lib/${rel})
    if(NOT ext_NOINSTALL)
      get_filename_component(reldir ${rel} DIRECTORY)
      install(FILES ${half} DESTINATION ${TARN_INSTALL_LIBDIR}/${reldir})
    endif()
  endforeach()
  if(copies)
    add_custom_target(${name}_script_half ALL DEPENDS ${copies})
    add_dependencies(${name} ${name}_script_half)
  endif()

  file(GLOB scripts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/t/*.t)
  foreach(script ${scripts})
    file(RELATIVE_PATH tname ${CMAKE_SOURCE_DIR} ${script})
    add_test(NAME ${tname} COMMAND ${TARN_TEST_RUNNER} ${TARN_TEST_PROGRAM} ${script})
    if(TARN_TEST_LIB)
      set_tests_properties(${tname} PROPERTIES ENVIRONMENT "TARN5LIB=${TARN_TEST_LIB}")
    endif()
  endforeach()
endfunction()

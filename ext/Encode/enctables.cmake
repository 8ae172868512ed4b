# tarn_enctables(Name setlist): generates <Name>_tables.inc in the module's build directory from the list of sets (see
# tools/mkenctables.cpp), with the character maps and the module's own mapping files as sources, and lets
# the module's sources find it and encode.h.
function(tarn_enctables name setlist)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}_tables.inc)
  file(GLOB maps CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/maps/*.map)
  add_custom_command(OUTPUT ${out}
    COMMAND tarn_mkenctables ${CMAKE_CURRENT_SOURCE_DIR}/${setlist} ${TARN_CHARMAP_DIR} ${CMAKE_CURRENT_SOURCE_DIR} ${out}
    DEPENDS tarn_mkenctables ${CMAKE_CURRENT_SOURCE_DIR}/${setlist} ${maps})
  add_custom_target(${name}_tables DEPENDS ${out})
  add_dependencies(${name} ${name}_tables)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_BINARY_DIR} ${CMAKE_SOURCE_DIR}/ext/Encode)
endfunction()

# tarn_table_module(Name): a module that carries nothing but tables: Name.cpp, the shared registration
# routine and the tables of Name.encs.
function(tarn_table_module name)
  tarn_extension(${name} ${name}.cpp ${CMAKE_SOURCE_DIR}/ext/Encode/encreg.cpp)
  tarn_enctables(${name} ${name}.encs)
endfunction()

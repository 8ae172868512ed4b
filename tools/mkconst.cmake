# tarn_constants(target tables|switch LIST NAME): a module's constants generated from the plain list of
# names LIST by tools/mkconst.cpp into <list's name>_<mode>.inc in the calling directory's build folder,
# which the target's sources include: NAME is the package of the tables or the function of the switch.
add_executable(tarn_mkconst ${CMAKE_CURRENT_LIST_DIR}/mkconst.cpp)
function(tarn_constants target mode list name)
  get_filename_component(list ${list} ABSOLUTE)
  get_filename_component(stem ${list} NAME_WE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${stem}_${mode}.inc)
  add_custom_command(OUTPUT ${out} COMMAND tarn_mkconst ${mode} ${list} ${out} ${name} DEPENDS tarn_mkconst ${list})
  add_custom_target(${target}_${stem}_${mode} DEPENDS ${out})
  add_dependencies(${target} ${target}_${stem}_${mode})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

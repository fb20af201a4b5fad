# Places the shipped data beside a program: Data/ as <exe dir>/Data (the
# program data folder "ExeData") and the translation tables as
# <exe dir>/Lang/local_<code>.json, where the program looks for them.
# The copy runs on every build, so edited data reaches the program.
function(orv_stage_data target)
  add_custom_target(${target}_data ALL
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/Data $<TARGET_FILE_DIR:${target}>/Data
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/Data/Lang $<TARGET_FILE_DIR:${target}>/Lang
    COMMENT "Placing the shipped data beside ${target}"
    VERBATIM)
  add_dependencies(${target} ${target}_data)
endfunction()

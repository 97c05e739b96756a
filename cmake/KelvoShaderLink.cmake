# Links a vertex and a pixel shader file with glslangValidator (cmake -P), so a stage-to-stage mismatch fails the
# build: separable programs are never link-checked by GL. glslangValidator takes the stage from the file name, so
# the pair is copied to .vert/.frag names first. Arguments: -DVALIDATOR -DVS -DPS -DWORK -DSTAMP.
file(MAKE_DIRECTORY "${WORK}")
get_filename_component(vsName "${VS}" NAME_WE)
get_filename_component(psName "${PS}" NAME_WE)
set(vert "${WORK}/${vsName}-${psName}.vert")
set(frag "${WORK}/${vsName}-${psName}.frag")
configure_file("${VS}" "${vert}" COPYONLY)
configure_file("${PS}" "${frag}" COPYONLY)
execute_process(COMMAND "${VALIDATOR}" -l "${vert}" "${frag}" RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(REMOVE "${vert}" "${frag}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Shader pair ${vsName}.vs + ${psName}.ps does not link:\n${out}")
endif()
file(TOUCH "${STAMP}")

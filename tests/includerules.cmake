# Proves the build's include check: a tree holding includes across the lines of the real rules
# fails it and names each one, and the same tree with only allowed includes passes.
#   cmake -DRULES=... -DCHECK=... -DWORK=... -P includerules.cmake
cmake_minimum_required(VERSION 3.20)

function(write_probe relative header)
  file(WRITE "${WORK}/${relative}" "// A probe of the include rules.\n#include \"${header}\"\n")
endfunction()

function(run_check result output)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK} -DRULES=${RULES} -P ${CHECK}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result} "${code}" PARENT_SCOPE)
  set(${output} "${out}${err}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK}")
# Forbidden: the machine including a program folder, the converter the engine, the mixer a module,
# the module model a mixing loop, a machine room against its arrows, the driver the mixer's insides.
set(forbidden
    "pc/hw/probe.cpp|player/player.h"
    "pc/host/probe.cpp|pc/dos/dos.h"
    "converter/probe.cpp|engine/engine.h"
    "converter/probe.h|sblaster/sblaster.h"
    "mixer/probe.cpp|module/module.h"
    "module/probe.cpp|mixer/mixloops.h"
    "sblaster/probe.cpp|mixer/mixloops.h")
foreach(pair IN LISTS forbidden)
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 file)
  list(GET pair 1 header)
  write_probe("${file}" "${header}")
endforeach()
run_check(code out)
if(code EQUAL 0)
  message(FATAL_ERROR "the check passed a tree of forbidden includes:\n${out}")
endif()
foreach(pair IN LISTS forbidden)
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 file)
  list(GET pair 1 header)
  string(FIND "${out}" "${file} includes \"${header}\"" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check did not name ${file} including ${header}:\n${out}")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
write_probe("pc/hw/probe.cpp" "pc/host/audio.h")
write_probe("converter/probe.cpp" "module/module.h")
write_probe("mixer/probe.cpp" "pc/pc.h")
write_probe("sblaster/probe.cpp" "mixer/devicelink.h")
write_probe("player/probe.cpp" "sblaster/sblaster.h")
run_check(code out)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the check refused allowed includes:\n${out}")
endif()
file(REMOVE_RECURSE "${WORK}")

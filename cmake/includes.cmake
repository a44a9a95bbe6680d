# The include rules, checked as part of every build: each source folder includes only the folders
# (or single headers) its CMakeLists.txt declares with klv_may_include, and its own. An include of
# "a/b/c.h" is allowed when "a/b/c.h" or "a/b" is declared; a folder's subfolders follow the rule
# of the deepest folder that declares one.
#
#   cmake -DSOURCE_DIR=... -DRULES=... [-DSTAMP=...] -P includes.cmake
#
# RULES holds one line per folder: the folder, then what it may include, separated by blanks.

cmake_minimum_required(VERSION 3.20)

file(STRINGS "${RULES}" rule_lines)
set(rule_folders "")
foreach(line IN LISTS rule_lines)
  string(STRIP "${line}" line)
  string(REGEX REPLACE "[ \t]+" ";" words "${line}")
  list(POP_FRONT words folder)
  list(APPEND rule_folders "${folder}")
  set("allowed_${folder}" ${words} "${folder}")
endforeach()

# The deepest declared folder that holds a file, or "" when none does.
function(klv_rule_folder relative result)
  set(best "")
  set(best_length 0)
  foreach(folder IN LISTS rule_folders)
    string(LENGTH "${folder}/" length)
    string(SUBSTRING "${relative}" 0 ${length} head)
    if(head STREQUAL "${folder}/" AND length GREATER best_length)
      set(best "${folder}")
      set(best_length ${length})
    endif()
  endforeach()
  set(${result} "${best}" PARENT_SCOPE)
endfunction()

set(failures 0)
foreach(folder IN LISTS rule_folders)
  file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.h")
  foreach(source IN LISTS sources)
    klv_rule_folder("${source}" owner)
    if(NOT owner STREQUAL folder)
      continue()
    endif()
    file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(include IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${include}")
      get_filename_component(header_folder "${header}" DIRECTORY)
      if(header_folder STREQUAL "")
        continue() # beside the including file, in its own folder
      endif()
      set(allowed ${allowed_${folder}})
      if(NOT header IN_LIST allowed AND NOT header_folder IN_LIST allowed)
        string(JOIN ", " shown ${allowed})
        message("include rules: ${source} includes \"${header}\", across a line: ${folder}/ may include "
                "only ${shown}")
        math(EXPR failures "${failures} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "include rules: ${failures} forbidden include(s)")
endif()
if(DEFINED STAMP)
  file(TOUCH "${STAMP}")
endif()

# The folder-layer check run on copies of src/, its graph and the guide's
# table: the copy as it is keeps to the layers; with one edge added that the
# table does not give (an include, with or without its link), with the table
# naming a folder the row does not link, or with an edge up that the table
# and the links both give, the check must fail and name the fault.
#
#   cmake -DSRC=<src> -DGRAPH=<graph> -DTABLE=<HACKING.md> -DCHECK=<folder_layers.cmake> -DWORK=<folder> -P folder_layers_probe.cmake
cmake_minimum_required(VERSION 3.20)

file(READ ${TABLE} table)

# Runs the check on a fresh copy of src/ whose file `file` (relative to src/,
# "" for none) gets the line `include`, with `graph` and `tabletext`;
# `expect` is PASS or a text the failure must show.
function(probe name file include graph tabletext expect)
  set(dir ${WORK}/${name})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  file(COPY ${SRC}/ DESTINATION ${dir}/src)
  if(file)
    file(APPEND ${dir}/src/${file} "\n${include}\n")
  endif()
  file(WRITE ${dir}/HACKING.md "${tabletext}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSRC=${dir}/src "-DGRAPH=${graph}" -DTABLE=${dir}/HACKING.md -P ${CHECK}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect STREQUAL "PASS")
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${name}: the check failed on a tree that keeps to the layers:\n${out}${err}")
    endif()
  elseif(status EQUAL 0)
    message(FATAL_ERROR "${name}: the check passed:\n${out}${err}")
  else()
    string(REGEX REPLACE "[ \t\n]+" " " flat "${err}")  # as printed, the message is wrapped
    string(FIND "${flat}" "${expect}" at)
    if(at LESS 0)
      message(FATAL_ERROR "${name}: the check failed without \"${expect}\":\n${err}")
    endif()
  endif()
  file(REMOVE_RECURSE ${dir})
endfunction()

# One row's list of folders in the graph and in the table, with `to` added.
function(with_edge from to graph_out table_out)
  string(REGEX REPLACE "(^|\\|)${from}:([^|]*)" "\\1${from}:\\2,${to}" g "${GRAPH}")
  string(REGEX REPLACE "(\n\\| `src/${from}` \\|[^\n]*\\| )([^|\n]*) \\|" "\\1\\2, ${to} |" t "${table}")
  set(${graph_out} "${g}" PARENT_SCOPE)
  set(${table_out} "${t}" PARENT_SCOPE)
endfunction()

file(GLOB increment_srcs RELATIVE ${SRC} ${SRC}/increment/*.cpp)
list(GET increment_srcs 0 increment_src)
file(GLOB common_srcs RELATIVE ${SRC} ${SRC}/common/*.cpp)
list(GET common_srcs 0 common_src)
set(up "#include \"simfile/simfile.hpp\"")

with_edge(increment simfile linked_graph tabled)
with_edge(common increment cycle_graph cycle_table)
with_edge(control textio unused_graph wider_table)

probe(AsItIs "" "" "${GRAPH}" "${table}" PASS)
probe(IncludedAndLinked ${increment_src} "${up}" "${linked_graph}" "${table}"
      "the table gives src/increment")
probe(IncludedOnly ${increment_src} "${up}" "${GRAPH}" "${table}" "is not among the folders of increment")
probe(TableNamesMore "" "" "${GRAPH}" "${wider_table}" "the table gives src/control")
probe(EdgeUp ${common_src} "#include \"increment/increment.hpp\"" "${cycle_graph}" "${cycle_table}"
      "an arrow points up")
message(STATUS "the folder-layer check refuses every edge the table does not give")

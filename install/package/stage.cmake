# Stages the package's deliverables: each file of LIST ("NAME<TAB>PATH" a
# line, "<TAB>binary" after a module of custom actions) is copied into
# STAGE as NAME, its RUNPATH made $ORIGIN, so that in the installation
# folder it finds the layers beside it. Every layer of this tree that an
# installed file needs must be staged too; a module of custom actions runs
# inside the installer, whose layers it uses.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}")
file(STRINGS "${LIST}" lines)
set(staged "")
foreach(line IN LISTS lines)
  string(REPLACE "\t" ";" fields "${line}")
  list(GET fields 0 name)
  list(GET fields 1 path)
  list(LENGTH fields count)
  file(COPY_FILE "${path}" "${STAGE}/${name}")
  file(RPATH_SET FILE "${STAGE}/${name}" NEW_RPATH "$ORIGIN")
  if(count EQUAL 2)
    list(APPEND staged "${STAGE}/${name}")
  endif()
endforeach()

file(GET_RUNTIME_DEPENDENCIES
  LIBRARIES ${staged}
  DIRECTORIES "${STAGE}"
  RESOLVED_DEPENDENCIES_VAR resolved
  UNRESOLVED_DEPENDENCIES_VAR unresolved
  PRE_INCLUDE_REGEXES "^libtarnhold_"
  PRE_EXCLUDE_REGEXES ".*")
foreach(library IN LISTS unresolved)
  message(SEND_ERROR "the package lacks ${library}, which a deliverable needs")
endforeach()
foreach(library IN LISTS resolved)
  if(NOT library MATCHES "^${STAGE}/")
    get_filename_component(name "${library}" NAME)
    message(SEND_ERROR "the package lacks ${name}, which a deliverable needs")
  endif()
endforeach()

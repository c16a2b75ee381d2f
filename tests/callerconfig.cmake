# The caller's own config folder ($XDG_CONFIG_HOME, else ~/.config) as the
# suite's programs would write into it: Qt's file (QtProject.conf, the file
# dialog's history) and the settings of the host and of the tests. Run with
# -DSNAPSHOT=FILE -DMODE=record before the tests and -DMODE=check after them:
# the check fails, naming them, when any of those files was made, changed or
# removed in between.
if(DEFINED ENV{XDG_CONFIG_HOME} AND NOT "$ENV{XDG_CONFIG_HOME}" STREQUAL "")
  set(folder "$ENV{XDG_CONFIG_HOME}")
else()
  set(folder "$ENV{HOME}/.config")
endif()

set(state "")
if(IS_DIRECTORY "${folder}")
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${folder}"
       "${folder}/QtProject.conf" "${folder}/reporthost*" "${folder}/reporthost*/*" "${folder}/tst_*"
       "${folder}/tst_*/*" "${folder}/bench_*" "${folder}/bench_*/*")
  list(SORT files)
  foreach(f IN LISTS files)
    file(TIMESTAMP "${folder}/${f}" stamp "%s" UTC)
    file(SIZE "${folder}/${f}" size)
    string(APPEND state "${f} ${size} ${stamp}\n")
  endforeach()
endif()

if(MODE STREQUAL "record")
  file(WRITE "${SNAPSHOT}" "${state}")
elseif(MODE STREQUAL "check")
  file(READ "${SNAPSHOT}" before)
  if(NOT before STREQUAL state)
    message(FATAL_ERROR "the tests wrote into the caller's config folder ${folder}:\nbefore:\n${before}after:\n${state}")
  endif()
  message(STATUS "the caller's config folder ${folder} is as it was")
else()
  message(FATAL_ERROR "MODE is record or check")
endif()

# Configures a tiny project that provides settings the way the program directory gets them,
# edits settings.ini, ships new defaults and configures again: the edit must stay, the new
# defaults must arrive in settings.default.ini.
#   cmake -DMODULE_DIR=... -DWORK=... -P settings_kept.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/src")
file(WRITE "${WORK}/src/settings.default.ini" "mail_to = first@example.org\n")
file(WRITE "${WORK}/src/CMakeLists.txt" "
cmake_minimum_required(VERSION 3.25)
project(settings_kept NONE)
list(APPEND CMAKE_MODULE_PATH \"${MODULE_DIR}\")
include(SlikSettingsFile)
slik_provide_settings(\"\${CMAKE_SOURCE_DIR}/settings.default.ini\" \"\${CMAKE_BINARY_DIR}/app\")
")

function(configure_project)
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${WORK}/src" -B "${WORK}/build"
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "configure failed: ${errors}")
  endif()
endfunction()

function(expect_file file expected)
  file(READ "${WORK}/build/app/${file}" text)
  if(NOT text STREQUAL expected)
    message(FATAL_ERROR "${file} holds \"${text}\", expected \"${expected}\"")
  endif()
endfunction()

configure_project()
expect_file(settings.ini "mail_to = first@example.org\n")
expect_file(settings.default.ini "mail_to = first@example.org\n")

file(WRITE "${WORK}/build/app/settings.ini" "mail_to = beheer@example.org\n")
file(WRITE "${WORK}/src/settings.default.ini" "mail_to = second@example.org\n")
configure_project()
expect_file(settings.ini "mail_to = beheer@example.org\n")
expect_file(settings.default.ini "mail_to = second@example.org\n")

file(REMOVE_RECURSE "${WORK}")

# The shipped settings beside the programs: settings.default.ini is refreshed from the source on
# every configure; settings.ini is created from it only where none exists, so an administrator's
# edit stays as it is.
function(slik_provide_settings defaults folder)
  configure_file("${defaults}" "${folder}/settings.default.ini" COPYONLY)
  if(NOT EXISTS "${folder}/settings.ini")
    file(COPY_FILE "${defaults}" "${folder}/settings.ini")
  endif()
endfunction()

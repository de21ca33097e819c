# cmake -DSRC=<source root> -DDST=<bin dir> -P CopyData.cmake: copies ui/ and Languages/
# beside the program (whichever exist).
foreach(dir ui Languages)
  if(IS_DIRECTORY ${SRC}/${dir})
    file(COPY ${SRC}/${dir} DESTINATION ${DST})
  endif()
endforeach()
# The application icon, so the program finds it in a build tree as in an installed one.
if(IS_DIRECTORY ${SRC}/data/icons)
  file(COPY ${SRC}/data/icons DESTINATION ${DST})
endif()

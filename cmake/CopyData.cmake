# cmake -DSRC=<source root> -DDST=<bin dir> -P CopyData.cmake: copies ui/ and Languages/
# beside the program (whichever exist).
foreach(dir ui Languages)
  if(IS_DIRECTORY ${SRC}/${dir})
    file(COPY ${SRC}/${dir} DESTINATION ${DST})
  endif()
endforeach()

# cmake -DCONVERT=<imagemagick> -DINPUT=<png> -DOUTPUT=<png> -DWIDTH=<w> -DHEIGHT=<h>
#       -DROWS=<rows per band> -P cut_bands.cmake
# Cuts a rendered picture into horizontal bands of ROWS rows (the last one takes what is left)
# and writes them one after another into OUTPUT: a PNG file per band, each as wide as the
# picture, top band first. Every band is cut from the whole rendering, so together they hold
# exactly its pixels; the window decodes the bands side by side (toolkit/render/picture_bands).
# Each band keeps only the chunks its pixels need, so the build's output does not change from
# one run to the next.
foreach(_arg CONVERT INPUT OUTPUT WIDTH HEIGHT ROWS)
  if(NOT DEFINED ${_arg})
    message(FATAL_ERROR "cut_bands.cmake: ${_arg} is not given")
  endif()
endforeach()
if(ROWS LESS 1 OR HEIGHT LESS 1)
  message(FATAL_ERROR "cut_bands.cmake: ROWS and HEIGHT must be positive")
endif()

set(_parts "")
set(_top 0)
set(_index 0)
while(_top LESS HEIGHT)
  math(EXPR _rows "${HEIGHT} - ${_top}")
  if(_rows GREATER ROWS)
    set(_rows ${ROWS})
  endif()
  set(_part "${OUTPUT}.band${_index}.png")
  execute_process(
    COMMAND ${CONVERT} ${INPUT} -crop ${WIDTH}x${_rows}+0+${_top} +repage -strip PNG32:${_part}
    RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "cut_bands.cmake: cutting rows ${_top}+${_rows} of ${INPUT} failed")
  endif()
  list(APPEND _parts ${_part})
  math(EXPR _top "${_top} + ${_rows}")
  math(EXPR _index "${_index} + 1")
endwhile()

execute_process(COMMAND ${CMAKE_COMMAND} -E cat ${_parts} OUTPUT_FILE "${OUTPUT}.tmp"
                RESULT_VARIABLE _result)
file(REMOVE ${_parts})
if(NOT _result EQUAL 0)
  file(REMOVE "${OUTPUT}.tmp")
  message(FATAL_ERROR "cut_bands.cmake: joining the bands of ${INPUT} failed")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")

# Renders the window's pictures and the program icon from their SVG sources at build time.
#
# Every picture has a fixed pixel size that the layouts depend on (state strips are cut into equal
# frames, backgrounds are drawn unstretched), so each SVG is rendered at exactly that size rather
# than at whatever its own width and height say.
#
# Results:
#   ${CMAKE_BINARY_DIR}/res/image/<name>.png          one per entry of the table below
#   ${CMAKE_BINARY_DIR}/res/image/<name>@<s>x.png     the same picture for a display scale s
#                                                       (1.25, 1.5, 2), each side the 1x size
#                                                       times s, rounded half up
#   ${CMAKE_BINARY_DIR}/res/image/bands/<name>@<s>x.png
#                                                     a large scaled picture cut into horizontal
#                                                     bands (cut_bands.cmake), embedded in its
#                                                     place so that its bands decode side by side
#   ${CMAKE_BINARY_DIR}/res/icon/icon_logo_<size>.png  one per icon size
#   target kelvane_images                               builds all of them
#   KELVANE_IMAGE_PNGS                                  every whole PNG path, set in the including
#                                                       scope and kept as a global property of
#                                                       that name
#   KELVANE_IMAGE_RESOURCES                             the files to embed: KELVANE_IMAGE_PNGS
#                                                       with each banded picture's bands file in
#                                                       place of the whole one (same file name);
#                                                       also a global property
#
# A small icon size may get its own hand-tuned source, image/icon_logo_<size>.svg; sizes without one
# are rendered from image/icon_logo.svg.

if(TARGET kelvane_images)
  # Included a second time (another folder wants the list): hand back what the first run made.
  get_property(KELVANE_IMAGE_PNGS GLOBAL PROPERTY KELVANE_IMAGE_PNGS)
  get_property(KELVANE_IMAGE_RESOURCES GLOBAL PROPERTY KELVANE_IMAGE_RESOURCES)
  return()
endif()

find_program(KELVANE_RSVG_CONVERT rsvg-convert)
if(NOT KELVANE_RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert not found: install librsvg2-bin (scripts/setup does)")
endif()
find_program(KELVANE_IMAGEMAGICK NAMES magick convert)
if(NOT KELVANE_IMAGEMAGICK)
  message(FATAL_ERROR "ImageMagick's convert not found: install imagemagick (scripts/setup does)")
endif()

set(_kelvane_image_src ${CMAKE_CURRENT_LIST_DIR}/image)
set(_kelvane_image_out ${CMAKE_BINARY_DIR}/res/image)
set(_kelvane_icon_out ${CMAKE_BINARY_DIR}/res/icon)

# name  width  height
set(_kelvane_image_table
  dlg_bkg1 864 508
  dlg_bkg2 864 508
  btn_min 96 24
  btn_close 96 24
  edit_bkg 144 36
  btn_bkg1 496 36
  btn_bkg2 496 36
  btn_select_folder 64 16
  progress_bkgnd 12 6
  progress_frgnd 12 6
  download_complete 128 32
  game_logo1 530 254
  game_logo2 614 242
  message_box_bkg 408 248)

# The display scales besides 1x, as percent and as the name suffix; the toolkit picks among
# them (toolkit/base/display_scale.cpp holds the same list). Every state cell of a strip is a
# multiple of 4 pixels wide, so the cells stay whole at each of them.
set(_kelvane_image_scales 125 1.25 150 1.5 200 2)

set(_kelvane_icon_sizes 16 24 32 48 64 72 96 128 256)

# A scaled picture of more pixels than this is stored as bands of at most about this many
# pixels each: the 2x page background (1728x1016) takes some 35 ms to decode whole, which is
# most of what a start at 2x waits for; in 7 bands decoded side by side it takes about 6 ms.
# The 1x pictures stay whole PNGs.
set(_kelvane_band_pixels 262144)

file(MAKE_DIRECTORY ${_kelvane_image_out} ${_kelvane_image_out}/bands ${_kelvane_icon_out})

set(KELVANE_IMAGE_PNGS "")
set(KELVANE_IMAGE_RESOURCES "")

function(_kelvane_render_svg svg png width height)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${KELVANE_RSVG_CONVERT} --width=${width} --height=${height} --format=png
            --output=${png} ${svg}
    DEPENDS ${svg}
    COMMENT "Rendering ${width}x${height} ${png}"
    VERBATIM)
endfunction()

list(LENGTH _kelvane_image_table _kelvane_n)
math(EXPR _kelvane_last "${_kelvane_n} - 1")
foreach(_i RANGE 0 ${_kelvane_last} 3)
  math(EXPR _iw "${_i} + 1")
  math(EXPR _ih "${_i} + 2")
  list(GET _kelvane_image_table ${_i} _name)
  list(GET _kelvane_image_table ${_iw} _w)
  list(GET _kelvane_image_table ${_ih} _h)
  set(_png ${_kelvane_image_out}/${_name}.png)
  _kelvane_render_svg(${_kelvane_image_src}/${_name}.svg ${_png} ${_w} ${_h})
  list(APPEND KELVANE_IMAGE_PNGS ${_png})
  list(APPEND KELVANE_IMAGE_RESOURCES ${_png})
  foreach(_j RANGE 0 5 2)
    math(EXPR _js "${_j} + 1")
    list(GET _kelvane_image_scales ${_j} _percent)
    list(GET _kelvane_image_scales ${_js} _suffix)
    math(EXPR _sw "(${_w} * ${_percent} + 50) / 100")
    math(EXPR _sh "(${_h} * ${_percent} + 50) / 100")
    set(_png ${_kelvane_image_out}/${_name}@${_suffix}x.png)
    _kelvane_render_svg(${_kelvane_image_src}/${_name}.svg ${_png} ${_sw} ${_sh})
    list(APPEND KELVANE_IMAGE_PNGS ${_png})
    math(EXPR _bands "(${_sw} * ${_sh} + ${_kelvane_band_pixels} - 1) / ${_kelvane_band_pixels}")
    if(_bands GREATER 1)
      math(EXPR _rows "(${_sh} + ${_bands} - 1) / ${_bands}")
      set(_banded ${_kelvane_image_out}/bands/${_name}@${_suffix}x.png)
      add_custom_command(
        OUTPUT ${_banded}
        COMMAND ${CMAKE_COMMAND} -DCONVERT=${KELVANE_IMAGEMAGICK} -DINPUT=${_png}
                -DOUTPUT=${_banded} -DWIDTH=${_sw} -DHEIGHT=${_sh} -DROWS=${_rows}
                -P ${CMAKE_CURRENT_LIST_DIR}/cut_bands.cmake
        DEPENDS ${_png} ${CMAKE_CURRENT_LIST_DIR}/cut_bands.cmake
        COMMENT "Cutting ${_png} into bands of ${_rows} rows"
        VERBATIM)
      list(APPEND KELVANE_IMAGE_RESOURCES ${_banded})
    else()
      list(APPEND KELVANE_IMAGE_RESOURCES ${_png})
    endif()
  endforeach()
endforeach()

foreach(_size ${_kelvane_icon_sizes})
  set(_svg ${_kelvane_image_src}/icon_logo_${_size}.svg)
  if(NOT EXISTS ${_svg})
    set(_svg ${_kelvane_image_src}/icon_logo.svg)
  endif()
  set(_png ${_kelvane_icon_out}/icon_logo_${_size}.png)
  _kelvane_render_svg(${_svg} ${_png} ${_size} ${_size})
  list(APPEND KELVANE_IMAGE_PNGS ${_png})
  list(APPEND KELVANE_IMAGE_RESOURCES ${_png})
endforeach()

# A new per-size icon source must be noticed without a manual re-configure.
file(GLOB _kelvane_icon_variants CONFIGURE_DEPENDS ${_kelvane_image_src}/icon_logo_*.svg)
unset(_kelvane_icon_variants)

add_custom_target(kelvane_images ALL DEPENDS ${KELVANE_IMAGE_PNGS} ${KELVANE_IMAGE_RESOURCES})
set_property(GLOBAL PROPERTY KELVANE_IMAGE_PNGS ${KELVANE_IMAGE_PNGS})
set_property(GLOBAL PROPERTY KELVANE_IMAGE_RESOURCES ${KELVANE_IMAGE_RESOURCES})

unset(_kelvane_image_src)
unset(_kelvane_image_out)
unset(_kelvane_icon_out)
unset(_kelvane_image_table)
unset(_kelvane_image_scales)
unset(_kelvane_icon_sizes)
unset(_kelvane_band_pixels)
unset(_kelvane_n)
unset(_kelvane_last)

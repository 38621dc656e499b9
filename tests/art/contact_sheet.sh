#!/usr/bin/env bash
# tests/art/contact_sheet.sh <build-dir> [out-dir]
#
# Lays the rendered pictures out for a designer's review: every picture on a dark and on a light
# ground, and the three pages and the message box put together from them at window size, with
# sample texts in the window font. Nothing here is used by the program; the window itself draws
# its texts.
set -euo pipefail
build="${1:?build folder}"
out="${2:-$build/art}"
img="$build/res/image"
icon="$build/res/icon"
font="WenQuanYi-Micro-Hei"
tmp="$(mktemp -d)"
trap '[ -n "${KEEP_TMP:-}" ] || rm -rf "$tmp"' EXIT
mkdir -p "$out"

# frame <png> <states> <index> <result>: one state of a strip
frame() {
    local w h
    read -r w h < <(identify -format '%w %h\n' "$1")
    local fw=$((w / $2))
    convert "$1" -crop "${fw}x${h}+$(($3 * fw))+0" +repage "PNG32:$4"
}

# stretch <png> <margin-x> <width> <result>: widen a frame the way a frame skin does, keeping the
# left and right margins and repeating the middle
stretch() {
    local w h
    read -r w h < <(identify -format '%w %h\n' "$1")
    local mid=$((w - 2 * $2)) target=$(($3 - 2 * $2))
    convert "$1" \
        \( -clone 0 -crop "${2}x${h}+0+0" +repage \) \
        \( -clone 0 -crop "${mid}x${h}+$2+0" +repage -resize "${target}x${h}!" \) \
        \( -clone 0 -crop "${2}x${h}+$(($w - $2))+0" +repage \) \
        -delete 0 +append "PNG32:$4"
}

# label <text> <w> <h> <pointsize> <colour> <gravity> <result>
label() {
    convert -size "${2}x${3}" -background none -fill "$5" -stroke "$5" -strokewidth 0.35 \
        -font "$font" -pointsize "$4" -gravity "$6" label:"$1" "PNG32:$7"
}

# place <canvas> <png> <x> <y>: draw one picture on the canvas, in document order
place() {
    convert "$1" "$2" -geometry "+$3+$4" -compose over -composite "PNG32:$1"
}

for name in btn_min btn_close btn_bkg1 btn_bkg2 btn_select_folder edit_bkg; do
    for s in 0 1 2 3; do frame "$img/$name.png" 4 "$s" "$tmp/${name}_$s.png"; done
done
stretch "$tmp/edit_bkg_0.png" 5 314 "$tmp/edit_wide.png"
stretch "$tmp/edit_bkg_2.png" 5 314 "$tmp/edit_wide_focus.png"
stretch "$img/progress_bkgnd.png" 5 314 "$tmp/track.png"
stretch "$img/progress_frgnd.png" 5 204 "$tmp/fill.png"

window_frame() { # <canvas> <background> <min/close state>
    convert -size 864x540 xc:none "PNG32:$1"
    place "$1" "$img/$2.png" 0 32
    place "$1" "$tmp/btn_min_$3.png" 768 68
    place "$1" "$tmp/btn_close_$3.png" 800 68
}

# page 0: choose folder
p0="$tmp/page0.png"
window_frame "$p0" dlg_bkg1 0
place "$p0" "$tmp/edit_wide.png" 362 454
label '安装路径：' 76 36 12 white East "$tmp/t.png" && place "$p0" "$tmp/t.png" 362 454
label 'D:\\Games\\Kelvane' 188 36 12 white West "$tmp/t.png" && place "$p0" "$tmp/t.png" 438 454
place "$p0" "$tmp/btn_select_folder_0.png" 650 464
place "$p0" "$tmp/btn_bkg1_0.png" 692 454
label '下载安装' 124 36 14 white Center "$tmp/t.png" && place "$p0" "$tmp/t.png" 692 454
place "$p0" "$img/game_logo1.png" 167 0

# page 1: progress
p1="$tmp/page1.png"
window_frame "$p1" dlg_bkg1 0
label '1.26GB' 44 14 10 '#06BFFF' SouthWest "$tmp/t.png" && place "$p1" "$tmp/t.png" 364 460
label '/' 6 14 10 white SouthWest "$tmp/t.png" && place "$p1" "$tmp/t.png" 411 460
label '1.94GB' 44 14 10 white SouthWest "$tmp/t.png" && place "$p1" "$tmp/t.png" 420 460
label '正在下载 65%' 160 22 14 white East "$tmp/t.png" && place "$p1" "$tmp/t.png" 516 454
place "$p1" "$tmp/track.png" 362 484
place "$p1" "$tmp/fill.png" 362 484
place "$p1" "$tmp/btn_bkg2_0.png" 692 454
label '停止安装' 124 36 14 '#C3CFDC' Center "$tmp/t.png" && place "$p1" "$tmp/t.png" 692 454
place "$p1" "$img/game_logo1.png" 167 0

# page 2: done
p2="$tmp/page2.png"
window_frame "$p2" dlg_bkg2 0
place "$p2" "$img/download_complete.png" 368 297
place "$p2" "$tmp/btn_bkg2_0.png" 296 353
label '开始游戏' 124 36 14 '#C3CFDC' Center "$tmp/t.png" && place "$p2" "$tmp/t.png" 296 353
place "$p2" "$tmp/btn_bkg1_0.png" 444 353
label '立即加速' 124 36 14 white Center "$tmp/t.png" && place "$p2" "$tmp/t.png" 444 353
place "$p2" "$img/game_logo2.png" 125 92

# message box, two buttons, over page 1
mb="$tmp/msgbox.png"
convert "$img/message_box_bkg.png" "PNG32:$mb"
place "$mb" "$tmp/btn_close_0.png" 352 28
label '确定停止安装吗？' 292 72 16 white Center "$tmp/t.png" && place "$mb" "$tmp/t.png" 58 52
place "$mb" "$tmp/btn_bkg2_0.png" 68 144
label '确定' 124 36 14 '#C3CFDC' Center "$tmp/t.png" && place "$mb" "$tmp/t.png" 68 144
place "$mb" "$tmp/btn_bkg1_0.png" 216 144
label '取消' 124 36 14 white Center "$tmp/t.png" && place "$mb" "$tmp/t.png" 216 144
p1box="$tmp/page1_box.png"
cp "$p1" "$p1box"
place "$p1box" "$mb" 228 146

# message box, one button, over page 0
mb1="$tmp/msgbox1.png"
convert "$img/message_box_bkg.png" "PNG32:$mb1"
place "$mb1" "$tmp/btn_close_1.png" 352 28
label "$(printf '安装路径不存在\n请重新设置安装路径')" 292 72 16 white Center "$tmp/t.png"
place "$mb1" "$tmp/t.png" 58 52
place "$mb1" "$tmp/btn_bkg1_0.png" 142 144
label '确定' 124 36 14 white Center "$tmp/t.png" && place "$mb1" "$tmp/t.png" 142 144
p0box="$tmp/page0_box.png"
cp "$p0" "$p0box"
place "$p0box" "$mb1" 228 146

# the same pages with the pointer over the buttons and the field focused
p0hot="$tmp/page0_hot.png"
window_frame "$p0hot" dlg_bkg1 1
place "$p0hot" "$tmp/edit_wide_focus.png" 362 454
label '安装路径：' 76 36 12 white East "$tmp/t.png" && place "$p0hot" "$tmp/t.png" 362 454
label 'D:\\Games\\Kelvane' 188 36 12 white West "$tmp/t.png" && place "$p0hot" "$tmp/t.png" 438 454
place "$p0hot" "$tmp/btn_select_folder_1.png" 650 464
place "$p0hot" "$tmp/btn_bkg1_1.png" 692 454
label '下载安装' 124 36 14 white Center "$tmp/t.png" && place "$p0hot" "$tmp/t.png" 692 454
place "$p0hot" "$img/game_logo1.png" 167 0

# Pages over a mid-tone desktop, so the transparent band and the rounded corners show.
desktop() { # <page> <result>
    convert -size 904x580 gradient:'#6B7B8F-#C9CED6' "$1" -geometry +20+20 -compose over -composite "$2"
}
for p in page0 page1 page2 page1_box page0_box page0_hot; do desktop "$tmp/$p.png" "$out/$p.png"; done

# Every picture on dark and on light ground, states scaled up so the details can be judged.
sheet_row() { # <ground> <result>
    local g="$1"
    local parts=()
    for name in btn_min btn_close btn_select_folder edit_bkg; do
        convert "$img/$name.png" -filter point -resize 300% "$tmp/z_$name.png"
        parts+=("$tmp/z_$name.png")
    done
    convert "$img/progress_bkgnd.png" -filter point -resize 800% "$tmp/z_pb.png"
    convert "$img/progress_frgnd.png" -filter point -resize 800% "$tmp/z_pf.png"
    convert -background none "$img/btn_bkg1.png" "$img/btn_bkg2.png" -gravity northwest -splice 0x8 -append +repage "$tmp/z_btn.png"
    convert -background none "${parts[@]}" "$tmp/z_pb.png" "$tmp/z_pf.png" -gravity west -splice 12x0 -gravity center +append \
        +repage "$tmp/z_small.png"
    convert -background none "$icon/icon_logo_16.png" "$icon/icon_logo_24.png" \
        "$icon/icon_logo_32.png" "$icon/icon_logo_48.png" "$icon/icon_logo_64.png" \
        "$icon/icon_logo_72.png" "$icon/icon_logo_96.png" "$icon/icon_logo_128.png" \
        "$icon/icon_logo_256.png" -gravity west -splice 12x0 -gravity south +append +repage "$tmp/z_icons.png"
    convert -background none "$img/download_complete.png" "$img/message_box_bkg.png" \
        "$img/game_logo1.png" "$img/game_logo2.png" -gravity west -splice 16x0 -gravity center +append \
        +repage "$tmp/z_art.png"
    convert -background none "$img/dlg_bkg1.png" "$img/dlg_bkg2.png" -gravity west -splice 16x0 +append \
        +repage "$tmp/z_bkg.png"
    convert -background "$g" "$tmp/z_small.png" "$tmp/z_btn.png" "$tmp/z_icons.png" \
        "$tmp/z_art.png" "$tmp/z_bkg.png" -gravity north -splice 0x16 -gravity west -append +repage -bordercolor "$g" \
        -border 16 -flatten "$2"
}
sheet_row '#0D1320' "$tmp/sheet_dark.png"
sheet_row '#E9ECF1' "$tmp/sheet_light.png"
convert "$tmp/sheet_dark.png" "$tmp/sheet_light.png" +append +repage "$out/pictures.png"

convert "$out/page0.png" "$out/page1.png" "$out/page2.png" -append "$tmp/pages_a.png"
convert "$out/page0_hot.png" "$out/page1_box.png" "$out/page0_box.png" -append "$tmp/pages_b.png"
convert -background '#303845' "$tmp/pages_a.png" "$tmp/pages_b.png" -gravity north +append +repage \
    "$out/pages.png"
echo "$out/pictures.png"
echo "$out/pages.png"

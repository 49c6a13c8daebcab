#!/usr/bin/env bash
# Draws the sample skin's pictures with ImageMagick (run it in this folder after changing a
# colour or a shape; the GIFs it writes are kept in the tree). GIF without transparency: every
# picture is drawn on the colour of the place it goes.
set -euo pipefail
cd "$(dirname "$0")"

bar='#141824' back='#1C2030' text='#DCE1EB' accent='#48C8BE' key='#283048' keyhover='#323C5C'

# Window icon: a note in a ring.
convert -size 16x16 xc:"$bar" -fill "$accent" -draw 'circle 8,8 8,1' -fill "$bar" -draw 'circle 8,8 8,3' \
    -fill "$accent" -draw 'rectangle 8,4 9,10' -draw 'circle 7,11 5,11' logo.gif

# Caption buttons, 16 x 16 cells: minimize and close, each normal, hover, down.
cell() {  # background glyph-colour draw... -> cell on stdout as MIFF
    local bg=$1 fg=$2; shift 2
    convert -size 16x16 xc:"$bg" -stroke "$fg" -strokewidth 2 -fill none "$@" miff:-
}
minus=(-draw 'line 4,11 11,11')
cross=(-draw 'line 4,4 11,11' -draw 'line 11,4 4,11')
{
    cell "$bar" "$text" "${minus[@]}"; cell "$keyhover" "$accent" "${minus[@]}"; cell "$accent" "$bar" "${minus[@]}"
    cell "$bar" "$text" "${cross[@]}"; cell '#B03A48' white "${cross[@]}"; cell '#802030' white "${cross[@]}"
} | convert - +append caption.gif

# Transport keys, 32 x 28 cells: one row per key (previous, play, stop, next), columns normal,
# hover, down.
key() {  # bg fg shape...
    local bg=$1 fg=$2; shift 2
    convert -size 32x28 xc:"$back" -fill "$bg" -draw 'roundrectangle 1,1 30,26 6,6' -fill "$fg" -stroke none "$@" miff:-
}
prev=(-draw 'polygon 15,8 15,20 8,14' -draw 'polygon 23,8 23,20 16,14' -draw 'rectangle 8,8 9,20')
play=(-draw 'polygon 12,7 12,21 23,14')
stop=(-draw 'rectangle 11,9 21,19')
next=(-draw 'polygon 9,8 9,20 16,14' -draw 'polygon 17,8 17,20 24,14' -draw 'rectangle 23,8 24,20')
for shape in prev play stop next; do
    declare -n s=$shape
    { key "$key" "$text" "${s[@]}"; key "$keyhover" "$accent" "${s[@]}"; key "$accent" "$bar" "${s[@]}"; } |
        convert - +append "row-$shape.gif"
done
convert row-prev.gif row-play.gif row-stop.gif row-next.gif -append transport.gif
rm row-*.gif

# Cover of the song playing: a gradient with a large note.
convert -size 64x64 gradient:'#48C8BE-#2A3A78' -fill '#F0F4FA' -draw 'rectangle 30,14 34,44' \
    -draw 'circle 26,45 20,45' -draw 'polygon 34,14 46,20 46,26 34,20' cover.gif

# Behind the song panel: a vertical gradient, tiled across.
convert -size 1x80 gradient:'#2A3350-#1C2030' panel.gif

# Loudness icon.
convert -size 16x16 xc:"$back" -fill "$text" -draw 'polygon 2,6 5,6 9,2 9,14 5,10 2,10' \
    -stroke "$text" -fill none -draw 'arc 8,4 14,12 -60,60' volume.gif

# Scroll bar: boxes (normal, pressed), thumb (normal, dragged), track.
box() {  # bg fg file points
    convert -size 12x12 xc:"$1" -fill "$2" -draw "polygon $4" "$3"
}
box "$key" "$text" scroll-up.gif '3,8 9,8 6,4'
box "$accent" "$bar" scroll-up-down.gif '3,8 9,8 6,4'
box "$key" "$text" scroll-down.gif '3,4 9,4 6,8'
box "$accent" "$bar" scroll-down-down.gif '3,4 9,4 6,8'
convert -size 12x28 xc:'#161A28' -fill "$keyhover" -draw 'roundrectangle 2,0 9,27 3,3' scroll-thumb.gif
convert -size 12x28 xc:'#161A28' -fill "$accent" -draw 'roundrectangle 2,0 9,27 3,3' scroll-thumb-down.gif
convert -size 12x1 xc:'#161A28' -fill "$key" -draw 'point 6,0' scroll-track.gif

# Push button faces (stretched over the button), normal, hover and down: light enough for the
# button's dark caption.
face() { convert -size 60x22 xc:"$back" -fill "$1" -draw 'roundrectangle 0,0 59,21 5,5' "$2"; }
face "$accent" button.gif
face '#6EDCD2' button-hover.gif
face '#329A92' button-down.gif

# Size grip for the bottom-right corner.
convert -size 12x12 xc:"$bar" -fill '#5A6480' -draw 'rectangle 9,9 10,10' -draw 'rectangle 5,9 6,10' \
    -draw 'rectangle 9,5 10,6' -draw 'rectangle 1,9 2,10' -draw 'rectangle 5,5 6,6' -draw 'rectangle 9,1 10,2' grip.gif

# Song kinds for the list control's image column, 16 x 16 cells on the list's colour: a song of
# one's own, a song from a peer.
list='#161A28'
{
    convert -size 16x16 xc:"$list" -fill "$accent" -draw 'rectangle 8,3 9,11' -draw 'circle 6,12 4,12' \
        -draw 'polygon 9,3 13,5 13,7 9,5' miff:-
    convert -size 16x16 xc:"$list" -fill '#E0B050' -draw 'rectangle 7,2 8,9' -draw 'polygon 3,8 12,8 7,13' \
        -draw 'rectangle 3,13 12,14' miff:-
} | convert - +append kinds.gif

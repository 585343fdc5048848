# Sourced by the package tests that read a screen (not run on its own). The test defines
# take_screen FILE (the whole screen as a picture) and click_at X Y (a click of the left button
# there); the words are read with tesseract. Needs $scratch (support.sh).

# The screen as the guests see it, read back as words with their middles: the whole screen,
# then in overlapping bands at three times the size (small light text on a coloured button is lost
# in the whole), then each button on its own. Lines "X Y WORD".
screen_words() {
  take_screen "$scratch/screen.png" || return 1
  local width height y
  read -r width height < <(identify -format '%w %h\n' "$scratch/screen.png") || return 1
  tesseract "$scratch/screen.png" - -l swe tsv 2>/dev/null |
    awk -F'\t' 'NR > 1 && $12 != "" { print $7 + int($9 / 2), $8 + int($10 / 2), $12 }'
  for y in $(seq 0 40 $((height - 60))); do
    convert "$scratch/screen.png" -crop "${width}x60+0+$y" +repage -colorspace gray -resize 300% \
      "$scratch/band.png" &&
      tesseract "$scratch/band.png" - -l swe --psm 6 tsv 2>/dev/null |
      awk -F'\t' -v top=$y 'NR > 1 && $12 != "" {
          print int(($7 + $9 / 2) / 3), top + int(($8 + $10 / 2) / 3), $12 }'
  done
  button_words
}
# A button is a solid field of button size; within a band or the whole screen its edges can
# hide its label from tesseract, cut out on its own the label is read. Each word is given the
# button's middle.
button_words() {
  local w h x y
  convert "$scratch/screen.png" -colorspace gray -threshold 50% \
    -define connected-components:verbose=true -define connected-components:area-threshold=2000 \
    -connected-components 4 null: 2>/dev/null |
    awk 'NR > 1 { split($2, g, /[x+]/)
        if (g[1] >= 60 && g[1] <= 700 && g[2] >= 24 && g[2] <= 90) print g[1], g[2], g[3], g[4] }' |
    while read -r w h x y; do
      convert "$scratch/screen.png" -crop "$((w - 8))x$((h - 8))+$((x + 4))+$((y + 4))" +repage \
        -colorspace gray -resize 300% "$scratch/button.png" &&
        tesseract "$scratch/button.png" - -l swe --psm 7 2>/dev/null |
        tr -s ' \n' '\n' | grep -v '^$' | sed "s/^/$((x + w / 2)) $((y + h / 2)) /"
    done
}
screen_text() { screen_words | awk '{ $1 = $2 = ""; print substr($0, 3) }' | paste -sd' '; }
# The words "$1 $2 ..." one after the other somewhere on the screen.
shows() { screen_text | grep -qF "$*"; }
# Clicks the middle of word $1 where word $2 follows it (or of word $1 alone, without $2).
click_word() {
  local at
  at=$(screen_words | awk -v a="$1" -v b="${2:-}" '
      b == "" && $3 == a { print $1, $2; exit }
      b != "" && prev == a && $3 == b { print px, py; exit }
      { prev = $3; px = $1; py = $2 }')
  [ -n "$at" ] || return 1
  # shellcheck disable=SC2086
  click_at $at
}

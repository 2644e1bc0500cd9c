#!/usr/bin/env bash
# Draws the sample pictures of the four AI slide templates with ImageMagick, each in its template's
# palette, into ui/public/assets/slide-templates/<template>/<n>.<ext>. The pictures are committed;
# run this again after changing a design. The output is the same on every run (no dates stored).
#   scripts/make-slide-templates.sh [output folder]
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$here/ui/public/assets/slide-templates}"
if command -v magick >/dev/null 2>&1; then IM=(magick); else IM=(convert); fi
W=1280
H=720

# Every picture: no metadata, no time stamps.
finish=(-strip -define png:exclude-chunks=date,time +set date:create +set date:modify)

# ---- template_1 "Bold Mono": black and white, hard contrast, solid black panels (PNG) ----
draw_mono() {
  local n=$1 file="$out/template_1/$1.png"
  case $n in
    1) "${IM[@]}" -size ${W}x${H} radial-gradient:'#8a8a8a-#101010' \
         -fill '#000000' -draw "rectangle 0,470 1280,720" \
         -fill '#ffffff' -draw "rectangle 80,440 560,446" \
         -fill '#2a2a2a' -draw "circle 1040,200 1040,330" \
         -colorspace Gray +dither -colors 128 "${finish[@]}" "$file" ;;
    2) "${IM[@]}" -size ${W}x${H} gradient:'#3c3c3c-#050505' \
         -fill '#d8d8d8' -draw "rectangle 700,0 760,720" -fill '#9a9a9a' -draw "rectangle 820,0 900,720" \
         -fill '#5a5a5a' -draw "rectangle 960,0 1060,720" -fill '#bcbcbc' -draw "rectangle 1120,0 1150,720" \
         -fill '#000000' -draw "rectangle 0,0 560,720" \
         -fill '#ffffff' -draw "rectangle 80,520 440,528" \
         -colorspace Gray +dither -colors 128 "${finish[@]}" "$file" ;;
    3) "${IM[@]}" -size ${W}x${H} gradient:'#c8c8c8-#2e2e2e' \
         -fill '#141414' -draw "polygon 0,480 220,390 430,450 700,330 980,440 1280,360 1280,720 0,720" \
         -fill '#000000' -draw "polygon 0,560 300,500 640,560 900,520 1280,580 1280,720 0,720" \
         -fill '#f0f0f0' -draw "circle 980,170 980,215" \
         -colorspace Gray +dither -colors 128 "${finish[@]}" "$file" ;;
  esac
}

# ---- template_2 "Editorial": near-black canvas, thin white line art (JPEG) ----
draw_editorial() {
  local n=$1 file="$out/template_2/$1.jpg"
  local line=(-fill none -stroke '#f4f2ee' -strokewidth 2)
  local art
  case $n in
    1) art=(-draw "circle 940,300 940,470" -draw "circle 1010,330 1010,420" -draw "line 700,560 1200,560") ;;
    2) art=(-draw "path 'M 640,600 L 820,360 L 900,450 L 1040,250 L 1220,600'" -draw "circle 1120,180 1120,210") ;;
    3) art=(-draw "path 'M 600,420 C 720,300 840,540 960,420 S 1200,300 1260,420'"
            -draw "path 'M 600,470 C 720,350 840,590 960,470 S 1200,350 1260,470'") ;;
    4) art=(-draw "rectangle 760,160 1160,560" -draw "line 760,160 1160,560" -draw "circle 960,360 960,460") ;;
  esac
  "${IM[@]}" -size ${W}x${H} gradient:'#141416-#08080a' "${line[@]}" "${art[@]}" \
    -quality 82 "${finish[@]}" "$file"
}

# ---- template_3 "Playful Shapes": flat shapes with bold outlines on pale blue (JPEG) ----
draw_playful() {
  local n=$1 file="$out/template_3/$1.jpg"
  local red='#e4572e' teal='#17a398' orange='#f3a712' cream='#f6efd9' ink='#1b1b1b'
  local shapes
  case $n in
    1) shapes=(-fill "$red" -draw "circle 1080,160 1080,260" -fill "$teal" -draw "rectangle 980,480 1200,660"
               -fill "$orange" -draw "polygon 120,640 260,420 400,640") ;;
    2) shapes=(-fill "$cream" -draw "roundrectangle 860,120 1220,380 30,30" -fill "$red" -draw "polygon 900,600 1060,440 1220,600"
               -fill "$teal" -draw "circle 160,160 160,230") ;;
    3) shapes=(-fill "$teal" -draw "polygon 980,140 1120,220 1120,380 980,460 840,380 840,220"
               -fill "$orange" -draw "circle 1160,580 1160,650" -fill "$red" -draw "rectangle 80,560 240,680") ;;
    4) shapes=(-fill "$orange" -draw "rectangle 60,60 260,200" -fill "$cream" -draw "circle 1060,520 1060,690"
               -fill "$red" -draw "polygon 1000,60 1220,60 1110,250") ;;
    5) shapes=(-fill "$red" -draw "circle 1100,360 1100,520" -fill "$teal" -draw "rectangle 100,80 220,200"
               -fill "$orange" -draw "polygon 140,660 300,520 460,660" -fill "$cream" -draw "circle 900,140 900,190") ;;
  esac
  "${IM[@]}" -size ${W}x${H} xc:'#cfe3f2' -stroke "$ink" -strokewidth 5 "${shapes[@]}" \
    -quality 85 "${finish[@]}" "$file"
}

# ---- template_4 "Modern Deck": deep teal with burnt-orange gradient squares (JPEG) ----
draw_modern() {
  local n=$1 file="$out/template_4/$1.jpg"
  local tile="$tmp/orange.png"
  "${IM[@]}" -size 340x340 gradient:'#f0925f-#a8401c' -rotate 45 +repage -gravity center -crop 240x240+0+0 +repage "$tile"
  local x y s
  case $n in
    1) x=1000 y=60 s=220 ;; 2) x=60 y=440 s=220 ;; 3) x=1040 y=460 s=180 ;;
    4) x=80 y=60 s=160 ;; 5) x=1060 y=80 s=140 ;; 6) x=540 y=560 s=200 ;;
  esac
  "${IM[@]}" -size ${W}x${H} gradient:'#0e4a52-#06272c' \
    \( "$tile" -resize ${s}x${s}! \) -geometry +${x}+${y} -composite \
    \( "$tile" -resize $((s / 2))x$((s / 2))! \) -geometry +$(((x + 640) % 1100))+$(((y + 300) % 560)) -composite \
    -fill none -stroke 'rgba(232,135,90,0.55)' -strokewidth 3 \
    -draw "roundrectangle $((x - 24)),$((y - 24)) $((x + s + 24)),$((y + s + 24)) 28,28" \
    -quality 85 "${finish[@]}" "$file"
}

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"/template_{1,2,3,4}
for n in 1 2 3; do draw_mono "$n"; done
for n in 1 2 3 4; do draw_editorial "$n"; done
for n in 1 2 3 4 5; do draw_playful "$n"; done
for n in 1 2 3 4 5 6; do draw_modern "$n"; done
echo "Slide template pictures written to $out"

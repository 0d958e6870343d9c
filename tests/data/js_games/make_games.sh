#!/bin/sh
# Makes NAME.txt, what each program's JavaScript twin prints at the small
# SIZE and DEPTH that sizes.txt gives it (NAME SIZE DEPTH FRAMES: the tests'
# sizes), with Node.js. Run once from this folder: sh make_games.sh
set -e
while read -r name size depth frames; do
  sed "s/SIZE/$size/g; s/DEPTH/$depth/g" "$name.js" > "/tmp/make_games_$$.js"
  node "/tmp/make_games_$$.js" > "$name.txt"
done < sizes.txt
rm -f "/tmp/make_games_$$.js"

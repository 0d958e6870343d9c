#!/bin/sh
# Makes NAME.txt, what each program's JavaScript twin prints, with Node.js.
# Run once from this folder: sh make_programs.sh
set -e
for js in *.js; do
  node "$js" > "${js%.js}.txt"
done

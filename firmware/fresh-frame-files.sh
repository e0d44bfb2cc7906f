#!/bin/sh
# Compiler launcher of the objects behind the stack figure: removes the frame
# files (.su, .ci) of the object about to be compiled, then compiles. Every
# frame file beside an object therefore comes from the compilation that made
# that object; one that a changed configuration no longer writes (an LTO
# build writes them at link time) is gone instead of counting stale frames.
previous=
for argument in "$@"; do
  if [ "$previous" = "-o" ]; then
    rm -f "${argument%.*}.su" "${argument%.*}.ci"
  fi
  previous=$argument
done
exec "$@"

#!/usr/bin/env bash
# Word accuracy and speed of pixconv --ocr beside OCRmyPDF, on the same pages, on the same
# machine in the same run. The pages are made as the tests and bench_tables make them:
# text set by groff (a manual page, the project's own pixconv(1), and a plain letter) and
# faxed by Ghostscript's fax device (faxg3), fine and normal, 1728, 2048 and 2432 dots,
# then put in a fax data file. The true text of each page is the text of the same
# PostScript page made PDF by Ghostscript (ps2pdf) and read by pdftotext. OCRmyPDF gets tiff2pdf's PDF of pixconv's TIFF of
# the same pages (CCITT G4, the fax resolution). Both texts are taken from the PDFs by
# pdftotext and scored by bench/ocr_words.py.
#
# usage: bench/ocr_bench.sh BUILD_DIR [WORK_DIR]   (prints the markdown tables)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
work=${2:-$(mktemp -d)}
mkdir -p "$work"
cd "$work"

lsb_first() { perl -0777 -pe '$_ = pack "b*", unpack "B*", $_'; }
make_fax() {
  local out=$1 res=$2 width=$3 mode='\x00' code; shift 3
  [ "$res" = 196 ] && mode='\x40'
  case $width in 1728) code='\x00' ;; 2048) code='\x01' ;; 2432) code='\x02' ;; esac
  { printf "VL\\x00\\x00\\x00\\x00\\x00\\x00\\x00$mode$code\\x00\\x00\\x00\\x00\\x00"
    { while [ $# -gt 1 ]; do cat "$1"; printf '\x00\x10\x01'; shift; done
      cat "$1"; printf '\x00\x10\x01\x00\x10\x01\x00\x10\x01'; } | lsb_first; } >"$out"
}

# The documents, as PostScript.
if man -w ls >/dev/null 2>&1; then man -Tps ls >ls.ps; docs="ls"; else docs=""; fi
groff -man -Tps "$here/../man/pixconv.1" >pixconv.ps
{ echo .nf; echo .ps 11; cat "$here/../examples/letter.txt"; } | groff -Tps >letter.ps
docs="$docs pixconv letter"
for doc in $docs; do ps2pdf $doc.ps $doc-truth.pdf; done

score() {  # TRUTH READ -> "matched total"
  python3 "$here/ocr_words.py" "$1" "$2"
}

echo "| page | words | pixconv --ocr | OCRmyPDF (tiff2pdf's PDF) |"
echo "|---|---|---|---|"
all_pages=()
for res in 196 98; do
  for width in 1728 2048 2432; do
    kind="$([ $res = 196 ] && echo fine || echo normal), $width"
    pm=0; om=0; total=0
    for doc in $docs; do
      height=$((842 * res / 72))
      gs -q -dNOPAUSE -dBATCH -sDEVICE=faxg3 -r204x$res -dDEVICEWIDTH=$width -dDEVICEHEIGHT=$height -dFIXEDMEDIA \
        -dAdjustWidth=0 -dLastPage=2 -sOutputFile=$doc-$res-$width-%03d.g3 $doc.ps
      pages=$(ls $doc-$res-$width-*.g3)
      make_fax $doc-$res-$width.fax $res $width $pages
      all_pages+=("$work/$doc-$res-$width.fax")
      "$build/pixconv" -o $doc-$res-$width.pdf --ocr $doc-$res-$width.fax >/dev/null 2>&1
      "$build/pixconv" -o $doc-$res-$width.tif $doc-$res-$width.fax >/dev/null
      tiff2pdf -o $doc-$res-$width-t2p.pdf $doc-$res-$width.tif
      ocrmypdf -q $doc-$res-$width-t2p.pdf $doc-$res-$width-ocrmypdf.pdf 2>/dev/null
      n=$(echo $pages | wc -w)
      for p in $(seq $n); do
        pdftotext -q -f $p -l $p $doc-truth.pdf truth.txt
        pdftotext -q -f $p -l $p $doc-$res-$width.pdf mine.txt
        pdftotext -q -f $p -l $p $doc-$res-$width-ocrmypdf.pdf theirs.txt
        read -r m t < <(score truth.txt mine.txt)
        read -r o _ < <(score truth.txt theirs.txt)
        pm=$((pm + m)); om=$((om + o)); total=$((total + t))
      done
    done
    awk -v k="$kind" -v t=$total -v p=$pm -v o=$om \
      'BEGIN { printf "| %s | %d | %.2f %% | %.2f %% |\n", k, t, 100 * p / t, 100 * o / t }'
  done
done

# Speed: one document of 24 fine pages (the pages above, 1728 dots, over and over), each
# program with its own default parallelism (pixconv: a reading thread per core; OCRmyPDF:
# a job per core), wall-clock time, each run twice, the faster kept.
pages=()
while [ ${#pages[@]} -lt 24 ]; do for doc in $docs; do pages+=($doc-196-1728-*.g3); done; done
make_fax speed.fax 196 1728 "${pages[@]:0:24}"
"$build/pixconv" -o speed.tif speed.fax >/dev/null
tiff2pdf -o speed-t2p.pdf speed.tif
best() {  # COMMAND... -> the faster of two runs, in seconds
  local a b
  /usr/bin/time -f %e -o run-time "$@" >/dev/null 2>&1; a=$(cat run-time)
  /usr/bin/time -f %e -o run-time "$@" >/dev/null 2>&1; b=$(cat run-time)
  awk -v a="$a" -v b="$b" 'BEGIN { print (a < b ? a : b) }'
}
mine=$(best "$build/pixconv" --ocr -o speed.pdf speed.fax)
theirs=$(best ocrmypdf -q speed-t2p.pdf speed-ocrmypdf.pdf)
echo
echo "| run (24 fine pages, 1728 dots, $(nproc) cores) | seconds | pages per second |"
echo "|---|---|---|"
awk -v a="$mine" -v b="$theirs" 'BEGIN {
  printf "| pixconv --ocr | %.1f | %.2f |\n", a, 24 / a
  printf "| ocrmypdf (tiff2pdf'"'"'s PDF) | %.1f | %.2f |\n", b, 24 / b
  printf "\npixconv ÷ OCRmyPDF, pages per second: %.2f\n", b / a }'

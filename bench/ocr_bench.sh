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
# a job per core), wall-clock time. The two take turns, three rounds, so that both see the
# same load on a shared machine; the fastest round of each is kept, and the ratio of each
# round is given too. Then a drawer: every file above (1 or 2 pages each) in one pixconv
# run, against one OCRmyPDF run per file.
pages=()
while [ ${#pages[@]} -lt 24 ]; do for doc in $docs; do pages+=($doc-196-1728-*.g3); done; done
make_fax speed.fax 196 1728 "${pages[@]:0:24}"
"$build/pixconv" -o speed.tif speed.fax >/dev/null
tiff2pdf -o speed-t2p.pdf speed.tif
seconds() {  # COMMAND... -> its wall-clock seconds
  /usr/bin/time -f %e -o run-time "$@" >/dev/null 2>&1
  cat run-time
}
for f in "${all_pages[@]}"; do b=$(basename "$f" .fax); echo "ocrmypdf -q $b-t2p.pdf drawer-$b.pdf"; done >ocrmypdf-drawer.sh
drawer_pages=0
for f in "${all_pages[@]}"; do drawer_pages=$((drawer_pages + $("$build/pixconv" --info "$f" | wc -l))); done
mine=() theirs=() mine_drawer=() theirs_drawer=()
for round in 1 2 3; do
  mine+=("$(seconds "$build/pixconv" --ocr -o speed.pdf speed.fax)")
  theirs+=("$(seconds ocrmypdf -q speed-t2p.pdf speed-ocrmypdf.pdf)")
  mine_drawer+=("$(seconds "$build/pixconv" --ocr -o 'drawer-%s-pixconv.pdf' "${all_pages[@]}")")
  theirs_drawer+=("$(seconds sh -e ocrmypdf-drawer.sh)")
done
echo
echo "| run ($(nproc) cores; load average before: $(cut -d' ' -f1 /proc/loadavg)) | pages | seconds, rounds 1 2 3 | pages per second, fastest round | pixconv ÷ OCRmyPDF, rounds |"
echo "|---|---|---|---|---|"
row() {  # LABEL PAGES "SECONDS..." "PEER SECONDS..." (empty for the peer's own row)
  awk -v label="$1" -v n="$2" -v s="$3" -v p="$4" 'BEGIN {
    k = split(s, a, " "); split(p, b, " "); best = a[1]; ratios = ""
    for (i = 1; i <= k; i++) { if (a[i] < best) best = a[i]; if (p != "") ratios = ratios sprintf("%.2f ", b[i] / a[i]) }
    printf "| %s | %d | %s | %.2f | %s |\n", label, n, s, n / best, ratios }'
}
row "pixconv --ocr, one document" 24 "${mine[*]}" "${theirs[*]}"
row "ocrmypdf, tiff2pdf's PDF of it" 24 "${theirs[*]}" ""
row "pixconv --ocr, the drawer in one run" $drawer_pages "${mine_drawer[*]}" "${theirs_drawer[*]}"
row "ocrmypdf, the drawer, a run per file" $drawer_pages "${theirs_drawer[*]}" ""

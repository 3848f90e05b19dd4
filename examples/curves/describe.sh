# Summaries of the files of the curve operations, sourced by demo.sh.
describe_file() {
  case $(basename "$1") in
    outil*.res)
      # A header line, then x y z code: -1001 rapid, -1002 approach or lead,
      # -1003 cut; a pass is a run of cutting moves.
      awk 'NR == 1 { h = $1; next }
           { k = $4 + 0; if (k == -1001) r++; else if (k == -1002) l++; else if (k == -1003) c++
             if (k == -1003 && prev != -1003) e++; prev = k }
           END { printf "toolpath, header %s: %d passes, %d cutting, %d approach and lead, %d rapid moves\n", h, e, c, l, r }' "$1" ;;
    journal)
      # The title line, then the start point of every path.
      awk 'NR > 1 { n++ } END { printf "listing of %d start points\n", n }' "$1" ;;
    journal.tmp)
      # Four heading lines, then one line per plunge point.
      awk 'END { printf "listing of %d plunge points\n", NR - 4 }' "$1" ;;
    iso1.dat | iso2.dat | piece.dat)
      # x y z code; a record whose x is 90000 or more ends a piece.
      awk '$1 + 0 >= 90000 { if (open) k++; open = 0; next } { n++; open = 1 }
           END { if (open) k++; printf "%d points in %d pieces\n", n, k }' "$1" ;;
    cur.lim)
      awk '{ printf "box of the guides: x %s .. %s, y %s .. %s\n", $1 + 0, $2 + 0, $3 + 0, $4 + 0 }' "$1" ;;
    outil.poi)
      awk 'NR > 1 { n++ } END { printf "%d entry points\n", n }' "$1" ;;
    outil.per)
      awk 'NR == 1 { printf "%d entry points, sense %d\n", $1 + 0, $2 + 0 }' "$1" ;;
    outil.par)
      awk 'NR >= 23 && NR <= 25 { c = c " " $1 + 0 } END { printf "parameters, move codes%s\n", c }' "$1" ;;
    outil*.zma)
      awk '{ printf "Z max %s\n", $1 + 0 }' "$1" ;;
    kvxcon.sup)
      # R and three zeros, then the passes: each starts with a rapid.
      awk 'NR > 1 && $4 + 0 == -1001 { p++ } NR > 1 { n++ } END { printf "contour passes: %d passes, %d records\n", p, n }' "$1" ;;
    essai.dat)
      # Segmented records of three REALs (14 bytes each with their framing);
      # the separator 99999 is the float 80 4f c3 47.
      od -An -v -tx1 -w14 -j1 "$1" | awk 'NF == 14 { if ($2 == "80" && $3 == "4f" && $4 == "c3" && $5 == "47") s++; else p++ }
           END { printf "densified curves: %d points in %d groups\n", p, s / 2 }' ;;
    *) return 1 ;;
  esac
}

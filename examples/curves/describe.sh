# Summaries of the files of the curve operations, sourced by demo.sh.
describe_file() {
  case $(basename "$1") in
    outil*.res)
      # The toolpath: a header line, then x y z code; -1002 is the approach
      # that starts every path, -1003 a cutting move.
      awk 'NR == 1 { r = $1; next } $4 + 0 == -1002 { p++ } $4 + 0 == -1003 { c++ } { n++ }
           END { printf "toolpath, header %s: %d paths, %d cutting moves, %d records\n", r, p, c, n }' "$1" ;;
    journal)
      awk 'NR > 1 { n++ } END { printf "listing, %d start points: %s\n", n, s }
           NR == 2 || NR == 3 { s = s "(" $1 ", " $2 ") " }' "$1" ;;
    iso1.dat | iso2.dat | piece.dat)
      # x y z code; a record whose x is 90000 or more ends a piece.
      awk '$1 + 0 >= 90000 { if (open) k++; open = 0; next } { n++; open = 1 }
           END { if (open) k++; printf "%d points in %d pieces\n", n, k }' "$1" ;;
    cur.lim)
      awk '{ printf "box of the guides: x %s .. %s, y %s .. %s\n", $1 + 0, $2 + 0, $3 + 0, $4 + 0 }' "$1" ;;
    outil.poi)
      awk 'NR > 1 { n++ } END { printf "%d entry points\n", n }' "$1" ;;
    outil.par)
      awk 'NR >= 23 && NR <= 25 { c = c " " $1 + 0 } END { printf "parameters, move codes%s\n", c }' "$1" ;;
    outil*.zma)
      awk '{ printf "Z max %s\n", $1 + 0 }' "$1" ;;
    essai.dat)
      # Segmented records of three REALs (14 bytes each with their framing);
      # the separator 99999 is the float 80 4f c3 47.
      od -An -v -tx1 -w14 -j1 "$1" | awk 'NF == 14 { if ($2 == "80" && $3 == "4f" && $4 == "c3" && $5 == "47") s++; else p++ }
           END { printf "densified curves: %d points in %d groups\n", p, s / 2 }' ;;
    *) return 1 ;;
  esac
}

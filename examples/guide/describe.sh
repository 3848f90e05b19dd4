# Summaries of the files kvxcur and kvxcrv write, sourced by demo.sh.

# The records of a segmented record file, one a line as its bytes in decimal.
segmented_records() {
  od -An -v -tu1 "$1" | tr -s ' \n' '\n\n' | grep -v '^$' | awk '
    NR == 1 { next }                          # the first byte, 75
    want == 0 { if ($1 == 130) exit; len = $1; want = (len == 129 ? 128 : len) + 1; rec = rec; next }
    { want--; if (want > 0) { rec = rec " " $1; next }
      if (len != 129) { print rec; rec = "" } }
    END { if (rec != "") print rec }'
}

describe_file() {
  case $(basename "$1") in
    curve.ori)
      # Record 1 is a separator; then points, the curve ends marked 100000.
      segmented_records "$1" | awk '
        NR > 1 { if ($1 " " $2 " " $3 " " $4 == "0 80 195 71") m++; else p++ }
        END { printf "guide curve, %d points, %d curve ends\n", p, m }' ;;
    diff[12].res)
      # A header (RLIM, 0, 0), then four records per interval.
      segmented_records "$1" | awk -v f="$(basename "$1")" '
        END { printf "band, %d intervals on lines %s = constant\n", (NR - 1) / 4, (f == "diff1.res" ? "x" : "y") }' ;;
    opt01 | dmax.dat | indice.dat)
      tr -d '\r' <"$1" | sed 's/^ *//' ;;
    essai.dat)
      # Points only: every guide segment cut in steps of 0.5, its ends included.
      segmented_records "$1" | awk 'END { printf "densified guide curve, %d points\n", NR }' ;;
    outil.res)
      # A header line, then x y z code: -1001 rapid, -1002 lead, -1003 cut; a
      # pass is a run of cutting moves.
      awk 'NR == 1 { h = $1; next }
           { k = $4 + 0; if (k == -1001) r++; else if (k == -1002) l++; else if (k == -1003) c++
             if (k == -1003 && prev != -1003) e++; if ($3 + 0 > z || NR == 2) z = $3 + 0; prev = k }
           END { printf "toolpath, header %s: %d passes, %d cutting, %d lead, %d rapid moves, highest z %s\n", h, e, c, l, r, z }' "$1" ;;
    outil.per)
      awk 'NR == 1 { n = $1; s = $2 } NR == 2 { r = $3 + 0 }
           END { printf "%d lead-in points, sense %d, lead radius %s\n", n, s, r }' "$1" ;;
    outil.par)
      awk 'NR >= 23 && NR <= 25 { c = c " " $1 + 0 } END { printf "parameters, move codes%s\n", c }' "$1" ;;
    outil*.zma)
      awk '{ printf "Z max %s\n", $1 + 0 }' "$1" ;;
    outil*.inf)
      # The tool journal, a file block; record 41 holds the Z max as text.
      LC_ALL=C tr -c '[:print:]' '\n' <"$1" | awk '/outil\.zma/ { sub(/^.*\(/, ""); printf "tool journal, record 41: Z max %s\n", $1 + 0; f = 1 }
           END { exit !f }' ;;
    *) return 1 ;;
  esac
}

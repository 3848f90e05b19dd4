# Summaries of the files kvxcur writes, sourced by demo.sh.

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
    *) return 1 ;;
  esac
}

# Summaries of the files of the curve operations, sourced by demo.sh.
describe_file() {
  case $(basename "$1") in
    outil.res)
      # A header line, then x y z code: -1001 rapid, -1002 lead, -1003 cut.
      awk 'NR > 1 { k = $4 + 0; if (k == -1001) r++; else if (k == -1002) l++; else if (k == -1003) c++
                    if (k == -1003 && prev != -1003) e++; prev = k }
           END { printf "toolpath, %d passes: %d cut, %d lead-in and lead-out, %d rapid moves\n", e, c, l, r }' "$1" ;;
    journal.tmp)
      # Four heading lines, then one line per plunge point.
      awk 'END { printf "listing of %d plunge points\n", NR - 4 }' "$1" ;;
    outil.per)
      awk 'NR == 1 { printf "%d entry points, sense %d\n", $1 + 0, $2 + 0 }' "$1" ;;
    *) return 1 ;;
  esac
}

# Summaries of the files of the 3D curve chain, sourced by demo.sh.
describe_file() {
  case $(basename "$1") in
    kvxcon.tmp)
      # x y z weight; a dropped point carries 99999 in its first or second field.
      awk '{ n++; if ($1 + 0 >= 90000 || $2 + 0 >= 90000) d++;
             else if ($4 + 0 == 9000) s++; else if ($4 + 0 == 8000) c++; else w++ }
           END { printf "%d lines: %d strong, %d weak, %d corner, %d dropped\n", n, s, w, c, d }' "$1" ;;
    outil99[78].res)
      # Debug toolpaths: a header line, then points and separators.
      awk 'NR > 1 { if ($1 + 0 >= 90000) s++; else p++ }
           END { printf "debug toolpath, %d points, %d separators\n", p, s }' "$1" ;;
    *) return 1 ;;
  esac
}

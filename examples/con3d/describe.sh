# Summaries of the files of the 3D curve chain, sourced by demo.sh.
describe_file() {
  case $(basename "$1") in
    kvxcon.tmp)
      # x y z weight; a dropped point carries 99999 in its first or second field.
      awk '{ n++; if ($1 + 0 >= 90000 || $2 + 0 >= 90000) d++;
             else if ($4 + 0 == 9000) s++; else if ($4 + 0 == 8000) c++; else w++ }
           END { printf "%d lines: %d strong, %d weak, %d corner, %d dropped\n", n, s, w, c, d }' "$1" ;;
    kvxcon.res)
      # 16-byte direct records: the header (h1 = rdata(3), 0, 0), then x y z weight.
      local n=$(($(wc -c <"$1") / 16))
      echo "$n records of 16 bytes: the header (h1 = $(od -A n -t f4 -N 4 "$1" | tr -d ' ')), $((n - 1)) chain points" ;;
    kvxcon.tab)
      # "first last" per half; a backward half starts on the seed that began
      # the line before it.
      od -A n -v -t f4 -w16 "$(dirname "$1")/kvxcon.res" |
        awk 'NR == FNR { p[FNR] = $1 " " $2 " " $3; next }
             { f = $1 + 0; l = $2 + 0; n++
               if (l == f) one++; else if (n > 1 && p[f] == p[pf]) back++; else chains++
               pf = f; if (n <= 5) shown = shown (n > 1 ? ", " : "") f "-" l }
             END { printf "%d lines: %d chains, %d backward halves with steps, %d of one record; first %s\n",
                   n, chains, back, one, shown }' - "$1" ;;
    outil99[678].res)
      # Debug toolpaths: a header line, then points and separators.
      awk 'NR > 1 { if ($1 + 0 >= 90000) s++; else p++ }
           END { printf "debug toolpath, %d points, %d separators\n", p, s }' "$1" ;;
    *) return 1 ;;
  esac
}

#!/usr/bin/env bash
# Fails when code includes from a folder it must not, by the table in
# scripts/layering.txt. A quoted include is looked up the way the build
# finds it: beside the including file, then under src/, then under the
# engine's engine/src/; what is found nowhere (system headers) is not checked.
set -euo pipefail
cd "$(dirname "$0")/.."

table=scripts/layering.txt
roots=(src engine/src)

# Every file under the roots, for the look-ups; then every include line.
{
  find "${roots[@]}" -type f | sed 's/^/file /'
  find "${roots[@]}" -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.in' \) -print0 |
    xargs -0 grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' | sed 's/^/include /' || true
} | awk -v table="$table" '
  # Folder of a path: the longest folder of the table it lies in.
  function folder_of(path,   best, f) {
    best = ""
    for (f in allowed)
      if ((path == f || index(path, f "/") == 1) && length(f) > length(best)) best = f
    return best
  }
  # a/b/../c -> a/c, ./ dropped.
  function normal(path,   parts, n, i, out, k) {
    n = split(path, parts, "/")
    k = 0
    for (i = 1; i <= n; i++) {
      if (parts[i] == "." || parts[i] == "") continue
      if (parts[i] == ".." && k > 0) { k--; continue }
      out[++k] = parts[i]
    }
    path = ""
    for (i = 1; i <= k; i++) path = path (i > 1 ? "/" : "") out[i]
    return path
  }
  function dir_of(path) { sub(/\/[^\/]*$/, "", path); return path }
  BEGIN {
    while ((getline line < table) > 0) {
      sub(/#.*/, "", line)
      n = split(line, words, /[[:space:]]+/)
      first = 0
      for (i = 1; i <= n; i++) {
        if (words[i] == "") continue
        if (!first) { first = words[i]; allowed[first] = " " first " "; continue }
        allowed[first] = allowed[first] words[i] " "
      }
    }
    close(table)
  }
  $1 == "file" { present[$2] = 1; next }
  $1 == "include" {
    line = substr($0, 9)
    split(line, at, ":")
    file = at[1]; number = at[2]
    header = line
    sub(/^[^"]*"/, "", header); sub(/".*/, "", header)
    found = ""
    candidates[1] = normal(dir_of(file) "/" header)
    candidates[2] = "src/" header
    candidates[3] = "engine/src/" header
    for (i = 1; i <= 3 && found == ""; i++) if (candidates[i] in present) found = candidates[i]
    if (found == "") next
    from = folder_of(file); to = folder_of(found)
    if (from == "") { print file ": in no folder of " table; bad = 1; next }
    if (index(allowed[from], " " to " ") == 0) {
      print file ":" number ": includes " found ", but " from " may not include from " (to == "" ? "outside the table" : to)
      bad = 1
    }
  }
  END {
    # A folder that is gone (renamed, say) leaves the table out of date.
    for (f in allowed) {
      has = 0
      for (p in present) if (index(p, f "/") == 1) { has = 1; break }
      if (!has) { print table ": no folder " f; bad = 1 }
    }
    exit bad
  }
'

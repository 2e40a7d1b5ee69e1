# Shared by the layer checks: scan_sources SRC PATTERN LABEL [FOLDER...] reads every .cpp and .h
# below SRC except the named folders (relative to SRC), with line comments removed, prints each
# line matching the extended regular expression PATTERN as FILE:LINE:TEXT, then
# "N files read, M LABEL", and returns 0 only when files were read and none matched.
scan_sources() {
  local src=$1 pattern=$2 label=$3
  shift 3
  local prune=() folder
  for folder in "$@"; do
    prune+=(${prune[@]:+-o} -path "$src/$folder")
  done
  local found=0 files=0 file hit
  while IFS= read -r -d '' file; do
    files=$((files + 1))
    while IFS= read -r hit; do
      echo "${file#"$src"/}:$hit"
      found=$((found + 1))
    done < <(sed 's://.*$::' "$file" | grep -nE "$pattern" || true)
  done < <(find "$src" \( "${prune[@]}" \) -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
  echo "$files files read, $found $label"
  [[ $files -gt 0 && $found -eq 0 ]]
}

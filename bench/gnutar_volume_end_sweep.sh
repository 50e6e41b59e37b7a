#!/usr/bin/env bash
# Sweeps GNU tar multi-volume sets whose first volume ends at or near the end of a file: for 30 and 40 KiB
# volumes, records of 10240 and 512 bytes, and a first file whose data end from five blocks before the
# volume's end to one block past it (the smallest and largest size of each block count), then members of
# one kind after it:
#   file      a small file
#   dirs      two directories, then a file of 3,000 bytes
#   links     a symbolic link, a hard link to the first file, then a file of 3,000 bytes
#   empty     two empty files, then a file of 3,000 bytes
#   longname  a file whose name has 120 characters
#   longlink  a symbolic link to a 150-character target, and one with a 120-character name to such a target
#   sparse    a file with thirty data regions (its map runs on into extension blocks) and one with three
#   archive   a file named with exactly 100 characters whose data are a TAR archive of a file with a
#             124-character name
#   name100   a file named with exactly 100 characters
# and a small file last. Each volume is written to a tape with `reelfs mktape -b RECORD`, scanned, and named
# as the continuation of the one before (`reelfs set NextVolume=`). The files the scans list, on all
# volumes together, must be exactly the set's members that are no directories, at their sizes, and the
# directories they count the set's directories; every member listed so is restored (with `--with`) and
# compared with its source (links, whose targets are not kept, restore empty). The members are as GNU tar
# lists them archived in one volume, and the sources are the reference: `tar -tvM` and `tar -xM` refuse
# sets in which a sparse member's data open a volume ("This volume is out of sequence"). A volume of zero
# blocks alone may stay unrecognised, as no member lies on it. Prints one line per set and how many failed.
# Usage: bench/gnutar_volume_end_sweep.sh [REELFS [FORMAT...]]   (default build/dev/bin/reelfs, gnu oldgnu)
#        KINDS="dirs sparse" bench/gnutar_volume_end_sweep.sh ...   (default: every kind above)
set -uo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
reelfs=${1:-$top/build/dev/bin/reelfs}
shift || true
formats=("$@")
[ ${#formats[@]} -eq 0 ] && formats=(gnu oldgnu)
read -r -a kinds <<<"${KINDS:-file dirs links empty longname longlink sparse archive name100}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

repeat() { printf "%${2}s" "" | tr ' ' "$1"; }

# The members of a kind, made in the current folder; prints the names to archive after the first file.
make_kind() {
    local kind=$1
    head -c 3000 /dev/urandom >f3000
    printf 'after\n' >after.txt
    case $kind in
    file) echo after.txt ;;
    dirs) mkdir dir1 dir2 && printf '%s\n' dir1 dir2 f3000 after.txt ;;
    links) ln -s target sl && ln big.bin hl && printf '%s\n' sl hl f3000 after.txt ;;
    empty) : >empty1 && : >empty2 && printf '%s\n' empty1 empty2 f3000 after.txt ;;
    longname)
        mv f3000 "$(repeat n 116).txt"
        printf '%s\n' "$(repeat n 116).txt" after.txt
        ;;
    longlink)
        ln -s "$(repeat t 150)" sl150 && ln -s "$(repeat u 150)" "$(repeat l 120)"
        printf '%s\n' sl150 "$(repeat l 120)" after.txt
        ;;
    sparse)
        python3 -c "
import os
def write(name, size, regions):
    with open(name, 'wb') as out:
        out.truncate(size)
        for offset, length in regions:
            out.seek(offset)
            out.write(os.urandom(length))
write('sparse30.bin', 30 * 8192, [(i * 8192, 512) for i in range(30)])
write('sparse3.bin', 300000, [(0, 1000), (150000, 2000), (299000, 1000)])"
        printf '%s\n' sparse30.bin sparse3.bin after.txt
        ;;
    archive)
        mkdir inner && printf 'inner\n' >"inner/$(repeat i 120).txt"
        tar -C inner -cf "$(repeat o 96).tar" "$(repeat i 120).txt" && rm -r inner
        printf '%s\n' "$(repeat o 96).tar" after.txt
        ;;
    name100)
        mv f3000 "$(repeat n 96).txt"
        printf '%s\n' "$(repeat n 96).txt" after.txt
        ;;
    esac
}

declare -A failed_by_kind sets_by_kind
sets=0
failed=0
for kind in "${kinds[@]}"; do for format in "${formats[@]}"; do for length in 30 40; do
    volume=$((length * 2)) # blocks of 512 bytes
    for factor in 20 1; do
        record=$((factor * 512))
        for n in $(seq $((volume - 5)) $((volume + 1))); do
            for size in $(((n - 1) * 512 + 1)) $((n * 512)); do
                set_dir=$work/$kind-$format-$length-$factor-$size
                mkdir -p "$set_dir/src" "$set_dir/out"
                head -c "$size" /dev/urandom >"$set_dir/src/big.bin"
                mapfile -t members < <(cd "$set_dir/src" && make_kind "$kind")
                names=()
                for i in 1 2 3 4 5 6; do names+=(-f "$set_dir/v$i.tar"); done
                (cd "$set_dir/src" && tar --format="$format" -M --tape-length="$length" -b "$factor" \
                    -S --hole-detection=raw -c "${names[@]}" big.bin "${members[@]}" </dev/null 2>/dev/null &&
                    tar --format="$format" -S --hole-detection=raw -cf ../whole.tar big.bin "${members[@]}")
                volumes=()
                for i in 1 2 3 4 5 6; do [ -s "$set_dir/v$i.tar" ] && volumes+=("$set_dir/v$i"); done
                # The set's members as GNU tar lists them: directories counted; others SIZE<TAB>0/NAME, links
                # at size 0 (and their paths kept apart).
                expected_dirs=0
                expected=$set_dir/expected
                links=$set_dir/links
                : >"$expected"
                : >"$links"
                while IFS= read -r line; do
                    perm=${line%% *}
                    read -r _ _ msize _ _ name <<<"$line"
                    case $perm in
                    d*) expected_dirs=$((expected_dirs + 1)) ;;
                    l*) printf '0/%s\n' "${name%% -> *}" >>"$links" ;;
                    h*) printf '0/%s\n' "${name%% link to *}" >>"$links" ;;
                    *) printf '%s\t0/%s\n' "$msize" "$name" >>"$expected" ;;
                    esac
                done < <(tar --quoting-style=literal -tvf "$set_dir/whole.tar" 2>/dev/null)
                sed 's/^/0\t/' "$links" >>"$expected"
                home=$set_dir/home
                problem=""
                scanned=()
                listed_dirs=0
                for v in "${volumes[@]}"; do
                    "$reelfs" --home "$home" mktape -b "$record" -o "$v.tap" "$v.tar" >/dev/null 2>&1
                    if out=$("$reelfs" --home "$home" scan "$v.tap" 2>&1); then
                        scanned+=("$v")
                        listed_dirs=$((listed_dirs + $(echo "$out" | awk '$1 == "directories" { print $2 }')))
                    else
                        # A volume of nothing but zero blocks holds no member: it may stay unrecognised.
                        if [ -n "$(tr -d '\0' <"$v.tar" | head -c 1)" ]; then
                            problem+=" scan $(basename "$v"): $(echo "$out" | grep reelfs: | head -1)"
                        fi
                    fi
                done
                # Each volume names the next one scanned; a volume of zero blocks alone is left out.
                volumes=("${scanned[@]}")
                for ((i = 0; i + 1 < ${#volumes[@]}; i++)); do
                    next=$("$reelfs" --home "$home" volumes 2>/dev/null | awk -F'\t' -v img="${volumes[i + 1]}.tap" '$4 == img { print $1 }')
                    "$reelfs" --home "$home" set "${volumes[i]}.tap" "NextVolume=$next" >/dev/null 2>&1
                done
                listed=$set_dir/listed
                : >"$listed"
                for v in "${volumes[@]}"; do
                    "$reelfs" --home "$home" ls "$v.tap" 2>/dev/null | awk -F'\t' -v OFS='\t' '{ print $1, $3 }' >>"$listed"
                done
                mapfile -t extra < <(sort "$listed" | comm -13 <(sort "$expected") - | cut -f2)
                mapfile -t missing < <(sort "$listed" | comm -23 <(sort "$expected") - | cut -f2)
                # A member listed under its long name cut as its own header holds it (to 100 bytes, 99 in the
                # old GNU format), where its long name lies on the volume before only, is said so, with
                # whether it restores as its source under that name.
                for m in "${missing[@]}"; do
                    for ((e = 0; e < ${#extra[@]}; e++)); do
                        cut_name=${extra[e]#0/}
                        name=${m#0/}
                        if [ ${#cut_name} -ge 99 ] && [ "${name:0:${#cut_name}}" = "$cut_name" ]; then
                            v=$(for w in "${volumes[@]}"; do "$reelfs" --home "$home" ls "$w.tap" 2>/dev/null |
                                cut -f3 | grep -qxF "${extra[e]}" && echo "$w" && break; done)
                            with=()
                            for w in "${volumes[@]}"; do [[ "$w" > "$v" ]] && with+=(--with "$w.tap"); done
                            "$reelfs" --home "$home" restore "$v.tap" "${extra[e]}" -o "$set_dir/out/cut" \
                                "${with[@]}" >/dev/null 2>&1 && cmp -s "$set_dir/out/cut" "$set_dir/src/$name" &&
                                how="restores as its source" || how="does not restore as its source"
                            problem+=" listed cut to ${#cut_name} bytes: $name ($how)"
                            unset 'extra[e]'
                            extra=("${extra[@]}")
                            m=""
                            break
                        fi
                    done
                    [ -n "$m" ] && problem+=" not listed: $m"
                done
                [ ${#extra[@]} -gt 0 ] && problem+=" listed: ${extra[*]}"
                [ "$listed_dirs" -ne "$expected_dirs" ] && problem+=" directories $listed_dirs of $expected_dirs"
                # Each member listed where it should be is restored from the volume that lists it.
                while IFS=$'\t' read -r msize path; do
                    member=${path#0/}
                    restored=""
                    listed_on=""
                    for ((i = 0; i < ${#volumes[@]}; i++)); do
                        if "$reelfs" --home "$home" ls "${volumes[i]}.tap" 2>/dev/null | cut -f3 | grep -qxF "$path"; then
                            listed_on=yes
                            with=()
                            for ((j = i + 1; j < ${#volumes[@]}; j++)); do with+=(--with "${volumes[j]}.tap"); done
                            out_file=$set_dir/out/restored
                            if "$reelfs" --home "$home" restore "${volumes[i]}.tap" "$path" -o "$out_file" \
                                "${with[@]}" >/dev/null 2>&1; then
                                if grep -qxF "$path" "$links"; then
                                    [ -f "$out_file" ] && [ ! -s "$out_file" ] && restored=yes
                                else
                                    cmp -s "$out_file" "$set_dir/src/$member" && restored=yes
                                fi
                            fi
                            break
                        fi
                    done
                    [ -n "$listed_on" ] && [ -z "$restored" ] && problem+=" restore $member"
                done <"$expected"
                sets=$((sets + 1))
                sets_by_kind[$kind]=$((${sets_by_kind[$kind]:-0} + 1))
                if [ -n "$problem" ]; then
                    failed=$((failed + 1))
                    failed_by_kind[$kind]=$((${failed_by_kind[$kind]:-0} + 1))
                    echo "FAIL $kind $format length=$length b=$factor size=$size (blocks $n, volumes ${#volumes[@]}):$problem"
                else
                    echo "ok   $kind $format length=$length b=$factor size=$size (blocks $n, volumes ${#volumes[@]})"
                fi
                rm -rf "$set_dir"
            done
        done
    done
done; done; done
for kind in "${kinds[@]}"; do
    echo "$kind: ${failed_by_kind[$kind]:-0} of ${sets_by_kind[$kind]:-0} sets failing"
done
echo "$failed of $sets sets failing"

#!/usr/bin/env bash
# Sweeps GNU tar multi-volume sets (gnu and oldgnu formats) whose volumes end at every block that matters,
# in four families of geometries:
#   ends    volumes of 30 and 40 KiB, records of 10240 and 512 bytes, a first file whose data end from five
#           blocks before the volume's end to one block past it (the smallest and largest size of each block
#           count), then members of one kind:
#             file      a small file
#             dirs      two directories, then a file of 3,000 bytes
#             links     a symbolic link, a hard link to the first file, then a file of 3,000 bytes
#             empty     two empty files, then a file of 3,000 bytes
#             longname  a file whose name has 120 characters
#             longlink  a symbolic link to a 150-character target, and one with a 120-character name to such
#                       a target
#             sparse    a file with thirty data regions (its map runs on into extension blocks) and one with
#                       three
#             archive   a file named with exactly 100 characters whose data are a TAR archive of a file with
#                       a 124-character name
#             name100   a file named with exactly 100 characters
#   names   volumes of 30 KiB, records of 10240 and 512 bytes, the volume's end at every block from seven before
#           the end of the first file to one past it, then a file whose name, or a symbolic link whose target,
#           has 511, 512, 513, 1023, 1024 or 1025 bytes (name511 ... link1025), then a file of 3,000 bytes
#   record  volumes of one record (-L 13 -b 26, -L 10 -b 20, -L 5 -b 10, -L 2 -b 4), the first file of every
#           block count up to a record and two more, then thirty symbolic links (manylinks) or directories
#           (manydirs), a file with a 512-byte name (name512) or a plain file (file), then a file of 3,000
#           bytes
#   nested  volumes of 30 KiB, records of 10240 and 512 bytes, a member in.tar whose data are an archive, the
#           volume's end at every block of it: an archive of a file with a 124-character name (in-archive),
#           an old GNU archive of a sparse file as long as the archive itself, of five or six regions, the
#           last member or not (in-sparsetar, in-sparsetar6, in-sparsetarlast), an old GNU archive of
#           512-byte records of a sparse file of thirty regions (in-sparsetar30), an archive of directories
#           and symbolic links only, the last member or not (in-linktar, in-linktarlast)
# and a small file last. Each volume is written to a tape with `reelfs mktape -b RECORD`, scanned, and named
# as the continuation of the one before (`reelfs set NextVolume=`). The files the scans list, on all volumes
# together, must be exactly the set's members that are no directories, at their sizes, and the directories
# they count the set's directories; every member listed so is restored (with `--with` and every later
# volume) and compared with its source (links, whose targets are not kept, restore empty). The members are
# as GNU tar lists them archived in one volume, and the sources are the reference: `tar -tvM` and `tar -xM`
# refuse sets in which a sparse member's data open a volume ("This volume is out of sequence"). A volume of
# zero blocks alone may stay unrecognised, as no member lies on it.
# Each set is one line, which says so where `tar -tM` itself refuses the set: ok; cut (a member listed under its long name cut as its own header holds it, where
# the long name lies on the volume before only, and restored as its source under that name); loud (a scan or
# a restore failed, exit 1, and nothing was wrong with exit 0); WRONG (a member missing, listed twice or not
# of the set, or restored with other bytes, while the scans or the restore said nothing: exit 0). The summary
# counts each outcome by family and kind; WRONG must stay 0.
# Usage: bench/gnutar_volume_end_sweep.sh [REELFS [FORMAT...]]   (default build/dev/bin/reelfs, gnu oldgnu)
#        FAMILIES="names record" KINDS="name512 manylinks" JOBS=4 bench/gnutar_volume_end_sweep.sh ...
#        (defaults: every family and kind above; JOBS sets run at once, 4)
set -uo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"

repeat() { printf "%${2}s" "" | tr ' ' "$1"; }

# A relative path of exactly $1 bytes of the character $2 in folders of 199, made in the current folder.
long_path() {
    local left=$1 path=""
    while [ "$left" -gt 200 ]; do
        path+="$(repeat "$2" 199)/"
        left=$((left - 200))
    done
    path+="$(repeat "$2" $((left - 4))).txt"
    mkdir -p "$(dirname "$path")"
    echo "$path"
}

# A target of exactly $1 bytes for a symbolic link, in folders of 199 (it need not exist).
long_target() {
    local left=$1 path=""
    while [ "$left" -gt 200 ]; do
        path+="$(repeat t 199)/"
        left=$((left - 200))
    done
    echo "$path$(repeat t "$left")"
}

sparse_file() {
    python3 -c "
import os, sys
name, size = sys.argv[1], int(sys.argv[2])
with open(name, 'wb') as out:
    out.truncate(size)
    for region in sys.argv[3:]:
        offset, length = map(int, region.split(':'))
        out.seek(offset)
        out.write(os.urandom(length))" "$@"
}

# A file of 3,000 bytes: random, or (`zeros`) 1,024 random bytes and then zeros, as files often end, so
# that a member's data read from a wrong place may look like the end of an archive.
data_file() {
    if [ "$2" = zeros ]; then
        { head -c 1024 /dev/urandom && head -c 1976 /dev/zero; } >"$1"
    else
        head -c 3000 /dev/urandom >"$1"
    fi
}

# The members of a kind, made in the current folder, their data files as `data` says; prints the names to
# archive after the first file.
make_kind() {
    local kind=$1 data=$2
    data_file f3000 "$data"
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
        sparse_file sparse30.bin $((30 * 8192)) $(for i in $(seq 0 29); do echo $((i * 8192)):512; done)
        sparse_file sparse3.bin 300000 0:1000 150000:2000 299000:1000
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
    name[0-9]*)
        local path
        path=$(long_path "${kind#name}" n)
        data_file "$path" "$data"
        printf '%s\n' "$path" f3000 after.txt
        ;;
    link[0-9]*)
        ln -s "$(long_target "${kind#link}")" sl
        printf '%s\n' sl f3000 after.txt
        ;;
    manylinks)
        for i in $(seq 10 39); do ln -s "target$i" "l$i"; done
        printf '%s\n' $(seq -f 'l%g' 10 39) f3000 after.txt
        ;;
    manydirs)
        for i in $(seq 10 39); do mkdir "d$i"; done
        printf '%s\n' $(seq -f 'd%g' 10 39) f3000 after.txt
        ;;
    in-archive)
        mkdir inner && printf 'inner\n' >"inner/$(repeat i 120).txt"
        tar -C inner -cf in.tar "$(repeat i 120).txt" && rm -r inner
        printf '%s\n' in.tar after.txt
        ;;
    in-sparsetar | in-sparsetar6 | in-sparsetarlast)
        # A 10,240-byte file whose second 4 KiB hold nothing (so that GNU tar takes it for sparse), of five
        # or six regions: the map runs into an extension block, and the archive, of one 20-block record, is
        # as long as the file. With five, the extension block's region begins late enough that, after a
        # continuation of the archive's header's volume, it fits as the rest of a map ending where the
        # continued file does. The archive is the set's last member (in-sparsetarlast) or not.
        local regions="0:512 1024:512 2048:512 3072:512 9216:512"
        [ "$kind" = in-sparsetar6 ] && regions="0:512 1024:512 2048:512 3072:512 8192:512 9216:512"
        sparse_file sparse.bin 10240 $regions
        tar --format=oldgnu -S --hole-detection=raw -cf in.tar sparse.bin && rm sparse.bin
        [ "$kind" = in-sparsetarlast ] && echo in.tar || printf '%s\n' in.tar after.txt
        ;;
    in-sparsetar30)
        sparse_file sparse.bin 245760 $(for i in $(seq 0 29); do echo $((i * 8192)):512; done)
        tar --format=oldgnu -b 1 -S --hole-detection=raw -cf in.tar sparse.bin && rm sparse.bin
        printf '%s\n' in.tar after.txt
        ;;
    in-linktar | in-linktarlast)
        mkdir -p inner/a inner/b && for i in 1 2 3 4 5 6; do ln -s "target$i" "inner/a/l$i"; done
        tar -C inner -cf in.tar a b && rm -r inner
        [ "$kind" = in-linktarlast ] && echo in.tar || printf '%s\n' in.tar after.txt
        ;;
    esac
}

# A member's name as a line says it: names past 40 bytes by their first 20 and their length.
say() {
    local name=${1#0/}
    [ ${#name} -gt 40 ] && name="${name:0:20}...(${#name} bytes)"
    echo "$name"
}

# Runs one set: family, kind, format, tape length in KiB, blocking factor, first file's size. Prints its line.
run_set() {
    local family=$1 kind=$2 format=$3 length=$4 factor=$5 size=$6
    local reelfs=$REELFS_UNDER_TEST
    local record=$((factor * 512))
    local set_dir=$WORK/$family-$kind-$format-$length-$factor-$size
    mkdir -p "$set_dir/src" "$set_dir/out"
    head -c "$size" /dev/urandom >"$set_dir/src/big.bin"
    # The sets of the first family are written as they always were, every file checked for holes; the
    # others have data files that end in zeros, written as they are but for the sparse kinds.
    local members data=zeros sparse=()
    [ "$family" = ends ] && data=random
    [ "$family" = ends ] || [ "$kind" = sparse ] && sparse=(-S --hole-detection=raw)
    mapfile -t members < <(cd "$set_dir/src" && make_kind "$kind" "$data")
    local names=() i
    for i in $(seq 1 40); do names+=(-f "$set_dir/v$i.tar"); done
    (cd "$set_dir/src" && tar --format="$format" -M --tape-length="$length" -b "$factor" "${sparse[@]}" \
        -c "${names[@]}" big.bin "${members[@]}" </dev/null 2>/dev/null &&
        tar --format="$format" "${sparse[@]}" -cf ../whole.tar big.bin "${members[@]}")
    local all_volumes=()
    for i in $(seq 1 40); do [ -s "$set_dir/v$i.tar" ] && all_volumes+=("$set_dir/v$i"); done
    # The set's members as GNU tar lists them: directories counted; others SIZE<TAB>0/NAME, links at size 0
    # (and their paths kept apart).
    local expected_dirs=0 expected=$set_dir/expected links=$set_dir/links line perm msize name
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
    local home=$set_dir/home wrong="" loud="" cut="" scanned=() listed_dirs=0 all_scans_ok=1 v out
    for v in "${all_volumes[@]}"; do
        "$reelfs" --home "$home" mktape -b "$record" -o "$v.tap" "$v.tar" >/dev/null 2>&1
        if out=$("$reelfs" --home "$home" scan "$v.tap" 2>&1); then
            scanned+=("$v")
            listed_dirs=$((listed_dirs + $(echo "$out" | awk '$1 == "directories" { print $2 }')))
        elif [ -n "$(tr -d '\0' <"$v.tar" | head -c 1)" ]; then
            # A volume of nothing but zero blocks holds no member: it may stay unrecognised.
            all_scans_ok=0
            loud+=" scan $(basename "$v"): $(echo "$out" | grep reelfs: | head -1)"
        fi
    done
    # Each volume names the next one scanned.
    local volumes=("${scanned[@]}") next
    for ((i = 0; i + 1 < ${#volumes[@]}; i++)); do
        next=$("$reelfs" --home "$home" volumes 2>/dev/null | awk -F'\t' -v img="${volumes[i + 1]}.tap" '$4 == img { print $1 }')
        "$reelfs" --home "$home" set "${volumes[i]}.tap" "NextVolume=$next" >/dev/null 2>&1
    done
    local listed=$set_dir/listed
    : >"$listed"
    for v in "${volumes[@]}"; do
        "$reelfs" --home "$home" ls "$v.tap" 2>/dev/null | awk -F'\t' -v OFS='\t' -v img="$v" '{ print $1, $3, img }' >>"$listed"
    done
    # Restores PATH from the volume that lists it, with every later volume of the set, and compares it with
    # SOURCE (empty for a link): prints ok, differs (exit 0) or failed (exit 1).
    restore_one() {
        local path=$1 holder=$2 source=$3 with=() w later=""
        for w in "${all_volumes[@]}"; do
            [ -n "$later" ] && with+=(--with "$w.tap")
            [ "$w" = "$holder" ] && later=yes
        done
        if ! "$reelfs" --home "$home" restore "$holder.tap" "$path" -o "$set_dir/out/restored" "${with[@]}" \
            >/dev/null 2>"$set_dir/out/err"; then
            echo "failed ($(grep -m1 reelfs: "$set_dir/out/err"))"
        elif [ -z "$source" ]; then
            [ -f "$set_dir/out/restored" ] && [ ! -s "$set_dir/out/restored" ] && echo ok || echo differs
        else
            cmp -s "$set_dir/out/restored" "$source" && echo ok || echo differs
        fi
    }
    local extra missing m e cut_name holder how
    mapfile -t extra < <(cut -f1,2 "$listed" | sort | comm -13 <(sort "$expected") - | cut -f2)
    mapfile -t missing < <(cut -f1,2 "$listed" | sort | comm -23 <(sort "$expected") - | cut -f2)
    # A member listed under its long name cut as its own header holds it (to 100 bytes, 99 in the old GNU
    # format), where its long name lies on the volume before only.
    for m in "${missing[@]}"; do
        for ((e = 0; e < ${#extra[@]}; e++)); do
            cut_name=${extra[e]#0/}
            name=${m#0/}
            if [ ${#cut_name} -ge 99 ] && [ "${name:0:${#cut_name}}" = "$cut_name" ]; then
                holder=$(awk -F'\t' -v p="${extra[e]}" '$2 == p { print $3; exit }' "$listed")
                how=$(restore_one "${extra[e]}" "$holder" "$set_dir/src/$name")
                case $how in
                ok) cut+=" listed cut to ${#cut_name} bytes: $(say "$name")" ;;
                differs) wrong+=" listed cut to ${#cut_name} bytes: $(say "$name"), restored with other bytes" ;;
                *) loud+=" listed cut to ${#cut_name} bytes: $(say "$name"), restore $how" ;;
                esac
                unset 'extra[e]'
                extra=("${extra[@]}")
                m=""
                break
            fi
        done
        if [ -n "$m" ]; then
            [ "$all_scans_ok" = 1 ] && wrong+=" not listed: $(say "$m")" || loud+=" not listed: $(say "$m")"
        fi
    done
    for e in "${extra[@]}"; do wrong+=" listed: $(say "$e")"; done
    if [ "$listed_dirs" -ne "$expected_dirs" ]; then
        [ "$all_scans_ok" = 1 ] && wrong+=" directories $listed_dirs of $expected_dirs" ||
            loud+=" directories $listed_dirs of $expected_dirs"
    fi
    # Each member listed where it should be is restored from the volume that lists it.
    local path source
    while IFS=$'\t' read -r msize path; do
        holder=$(awk -F'\t' -v p="$path" -v s="$msize" '$2 == p && $1 == s { print $3; exit }' "$listed")
        [ -z "$holder" ] && continue
        grep -qxF "$path" "$links" && source="" || source="$set_dir/src/${path#0/}"
        how=$(restore_one "$path" "$holder" "$source")
        case $how in
        ok) ;;
        differs) wrong+=" restored with other bytes: $(say "$path")" ;;
        *) loud+=" restore $(say "$path"): $how" ;;
        esac
    done <"$expected"
    # Whether GNU tar itself lists the set, volume after volume.
    local listing=() peer=""
    for v in "${all_volumes[@]}"; do listing+=(-f "$v.tar"); done
    tar -tM "${listing[@]}" </dev/null >/dev/null 2>&1 || peer=", tar -tM refuses it"
    local what="family=$family kind=$kind $format length=$length b=$factor size=$size (volumes ${#all_volumes[@]}$peer)"
    if [ -n "$wrong" ]; then
        echo "WRONG $what:$wrong${loud:+ /$loud}"
    elif [ -n "$loud" ]; then
        echo "loud  $what:$loud"
    elif [ -n "$cut" ]; then
        echo "cut   $what:$cut"
    else
        echo "ok    $what"
    fi
    rm -rf "$set_dir"
}

if [ "${1:-}" = --one ]; then
    shift
    run_set "$@"
    exit 0
fi

export REELFS_UNDER_TEST=${1:-$top/build/dev/bin/reelfs}
shift || true
formats=("$@")
[ ${#formats[@]} -eq 0 ] && formats=(gnu oldgnu)
read -r -a families <<<"${FAMILIES:-ends names record nested}"
WORK=$(mktemp -d)
export WORK
trap 'rm -rf "$WORK"' EXIT

# The sets, one a line: family kind format length factor size.
sets() {
    local family kind format length factor n volume size blocks kinds
    for family in "${families[@]}"; do
        case $family in
        ends) kinds="file dirs links empty longname longlink sparse archive name100" ;;
        names) kinds="name511 name512 name513 name1023 name1024 name1025 link511 link512 link513 link1023 link1024 link1025" ;;
        record) kinds="manylinks manydirs name512 file" ;;
        nested) kinds="in-archive in-sparsetar in-sparsetar6 in-sparsetarlast in-sparsetar30 in-linktar in-linktarlast" ;;
        esac
        for kind in $kinds; do
            [ -n "${KINDS:-}" ] && [[ " $KINDS " != *" $kind "* ]] && continue
            for format in "${formats[@]}"; do
                case $family in
                ends)
                    for length in 30 40; do for factor in 20 1; do
                        volume=$((length * 2))
                        for n in $(seq $((volume - 5)) $((volume + 1))); do
                            echo "$family $kind $format $length $factor $(((n - 1) * 512 + 1))"
                            echo "$family $kind $format $length $factor $((n * 512))"
                        done
                    done; done
                    ;;
                names)
                    for factor in 20 1; do
                        for n in $(seq 52 60); do echo "$family $kind $format 30 $factor $((n * 512))"; done
                    done
                    ;;
                record)
                    for geometry in 13:26 10:20 5:10 2:4; do
                        length=${geometry%:*}
                        factor=${geometry#*:}
                        for n in $(seq 1 $((factor + 2))); do echo "$family $kind $format $length $factor $((n * 512))"; done
                    done
                    ;;
                nested)
                    # in.tar's blocks: 20 for each archive of 20-block records, 34 for the one of 512-byte records.
                    blocks=20
                    [ "$kind" = in-sparsetar30 ] && blocks=34
                    for factor in 20 1; do
                        for n in $(seq $((58 - blocks - 1)) 59); do echo "$family $kind $format 30 $factor $((n * 512))"; done
                    done
                    ;;
                esac
            done
        done
    done
}

results=$WORK/results
# Each set runs in a copy of this script, which edits of the script while the sweep runs leave alone.
cp "$0" "$WORK/sweep.sh"
sets | xargs -P "${JOBS:-4}" -L 1 bash "$WORK/sweep.sh" --one | tee "$results"
echo
for family in "${families[@]}"; do
    awk -v family="$family" '
        { split($2, f, "="); split($3, g, "="); if (f[2] != family) next
          kind = g[2]; if (!(kind in count)) kinds[++n] = kind; count[kind]++; outcome[kind " " $1]++ }
        END { for (i = 1; i <= n; i++) { kind = kinds[i]
                printf "%s %s: %d sets, ok %d, cut %d, loud %d, WRONG %d\n", family, kind, count[kind],
                       outcome[kind " ok"], outcome[kind " cut"], outcome[kind " loud"], outcome[kind " WRONG"] } }' "$results"
done
awk '{ count[$1]++ } END { printf "%d sets: ok %d, cut %d, loud %d, WRONG (wrong with exit 0) %d\n",
    NR, count["ok"], count["cut"], count["loud"], count["WRONG"] }' "$results"

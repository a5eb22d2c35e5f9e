#!/usr/bin/env bash
# Writes what symbols_elf_dump must print for an image, worked out from the
# cross binutils alone: readelf -h -l -S -s -W and c++filt.
#   expected_dump.sh READELF CXXFILT FILE [MEMBER_FILE] [--lookup NAME]... [--locals N]...
# FILE is the name given to the dumper (a path or archive(member)); for a
# member, MEMBER_FILE is the member's bytes extracted to a file for readelf.
# With "--names" in place of the options it lists the options to pass
# instead: a --lookup of every global of .symtab (and of two names that are
# absent or not global) and a --locals of every STT_FILE entry.
set -euo pipefail
readelf=$1 cxxfilt=$2 file=$3
shift 3
image=$file
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then image=$1; shift; fi

base=${file##*/}
base=${base%%(*}
if [[ $file == *"("*")" ]]; then base=${file##*(}; base=${base%)}; fi

h=$(LC_ALL=C "$readelf" -h -W "$image" 2>/dev/null || true)
valid=1
grep -q 'Data:.*big endian' <<< "$h" || valid=0
grep -q 'Class:.*ELF\(32\|64\)' <<< "$h" || valid=0

hex() { printf '%x' "$((16#${1#0x}))"; }
num() { printf '%d' "$(($1))"; }

names=0
if [ "${1:-}" = "--names" ]; then
  names=1
  exec 3>&1 >/dev/null
  [ $valid = 1 ] || { echo "--lookup main" >&3; exit 0; }
fi

if [ $valid = 0 ]; then
  echo "header invalid"
  echo "entry -"
  echo "defaultdata -"
  while [ $# -gt 0 ]; do
    case $1 in
      --lookup) echo "lookup $2 -" ;;
      --locals) echo "locals $2 0 0 0 0" ;;
    esac
    shift 2
  done
  exit 0
fi

bits=32
grep -q 'Class:.*ELF64' <<< "$h" && bits=64
type=$(sed -n 's/^ *Type: *\([A-Z]*\).*/\1/p' <<< "$h")
case $type in NONE) etype=0 ;; REL) etype=1 ;; EXEC) etype=2 ;; DYN) etype=3 ;; CORE) etype=4 ;; *) etype=0 ;; esac
shared=0; [ $etype = 3 ] && shared=1
entry=$(sed -n 's/^ *Entry point address: *0x\([0-9a-f]*\).*/\1/p' <<< "$h")
entry=$((16#$entry))

# Segments: PT_LOAD entries.
seg_off=() seg_vaddr=() seg_paddr=() seg_filesz=() seg_memsz=() seg_flags=() seg_align=() seg_kind=()
while read -r kind off vaddr paddr filesz memsz rest; do
  [ "$kind" = LOAD ] || continue
  flg=${rest% *}; align=${rest##* }
  f=0
  [[ $flg == *R* ]] && f=$((f | 4))
  [[ $flg == *W* ]] && f=$((f | 2))
  [[ $flg == *E* ]] && f=$((f | 1))
  seg_off+=($((off))) seg_vaddr+=($((vaddr))) seg_paddr+=($((paddr)))
  seg_filesz+=($((filesz))) seg_memsz+=($((memsz))) seg_flags+=($f) seg_align+=($((align & 0xffffffff)))
  seg_kind+=(0)
done < <(LC_ALL=C "$readelf" -l -W "$image" 2>/dev/null | grep '^ *LOAD ' || true)

# Sections.
sec_name=() sec_addr=() sec_off=() sec_size=() sec_flg=() sec_unl=() sec_flags=() sec_seg=()
re='^ *\[ *([0-9]+)\] (.*[^ ])? +([A-Za-z0-9_+]+) +([0-9a-f]+) ([0-9a-f]+) ([0-9a-f]+) ([0-9a-f]+) +([A-Za-z]*) +([0-9]+) +([0-9]+) +([0-9]+)$'
while IFS= read -r line; do
  [[ $line =~ $re ]] || continue
  id=${BASH_REMATCH[1]}
  name=${BASH_REMATCH[2]:-}
  name=${name#"${name%%[! ]*}"}
  sec_name[id]=$name
  sec_addr[id]=$((16#${BASH_REMATCH[4]}))
  sec_off[id]=$((16#${BASH_REMATCH[5]}))
  sec_size[id]=$((16#${BASH_REMATCH[6]}))
  sec_flg[id]=${BASH_REMATCH[8]}
done < <(LC_ALL=C "$readelf" -S -W "$image" 2>/dev/null || true)
nsec=${#sec_name[@]}
[ "$(sed -n 's/^ *Section header string table index: *\([0-9]*\).*/\1/p' <<< "$h")" = 0 ] && nsec=0

defaultdata=-
entry_id=- entry_off=0
for ((i = 0; i < nsec; i++)); do
  a=${sec_addr[i]} s=${sec_size[i]} fl=${sec_flg[i]} n=${sec_name[i]}
  sec_seg[i]=-
  if [ "$a" = 0 ] || [[ $fl != *A* ]] || [ "$s" = 0 ]; then
    sec_unl[i]=1 sec_flags[i]=4
    continue
  fi
  sec_unl[i]=0 sec_flags[i]=0
  for ((j = ${#seg_off[@]} - 1; j >= 0; j--)); do
    v=${seg_vaddr[j]} m=${seg_memsz[j]}
    if [ "$a" -ge "$v" ] && [ "$a" -lt $((v + m)) ]; then
      sec_seg[i]=$j
      sec_off[i]=$((a - v + seg_off[j]))
      [ "$n" = .data ] && seg_kind[j]=1
      [ "$n" = .text ] && seg_kind[j]=2
      [ "$n" = .plt ] && sec_flags[i]=8
      if [ $shared = 0 ] && [ $entry -ge "$a" ] && [ $entry -lt $((a + s)) ]; then
        entry_id=$i entry_off=$((entry - a))
      fi
      if [[ $fl == *X* ]]; then
        sec_flags[i]=$((sec_flags[i] + 1))
      else
        sec_flags[i]=$((sec_flags[i] + 2))
        [ "$defaultdata" = - ] && defaultdata=$i
      fi
      break
    fi
  done
done

printf 'header %d %d %d %x\n' $bits $etype $shared $entry
for ((j = 0; j < ${#seg_off[@]}; j++)); do
  printf 'segment %d %x %x %x %x %x %d %x %d\n' $j ${seg_off[j]} ${seg_vaddr[j]} ${seg_paddr[j]} \
    ${seg_filesz[j]} ${seg_memsz[j]} ${seg_flags[j]} ${seg_align[j]} ${seg_kind[j]}
done
for ((i = 0; i < nsec; i++)); do
  n=${sec_name[i]}; [ -n "$n" ] || n=-
  printf 'section %d %s %x %x %x %d %d %s\n' $i "$n" ${sec_size[i]} ${sec_addr[i]} ${sec_off[i]} \
    ${sec_unl[i]} ${sec_flags[i]} ${sec_seg[i]}
done
if [ "$entry_id" = - ]; then echo "entry -"; else printf 'entry %d %x\n' $entry_id $entry_off; fi
echo "defaultdata $defaultdata"

# Section and offset of an address: the first section with an address that
# holds it. Sets conv_id (or -) and conv_off.
convert() {
  conv_id=- conv_off=0
  local a=$1 k
  for ((k = 0; k < nsec; k++)); do
    [ "${sec_addr[k]}" = 0 ] && continue
    if [ "$a" -ge "${sec_addr[k]}" ] && [ "$a" -lt $((sec_addr[k] + sec_size[k])) ]; then
      conv_id=$k conv_off=$((a - sec_addr[k]))
      return
    fi
  done
}

# Symbol tables: table name, index, value, size, type, bind, ndx, name.
syms=$(LC_ALL=C "$readelf" -s -W "$image" 2>/dev/null || true)
table_of() {
  awk -v t="'$1'" '/^Symbol table / {on = ($3 == t); next} on' <<< "$syms" |
    sed -n 's/^ *\([0-9]*\): \([0-9a-f]*\) *\([0-9x]*[0-9a-f]*\) \([A-Z_0-9]*\) *\([A-Z_0-9]*\) *\([A-Z_]*\) *\([A-Z0-9]*\) \{0,1\}\(.*\)$/\1 \2 \3 \4 \5 \7 \8/p'
}
has_section() { local k; for ((k = 0; k < nsec; k++)); do [ "${sec_name[k]}" = "$1" ] && return 0; done; return 1; }

# VXR_LINUX_EXPORTS=1: the Linux reader's exports: GLOBAL and WEAK symbols
# of ".symtab", or of ".dynsym" when there is none; in a 64-bit image a
# leading "." is not part of the name.
linux=${VXR_LINUX_EXPORTS:-0}
passes="dynsym symtab"
if [ "$linux" = 1 ]; then
  passes=
  if has_section .symtab && has_section .strtab; then passes=symtab
  elif has_section .dynsym && has_section .dynstr; then passes=dynsym; fi
fi
exports=()
for pass in $passes; do
  if [ $pass = dynsym ]; then has_section .dynsym && has_section .dynstr || continue
  else has_section .symtab && has_section .strtab || continue; fi
  while read -r idx value size stype bind ndx name; do
    [[ $ndx =~ ^[0-9]+$ ]] || continue
    [ "$linux" = 0 ] || [ "$bind" = GLOBAL ] || [ "$bind" = WEAK ] || continue
    [ "$linux" = 1 ] && [ $bits = 64 ] && name=${name#.}
    [ "$ndx" -lt "$nsec" ] || continue
    f=${sec_flags[ndx]}
    [ "$f" = 1 ] || [ "$f" = 2 ] || continue
    [ "$stype" = FUNC ] || [ "$stype" = OBJECT ] || continue
    convert $((16#$value))
    [ "$conv_id" = - ] && continue
    name=${name%%@*}
    printf -v rec '%s %d %x %x' "$name" $conv_id $conv_off $((size))
    exports+=("$rec")
  done < <(table_of .$pass)
done
if [ ${#exports[@]} -gt 0 ]; then
  mapfile -t demangled < <(printf '%s\n' "${exports[@]}" | cut -d' ' -f1 | "$cxxfilt")
  for ((e = 0; e < ${#exports[@]}; e++)); do echo "export ${exports[e]} ${demangled[e]}"; done
fi

# Units of the Linux reader for an image with ".debug_info": one per
# compile unit with DW_AT_stmt_list and an address range, named by the root
# of its DW_AT_name, whose first subsection (named by its section's
# position) lies in the last section that holds the range, followed by one
# subsection named "." for each sequence of its line program (decodedline)
# in a code section outside the range (sorted by start, each cut at the next
# one's start); then one gap unit per code section for the code no unit
# covers (holes and tails below 16 bytes join the subsection before them),
# sections and ranges from the last down.
if [ "${VXR_LINUX_EXPORTS:-0}" = 1 ] && grep -q ' \.debug_info ' < <(LC_ALL=C "$readelf" -S -W "$image"); then
  # The sequences: "program start end", programs counted from 1.
  mapfile -t sequences < <(LC_ALL=C "$readelf" -W --debug-dump=decodedline "$image" 2>/dev/null | awk '
    function hv(x,   i, v) { x = tolower(x); sub(/^0x/, "", x); v = 0
      for (i = 1; i <= length(x); i++) v = v * 16 + index("0123456789abcdef", substr(x, i, 1)) - 1; return v }
    /^File name +Line number +Starting address/ {p++; s = ""; next}
    p && NF >= 3 && $3 ~ /^0x[0-9a-f]+$/ {
      if ($2 == "-") { if (s != "") printf "%d %d %d\n", p, s, hv($3); s = ""; next }
      if ($2 ~ /^[0-9]+$/ && s == "") s = hv($3) }')
  r_name=() r_sub=() r_sec=() r_off=() r_size=()
  add_record() { r_name+=("$1") r_sub+=("$2") r_sec+=($3) r_off+=($4) r_size+=($5); }
  # The sequences of program $1 outside [$2, $3), as records of unit $4.
  add_outside() {
    local -a mine starts ends
    local k j a b c e side
    mapfile -t mine < <(for q in "${sequences[@]}"; do
      read -r p a b <<< "$q"; [ "$p" = "$1" ] && printf '%020d %020d\n' "$a" "$b"; done | sort -s -k1,1)
    for ((k = 0; k < ${#mine[@]}; k++)); do
      read -r a b <<< "${mine[k]}"; starts+=($((10#$a))) ends+=($((10#$b)))
    done
    for ((k = 0; k < ${#starts[@]}; k++)); do
      a=${starts[k]} e=${ends[k]}
      (( k + 1 < ${#starts[@]} && e > starts[k + 1] )) && e=${starts[k + 1]}
      for side in "$a $(( e < $2 ? e : $2 ))" "$(( a > $3 ? a : $3 )) $e"; do
        read -r b c <<< "$side"
        (( b < c )) || continue
        for ((j = nsec - 1; j >= 0; j--)); do
          (( sec_addr[j] != 0 && sec_addr[j] <= b && b < sec_addr[j] + sec_size[j] )) || continue
          (( sec_flags[j] & 1 )) && add_record "$4" . $j $((b - sec_addr[j])) $((c - b))
          break
        done
      done
    done
  }
  flush_cu() {
    [ -n "${cu_stmt:-}" ] || return 0
    programs=$((programs + 1))
    [ -n "${cu_low:-}" ] && [ -n "${cu_high:-}" ] || return 0
    (( cu_low != 0 && cu_high != 0 )) || return 0
    local k
    for ((k = nsec - 1; k >= 0; k--)); do
      (( sec_addr[k] <= cu_low && sec_addr[k] + sec_size[k] >= cu_high )) || continue
      (( cu_high > cu_low )) || return 0
      local root=${cu_nm##*/}
      [[ $root == *.* ]] && root=${root%.*}
      add_record "$root" $((k + 1)) $k $((cu_low - sec_addr[k])) $((cu_high - cu_low))
      add_outside $programs $cu_low $cu_high "$root"
      return 0
    done
  }
  cu_nm= cu_low= cu_high= cu_stmt= in_root=0 programs=0
  while IFS= read -r line; do
    if [[ $line == *"Compilation Unit @"* ]]; then
      flush_cu; cu_nm= cu_low= cu_high= cu_stmt= in_root=0
    elif [[ $line =~ ^\ *\<0\>\<[0-9a-f]+\>:.*DW_TAG_compile_unit ]]; then in_root=1
    elif [[ $line =~ ^\ *\<[0-9]+\>\<[0-9a-f]+\>: ]]; then in_root=0
    elif [ $in_root = 1 ]; then
      case $line in
        *DW_AT_name*) cu_nm=${line#*: }; [[ $cu_nm == "(indirect"* ]] && cu_nm=${cu_nm#*): } ;;
        *DW_AT_low_pc*) cu_low=$(( ${line##*: } )) ;;
        *DW_AT_high_pc*) cu_high=$(( ${line##*: } )) ;;
        *DW_AT_stmt_list*) cu_stmt=1 ;;
      esac
    fi
  done < <(LC_ALL=C "$readelf" --debug-dump=info "$image" 2>/dev/null)
  flush_cu
  # Gaps: the units' ranges of each code section by offset; a hole or tail
  # below 16 bytes grows the record before it.
  gap_lines=()
  for ((i = nsec - 1; i >= 0; i--)); do
    (( sec_flags[i] & 1 )) || continue
    mapfile -t mine < <(for ((u = 0; u < ${#r_name[@]}; u++)); do
      [ ${r_sec[u]} = $i ] && printf '%020d %d %d\n' ${r_off[u]} ${r_size[u]} $u; done | sort -s -k1,1)
    starts=() sizes=()
    gap=0 end=${sec_size[i]}
    for ((k = 0; k < ${#mine[@]}; k++)); do
      read -r o z r <<< "${mine[k]}"; o=$((10#$o))
      if (( gap < o )); then stop=$(( o < end ? o : end )); (( gap < stop )) && starts+=($gap) sizes+=($((stop - gap))); fi
      (( gap < o + z )) && gap=$((o + z))
      if (( k + 1 < ${#mine[@]} )); then
        read -r o2 z2 r2 <<< "${mine[k + 1]}"; o2=$((10#$o2))
        if (( gap < o2 && o2 - gap < 16 )); then r_size[r]=$((r_size[r] + o2 - gap)); gap=$o2; fi
      elif (( gap < end && end - gap < 16 )); then r_size[r]=$((r_size[r] + end - gap)); gap=$end
      fi
    done
    (( gap < end )) && starts+=($gap) sizes+=($((end - gap)))
    n=1
    for ((k = ${#starts[@]} - 1; k >= 0; k--)); do
      gap_lines+=("$(printf 'unit %s %d %d %x %x' "$base-${sec_name[i]}-$i" $n $i ${starts[k]} ${sizes[k]})"); n=$((n + 1))
    done
  done
  for ((u = 0; u < ${#r_name[@]}; u++)); do
    printf 'unit %s %s %d %x %x\n' "${r_name[u]}" "${r_sub[u]}" ${r_sec[u]} ${r_off[u]} ${r_size[u]}
  done
  for g in "${gap_lines[@]}"; do echo "$g"; done
else
# Units: one gap unit per code section, its whole section; its link symbols
# are the exports in its section (all of them when it is the only unit).
codes=()
for ((i = 0; i < nsec; i++)); do (( sec_flags[i] & 1 )) && codes+=($i); done
for i in "${codes[@]}"; do
  unit="$base-${sec_name[i]}-$i"
  printf 'unit %s 1 %d 0 %x\n' "$unit" $i ${sec_size[i]}
  for ((e = 0; e < ${#exports[@]}; e++)); do
    read -r en eid eoff esize <<< "${exports[e]}"
    if [ ${#codes[@]} = 1 ] || [ "$eid" = "$i" ]; then echo "unitlink $unit $en $eid $eoff $esize"; fi
  done
done
fi

symtab=$(table_of .symtab)
if [ $names = 1 ]; then
  exec >&3
  awk '$5 == "GLOBAL" && $6 != "ABS" && $7 != "" {print $7}' <<< "$symtab" | sort | uniq -u |
    while read -r n; do echo "--lookup ${n%%@*}"; done
  echo "--lookup weak_function"
  echo "--lookup no_such_symbol_here"
  awk '$4 == "FILE" {print "--locals " $1}' <<< "$symtab"
  exit 0
fi

while [ $# -gt 0 ]; do
  case $1 in
    --lookup)
      want=$2 out=-
      while read -r idx value size stype bind ndx name; do
        [ "$bind" = GLOBAL ] && [ "$ndx" != ABS ] && [ "${name%%@*}" = "$want" ] || continue
        case $ndx in UND) ndx=0 ;; COM) ndx=65522 ;; esac
        [[ $ndx =~ ^[0-9]+$ ]] && [ "$ndx" -lt "$nsec" ] || break
        f=${sec_flags[ndx]}
        { [ "$stype" = OBJECT ] && [ "$f" = 2 ]; } || { [ "$stype" = FUNC ] && [ "$f" = 1 ]; } || break
        convert $((16#$value))
        [ "$conv_id" != - ] && printf -v out '%d %x %x' $conv_id $conv_off $((size))
        break
      done <<< "$symtab"
      echo "lookup $want $out"
      ;;
    --locals)
      n=$2 count=0 bss=0 data=0 rodata=0 lines=()
      if [ "$n" != 0 ]; then
        while read -r idx value size stype bind ndx name; do
          [ "$idx" -gt "$n" ] || continue
          [ "$stype" = FILE ] && break
          [ "$bind" = LOCAL ] && [ "$ndx" != ABS ] && [ $((16#$value)) != 0 ] || continue
          if [ "$stype" = NOTYPE ] && [ $((size)) = 0 ]; then
            case $name in
              Bbss.bss) bss=$((16#$value)) ;;
              Ddata.data) data=$((16#$value)) ;;
              Drodata.rodata) rodata=$((16#$value)) ;;
            esac
          elif [ "$stype" = FUNC ] && [ $((size)) != 0 ]; then
            count=$((count + 1))
            printf -v rec 'local %d %s %x %x' $n "$name" $((16#$value)) $((size))
            lines+=("$rec")
          fi
        done <<< "$symtab"
      fi
      printf 'locals %d %d %x %x %x\n' $n $count $bss $data $rodata
      [ ${#lines[@]} = 0 ] || printf '%s\n' "${lines[@]}"
      ;;
  esac
  shift 2
done

#!/usr/bin/env bash
# Mixes the same four 48 kHz stereo sources with the same gains, without normalisation, into
# WAV (16-bit PCM) and M4A (AAC 256 kbit/s) with mix_files (the recorder's own graph and file
# writer), ffmpeg and sox, and compares the CPU time (user + system) each one takes.
#
#     bench/compare_mix.sh [BUILD_DIR]
#
# Environment: SECONDS_OF_AUDIO (default 600), RUNS (default 3; the best run counts),
# KEEP_DIR (keep the sources and outputs there instead of a temporary folder).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
mix=$build/bench/mix_files
length=${SECONDS_OF_AUDIO:-600}
runs=${RUNS:-3}

for tool in sox ffmpeg ffprobe /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "compare_mix: $tool is missing" >&2; exit 1; }
done
[[ -x $mix ]] || { echo "compare_mix: build mix_files first ($mix)" >&2; exit 1; }

if [[ -n ${KEEP_DIR:-} ]]; then
    work=$KEEP_DIR
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi

gains=(0.5 0.8 1.0 1.25)
echo "Generating four ${length}-second sources in $work"
sox -n -r 48000 -c 2 -b 16 "$work/s1.wav" synth "$length" sine 440 vol 0.25
sox -n -r 48000 -c 2 -b 16 "$work/s2.wav" synth "$length" sine 330 sine 550 vol 0.2
sox -n -r 48000 -c 2 -b 16 "$work/s3.wav" synth "$length" pinknoise vol 0.15
sox -n -r 48000 -c 2 -b 16 "$work/s4.wav" synth "$length" sine 200-4000 vol 0.2
inputs=("$work"/s{1,2,3,4}.wav)
cat "${inputs[@]}" >/dev/null # every tool reads from the page cache

mix_args=()
sox_args=()
ff_inputs=()
ff_graph=""
ff_pads=""
for i in 0 1 2 3; do
    mix_args+=("${inputs[i]}" "${gains[i]}")
    sox_args+=(-v "${gains[i]}" "${inputs[i]}")
    ff_inputs+=(-i "${inputs[i]}")
    ff_graph+="[$i:a]volume=${gains[i]}[a$i];"
    ff_pads+="[a$i]"
done
ff_graph+="${ff_pads}amix=inputs=4:normalize=0[mix]"
ffmpeg_mix=(ffmpeg -nostdin -hide_banner -loglevel error -y "${ff_inputs[@]}"
            -filter_complex "$ff_graph" -map "[mix]")

# cpu LABEL OUTPUT COMMAND...: the best user+system seconds of $runs runs, in cpu[LABEL].
declare -A cpu wall
measure() {
    local label=$1 output=$2
    shift 2
    local best="" best_wall="" i u s e t
    for ((i = 0; i < runs; i++)); do
        rm -f "$output"
        /usr/bin/time -f "%U %S %e" -o "$work/time" "$@"
        read -r u s e <"$work/time"
        t=$(echo "$u + $s" | bc -l)
        if [[ -z $best ]] || (($(echo "$t < $best" | bc -l))); then
            best=$t
            best_wall=$e
        fi
    done
    cpu[$label]=$best
    wall[$label]=$best_wall
    printf '  %-14s %7.2f s CPU  %7.2f s wall\n' "$label" "$best" "$best_wall"
}

echo "Mixing (best of $runs runs each)"
measure ours-wav "$work/ours.wav" "$mix" "$work/ours.wav" "${mix_args[@]}"
measure ffmpeg-wav "$work/ffmpeg.wav" "${ffmpeg_mix[@]}" -c:a pcm_s16le "$work/ffmpeg.wav"
# -D: no dither, as neither other tool dithers when it reduces the mix to 16 bits.
measure sox-wav "$work/sox.wav" sox -D -m "${sox_args[@]}" -b 16 "$work/sox.wav"
measure ours-m4a "$work/ours.m4a" "$mix" "$work/ours.m4a" "${mix_args[@]}"
measure ffmpeg-m4a "$work/ffmpeg.m4a" "${ffmpeg_mix[@]}" -c:a aac -b:a 256k "$work/ffmpeg.m4a"

echo
echo "Outputs (duration, level over the whole file)"
sane=1
for name in ours.wav ffmpeg.wav sox.wav ours.m4a ffmpeg.m4a; do
    f=$work/$name
    duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$f")
    levels=$(ffmpeg -nostdin -hide_banner -i "$f" -af volumedetect -f null - 2>&1 |
             sed -n 's/.*\(mean_volume\|max_volume\): \(.*\) dB/\2/p' | tr '\n' ' ')
    read -r mean peak <<<"$levels"
    printf '  %-11s %9.3f s  mean %6s dB  peak %6s dB\n' "$name" "$duration" "$mean" "$peak"
    if (($(echo "$duration < $length - 0.1 || $duration > $length + 0.1" | bc -l))); then
        echo "    ^ duration is not ${length} s" >&2
        sane=0
    fi
done
# The mixes must be the same signal, not merely the same length: the residual of two WAV mixes
# should be at the level of 16-bit rounding.
for other in ffmpeg sox; do
    residual=$(sox -m -v 1 "$work/ours.wav" -v -1 "$work/$other.wav" -n stats 2>&1 |
               sed -n 's/^RMS lev dB *\([^ ]*\).*/\1/p')
    printf '  ours.wav - %s.wav: residual RMS %s dB\n' "$other" "$residual"
    # sox prints -inf for a residual of exact silence: identical mixes.
    if [[ $residual != -inf ]] && (($(echo "$residual > -60" | bc -l))); then
        echo "    ^ the mixes differ" >&2
        sane=0
    fi
done

ratio() { echo "scale=2; $1 / $2" | bc -l; }
echo
echo "| Output | mix_files CPU | ffmpeg CPU | sox CPU | mix_files / ffmpeg | mix_files / sox |"
echo "|---|---|---|---|---|---|"
printf '| WAV | %.2f s | %.2f s | %.2f s | %s | %s |\n' "${cpu[ours-wav]}" "${cpu[ffmpeg-wav]}" \
    "${cpu[sox-wav]}" "$(ratio "${cpu[ours-wav]}" "${cpu[ffmpeg-wav]}")" \
    "$(ratio "${cpu[ours-wav]}" "${cpu[sox-wav]}")"
printf '| M4A (AAC 256k) | %.2f s | %.2f s | (no AAC encoder) | %s | – |\n' "${cpu[ours-m4a]}" \
    "${cpu[ffmpeg-m4a]}" "$(ratio "${cpu[ours-m4a]}" "${cpu[ffmpeg-m4a]}")"
((sane)) || { echo "compare_mix: the outputs are not comparable" >&2; exit 1; }

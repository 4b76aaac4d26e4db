#!/usr/bin/env bash
# Builds the parser fuzzer with clang (libFuzzer + AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs it. Usage: tests/fuzz/run.sh [SECONDS] (default 300). The corpus grows in
# build-fuzz/corpus; a crash leaves its input in build-fuzz/.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-300}"
out="$root/build-fuzz"
mkdir -p "$out/corpus"
src=(
  "$root/tests/fuzz/linux_resources_fuzz.cpp"
  "$root/src/ssh/monitor/linux_resources.cpp"
  "$root/src/ssh/monitor/host_resources.cpp"
  "$root/src/ssh/monitor/text_scan.cpp"
  "$root/src/lib/white_space.cpp"
  "$root/src/lib/json_reader.cpp"
  "$root/src/lib/json_record.cpp"
  "$root/src/lib/json_describe.cpp"
  "$root/src/lib/json_utf8.cpp"
)
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -fsanitize=float-cast-overflow,implicit-integer-truncation -I"$root/src" "${src[@]}" \
  -o "$out/linux_resources_fuzz"
# A seed: this machine's own output of the resource script.
if [[ -z "$(ls -A "$out/corpus")" ]]; then
  sh -c "cat /proc/loadavg; echo __SEP__; cat /proc/meminfo; echo __SEP__; cat /proc/stat; \
echo __STAT2__; sleep 0.2; cat /proc/stat; echo __SEP__; cat /proc/uptime; echo __SEP__; \
df -kP /; echo __SEP__; cat /proc/net/dev; echo __SEP__; nproc" >"$out/corpus/seed" || true
fi
cd "$out"
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ./linux_resources_fuzz -max_total_time="$seconds" \
  -dict="$root/tests/fuzz/linux_resources.dict" -max_len=8192 corpus

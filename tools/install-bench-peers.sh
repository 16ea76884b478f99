#!/usr/bin/env bash
# Installs the libraries the benchmarks measure against ({fmt}, Abseil) and Google Benchmark.
set -euo pipefail

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends libfmt-dev libabsl-dev libbenchmark-dev </dev/null

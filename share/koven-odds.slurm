#!/bin/sh
# koven-odds as a Slurm array job: every task of the array fights its part of the
# seeds on the cores Slurm gives it and writes shard-K-of-N.json into the folder the
# job was submitted from; once all are done, merge them. For 4000 runs on 8 tasks:
#
#   sbatch --array=1-8 koven-odds.slurm GAMEDIR 4000
#   koven-odds --merge shard-*-of-8.json --plot odds.png
#
# GAMEDIR must be readable from every node (a shared file system), and every node
# needs the same koven, or the shards are not one battle. The array is a plain range
# (1-8, or 0-7); its tasks may run in any order and at any time.
#SBATCH --job-name=koven-odds
#SBATCH --cpus-per-task=8
#SBATCH --output=koven-odds-%A-%a.log
set -eu
usage="usage: sbatch --array=1-N koven-odds.slurm GAMEDIR [RUNS]"
dir=${1:?$usage}
runs=${2:-1000}
: "${SLURM_ARRAY_TASK_ID:?not an array task: $usage}"
count=${SLURM_ARRAY_TASK_COUNT:?not an array task: $usage}
part=$((SLURM_ARRAY_TASK_ID - ${SLURM_ARRAY_TASK_MIN:-1} + 1))
exec koven-odds --runs "$runs" --jobs "${SLURM_CPUS_PER_TASK:-1}" --shard "$part/$count" \
    --json "shard-$part-of-$count.json" -- "$dir"

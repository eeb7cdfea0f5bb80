#!/usr/bin/env bash
# The names and texts test of wine-names.sh in the ja_JP.UTF-8 locale.
export TOVI_WINE_LANG=ja_JP.UTF-8
source "$(dirname "$0")/wine-names.sh"

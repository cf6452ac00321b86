#!/usr/bin/env bash
# Writes the seed corpus of fuzz_ini: settings files as the program writes them and as people edit
# them (quotes, a byte-order mark, CRLF, comments, odd sections). The target takes five names from
# the front of its input (each ended by a backslash and one more byte) and its buffer size and file
# switch from the last three bytes; the file's text is what lies between.
set -euo pipefail
cd "$(dirname "$0")/corpus"
seed() { printf '%b' "$2" >"$1"; }
seed written      'General\\|time\\|60\\|sound\\|filepath\\|[General]\ntime=30\nshowhint=1\nshowicon=1\n[sound]\nenablesound=1\nloop=0\nfilepath=/home/u/alarm.mp3\nvolumelevel=-300\n\x00\x07\xff'
seed quoted       'sound\\|filepath\\|/x y.mp3\\|General\\|time\\|[General]\ntime="60"\n[sound]\nfilepath='"'"'/x y.mp3'"'"'\n\x05\x00\x10'
seed bom_crlf     'General\\|showicon\\|0\\|General\\|time\\|\xef\xbb\xbf[General]\r\ntime=0x1E\r\n\r\n[sound]\r\nloop=1\r\n\x00\x00\x03'
seed hand_edited  'GENERAL\\|Time\\|7\\|Sound\\|Loop\\|; my settings\n  [ general ]  \n  time = 5 \ntime=6\n;loop=1\n[sound\nloop=1\n[General]\ntime=9\n\x01\x08\x00'
seed empty        'a\\|b\\|c\\|a\\|b\\|\x00\x00\x00'

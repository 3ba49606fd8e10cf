#!/usr/bin/python3
# Runs the real Orca with its debug log written a line at a time:
#
#   orca_logged.py LOG [ORCA ARGUMENTS...]
#
# Orca writes every utterance to its debug file as a "SPEECH OUTPUT: '...'" line, but
# opens that file block-buffered, so a test reading it would see what was said only
# kilobytes later. Orca itself is run unchanged; only the opening of LOG is line-buffered.
import builtins
import runpy
import sys

log = sys.argv[1]
_open = builtins.open


def _open_line_buffered(file, mode="r", *args, **kwargs):
    if file == log and "w" in mode:
        return _open(file, mode, buffering=1, encoding="utf-8", errors="replace")
    return _open(file, mode, *args, **kwargs)


builtins.open = _open_line_buffered
sys.argv = ["orca", "--debug-file=" + log] + sys.argv[2:]
runpy.run_path("/usr/bin/orca", run_name="__main__")

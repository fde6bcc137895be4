"""Holds one thread of another process still, as a thread busy elsewhere would be, while the
process's other threads run on.

usage: freezethread.py TID SECONDS
Prints "frozen" once the thread has stopped and "thawed" once it runs again, SECONDS later.
"""

import ctypes
import os
import sys
import time

PTRACE_DETACH = 17
PTRACE_SEIZE = 0x4206
PTRACE_INTERRUPT = 0x4207
WALL = 0x40000000

libc = ctypes.CDLL(None, use_errno=True)
libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]


def ptrace(request, tid):
    if libc.ptrace(request, tid, None, None) != 0:
        raise OSError(ctypes.get_errno(), "ptrace %#x" % request)


def main():
    tid, seconds = int(sys.argv[1]), float(sys.argv[2])
    ptrace(PTRACE_SEIZE, tid)
    ptrace(PTRACE_INTERRUPT, tid)
    os.waitpid(tid, WALL)
    print("frozen", flush=True)
    time.sleep(seconds)
    ptrace(PTRACE_DETACH, tid)
    print("thawed", flush=True)


main()

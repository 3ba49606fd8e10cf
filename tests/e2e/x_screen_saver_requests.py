#!/usr/bin/python3
"""Writes down every ForceScreenSaver request that reaches the X server, through the
RECORD extension, one line each, as the clients make them:

    ForceScreenSaver reset|activate CLIENT

CLIENT is the client's resource-id base (hex): the windows a client makes carry it in
their high bits. The first line, "recording", says it is listening. Xvfb has no DPMS
extension, so DPMS requests are not watched. Run with Debian's python3 (ctypes, libXtst).
"""
import ctypes
import sys

FORCE_SCREEN_SAVER = 115  # core protocol request opcode
MODES = {0: "reset", 1: "activate"}
ALL_CLIENTS = 3  # XRecordAllClients
FROM_CLIENT = 1  # XRecordFromClient


class InterceptData(ctypes.Structure):
    _fields_ = [("id_base", ctypes.c_ulong), ("server_time", ctypes.c_ulong),
                ("client_seq", ctypes.c_ulong), ("category", ctypes.c_int),
                ("client_swapped", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("data_len", ctypes.c_ulong)]


CALLBACK = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(InterceptData))


def main():
    x11 = ctypes.CDLL("libX11.so.6")
    xtst = ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xtst.XRecordAllocRange.restype = ctypes.POINTER(ctypes.c_ubyte)
    xtst.XRecordCreateContext.restype = ctypes.c_ulong
    xtst.XRecordCreateContext.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.POINTER(ctypes.c_ulong),
                                          ctypes.c_int, ctypes.POINTER(ctypes.c_void_p), ctypes.c_int]
    xtst.XRecordEnableContext.argtypes = [ctypes.c_void_p, ctypes.c_ulong, CALLBACK, ctypes.c_void_p]
    xtst.XRecordFreeData.argtypes = [ctypes.POINTER(InterceptData)]

    # RECORD wants two connections: one to set the context up, one that it blocks on.
    control = x11.XOpenDisplay(None)
    data = x11.XOpenDisplay(None)
    if not control or not data:
        sys.exit("cannot open the display")
    query = ctypes.c_int()
    if not xtst.XRecordQueryVersion(ctypes.c_void_p(control), ctypes.byref(query), ctypes.byref(ctypes.c_int())):
        sys.exit("the X server has no RECORD extension")
    # The range's first member is core_requests {first, last}.
    record_range = xtst.XRecordAllocRange()
    record_range[0] = FORCE_SCREEN_SAVER
    record_range[1] = FORCE_SCREEN_SAVER
    clients = ctypes.c_ulong(ALL_CLIENTS)
    ranges = (ctypes.c_void_p * 1)(ctypes.cast(record_range, ctypes.c_void_p))
    context = xtst.XRecordCreateContext(control, 0, ctypes.byref(clients), 1, ranges, 1)
    x11.XSync(control, 0)

    def seen(_closure, intercepted):
        item = intercepted.contents
        if item.category == FROM_CLIENT and item.data_len >= 1 and item.data[0] == FORCE_SCREEN_SAVER:
            print(f"ForceScreenSaver {MODES.get(item.data[1], item.data[1])} {item.id_base:#x}", flush=True)
        xtst.XRecordFreeData(intercepted)

    callback = CALLBACK(seen)
    print("recording", flush=True)
    xtst.XRecordEnableContext(data, context, callback, None)


if __name__ == "__main__":
    main()

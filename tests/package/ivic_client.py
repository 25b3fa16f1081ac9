#!/usr/bin/env python3
"""A Python user of the installed C API through ctypes: opens a session in simulation and one
over a socket against the simulator, reads an attribute, reads a waveform into a buffer of its
own and closes each session.

    ivic_client.py LIBQVTESSARION PORT
"""
import ctypes
import sys

ViStatus = ctypes.c_int32
ViSession = ctypes.c_uint32
ViInt32 = ctypes.c_int32
ViReal64 = ctypes.c_double
ViBoolean = ctypes.c_uint16
ViAttr = ctypes.c_uint32

# IviScope attribute: the horizontal time per record.
ATTR_HORZ_TIME_PER_RECORD = 1250007


def load(path):
    lib = ctypes.CDLL(path)
    proto = {
        "QvTessarion_InitWithOptions": [ctypes.c_char_p, ViBoolean, ViBoolean, ctypes.c_char_p,
                                        ctypes.POINTER(ViSession)],
        "QvTessarion_close": [ViSession],
        "QvTessarion_GetError": [ViSession, ctypes.POINTER(ViStatus), ViInt32, ctypes.c_char_p],
        "QvTessarion_GetAttributeViReal64": [ViSession, ctypes.c_char_p, ViAttr,
                                             ctypes.POINTER(ViReal64)],
        "QvTessarion_ConfigureAcquisitionRecord": [ViSession, ViReal64, ViInt32, ViReal64],
        "QvTessarion_ActualRecordLength": [ViSession, ctypes.POINTER(ViInt32)],
        "QvTessarion_ReadWaveform": [ViSession, ctypes.c_char_p, ViInt32, ViInt32,
                                     ctypes.POINTER(ViReal64), ctypes.POINTER(ViInt32),
                                     ctypes.POINTER(ViReal64), ctypes.POINTER(ViReal64)],
    }
    for name, args in proto.items():
        fn = getattr(lib, name)
        fn.argtypes = args
        fn.restype = ViStatus
    return lib


def check(lib, vi, status, what):
    if status < 0:
        code = ViStatus(0)
        text = ctypes.create_string_buffer(512)
        lib.QvTessarion_GetError(vi, ctypes.byref(code), len(text), text)
        sys.exit(f"ivic_client: {what}: 0x{status & 0xFFFFFFFF:08X} {text.value.decode()}")


def run(lib, resource, options, expect_points):
    vi = ViSession(0)
    check(lib, 0, lib.QvTessarion_InitWithOptions(resource.encode(), 0, 1, options.encode(),
                                                  ctypes.byref(vi)), f"open {resource}")
    try:
        check(lib, vi, lib.QvTessarion_ConfigureAcquisitionRecord(vi, 1e-3, 1000, 0.0),
              "configure record")
        time_per_record = ViReal64(0)
        check(lib, vi, lib.QvTessarion_GetAttributeViReal64(
            vi, b"", ATTR_HORZ_TIME_PER_RECORD, ctypes.byref(time_per_record)), "attribute")
        length = ViInt32(0)
        check(lib, vi, lib.QvTessarion_ActualRecordLength(vi, ctypes.byref(length)),
              "record length")
        size = max(length.value, 3)
        buffer = (ViReal64 * size)()
        actual, x0, dx = ViInt32(-1), ViReal64(0), ViReal64(0)
        check(lib, vi, lib.QvTessarion_ReadWaveform(vi, b"Channel1", size, 5000, buffer,
                                                    ctypes.byref(actual), ctypes.byref(x0),
                                                    ctypes.byref(dx)), "read waveform")
        if actual.value != expect_points(size) or actual.value > size:
            sys.exit(f"ivic_client: {actual.value} points in a buffer of {size}")
        values = buffer[:actual.value]
        print(f"{resource}: time per record {time_per_record.value:g} s, "
              f"{actual.value} points, min {min(values):.4g} V, max {max(values):.4g} V")
        return values
    finally:
        check(lib, 0, lib.QvTessarion_close(vi), "close")


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: ivic_client.py LIBQVTESSARION PORT")
    lib = load(sys.argv[1])
    # A simulated read gives three points of 0 whatever the buffer holds.
    simulated = run(lib, "GPIB0::1::INSTR", "Simulate=true, DriverSetup=Model=QTK02004",
                    lambda size: 3)
    if simulated != [0.0, 0.0, 0.0]:
        sys.exit(f"ivic_client: simulated waveform {simulated}")
    # The simulator's channel 1 carries a sine of 1 V amplitude.
    values = run(lib, f"TCPIP0::127.0.0.1::{sys.argv[2]}::SOCKET", "", lambda size: size)
    if not (0.9 < max(values) < 1.1 and -1.1 < min(values) < -0.9):
        sys.exit("ivic_client: the waveform is not the simulator's sine")


if __name__ == "__main__":
    main()

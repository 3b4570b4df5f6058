"""The pixels of a private X server's screen, read in this process (no screenshot program to
start for every step and every colour poll), and PNG files written from them."""
import ctypes
import struct
import zlib

_ZPIXMAP = 2
_ALL_PLANES = 0xFFFFFFFF


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


# A grab the server refuses (an area off the screen) is a missed picture, not the end of the
# program, which Xlib's default handler would make it.
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(
    lambda display, event: 0)
_xlib = None


def xlib():
    """Xlib, its calls typed for reading pixels."""
    global _xlib
    if _xlib is None:
        library = ctypes.CDLL("libX11.so.6")
        library.XOpenDisplay.restype = ctypes.c_void_p
        library.XOpenDisplay.argtypes = [ctypes.c_char_p]
        library.XDefaultRootWindow.restype = ctypes.c_ulong
        library.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        library.XDefaultScreen.argtypes = [ctypes.c_void_p]
        library.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
        library.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        library.XGetImage.restype = ctypes.POINTER(XImage)
        library.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        library.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        library.XCloseDisplay.argtypes = [ctypes.c_void_p]
        library.XSetErrorHandler(_ERROR_HANDLER)
        _xlib = library
    return _xlib


def _channel_offset(mask):
    """The byte of a little-endian 32-bit pixel that holds the channel of an 8-bit mask."""
    for byte in range(4):
        if mask == 0xFF << (8 * byte):
            return byte
    raise RuntimeError("unexpected X pixel channel mask %#x" % mask)


def screen_rgb(display, area=None, window=None):
    """(width, height, RGB bytes) of the display's root window, or of an area of it
    (x, y, width, height), clipped to the screen; None when the display cannot be read. With a
    window (an X window id), the area is in that window's own coordinates: a rootless XWayland
    gives its windows' pixels, never its root window's."""
    lib = xlib()
    connection = lib.XOpenDisplay(display.encode())
    if not connection:
        return None
    try:
        screen = lib.XDefaultScreen(connection)
        screen_width = lib.XDisplayWidth(connection, screen)
        screen_height = lib.XDisplayHeight(connection, screen)
        x, y, width, height = area or (0, 0, screen_width, screen_height)
        x, y = max(0, x), max(0, y)
        width, height = min(width, screen_width - x), min(height, screen_height - y)
        if width <= 0 or height <= 0:
            return (0, 0, b"")
        drawable = window if window is not None else lib.XDefaultRootWindow(connection)
        image = lib.XGetImage(connection, drawable, x, y, width, height, _ALL_PLANES, _ZPIXMAP)
        if not image:
            return None
        try:
            info = image.contents
            if info.bits_per_pixel != 32 or info.byte_order != 0:
                raise RuntimeError("unexpected X image layout: %d bits a pixel, byte order %d" % (
                    info.bits_per_pixel, info.byte_order))
            raw = ctypes.string_at(info.data, info.bytes_per_line * height)
            if info.bytes_per_line != width * 4:
                raw = b"".join(raw[row * info.bytes_per_line:row * info.bytes_per_line + width * 4]
                               for row in range(height))
            rgb = bytearray(width * height * 3)
            for out, mask in enumerate((info.red_mask, info.green_mask, info.blue_mask)):
                rgb[out::3] = raw[_channel_offset(mask)::4]
            return (width, height, bytes(rgb))
        finally:
            lib.XDestroyImage(image)
    finally:
        lib.XCloseDisplay(connection)


def write_png(path, width, height, rgb):
    """An 8-bit RGB PNG file of the pixels, quickly compressed (these files are for a person to
    look at after a failed run, not to keep small)."""
    stride = width * 3
    rows = b"".join(b"\0" + rgb[row * stride:(row + 1) * stride] for row in range(height))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 1)))
        f.write(chunk(b"IEND", b""))

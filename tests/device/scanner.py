"""Scanning: length-prefixed messages on TCP port 5000, and scans streamed to the computer.

Streams and messages of a test's own making go through the commands of traffic.py.

Events:
    message  data: a message, without its length.
"""

import random
import struct
import zlib

import traffic
from device import command, define_options

define_options(
    messageReply=b"",  # If empty, a message is answered with itself.
    messageReplies=1,  # How many copies answer a message, joined in one piece; 0 for silence.
    messageChunk=0,  # If not 0: that piece is sent in chunks of this size...
    messagePauseMs=1,  # ...with this pause, so that they arrive apart.
)

PORT = 5000
LENGTH = struct.Struct(">I")
LINE_WIDTH = 17


def serve(device, sock):
    with sock.makefile("rb") as stream:
        while prefix := stream.read(LENGTH.size):
            length = int.from_bytes(prefix)
            message = stream.read(length)
            if len(prefix + message) < LENGTH.size + length:
                device.complain("a message is cut short")
                return
            reply, chunk = device["messageReply"] or message, device["messageChunk"]
            replies = (LENGTH.pack(len(reply)) + reply) * device["messageReplies"]
            device.record("message", data=message)
            traffic.send_in_chunks(sock, replies, chunk, device["messagePauseMs"] if chunk else 0)
    device.wait_until(lambda: device["ending"] != "never")


def line(text):
    return text.ljust(LINE_WIDTH).encode() + b"\n"


def scan_units(blocks, block_size, chance):
    # Each block is another window on the same noise: they all differ, and cost next to nothing.
    noise = chance.randbytes(2 * block_size)
    yield line("NEWFILE")
    for block in range(blocks):
        start = block % max(1, block_size)
        yield line(f"BLOCK={block_size:06}") + noise[start : start + block_size]
    yield line("JOBDONE")


@command("scan")
def scan(device, blocks=1, blockSize=65536, chunk=0, seed=1):
    """Streams a NEWFILE line, blocks of noise and a JOBDONE line on the outgoing connection.

    Lines and the blocks' headers have 18 bytes. With `chunk`, the stream is cut at random into chunks of
    at most that size. Gives the `length` and `crc` (CRC-32) of the whole stream.
    """
    sock, chance = device.connection(traffic.OUTGOING), random.Random(seed)
    length = crc = 0
    units = scan_units(blocks, blockSize, chance)
    for piece in [b"".join(units)] if chunk else units:
        traffic.send_in_chunks(sock, piece, chunk, chance=chance)
        length += len(piece)
        crc = zlib.crc32(piece, crc)
    return {"length": length, "crc": crc}

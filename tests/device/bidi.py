"""Queries: NPA packets on UDP ports 9300 and 9340, each answered in the framing that it came in.

A query for adapter variables gets those that the device has, spread over `variableParts` packets. Any other
packet that expects a reply gets A5, length, flags (80, or A0 while parts follow), the query's command and
sub-command, and `answer`.

Events, both with port, destination, sender and senderPort:
    request  framing ("npaNt" or "requestId"), channel, tick, data (the NPA packet).
    ack      part: the acknowledgement of an NPA-NT frame.

An NPA-NT frame says in bytes 2 and 3, which its acknowledgement repeats, either nothing (the same for every
frame) or, with `numberFrames`, its own number: a copy keeps it, unless `varyCopies` gives it another. Bytes 4
and 5 hold the part number. With `echoRequest`, bytes 2 to 5 repeat the request's tick count instead.
"""

import itertools
import struct
import time

import network
from device import define_options, devices

define_options(
    bidiPort=9300,  # The port that answers, or 0 for both. Requests are recorded on either.
    replyPort=0,  # Answer from this other port, which then takes requests too.
    answer=b"ready",
    countAnswers=0,  # 1: each answer ends in a number of its own, as a status that changes at every query.
    rawAnswer=b"",  # If not empty: what follows the frame's header in place of any answer.
    parts=1,  # `answer` is spread over this many packets.
    variableParts=1,  # The variables that answer a query for them are spread over this many packets.
    keepWaiting=0,  # This many keep-waiting packets go first.
    withKeepWaiting=b"",  # Follows each of them in the same datagram.
    delayMs=0,  # The pause before the answer, and between keep-waiting packets.
    partPauseMs=0,  # The pause after each part, so that many of them do not overrun the computer's buffer.
    hold=0,  # 1: answers are held back until it is 0 again.
    silent=0,
    dropEvery=0,  # Every n-th request, counting those on both ports, gets no answer.
    dropParts=[],  # Numbers, from 0, of parts that get lost.
    duplicate=0,  # 1: each part is sent twice.
    numberFrames=0,  # 1: no two NPA-NT frames are alike but a copy. 0: the same answer comes in the same frames.
    echoRequest=0,  # 1: the answer's NPA-NT frames carry the request's tick count where others carry a number.
    varyCopies=0,  # 1: a frame sent again, by `duplicate` or `lateCopy`, has other bytes 2 and 3.
    lateCopy=0,  # 1: each answer follows a copy of the last frame of the one before, as when its ack is lost.
    reorder=0,  # 1: the last part goes first.
    truncate=-1,  # Datagrams are cut to this many bytes.
    omitVariables=[],  # Variables that the adapter lacks, such as "6.68".
    **{"variable.": b""},  # variable.GROUP.ID, such as variable.6.34: its bytes, in place of those below.
)

PORTS = (9300, 9340)
NPA_NT_REQUEST = b"\x01\x00\x00"
NPA_NT_REPLY = b"\x01\x02"
NPA_NT_ACK = b"\x01\x03"
FRAME_MARK = b"\xac\x6b"  # In bytes 2 and 3 of a frame that is not numbered.
FRAME_NUMBERS = itertools.count(1)
REQUEST_ID_REQUEST = b"\x00\x05"

START_BYTE = 0xA5
IS_REPLY, MORE_FOLLOWS, REPLY_EXPECTED = 0x80, 0x20, 0x10
EXTENDED_COMMAND = 0xE0  # Its replies repeat one byte more.
QUERY_VARIABLES = bytes.fromhex("e0d700")
KEEP_WAITING = bytes.fromhex("a5000540ff800000")

NPA_IS_ON = b"\xc0"
UNUSED_PORTS = b"\xff" * 14


def adapter_variables(device, address):
    """Those of a one-port printer that the module accepts."""
    return {
        "6.0": device.mac(address),
        "6.12": (b"\x01\x00" if device["vespid"] else b"\x02\x00") + UNUSED_PORTS,  # Parallel, or internal.
        "6.21": b"\x00\x01",  # The model.
        "6.22": b"\x01",  # The number of ports.
        "6.24": NPA_IS_ON * 8,
        "6.33": struct.pack(">I", 0x4C00),  # Capabilities: a current adapter, bidi, printing over IPv6.
        "6.34": b"Simulated Printer",
        "6.68": bytes(4),  # The brand.
        "11.1": NPA_IS_ON * 2,
        "11.2": NPA_IS_ON * 2,
    }


def npa_packet(flags, body):
    return struct.pack(">BHB", START_BYTE, len(body) + 1, flags) + body


def answer_packets(device, query, address):
    if device["rawAnswer"]:
        return [device["rawAnswer"]]

    if query[4:7] == QUERY_VARIABLES:
        defaults = adapter_variables(device, address)
        entries = []
        for group, number in zip(query[7::2], query[8::2]):
            name = f"{group}.{number}"
            value = device.options.get(f"variable.{name}", defaults.get(name))
            if value is not None and name not in device["omitVariables"]:
                entries.append(bytes([group, number, len(value)]) + value)
        return in_parts(QUERY_VARIABLES, entries, device["variableParts"])

    repeated = query[4:7] if query[4] == EXTENDED_COMMAND else query[4:6]
    answer = device["answer"]
    if device["countAnswers"]:
        device.answers = getattr(device, "answers", 0) + 1
        answer += b" %d" % device.answers
    return in_parts(repeated, answer, device["parts"])


def in_parts(repeated, answer, parts):
    """Packets that each repeat the query's command and carry the next piece of the answer: of its bytes, or
    of its entries if it is a list of them."""
    cuts = [len(answer) * part // parts for part in range(parts + 1)]
    pieces = [answer[begin:end] for begin, end in zip(cuts, cuts[1:])]
    if isinstance(answer, list):
        pieces = [b"".join(piece) for piece in pieces]
    flags = [IS_REPLY | MORE_FOLLOWS] * (parts - 1) + [IS_REPLY]
    return [npa_packet(its_flags, repeated + piece) for its_flags, piece in zip(flags, pieces)]


def reply(device, datagram, framing, query):
    port = network.udp_port(device["replyPort"], handle) if device["replyPort"] else datagram.port

    def frame(part, packet):
        if framing == "npaNt":
            number = FRAME_MARK
            if device["numberFrames"]:
                number = struct.pack(">H", next(FRAME_NUMBERS) % 0x10000)
            mark = datagram.data[4:8] if device["echoRequest"] else number + struct.pack(">H", part)
            return remember(NPA_NT_REPLY + mark + struct.pack(">H4x", part) + packet, part)
        return datagram.data[:7] + bytes(4) + packet

    def remember(frame, part):
        """So that its acknowledgement is known by the bytes that it repeats."""
        device.frame_marks = getattr(device, "frame_marks", {}) | {frame[2:6]: part}
        return frame

    def again(frame):
        if framing != "npaNt" or not device["varyCopies"]:
            return frame
        number = struct.pack(">H", next(FRAME_NUMBERS) % 0x10000)
        return remember(frame[:2] + number + frame[4:], int.from_bytes(frame[6:8]))

    def send(data):
        port.send(data if device["truncate"] < 0 else data[: device["truncate"]], *way_back)

    way_back = (datagram.destination, datagram.sender)
    if device["oversizedFirst"]:
        port.send(network.OVERSIZED, *way_back)
    for _ in range(max(1, device["keepWaiting"])):
        if device.removed:
            return
        if device["keepWaiting"]:
            send(frame(0, KEEP_WAITING + device["withKeepWaiting"]))
        if device["delayMs"]:
            time.sleep(device["delayMs"] / 1000)
    device.wait_until(lambda: not device["hold"])

    if device["lateCopy"] and getattr(device, "last_frame", None):
        send(again(device.last_frame))
    parts = list(enumerate(answer_packets(device, query, datagram.destination)))
    for part, packet in reversed(parts) if device["reorder"] else parts:
        if str(part) not in device["dropParts"]:
            device.last_frame = frame(part, packet)
            send(device.last_frame)
            for _ in range(device["duplicate"]):
                send(again(device.last_frame))
            if device["partPauseMs"]:
                time.sleep(device["partPauseMs"] / 1000)


def wants_to_answer(device, port):
    if device["silent"] or (device["bidiPort"] and port not in (device["bidiPort"], device["replyPort"])):
        return False
    return not device["dropEvery"] or len(device.events["request"]) % device["dropEvery"]


def handle(datagram):
    device, data = devices.get(datagram.destination), datagram.data
    if not device:
        return
    # An acknowledgement repeats bytes 2 to 5 of the frame that it acknowledges.
    marks = getattr(device, "frame_marks", {})
    if len(data) == 6 and data.startswith(NPA_NT_ACK) and data[2:6] in marks:
        device.record("ack", part=marks[data[2:6]], **datagram.describe())
        return

    framing, start = ("npaNt", NPA_NT_REQUEST) if data[:1] == b"\x01" else ("requestId", REQUEST_ID_REQUEST)
    query = data[len(start) + 5 :]
    if not data.startswith(start) or not query:
        device.complain(f"neither a request nor an acknowledgement: {data[:32].hex()}")
        return
    channel, tick = struct.unpack_from("<BI", data, len(start))
    is_packet = len(query) > 4 and query[0] == START_BYTE and int.from_bytes(query[1:3]) == len(query) - 3
    if not is_packet:
        device.complain(f"not an NPA packet: {query[:32].hex()}")
    # Decided before the event is seen, so that a test can change the options for the next request.
    with device.changed:
        fields = {"framing": framing, "channel": channel, "tick": tick, "data": query}
        device.record("request", **fields, **datagram.describe())
        if not (is_packet and query[3] & REPLY_EXPECTED and wants_to_answer(device, datagram.port.number)):
            return
        if device["delayMs"] or device["hold"] or device["partPauseMs"]:
            network.spawn(reply, device, datagram, framing, query)
        else:
            reply(device, datagram, framing, query)


def start():
    for port in PORTS:
        network.udp_port(port, handle)

"""Being found: the query on UDP port 9200, and SLP.

Events, both with destination, sender and senderPort:
    query       A 9200 query, to the device or (if it is discoverable) to everybody.
    slpRequest
"""

import struct
import time

import network
from device import define_options, devices, discoverable_devices

define_options(
    discoverable=0,  # 1: answer broadcasts and SLP, which all tests share. Unicast is always answered.
    vespid=0,  # 1: an adapter of the Vespid family.
    discoveryCopies=1,  # How often each reply is sent; 0 for silence.
    discoveryDelayMs=0,
    discoveryReply=b"",  # If not empty: the whole 9200 reply.
    slpReply=b"",  # If not empty: the whole SLP reply. Otherwise it is made of the following.
    slpAddress=b"",  # If not empty: in place of the device's own.
    slpMac=b"",  # Likewise.
    slpName=b"Simulated Printer",
    slpPorts=b"1",  # Hexadecimal.
    slpPortTypes=b"2",
)

PORT = 9200
QUERY = b"descubrimiento"
REPLY_START = b"\xff\xfe"

SLP_PORT = 427
SLP_GROUP = "224.0.1.22"
SLP_SERVICE = b"service:printer.MORVANE://"
SLP_REQUEST = bytes.fromhex("0103002f0800656e0003010000ff001f") + SLP_SERVICE + b"Query"


def reply_to_query(device):
    return device["discoveryReply"] or REPLY_START + (b"VESPID" if device["vespid"] else bytes(6)) + bytes(8)


def reply_to_slp(device):
    url = SLP_SERVICE + (device["slpAddress"] or device.address.encode())
    attributes = b"(x-MVN-UAAaddress=%s),(x-MVN-AdapterName=%s),(x-MVN-NumPorts=%s),(x-MVN-PortType=%s)" % (
        device["slpMac"] or device.mac().hex().encode(),
        device["slpName"],
        device["slpPorts"],
        device["slpPortTypes"],
    )
    header = struct.pack(">BBH8s2xH", 1, 2, 16 + len(url + attributes), SLP_REQUEST[4:12], len(url))
    return device["slpReply"] or header + url + attributes


def send_replies(device, datagram, source, reply):
    if device["discoveryDelayMs"]:
        time.sleep(device["discoveryDelayMs"] / 1000)
    for data in [network.OVERSIZED] * device["oversizedFirst"] + [reply] * device["discoveryCopies"]:
        datagram.port.send(data, source, datagram.sender)


def responder(event, expected, make_reply):
    def handle(datagram):
        if datagram.destination in datagram.port.shared_addresses:
            asked = [(device, device.address) for device in discoverable_devices()]
        elif device := devices.get(datagram.destination):
            asked = [(device, datagram.destination)]
        else:
            return

        for device, source in asked:
            if datagram.data != expected:
                device.complain(f"a wrong {event}: {datagram.data[:64].hex()}")
                continue
            device.record(event, **datagram.describe())
            if device["discoveryDelayMs"]:
                network.spawn(send_replies, device, datagram, source, make_reply(device))
            else:
                send_replies(device, datagram, source, make_reply(device))

    return handle


def start():
    network.UdpPort(PORT, responder("query", QUERY, reply_to_query))
    network.UdpPort(SLP_PORT, responder("slpRequest", SLP_REQUEST, reply_to_slp), SLP_GROUP)

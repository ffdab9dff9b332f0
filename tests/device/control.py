"""The remote control: one line for each command and one for its answer, on TCP 198.51.100.2:7000.

    > create wrapped=0 answer=toner%20low
    < ok address=198.51.100.16 address6=2001:db8::1:10 mac=0200c6336410
    > await kind=job
    < ok length=5 data=hello ...
    > set colour=red
    < error message=...

Values are percent-encoded bytes. "create" takes the options of all modules, and the device lives until
the connection that created it closes. A command goes to the device that its connection created last, or
to the one named by device=ADDRESS. With background=1 it is answered at once, and what would have been its
answer becomes the event "done" (with the field "error" if it failed).
"""

import socketserver
from urllib.parse import quote_from_bytes, unquote_to_bytes

import network
from device import COMMANDS, Device, as_bytes, devices

ADDRESS = ("198.51.100.2", 7000)


def parse(line):
    verb, *words = line.decode("ascii").split()
    pairs = (word.split("=", 1) for word in words)
    return verb, {name: unquote_to_bytes(value) for name, value in pairs}


def format_line(verb, fields):
    words = (f"{name}={quote_from_bytes(as_bytes(value), ':,/')}" for name, value in fields.items())
    return " ".join((verb, *words)).encode() + b"\n"


def run_recorded(run, device, arguments):
    try:
        device.record("done", **run(device, arguments))
    except Exception as error:
        device.record("done", error=repr(error))


class Connection(socketserver.StreamRequestHandler):
    disable_nagle_algorithm = True

    def handle(self):
        self.owned = []
        try:
            for line in self.rfile:
                self.wfile.write(self.answer(line))
        except ConnectionError:
            pass  # The test has ended.
        finally:
            for device in self.owned:
                device.remove()

    def answer(self, line):
        try:
            return format_line("ok", self.execute(*parse(line)))
        except Exception as error:
            return format_line("error", {"message": repr(error)})

    def execute(self, verb, arguments):
        if verb == "create":
            device = Device(self.server.tcp_services, arguments)
            self.owned.append(device)
            return {"address": device.address, "address6": device.address6, "mac": device.mac().hex()}

        device = devices[arguments.pop("device").decode()] if "device" in arguments else self.owned[-1]
        if int(arguments.pop("background", 0)):
            network.spawn(run_recorded, COMMANDS[verb], device, arguments)
            return {}
        return COMMANDS[verb](device, arguments)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    request_queue_size = 1024

    def __init__(self, tcp_services):
        super().__init__(ADDRESS, Connection)
        self.tcp_services = tcp_services

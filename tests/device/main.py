"""The simulated devices at the far end of the test bed's cable: main.py STATE_FOLDER.

They share no code with the module, so that a wrong byte cannot cancel itself out. Each module here
documents the options, commands and events of one of a device's functions; control.py, how to reach them.
"""

import pathlib
import sys

import bidi
import control
import discovery
import network
import printer
import scanner
import web

TCP_SERVICES = {
    printer.PORT: printer.serve,
    scanner.PORT: scanner.serve,
    web.PORT: web.serve,
    web.SECURE_PORT: web.serve_securely,
}


def main(state):
    web.certificate_folder = state / "certificates"
    network.accept_routed_addresses()
    discovery.start()
    bidi.start()
    with control.Server(TCP_SERVICES) as server:
        (state / "devices.ready").touch()
        server.serve_forever()


if __name__ == "__main__":
    main(pathlib.Path(sys.argv[1]))

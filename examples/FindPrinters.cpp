/*
 * Loads the transport module, prints the record of each device reported on the local subnets, and
 * takes everything down in reverse order.
 */
#include <Ip1Transport.h>

#include <iostream>
#include <windows.h>

// The type comes from the header's declaration, so the name must match both that and the export.
#define EXPORT(name) reinterpret_cast<decltype(&(name))>(reinterpret_cast<void*>(GetProcAddress(dll, #name)))

struct Printer : pyx::Observer {
    void update(const std::string& record) override { std::cout << record << '\n'; }
};

int main() {
    HMODULE dll = LoadLibraryA("ZT__ip1.dll");
    if (!dll || EXPORT(TransportInitialize)() != 0)
        return 1;

    Printer printer;
    pyx::Discoverer* discoverer = EXPORT(TransportGetDiscoverer)();
    discoverer->attach(&printer);
    discoverer->doDiscover("<Subnets>ALL_LOCAL</Subnets>");
    discoverer->detach(&printer);

    EXPORT(TransportUninitialize)();
    FreeLibrary(dll);
}

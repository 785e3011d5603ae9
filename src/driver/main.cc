// pixout: prints a stored fax document on a 24-pin ESC/P printer.
#include <cstdlib>
#include <string>

#include "driver/pixout.h"
#include "printer/printer_port.h"

int main(int argc, char** argv) {
    const char* name = std::getenv("PIXOUT_PRINTER");
    auto port = make_printer_port(name != nullptr && *name != '\0' ? name : kDefaultPrinter);
    return run_pixout(argc, argv, *port);
}

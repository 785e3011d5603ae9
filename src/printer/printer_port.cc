#include "printer/printer_port.h"

#include "printer/port_device.h"

std::unique_ptr<PrinterPort> make_printer_port(const std::string& name) {
    return std::make_unique<DevicePort>(name);
}

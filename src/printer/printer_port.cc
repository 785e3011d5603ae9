#include "printer/printer_port.h"

#include "printer/port_device.h"
#include "printer/port_virtual.h"

std::unique_ptr<PrinterPort> make_printer_port(const std::string& name) {
    for (auto [prefix, format] : {std::pair{"png:", ImageFormat::Png}, std::pair{"pbm:", ImageFormat::Pbm}}) {
        std::string p = prefix;
        if (name.compare(0, p.size(), p) == 0) {
            return std::make_unique<VirtualPrinterPort>(name, name.substr(p.size()), format);
        }
    }
    return std::make_unique<DevicePort>(name);
}
